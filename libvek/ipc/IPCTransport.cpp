#include <ipcapi/IPCTransport.h>

namespace IPCAPI {

IStudentEventSink::~IStudentEventSink() {}
void IStudentEventSink::OnLockStatusChanged(bool, bool, bool) {}
void IStudentEventSink::OnTabNavPolicyChanged() {}
void IStudentEventSink::OnSchedulePolicyChanged() {}
void IStudentEventSink::OnTeacherStatusChanged(const std::string&, int) {}

int IStudentTransport::GetLockStatus(bool& locked, bool& byTeacher, bool& bySchedule, int& result)
{
    locked = byTeacher = bySchedule = false;
    result = IPC_ERR_STATE;
    return result;
}

IStudentTransport::~IStudentTransport() {}
int IStudentTransport::SearchLocalProgramInLanguages(const std::string& path, const std::vector<std::string>&,
                                                     int& operationId, int clearOld)
{
    return SearchLocalProgram(path, operationId, clearOld);
}
ITeacherEventSink::~ITeacherEventSink() {}
ITeacherTransport::~ITeacherTransport() {}
std::string ITeacherTransport::ConnectionProblem() { return std::string(); }

} // namespace IPCAPI
