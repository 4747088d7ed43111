#ifndef LIBVEK_IPC_APISUPPORT_H
#define LIBVEK_IPC_APISUPPORT_H

#include <memory>
#include <set>
#include <vector>

#include <ipcapi/IPCDispatch.h>
#include <ipcapi/IPCTypes.h>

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

// Calls call(receiver) for every receiver in the registry. The caller holds
// the dispatch lock. A receiver may register or unregister others (or itself)
// from inside its callback, so we walk a copy and look each receiver up again
// right before calling it. Returns false when a receiver threw.
template <typename Callback, typename Call>
bool DeliverToAll(const std::set<Callback*>& registry, Call call)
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

// Runs call(*transport); a missing transport or an exception out of it
// becomes IPC_ERR_TRANSPORT.
template <typename Transport, typename Call>
int CallTransport(const std::shared_ptr<Transport>& transport, Call call)
{
    if (!transport)
        return IPC_ERR_TRANSPORT;
    try {
        return call(*transport);
    } catch (...) {
        return IPC_ERR_TRANSPORT;
    }
}

} // namespace detail
} // namespace IPCAPI

#endif
