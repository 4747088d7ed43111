#include <ipcapi/IPCDispatch.h>

#include <atomic>
#include <mutex>
#include <new>
#include <vector>

namespace IPCAPI {

namespace {

// Never destroyed: deliveries may still run while the process exits.
std::recursive_mutex& DefaultMutex()
{
    static std::recursive_mutex* mutex = new std::recursive_mutex;
    return *mutex;
}

void DefaultEnter() { DefaultMutex().lock(); }
void DefaultLeave() { DefaultMutex().unlock(); }

struct LockPair {
    DispatchLockFunc enter;
    DispatchLockFunc leave;
};

const LockPair g_DefaultPair = {DefaultEnter, DefaultLeave};
std::atomic<const LockPair*> g_Current{&g_DefaultPair};

// Every pair ever installed stays alive and reachable here: a thread may still
// hold a lock that has since been replaced. Installing a known pair again
// reuses its entry, so the list stays as short as the set of locks in use.
std::mutex& PairsMutex()
{
    static std::mutex* mutex = new std::mutex;
    return *mutex;
}
std::vector<const LockPair*>& Pairs()
{
    static std::vector<const LockPair*>* pairs = new std::vector<const LockPair*>;
    return *pairs;
}

const LockPair* PairFor(DispatchLockFunc enter, DispatchLockFunc leave)
{
    std::lock_guard<std::mutex> lock(PairsMutex());
    for (const LockPair* pair : Pairs())
        if (pair->enter == enter && pair->leave == leave)
            return pair;
    try {
        Pairs().reserve(Pairs().size() + 1);
    } catch (...) {
        return nullptr;
    }
    const LockPair* pair = new (std::nothrow) LockPair{enter, leave};
    if (pair)
        Pairs().push_back(pair);
    return pair;
}

// Each thread remembers which pair it entered with, so a lock installed while
// it holds the old one is never left through the wrong function.
thread_local std::vector<const LockPair*> t_Entered;

} // namespace

void SetDispatchLock(DispatchLockFunc enter, DispatchLockFunc leave)
{
    const LockPair* pair = &g_DefaultPair;
    if (enter && leave)
        pair = PairFor(enter, leave);
    if (!pair)
        return;
    g_Current.store(pair);
}

void DispatchLockEnter()
{
    const LockPair* pair = g_Current.load();
    pair->enter();
    try {
        t_Entered.push_back(pair);
    } catch (...) {
        // Out of memory: leave as we came rather than unbalance the lock.
        pair->leave();
    }
}

void DispatchLockLeave()
{
    if (t_Entered.empty())
        return; // not entered on this thread: nothing to leave
    const LockPair* pair = t_Entered.back();
    t_Entered.pop_back();
    pair->leave();
}

} // namespace IPCAPI
