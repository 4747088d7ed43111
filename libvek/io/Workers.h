#ifndef LIBVEK_IO_WORKERS_H
#define LIBVEK_IO_WORKERS_H

// The one way libvek starts a thread of its own. A WorkerGroup owns its
// threads: each is joined before the group goes, finished ones as soon as the
// group starts another. Every group also stands in one process-wide list, so
// that when libvek is unloaded (or the process exits) the threads still
// running are told to stop and joined before their code goes away.
//
// A job must be able to end while its owner joins: it may take libvek's own
// mutexes, but it must never wait for a lock the joining thread may hold. The
// dispatch lock is such a lock (the GUI thread holds it whenever it calls
// in), so a job that delivers under it must first look at Stopping(), and
// owners whose destructor may run under the dispatch lock call Abandon()
// instead of joining there. docs/threads.md lists every thread.

#include <atomic>
#include <chrono>
#include <functional>
#include <list>
#include <memory>
#include <mutex>
#include <string>
#include <thread>

namespace LibVEKData {
namespace detail {

class WorkerGroup {
public:
    // name says whose threads these are in the log line of a thread that
    // would not stop in time.
    explicit WorkerGroup(std::string name);
    ~WorkerGroup();
    WorkerGroup(const WorkerGroup&) = delete;
    WorkerGroup& operator=(const WorkerGroup&) = delete;

    // Runs job on a new thread of this group; false when the group is
    // stopping or no thread could be made (the job then never runs).
    bool Start(std::function<void()> job);

    // True once the group (or libvek) is stopping: running jobs should end.
    bool Stopping() const { return m_Stopping->load(std::memory_order_acquire); }
    // The flag itself, for jobs that outlive a borrowed reference.
    std::shared_ptr<const std::atomic<bool>> StoppingFlag() const { return m_Stopping; }

    // Marks the group stopping and waits for every thread.
    void Join();

    // Marks the group stopping and hands its running threads to libvek's
    // list, which joins them when they end or at unload: for owners that may
    // go while a job waits for a lock the owner's thread holds.
    void Abandon();

    // Threads started and not yet joined.
    size_t Running();

    // What makes this group's running jobs end soon (cancel their searches,
    // say), for libvek's unload; the group's own owner stops them itself.
    void SetStopRequest(std::function<void()> request);

    // At unload only: marks stopping, asks the jobs to end, and joins each
    // thread within kUnloadJoinWait or leaves it.
    void StopForUnload();

private:
    struct Thread {
        std::thread thread;
        std::shared_ptr<std::atomic<bool>> done = std::make_shared<std::atomic<bool>>(false);
    };
    void ReapFinished(std::list<Thread>& finished);

    const std::string m_Name;
    std::shared_ptr<std::atomic<bool>> m_Stopping = std::make_shared<std::atomic<bool>>(false);
    std::mutex m_Mutex;
    std::list<Thread> m_Threads;
    std::function<void()> m_StopRequest; // under m_Mutex
};

// Joins at unload whatever groups abandoned, and every group still alive;
// waits at most this long for each thread before it leaves it (and says so in
// the log): a thread blocked on a lock the exiting thread holds must not hang
// the exit.
constexpr std::chrono::milliseconds kUnloadJoinWait{2000};

} // namespace detail
} // namespace LibVEKData

#endif
