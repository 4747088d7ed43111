#ifndef IPCAPI_IPCDISPATCH_H
#define IPCAPI_IPCDISPATCH_H

#include <vekdata/VEKExport.h>

namespace IPCAPI {

// Callback lifetime. Every callback is delivered while the dispatch lock is
// held: the dispatcher takes the lock, checks that the receiver is still
// registered, calls it, and releases the lock. Callback bases unregister under
// the same lock in their destructors, so a receiver is either fully alive for a
// whole call or never called again.
//
// The GUI hands in the recursive GDK lock here, so the receiver may take the
// GDK lock again inside the call, and a host that deletes a receiver on the
// main thread while holding the GDK lock cannot race a delivery (a delivery in
// flight holds that very lock). Without a GUI the dispatcher uses its own
// recursive mutex. The lock must be recursive.
typedef void (*DispatchLockFunc)();

VEK_EXPORT void SetDispatchLock(DispatchLockFunc enter, DispatchLockFunc leave);
VEK_EXPORT void DispatchLockEnter();
VEK_EXPORT void DispatchLockLeave();

} // namespace IPCAPI

#endif
