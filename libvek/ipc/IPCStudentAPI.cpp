/*
 * Gives the process one student API object that passes requests out to a backend and fans the
 * backend's events back to registered receivers. Requests take the current transport and go
 * through detail::CallTransport; events enter through the On... methods and reach m_Callbacks
 * through Plumbing::Deliver. The backend is picked once, from the environment and from whether the
 * service answers, and can be replaced later through SetTransport.
 */
#include <ipcapi/IPCStudentAPI.h>

#include <vekdata/VEKLog.h>

#include <cstdlib>
#include <utility>

#include "ipc/ApiPlumbing.h"
#include "ipc/DBusStudentTransport.h"

namespace IPCAPI {

using LibVEKData::CVEKLog;
using LibVEKData::CVEKLogData;

namespace {

typedef detail::StudentApiPlumbing Plumbing;

// The student service when it answers on the system bus, otherwise the
// in-process backend, so a machine without the service still works.
// $VEK_STUDENT_BACKEND "local" or "service" decides instead.
std::shared_ptr<IStudentTransport> ChooseTransport()
{
    const char* forced = getenv("VEK_STUDENT_BACKEND");
    // A std::string must not be built from a null pointer, so an unset variable becomes "" and
    // counts the same as an empty one.
    std::string choice = forced != nullptr ? forced : "";
    std::shared_ptr<IStudentTransport> transport;
    if (choice == "service") {
        transport = CreateServiceStudentTransport();
    } else if (choice != "local") {
        // The match is exact: "Service" is logged here and then handled as if nothing had been
        // set.
        if (!choice.empty())
            CVEKLog::WriteLine(CVEKLogData::TAG_STUDENT_API, "VEK_STUDENT_BACKEND not understood", choice);
        // Passing true is what makes the fallback work: no answer gives null, while false would
        // give a transport whose calls fail and the in-process backend would not be reached. The
        // wait can last a few seconds.
        transport = detail::ConnectStudentService(true);
    }
    if (transport) {
        CVEKLog::WriteLine(CVEKLogData::TAG_STUDENT_API, "student backend: service", choice);
        return transport;
    }
    CVEKLog::WriteLine(CVEKLogData::TAG_STUDENT_API, "student backend: in-process", choice);
    return CreateLocalStudentTransport();
}

// Chosen once; a test or tool may put another one in. One per process and
// never destroyed, like the API object itself.
std::shared_ptr<IStudentTransport> DefaultTransport()
{
    // Threads that arrive during the first call wait until the choice is made. Later changes to
    // the environment variable have no effect.
    static std::shared_ptr<IStudentTransport>* transport = new std::shared_ptr<IStudentTransport>(ChooseTransport());
    return *transport;
}

} // namespace

// False does not mean the search goes on: text that is no end marker and an end of another kind
// both give it. The kind is read only after Parse succeeds.
bool IsFailedSearchEnd(const std::string& text)
{
    detail::SearchEnd end;
    return detail::SearchEnd::Parse(text, end) && end.kind == detail::SearchEnd::Failed;
}

IPCStudentAPI* IPCStudentAPI::GetInstance()
{
    // Never destroyed: a worker may still deliver while the process exits.
    static IPCStudentAPI* instance = new IPCStudentAPI;
    return instance;
}

// GetInstance() is still initialising its static while this runs, so nothing called from here on
// the same thread may call GetInstance() again.
IPCStudentAPI::IPCStudentAPI() { Plumbing::Start(m_Transport, DefaultTransport, this); }

IPCStudentAPI::~IPCStudentAPI() {}

int IPCStudentAPI::RegisterCallBack(IIPCStudentAPICallback* callback)
{
    return Plumbing::Register(m_Callbacks, callback);
}

// Must accept a receiver that was never registered, since ~CStudentAPICallbackBase calls this for
// every one.
int IPCStudentAPI::UnRegisterCallBack(IIPCStudentAPICallback* callback)
{
    return Plumbing::Unregister(m_Callbacks, callback);
}

void IPCStudentAPI::OnSearchLocalProgramDone(const std::string& text)
{
    Plumbing::Deliver(
        m_Callbacks, [&text](IIPCStudentAPICallback* cb) { cb->SearchLocalProgramCallBack(text); },
        CVEKLogData::TAG_STUDENT_API, "SearchLocalProgramCallBack threw", text);
}

// From the service's signals, on the transport's thread.
void IPCStudentAPI::OnLockStatusChanged(bool locked, bool byTeacher, bool bySchedule)
{
    // Only for the log, for example "locked teacher"; receivers are told just the locked flag.
    const std::string why = std::string(locked ? "locked" : "unlocked") + (byTeacher ? " teacher" : "") +
        (bySchedule ? " schedule" : "");
    Plumbing::Deliver(
        m_Callbacks, [locked](IIPCStudentAPICallback* cb) { cb->NotifyLockStatusChanged(locked); },
        CVEKLogData::TAG_STUDENT_API, "NotifyLockStatusChanged threw", why);
}

void IPCStudentAPI::OnTabNavPolicyChanged()
{
    Plumbing::Deliver(
        m_Callbacks, [](IIPCStudentAPICallback* cb) { cb->NotifyTabNavPolicyChanged(); }, CVEKLogData::TAG_STUDENT_API,
        "NotifyTabNavPolicyChanged threw", "");
}

void IPCStudentAPI::OnSchedulePolicyChanged()
{
    Plumbing::Deliver(
        m_Callbacks, [](IIPCStudentAPICallback* cb) { cb->NotifySchedulePolicyChanged(); },
        CVEKLogData::TAG_STUDENT_API, "NotifySchedulePolicyChanged threw", "");
}

void IPCStudentAPI::OnTeacherStatusChanged(const std::string& teacher, int status)
{
    Plumbing::Deliver(
        m_Callbacks,
        [&teacher, status](IIPCStudentAPICallback* cb) { cb->NotifyTeacherStatusChanged(teacher, status); },
        CVEKLogData::TAG_STUDENT_API, "NotifyTeacherStatusChanged threw", teacher);
}

// The caller gets its own shared_ptr, so a transport replaced during a call lives until that call
// returns.
std::shared_ptr<IStudentTransport> IPCStudentAPI::GetTransport()
{
    return Plumbing::Current(m_TransportMutex, m_Transport);
}

void IPCStudentAPI::SetTransport(std::shared_ptr<IStudentTransport> transport)
{
    Plumbing::Replace(m_TransportMutex, m_Transport, std::move(transport), DefaultTransport, this);
}

int IPCStudentAPI::SearchLocalProgram(std::string path, int& operationId, int clearOld)
{
    return detail::CallTransport(GetTransport(), &IStudentTransport::SearchLocalProgram, path, operationId, clearOld);
}

int IPCStudentAPI::CancelOperation(int operationId, int& result)
{
    return detail::CallTransport(GetTransport(), &IStudentTransport::CancelOperation, operationId, result);
}

int IPCStudentAPI::SaveLocalSchedulePolicy(std::string xml, int& result)
{
    return detail::CallTransport(GetTransport(), &IStudentTransport::SaveLocalSchedulePolicy, xml, result);
}

int IPCStudentAPI::SaveLocalTabNavPolicy(std::string xml, int& result)
{
    return detail::CallTransport(GetTransport(), &IStudentTransport::SaveLocalTabNavPolicy, xml, result);
}

int IPCStudentAPI::HardWareControl(std::string xml, int& result)
{
    return detail::CallTransport(GetTransport(), &IStudentTransport::HardWareControl, xml, result);
}

} // namespace IPCAPI

namespace IPCAPI {

int IPCStudentAPI::GetLockStatus(bool& locked, int& result)
{
    bool byTeacher = false, bySchedule = false;
    // Set before the call so that a failure leaves defined values. A false here proves nothing
    // until the return value and result have been checked. The two reasons are dropped.
    locked = false;
    result = IPC_ERR_TRANSPORT;
    return detail::CallTransport(GetTransport(), &IStudentTransport::GetLockStatus, locked, byTeacher, bySchedule,
                                 result);
}

} // namespace IPCAPI
