#include <ipcapi/IPCTransport.h>

namespace IPCAPI {

IStudentEventSink::~IStudentEventSink() {}
IStudentTransport::~IStudentTransport() {}
ITeacherEventSink::~ITeacherEventSink() {}
ITeacherTransport::~ITeacherTransport() {}
std::string ITeacherTransport::ConnectionProblem() { return std::string(); }

} // namespace IPCAPI
