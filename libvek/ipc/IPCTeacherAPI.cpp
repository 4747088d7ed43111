#include <ipcapi/IPCTeacherAPI.h>

#include <utility>

#include "wire/Classroom.h"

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
    static std::shared_ptr<ITeacherTransport>* transport =
        new std::shared_ptr<ITeacherTransport>(CreateTeacherTransportFor(ClassroomTeacherConfigPath()));
    return *transport;
}

} // namespace

IPCTeacherAPI* IPCTeacherAPI::GetInstance()
{
    // Never destroyed: a worker may still deliver while the process exits.
    static IPCTeacherAPI* instance = new IPCTeacherAPI;
    return instance;
}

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

void IPCTeacherAPI::OnSearchProgramResult(const std::string& student, const std::string& result)
{
    Plumbing::Deliver(
        m_Callbacks, [&student, &result](IIPCTeacherAPICallback* cb) { cb->SearchProgramCallBack(student, result); },
        CVEKLogData::TAG_TEACHER_API, "SearchProgramCallBack threw", student);
}

std::shared_ptr<ITeacherTransport> IPCTeacherAPI::GetTransport()
{
    return Plumbing::Current(m_TransportMutex, m_Transport);
}

void IPCTeacherAPI::SetTransport(std::shared_ptr<ITeacherTransport> transport)
{
    Plumbing::Replace(m_TransportMutex, m_Transport, std::move(transport), DefaultTransport, this);
}

int IPCTeacherAPI::GetStudentList(std::list<tagStudent_t>& students, int& result)
{
    return detail::CallTransport(GetTransport(), &ITeacherTransport::GetStudentList, students, result);
}

int IPCTeacherAPI::SearchProgram(std::string path, int& operationId, int clearOld)
{
    return detail::CallTransport(GetTransport(), &ITeacherTransport::SearchProgram, path, operationId, clearOld);
}

int IPCTeacherAPI::CancelOperation(int operationId, int& result)
{
    return detail::CallTransport(GetTransport(), &ITeacherTransport::CancelOperation, operationId, result);
}

std::string IPCTeacherAPI::GetConnectionProblem()
{
    std::shared_ptr<ITeacherTransport> transport = GetTransport();
    try {
        return transport ? transport->ConnectionProblem() : std::string("no classroom is configured");
    } catch (...) {
        return std::string();
    }
}

} // namespace IPCAPI
