#include "io/Workers.h"

#include <cstdio>
#include <set>
#include <utility>
#include <vector>

namespace LibVEKData {
namespace detail {

namespace {

// Every live group and the threads of abandoned ones. Its destructor runs
// when libvek is unloaded or the process exits.
class Registry {
public:
    void Add(WorkerGroup* group)
    {
        std::lock_guard<std::mutex> lock(m_Mutex);
        m_Groups.insert(group);
    }
    // A group that is going waits here while an unload stops it.
    void Remove(WorkerGroup* group)
    {
        std::lock_guard<std::mutex> lock(m_Mutex);
        m_Groups.erase(group);
    }
    template <typename List> void Adopt(List& threads)
    {
        std::lock_guard<std::mutex> lock(m_Mutex);
        for (auto& t : threads)
            m_Abandoned.push_back({std::move(t.thread), t.done});
        threads.clear();
        ReapLocked();
    }
    void Reap()
    {
        std::lock_guard<std::mutex> lock(m_Mutex);
        ReapLocked();
    }
    bool Unloading() const { return m_Unloading.load(std::memory_order_acquire); }

    ~Registry()
    {
        std::vector<std::pair<std::thread, std::shared_ptr<std::atomic<bool>>>> left;
        {
            std::lock_guard<std::mutex> lock(m_Mutex);
            m_Unloading.store(true, std::memory_order_release);
            // groups that outlive us (the API objects are never destroyed)
            for (WorkerGroup* group : m_Groups)
                group->StopForUnload();
            m_Groups.clear();
            left.swap(m_Abandoned);
        }
        for (auto& t : left)
            FinishOrLeave(t.first, *t.second, "an abandoned worker");
    }

    static void FinishOrLeave(std::thread& thread, const std::atomic<bool>& done, const char* whose)
    {
        auto deadline = std::chrono::steady_clock::now() + kUnloadJoinWait;
        while (!done.load(std::memory_order_acquire) && std::chrono::steady_clock::now() < deadline)
            std::this_thread::sleep_for(std::chrono::milliseconds(2));
        if (done.load(std::memory_order_acquire)) {
            thread.join();
        } else {
            // The log may be gone already at this point of an exit.
            std::fprintf(stderr, "libvek: %s did not stop in time; left running at exit\n", whose);
            thread.detach();
        }
    }

private:
    void ReapLocked()
    {
        for (auto it = m_Abandoned.begin(); it != m_Abandoned.end();) {
            if (it->second->load(std::memory_order_acquire)) {
                it->first.join();
                it = m_Abandoned.erase(it);
            } else {
                ++it;
            }
        }
    }

    std::mutex m_Mutex;
    std::set<WorkerGroup*> m_Groups;
    std::vector<std::pair<std::thread, std::shared_ptr<std::atomic<bool>>>> m_Abandoned;
    std::atomic<bool> m_Unloading{false};
};

Registry& TheRegistry()
{
    static Registry registry;
    return registry;
}

} // namespace

WorkerGroup::WorkerGroup(std::string name) : m_Name(std::move(name)) { TheRegistry().Add(this); }

WorkerGroup::~WorkerGroup()
{
    TheRegistry().Remove(this);
    Join();
}

void WorkerGroup::SetStopRequest(std::function<void()> request)
{
    std::lock_guard<std::mutex> lock(m_Mutex);
    m_StopRequest = std::move(request);
}

void WorkerGroup::StopForUnload()
{
    m_Stopping->store(true, std::memory_order_release);
    std::list<Thread> all;
    std::function<void()> request;
    {
        std::lock_guard<std::mutex> lock(m_Mutex);
        all.swap(m_Threads);
        request.swap(m_StopRequest);
    }
    if (request) {
        try {
            request();
        } catch (...) {
        }
    }
    for (Thread& t : all) {
        if (t.thread.joinable())
            Registry::FinishOrLeave(t.thread, *t.done, m_Name.c_str());
    }
}

bool WorkerGroup::Start(std::function<void()> job)
{
    std::list<Thread> finished;
    bool started = false;
    {
        std::lock_guard<std::mutex> lock(m_Mutex);
        ReapFinished(finished);
        if (!Stopping() && !TheRegistry().Unloading()) {
            try {
                m_Threads.emplace_back();
                Thread& entry = m_Threads.back();
                std::shared_ptr<std::atomic<bool>> done = entry.done;
                try {
                    entry.thread = std::thread([job = std::move(job), done]() {
                        try {
                            job();
                        } catch (...) {
                            // a job reports its own failures; nothing may escape a thread
                        }
                        done->store(true, std::memory_order_release);
                    });
                    started = true;
                } catch (...) {
                    m_Threads.pop_back();
                }
            } catch (...) {
            }
        }
    }
    for (Thread& t : finished)
        t.thread.join();
    TheRegistry().Reap();
    return started;
}

void WorkerGroup::ReapFinished(std::list<Thread>& finished)
{
    for (auto it = m_Threads.begin(); it != m_Threads.end();) {
        auto next = std::next(it);
        if (it->done->load(std::memory_order_acquire))
            finished.splice(finished.end(), m_Threads, it);
        it = next;
    }
}

void WorkerGroup::Join()
{
    m_Stopping->store(true, std::memory_order_release);
    std::list<Thread> all;
    {
        std::lock_guard<std::mutex> lock(m_Mutex);
        all.swap(m_Threads);
    }
    const bool unloading = TheRegistry().Unloading();
    for (Thread& t : all) {
        if (!t.thread.joinable())
            continue;
        if (t.thread.get_id() == std::this_thread::get_id()) {
            t.thread.detach(); // the last owner went on its own thread: it ends right after
        } else if (unloading) {
            Registry::FinishOrLeave(t.thread, *t.done, m_Name.c_str());
        } else {
            t.thread.join();
        }
    }
}

void WorkerGroup::Abandon()
{
    m_Stopping->store(true, std::memory_order_release);
    std::list<Thread> all;
    {
        std::lock_guard<std::mutex> lock(m_Mutex);
        all.swap(m_Threads);
    }
    TheRegistry().Adopt(all);
}

size_t WorkerGroup::Running()
{
    std::lock_guard<std::mutex> lock(m_Mutex);
    size_t n = 0;
    for (const Thread& t : m_Threads)
        n += t.done->load(std::memory_order_acquire) ? 0 : 1;
    return n;
}

} // namespace detail
} // namespace LibVEKData
