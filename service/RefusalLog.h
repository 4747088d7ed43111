#ifndef VEKD_REFUSALLOG_H
#define VEKD_REFUSALLOG_H

#include <chrono>
#include <map>
#include <mutex>
#include <string>

namespace vekd {

// Level-2 lines for refused calls, a few per uid and period: a user who
// floods the service cannot flood its log. What was left out is summed up
// in one line per uid when its period is over.
class RefusalLog {
public:
    typedef std::chrono::steady_clock Clock;

    explicit RefusalLog(unsigned linesPerPeriod = 5, Clock::duration period = std::chrono::seconds(10));
    ~RefusalLog(); // writes what is still to be summed up

    // uidText names the caller in the summary; second is the log line's second text.
    void Write(const std::string& uidText, const std::string& line, const std::string& second);
    // The same in two steps, for callers that build the line only when it is
    // written: true when it is to be written now; otherwise it is counted,
    // with what as the summary's last refusal.
    bool Admit(const std::string& uidText, const char* what);
    // Writes the summaries of periods that are over (called now and then by the owner).
    void Flush();

private:
    struct PerUid {
        Clock::time_point start;
        unsigned written = 0;
        unsigned suppressed = 0;
        std::string last; // the last line left out
    };
    void Summarize(const std::string& uidText, PerUid& entry);

    const unsigned m_LinesPerPeriod;
    const Clock::duration m_Period;
    std::mutex m_Mutex;
    std::map<std::string, PerUid> m_Uids;
};

} // namespace vekd

#endif
