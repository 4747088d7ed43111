/*
 * Gives the teacher's program one process-wide object that passes requests down to a replaceable
 * transport and fans the transport's events out to the registered callbacks. Requests take the
 * current transport from GetTransport and go through detail::CallTransport, except that
 * GetConnectionProblem asks the transport directly and CheckClassroomSettings only looks at the
 * settings file. Results come back later through the On... methods, which pick a callback slot and
 * leave the calling to Plumbing::Deliver. Policies are parsed and rewritten before they are sent,
 * and lock, unlock, kick-off and let-in check the student name first.
 */
#include <ipcapi/IPCTeacherAPI.h>

#include <sys/stat.h>

#include <cerrno>
#include <utility>

#include "ipc/ClassroomLink.h"

#include <vekdata/LockScheduleData.h>
#include <vekdata/TabNavigationData.h>
#include <vekdata/VEKLog.h>

#include "ipc/ApiPlumbing.h"

namespace IPCAPI {

using LibVEKData::CVEKLog;
using LibVEKData::CVEKLogData;

namespace {

typedef detail::TeacherApiPlumbing Plumbing;

// The classroom broker when this machine has the teacher's classroom
// settings, otherwise the in-process backend that knows no students (the log
// says why). Chosen once per process and never destroyed, like the API object.
std::shared_ptr<ITeacherTransport> DefaultTransport()
{
    // The static is a pointer to the shared_ptr, so no destructor drops the transport at process
    // exit. Settings written after the first successful call do not change what this returns.
    static std::shared_ptr<ITeacherTransport>* transport =
        new std::shared_ptr<ITeacherTransport>(CreateTeacherTransportFor(ClassroomTeacherConfigPath()));
    return *transport;
}

// The text students get: the data library's own form of xml, so each
// student's file (written by the same library) has the bytes and the digest
// the teacher sees. False when the library refuses the text (it logged why).
template <typename Data> bool CanonicalPolicy(const std::string& xml, std::string& canonical)
{
    try {
        Data data;
        // LoadFromString returns 0 for success; canonical is not touched when the text is refused.
        if (data.LoadFromString(xml) != 0)
            return false;
        data.Save2String(canonical);
        return true;
    } catch (...) {
        return false;
    }
}

// Parses the policy by its kind and sends the rewritten text. Each kind other than POLICY_TABNAV
// is read as a lock schedule, so a third kind needs its own case here and in OnDeployPolicyResult.
// On refusal operationId keeps its old value.
int DeployPolicy(const std::shared_ptr<ITeacherTransport>& transport, int kind, const std::string& xml,
                 int& operationId)
{
    std::string canonical;
    bool sound = kind == POLICY_TABNAV ? CanonicalPolicy<LibVEKData::CTabNavigationData>(xml, canonical)
                                       : CanonicalPolicy<LibVEKData::CLockScheduleData>(xml, canonical);
    if (!sound) {
        CVEKLog::WriteLine(CVEKLogData::TAG_TEACHER_API, "deploy refused: the policy does not parse, nothing sent",
                           kind == POLICY_TABNAV ? "TabNavigation" : "LockSchedule");
        return IPC_ERR_ARGUMENT;
    }
    // Sends canonical, not xml: the digests match only if both sides hold the library's own form.
    return detail::CallTransport(transport, &ITeacherTransport::DeployPolicy, kind, canonical, operationId);
}

} // namespace

IPCTeacherAPI* IPCTeacherAPI::GetInstance()
{
    // Never destroyed: a worker may still deliver while the process exits.
    static IPCTeacherAPI* instance = new IPCTeacherAPI;
    return instance;
}

// DefaultTransport is passed as a function and not called here; this object is handed over as the
// receiver of the transport's events.
IPCTeacherAPI::IPCTeacherAPI() { Plumbing::Start(m_Transport, DefaultTransport, this); }

IPCTeacherAPI::~IPCTeacherAPI() {}

int IPCTeacherAPI::RegisterCallBack(IIPCTeacherAPICallback* callback)
{
    return Plumbing::Register(m_Callbacks, callback);
}

int IPCTeacherAPI::UnRegisterCallBack(IIPCTeacherAPICallback* callback)
{
    return Plumbing::Unregister(m_Callbacks, callback);
}

// With the classroom broker, a named student brings its own answer, such as "id=7 found=3
// result=0", and an empty student name marks the end of the search, with a summary such as "id=7
// asked=2 answered=1". Receivers must tell the two apart by the name. The lambda refers to the
// arguments, so it must not be kept beyond this call.
void IPCTeacherAPI::OnSearchProgramResult(const std::string& student, const std::string& result)
{
    Plumbing::Deliver(
        m_Callbacks, [&student, &result](IIPCTeacherAPICallback* cb) { cb->SearchProgramCallBack(student, result); },
        CVEKLogData::TAG_TEACHER_API, "SearchProgramCallBack threw", student);
}

void IPCTeacherAPI::OnDeployPolicyResult(int kind, const std::string& student, bool ok)
{
    // Same split as in DeployPolicy: whatever is not POLICY_TABNAV is reported as a schedule.
    if (kind == POLICY_TABNAV)
        Plumbing::Deliver(
            m_Callbacks, [&student, ok](IIPCTeacherAPICallback* cb) { cb->DeployTabNavPolicyCallBack(student, ok); },
            CVEKLogData::TAG_TEACHER_API, "DeployTabNavPolicyCallBack threw", student);
    else
        Plumbing::Deliver(
            m_Callbacks, [&student, ok](IIPCTeacherAPICallback* cb) { cb->DeploySchedulePolicyCallBack(student, ok); },
            CVEKLogData::TAG_TEACHER_API, "DeploySchedulePolicyCallBack threw", student);
}

// One transport event serves both directions; lock says which request the result answers and so
// selects the slot.
void IPCTeacherAPI::OnLockResult(bool lock, const std::string& student, int result)
{
    if (lock)
        Plumbing::Deliver(
            m_Callbacks,
            [&student, result](IIPCTeacherAPICallback* cb) { cb->ManualLockRemotStudentCallBack(student, result); },
            CVEKLogData::TAG_TEACHER_API, "ManualLockRemotStudentCallBack threw", student);
    else
        Plumbing::Deliver(
            m_Callbacks,
            [&student, result](IIPCTeacherAPICallback* cb) { cb->ManualUnLockRemotStudentCallBack(student, result); },
            CVEKLogData::TAG_TEACHER_API, "ManualUnLockRemotStudentCallBack threw", student);
}

void IPCTeacherAPI::OnKickOffResult(const std::string& student, int result)
{
    Plumbing::Deliver(
        m_Callbacks, [&student, result](IIPCTeacherAPICallback* cb) { cb->KickOffStudentCallBack(student, result); },
        CVEKLogData::TAG_TEACHER_API, "KickOffStudentCallBack threw", student);
}

void IPCTeacherAPI::OnNewStudent(const tagStudent_t& student)
{
    Plumbing::Deliver(
        m_Callbacks, [&student](IIPCTeacherAPICallback* cb) { cb->NewStudentCallBack(student); },
        CVEKLogData::TAG_TEACHER_API, "NewStudentCallBack threw", student.strName);
}

void IPCTeacherAPI::OnStudentStatusChanged(const std::string& student, int status)
{
    Plumbing::Deliver(
        m_Callbacks,
        [&student, status](IIPCTeacherAPICallback* cb) { cb->NotifyStudentStatusChanged(student, status); },
        CVEKLogData::TAG_TEACHER_API, "NotifyStudentStatusChanged threw", student);
}

void IPCTeacherAPI::OnStudentInfoChanged(const std::string& student, const std::string& key, const std::string& value,
                                         bool online)
{
    Plumbing::Deliver(
        m_Callbacks,
        [&student, &key, &value, online](IIPCTeacherAPICallback* cb) {
            // the slot takes non-const references: each receiver gets its own copies
            std::string s = student, k = key, v = value;
            cb->NotifyStudentInfoChanged(s, k, v, online);
        },
        CVEKLogData::TAG_TEACHER_API, "NotifyStudentInfoChanged threw", student + " " + key);
}

// The caller gets its own shared_ptr, so a transport replaced during a call lives until that call
// has let go of it.
std::shared_ptr<ITeacherTransport> IPCTeacherAPI::GetTransport()
{
    return Plumbing::Current(m_TransportMutex, m_Transport);
}

void IPCTeacherAPI::SetTransport(std::shared_ptr<ITeacherTransport> transport)
{
    // Must use the same mutex as GetTransport, since both touch m_Transport from whatever thread
    // calls.
    Plumbing::Replace(m_TransportMutex, m_Transport, std::move(transport), DefaultTransport, this);
}

// With the classroom broker an early call can block for up to connectWaitMs, until the retained
// presences are in; once one call has waited, later ones do not.
int IPCTeacherAPI::GetStudentList(std::list<tagStudent_t>& students, int& result)
{
    return detail::CallTransport(GetTransport(), &ITeacherTransport::GetStudentList, students, result);
}

// A nonzero clearOld makes the broker backend empty the stored results before it sends the
// request. The search itself runs on after this returns, and operationId ties its later results to
// it.
int IPCTeacherAPI::SearchProgram(std::string path, int& operationId, int clearOld)
{
    return detail::CallTransport(GetTransport(), &ITeacherTransport::SearchProgram, path, operationId, clearOld);
}

// Both teacher backends give IPC_ERR_STATE for an operation they do not know, which includes one
// that has already ended.
int IPCTeacherAPI::CancelOperation(int operationId, int& result)
{
    return detail::CallTransport(GetTransport(), &ITeacherTransport::CancelOperation, operationId, result);
}

// Tells three cases apart: IPC_OK for usable settings, IPC_ERR_STATE with an empty reason for a
// missing file, and IPC_ERR_ARGUMENT with a reason for the rest. The path is filled in even when
// the file is missing, so the caller can show where it belongs.
int IPCTeacherAPI::CheckClassroomSettings(std::string& path, std::string& reason)
{
    reason.clear();
    try {
        path = ClassroomTeacherConfigPath();
        struct stat st;
        // Only ENOENT counts as missing. Another failure, such as a folder that may not be
        // entered, goes on to LoadClassroomConfig, which reports the reason.
        if (stat(path.c_str(), &st) != 0 && errno == ENOENT)
            return IPC_ERR_STATE;
        // Loaded only as a check and then dropped; the transport in use keeps its own settings.
        ClassroomConfig config;
        return LoadClassroomConfig(path, config, reason) ? IPC_OK : IPC_ERR_ARGUMENT;
    } catch (...) {
        reason = "out of memory";
        return IPC_ERR_ARGUMENT;
    }
}

// An empty string means the transport has no problem to report.
std::string IPCTeacherAPI::GetConnectionProblem()
{
    std::shared_ptr<ITeacherTransport> transport = GetTransport();
    try {
        return transport ? transport->ConnectionProblem() : std::string("no classroom is configured");
    } catch (...) {
        return std::string();
    }
}

int IPCTeacherAPI::DeployTabNavPolicy(std::string xml, int& operationId)
{
    return DeployPolicy(GetTransport(), POLICY_TABNAV, xml, operationId);
}

int IPCTeacherAPI::DeploySchedulePolicy(std::string xml, int& operationId)
{
    return DeployPolicy(GetTransport(), POLICY_SCHEDULE, xml, operationId);
}

int IPCTeacherAPI::ManualLockRemotStudent(std::string student, int& operationId)
{
    // An empty name skips the check and reaches the transport as it is; KickOffStudent and
    // LetInStudent make no such exception.
    if (!student.empty() && !IsClassroomName(student))
        return IPC_ERR_ARGUMENT;
    return detail::CallTransport(GetTransport(), &ITeacherTransport::LockStudent, true, student, operationId);
}

int IPCTeacherAPI::ManualUnLockRemotStudent(std::string student, int& operationId)
{
    if (!student.empty() && !IsClassroomName(student))
        return IPC_ERR_ARGUMENT;
    return detail::CallTransport(GetTransport(), &ITeacherTransport::LockStudent, false, student, operationId);
}

int IPCTeacherAPI::KickOffStudent(std::string student)
{
    // A student's name is one level of the broker topics, "vek/<room>/student/<name>/<kind>", so a
    // name containing "/" would be cut at the wrong place.
    if (!IsClassroomName(student))
        return IPC_ERR_ARGUMENT;
    return detail::CallTransport(GetTransport(), &ITeacherTransport::KickOffStudent, student);
}

int IPCTeacherAPI::LetInStudent(std::string student)
{
    if (!IsClassroomName(student))
        return IPC_ERR_ARGUMENT;
    return detail::CallTransport(GetTransport(), &ITeacherTransport::LetInStudent, student);
}

// The name is not checked here; the transport answers for a student it does not know.
int IPCTeacherAPI::GetStudentState(std::string student, std::map<std::string, std::string>& fields, int& result)
{
    return detail::CallTransport(GetTransport(), &ITeacherTransport::GetStudentState, student, fields, result);
}

int IPCTeacherAPI::GetRoomPolicies(std::map<std::string, std::string>& fields, int& result)
{
    return detail::CallTransport(GetTransport(), &ITeacherTransport::GetRoomPolicies, fields, result);
}

} // namespace IPCAPI
