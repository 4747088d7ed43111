#ifndef LIBVEK_IPC_APISUPPORT_H
#define LIBVEK_IPC_APISUPPORT_H

#include <atomic>
#include <cstddef>
#include <memory>
#include <set>
#include <string>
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

// Operation ids are unique in the process, whichever backend hands them out.
inline int NewOperationId()
{
    static std::atomic<int> next{1};
    int id = next.fetch_add(1);
    if (id <= 0) { // wrapped round: start again, 0 means "none" to callers
        next.store(2);
        id = 1;
    }
    return id;
}

// The two end texts of a local search (IsFailedSearchEnd tells them apart).
inline std::string SearchEndFound(int id, std::size_t found)
{
    return "id=" + std::to_string(id) + " found=" + std::to_string(found);
}

inline std::string SearchEndFailed(int id, const std::string& reason)
{
    return "id=" + std::to_string(id) + " error=" + reason;
}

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
