/*
 * Limits how many error lines refused calls can write for each uid in a period, and counts the
 * rest. Write asks Admit first; Summarize later logs the count as one line, when a new period
 * starts, on Flush or at destruction. m_Mutex guards the table, and Summarize relies on its caller
 * holding it.
 */
#include "RefusalLog.h"

#include <vekdata/VEKLog.h>

namespace vekd {

using LibVEKData::CVEKLog;

RefusalLog::RefusalLog(unsigned linesPerPeriod, Clock::duration period)
    : m_LinesPerPeriod(linesPerPeriod), m_Period(period)
{
}

RefusalLog::~RefusalLog()
{
    std::lock_guard<std::mutex> lock(m_Mutex);
    for (auto& entry : m_Uids)
        Summarize(entry.first, entry.second);
}

void RefusalLog::Summarize(const std::string& uidText, PerUid& entry)
{
    if (entry.suppressed == 0)
        return;
    CVEKLog::WriteLine("vekd: " + std::to_string(entry.suppressed) + " more refused call(s) of uid " + uidText +
                           " not logged",
                       LibVEKData::LOG_LEVEL_ERROR, "last: " + entry.last, false);
    entry.suppressed = 0;
}

void RefusalLog::Write(const std::string& uidText, const std::string& line, const std::string& second)
{
    if (Admit(uidText, line.c_str()))
        CVEKLog::WriteLine(line, LibVEKData::LOG_LEVEL_ERROR, second, false);
}

bool RefusalLog::Admit(const std::string& uidText, const char* what)
{
    std::lock_guard<std::mutex> lock(m_Mutex);
    const Clock::time_point now = Clock::now();
    auto it = m_Uids.find(uidText);
    if (it == m_Uids.end()) {
        it = m_Uids.emplace(uidText, PerUid()).first;
        it->second.start = now;
    } else if (now - it->second.start >= m_Period) {
        Summarize(uidText, it->second);
        it->second.start = now;
        it->second.written = 0;
    }
    PerUid& entry = it->second;
    // With a limit of 3, five calls in one period give true three times, and suppressed ends at 2.
    // The period runs from its first call and is not extended by later ones.
    if (entry.written < m_LinesPerPeriod) {
        ++entry.written;
        return true;
    }
    ++entry.suppressed;
    if (entry.last != what)
        entry.last = what;
    return false;
}

void RefusalLog::Flush()
{
    std::lock_guard<std::mutex> lock(m_Mutex);
    const Clock::time_point now = Clock::now();
    for (auto it = m_Uids.begin(); it != m_Uids.end();) {
        // A uid whose period is not over stays, since erasing it would give it a fresh allowance
        // of lines.
        if (now - it->second.start < m_Period) {
            ++it;
            continue;
        }
        Summarize(it->first, it->second);
        it = m_Uids.erase(it); // a quiet uid costs nothing
    }
}

} // namespace vekd
