#include "WorkerPool.h"

namespace vekd {

WorkerPool::WorkerPool(unsigned threads)
{
    for (unsigned i = 0; i < (threads > 0 ? threads : 1); ++i)
        m_Threads.emplace_back(&WorkerPool::Run, this);
}

WorkerPool::~WorkerPool() { Stop(); }

void WorkerPool::Push(std::function<void()> run, std::function<void()> drop)
{
    {
        std::lock_guard<std::mutex> lock(m_Mutex);
        if (!m_Stopping) {
            m_Jobs.push_back(Job{std::move(run), std::move(drop)});
            m_Wake.notify_one();
            return;
        }
    }
    drop();
}

void WorkerPool::Stop()
{
    std::deque<Job> dropped;
    {
        std::lock_guard<std::mutex> lock(m_Mutex);
        m_Stopping = true;
        dropped.swap(m_Jobs);
    }
    m_Wake.notify_all();
    for (Job& job : dropped)
        job.drop();
    for (std::thread& thread : m_Threads)
        if (thread.joinable())
            thread.join();
}

void WorkerPool::Run()
{
    for (;;) {
        Job job;
        {
            std::unique_lock<std::mutex> lock(m_Mutex);
            m_Wake.wait(lock, [this] { return m_Stopping || !m_Jobs.empty(); });
            if (m_Jobs.empty())
                return; // stopping
            job = std::move(m_Jobs.front());
            m_Jobs.pop_front();
        }
        job.run();
    }
}

} // namespace vekd
