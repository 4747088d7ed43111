#ifndef LIBVEK_IPC_SERVICEBACKEND_H
#define LIBVEK_IPC_SERVICEBACKEND_H

// The in-process student backend as the service itself stores through: vekd
// has applied the USB setting to the machine before it hands the text on, so
// this one may store it. For vekd and its tests only; hosts get
// CreateLocalStudentTransport, which refuses a USB setting it cannot enforce.

#include <memory>

#include <ipcapi/IPCTransport.h>

namespace IPCAPI {

std::shared_ptr<IStudentTransport> CreateServiceBackendTransport();

} // namespace IPCAPI

#endif
