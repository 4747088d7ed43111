#ifndef LIBVEK_IPC_APISUPPORT_H
#define LIBVEK_IPC_APISUPPORT_H

#include <atomic>
#include <cstddef>
#include <memory>
#include <mutex>
#include <set>
#include <string>
#include <utility>
#include <vector>

#include <ipcapi/IPCDispatch.h>
#include <ipcapi/IPCTransport.h>
#include <ipcapi/IPCTypes.h>

#include "wire/SearchEnd.h"

namespace IPCAPI {
namespace detail {

// Holds the dispatch lock for a scope.
class DispatchLockGuard {
public:
    DispatchLockGuard() { DispatchLockEnter(); }
    ~DispatchLockGuard() { DispatchLockLeave(); }
    DispatchLockGuard(const DispatchLockGuard&) = delete;
    DispatchLockGuard& operator=(const DispatchLockGuard&) = delete;
};

// The counter behind NewOperationId: libvek's own, or the one the classroom
// module was lent by libvek.so (ShareOperationIds, before the module counts).
std::atomic<int>& OperationIds();
void ShareOperationIds(std::atomic<int>& counter);

// Operation ids are unique in the process, whichever backend hands them out.
inline int NewOperationId()
{
    std::atomic<int>& next = OperationIds();
    int id = next.fetch_add(1);
    if (id <= 0) { // wrapped round: start again, 0 means "none" to callers
        next.store(2);
        id = 1;
    }
    return id;
}

// Calls call(receiver) for every receiver in the registry. The caller holds
// the dispatch lock. A receiver may register or unregister others (or itself)
// from inside its callback, so we walk a copy and look each receiver up again
// right before calling it. Returns false when a receiver threw.
template <typename Callback, typename Call> bool DeliverToAll(const std::set<Callback*>& registry, Call call)
{
    bool clean = true;
    std::vector<Callback*> receivers;
    try {
        receivers.assign(registry.begin(), registry.end());
    } catch (...) {
        return false;
    }
    for (Callback* receiver : receivers) {
        if (registry.find(receiver) == registry.end())
            continue;
        try {
            call(receiver);
        } catch (...) {
            clean = false; // a host's exception must not unwind into our thread
        }
    }
    return clean;
}

// Calls (transport.*method)(args...); a missing transport or an exception out
// of it becomes IPC_ERR_TRANSPORT.
template <typename Transport, typename Method, typename... Args>
int CallTransport(const std::shared_ptr<Transport>& transport, Method method, Args&&... args)
{
    if (!transport)
        return IPC_ERR_TRANSPORT;
    try {
        return ((*transport).*method)(std::forward<Args>(args)...);
    } catch (...) {
        return IPC_ERR_TRANSPORT;
    }
}

// A backend's shared state reports to its sink, set under its mutex.
template <typename State, typename Sink> void SetSink(State& state, Sink* sink)
{
    std::lock_guard<std::mutex> lock(state.mutex);
    state.sink = sink;
}

// A backend as the Create functions hand it out: null when it cannot be made.
template <typename Backend, typename... Args> std::shared_ptr<Backend> NewBackend(Args&&... args) noexcept
{
    try {
        return std::make_shared<Backend>(std::forward<Args>(args)...);
    } catch (...) {
        return nullptr;
    }
}

// The in-process teacher backend, whose ConnectionProblem says why there is
// no classroom.
std::shared_ptr<ITeacherTransport> CreateUnconfiguredTeacherTransport(const std::string& why);

// path made absolute against the working folder, as the service and the
// records need it. False, with path as it is, when the working folder is unknown.
bool AbsolutePath(const std::string& path, std::string& absolute);

} // namespace detail
} // namespace IPCAPI

#endif
