#ifndef LIBVEK_IPC_APIPLUMBING_H
#define LIBVEK_IPC_APIPLUMBING_H

// What the student and the teacher API objects share: the transport of the
// moment behind their mutex, and the registry of callbacks under the dispatch
// lock. The objects keep the members; these work on them.

#include <memory>
#include <mutex>
#include <set>
#include <string>
#include <utility>

#include <ipcapi/IPCCallbacks.h>
#include <ipcapi/IPCTransport.h>
#include <vekdata/VEKLog.h>

#include "ipc/ApiSupport.h"

namespace IPCAPI {
namespace detail {

template <typename Transport, typename Sink, typename Callback> struct ApiPlumbing {
    typedef std::shared_ptr<Transport> TransportPtr;
    // The process's default transport, chosen once.
    typedef TransportPtr (*DefaultFunc)();

    // The first transport, attached at the API object's construction. When
    // none can be had, every call reports IPC_ERR_TRANSPORT.
    static void Start(TransportPtr& slot, DefaultFunc defaultTransport, Sink* sink)
    {
        try {
            slot = defaultTransport();
        } catch (...) {
            slot.reset();
        }
        if (slot)
            slot->Attach(sink);
    }

    static int Register(std::set<Callback*>& registry, Callback* callback)
    {
        if (!callback)
            return IPC_ERR_ARGUMENT;
        DispatchLockGuard lock;
        try {
            registry.insert(callback);
        } catch (...) {
            return IPC_ERR_STATE;
        }
        return IPC_OK;
    }

    static int Unregister(std::set<Callback*>& registry, Callback* callback)
    {
        if (!callback)
            return IPC_ERR_ARGUMENT;
        DispatchLockGuard lock;
        return registry.erase(callback) ? IPC_OK : IPC_ERR_STATE;
    }

    // call(receiver) for every registered receiver under the dispatch lock; a
    // receiver that threw is logged as what, with detail, once the lock is left.
    template <typename Call>
    static void Deliver(const std::set<Callback*>& registry, Call call, LibVEKData::CVEKLogData::FunctionTag tag,
                        const char* what, const std::string& detail)
    {
        bool clean;
        {
            DispatchLockGuard lock;
            clean = DeliverToAll(registry, call);
        }
        if (!clean)
            LibVEKData::CVEKLog::WriteLine(tag, what, detail);
    }

    // The calls go to the transport of the moment, taken out of the mutex
    // first so a slow backend never blocks Replace.
    static TransportPtr Current(std::mutex& mutex, const TransportPtr& slot)
    {
        std::lock_guard<std::mutex> lock(mutex);
        return slot;
    }

    // Puts transport in, or the default one for null.
    static void Replace(std::mutex& mutex, TransportPtr& slot, TransportPtr transport, DefaultFunc defaultTransport,
                        Sink* sink)
    {
        try {
            if (!transport)
                transport = defaultTransport();
        } catch (...) {
            return;
        }
        if (!transport)
            return;
        // Attach before it becomes reachable, so no completion finds it without a sink.
        transport->Attach(sink);
        TransportPtr old;
        {
            std::lock_guard<std::mutex> lock(mutex);
            old.swap(slot);
            slot = std::move(transport);
        }
        // old is released here, outside the mutex: its destructor may do work.
    }
};

typedef ApiPlumbing<IStudentTransport, IStudentEventSink, IIPCStudentAPICallback> StudentApiPlumbing;
typedef ApiPlumbing<ITeacherTransport, ITeacherEventSink, IIPCTeacherAPICallback> TeacherApiPlumbing;

} // namespace detail
} // namespace IPCAPI

#endif
