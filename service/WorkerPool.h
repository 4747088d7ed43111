#ifndef VEKD_WORKERPOOL_H
#define VEKD_WORKERPOOL_H

#include <condition_variable>
#include <deque>
#include <functional>
#include <mutex>
#include <thread>
#include <vector>

namespace vekd {

// A few threads that run jobs in the order given. Stop() hands every job
// not yet started to its drop function instead, then joins the threads.
class WorkerPool {
public:
    explicit WorkerPool(unsigned threads);
    ~WorkerPool();
    WorkerPool(const WorkerPool&) = delete;
    WorkerPool& operator=(const WorkerPool&) = delete;

    // run on a worker; drop when the pool stops first. After Stop(), drop at once.
    void Push(std::function<void()> run, std::function<void()> drop);
    void Stop();

private:
    struct Job {
        std::function<void()> run, drop;
    };
    void Run();
    std::mutex m_Mutex;
    std::condition_variable m_Wake;
    std::deque<Job> m_Jobs;
    bool m_Stopping = false;
    std::vector<std::thread> m_Threads;
};

} // namespace vekd

#endif
