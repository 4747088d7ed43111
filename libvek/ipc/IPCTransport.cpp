/*
 * Supplies the fallback bodies of the sink and transport interfaces: event handlers that do
 * nothing, and answers for requests a backend does not implement. A backend overrides only what it
 * supports; LocalTeacherTransport, for one, leaves DeployPolicy and LockStudent to the versions
 * here.
 */
#include <ipcapi/IPCTransport.h>

namespace IPCAPI {

IStudentEventSink::~IStudentEventSink() {}
void IStudentEventSink::OnLockStatusChanged(bool, bool, bool) {}
void IStudentEventSink::OnTabNavPolicyChanged() {}
void IStudentEventSink::OnSchedulePolicyChanged() {}
void IStudentEventSink::OnTeacherStatusChanged(const std::string&, int) {}

// The flags are cleared although the real state is unknown, so check result before taking false
// for unlocked.
int IStudentTransport::GetLockStatus(bool& locked, bool& byTeacher, bool& bySchedule, int& result)
{
    locked = byTeacher = bySchedule = false;
    result = IPC_ERR_STATE;
    return result;
}

IStudentTransport::~IStudentTransport() {}
// Drops the languages and runs the plain search. A backend whose SearchLocalProgram calls this
// method, as LocalStudentTransport's does, must override it too, or the two would call each other
// without end.
int IStudentTransport::SearchLocalProgramInLanguages(const std::string& path, const std::vector<std::string>&,
                                                     int& operationId, int clearOld)
{
    return SearchLocalProgram(path, operationId, clearOld);
}
ITeacherEventSink::~ITeacherEventSink() {}
ITeacherTransport::~ITeacherTransport() {}
std::string ITeacherTransport::ConnectionProblem() { return std::string(); }

void ITeacherEventSink::OnDeployPolicyResult(int, const std::string&, bool) {}
void ITeacherEventSink::OnLockResult(bool, const std::string&, int) {}
void ITeacherEventSink::OnKickOffResult(const std::string&, int) {}
void ITeacherEventSink::OnNewStudent(const tagStudent_t&) {}
void ITeacherEventSink::OnStudentStatusChanged(const std::string&, int) {}
void ITeacherEventSink::OnStudentInfoChanged(const std::string&, const std::string&, const std::string&, bool) {}

// A backend without a classroom reaches no student.
int ITeacherTransport::DeployPolicy(int, const std::string&, int&) { return IPC_ERR_TRANSPORT; }
// No operation starts, so operationId is left as it was.
int ITeacherTransport::LockStudent(bool, const std::string&, int&) { return IPC_ERR_TRANSPORT; }
int ITeacherTransport::KickOffStudent(const std::string&) { return IPC_ERR_TRANSPORT; }
int ITeacherTransport::LetInStudent(const std::string&) { return IPC_ERR_TRANSPORT; }

int ITeacherTransport::GetStudentState(const std::string&, std::map<std::string, std::string>& fields, int& result)
{
    fields.clear();
    result = IPC_ERR_ARGUMENT; // never seen
    return result;
}

int ITeacherTransport::GetRoomPolicies(std::map<std::string, std::string>& fields, int& result)
{
    // Clearing keeps entries from an earlier call from passing for this room's policies.
    fields.clear();
    result = IPC_OK; // nothing deployed
    return result;
}

} // namespace IPCAPI
