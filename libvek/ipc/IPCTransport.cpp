#include <ipcapi/IPCTransport.h>

namespace IPCAPI {

IStudentEventSink::~IStudentEventSink() {}
IStudentTransport::~IStudentTransport() {}
int IStudentTransport::SearchLocalProgramInLanguages(const std::string& path, const std::vector<std::string>&,
                                                     int& operationId, int clearOld)
{
    return SearchLocalProgram(path, operationId, clearOld);
}
ITeacherEventSink::~ITeacherEventSink() {}
ITeacherTransport::~ITeacherTransport() {}

} // namespace IPCAPI
