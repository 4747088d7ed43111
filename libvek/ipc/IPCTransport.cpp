/*
 * Defines the empty destructors of the transport and event sink interfaces.
 */
#include <ipcapi/IPCTransport.h>

namespace IPCAPI {

IStudentEventSink::~IStudentEventSink() {}
IStudentTransport::~IStudentTransport() {}
ITeacherEventSink::~ITeacherEventSink() {}
ITeacherTransport::~ITeacherTransport() {}

} // namespace IPCAPI
