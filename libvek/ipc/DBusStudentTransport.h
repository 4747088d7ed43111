#ifndef LIBVEK_IPC_DBUSSTUDENTTRANSPORT_H
#define LIBVEK_IPC_DBUSSTUDENTTRANSPORT_H

#include <memory>

#include <ipcapi/IPCTransport.h>

namespace IPCAPI {
namespace detail {

// The student service on the system bus. With requireAnswer, null unless
// org.vek.Student1 answers within a few seconds (no bus, or no service, is
// known at once); without it, a transport whose calls fail while the service
// cannot be reached. Either way a bus not reached, or closed, is tried again on
// the next call, and a search whose vekd leaves the bus ends at once.
std::shared_ptr<IStudentTransport> ConnectStudentService(bool requireAnswer);

} // namespace detail
} // namespace IPCAPI

#endif
