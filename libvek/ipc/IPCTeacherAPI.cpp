#include <ipcapi/IPCTeacherAPI.h>

#include <ipcapi/IPCClassroom.h>

#include <vekdata/VEKLog.h>

#include "ipc/ApiSupport.h"

namespace IPCAPI {

using LibVEKData::CVEKLog;
using LibVEKData::CVEKLogData;

namespace {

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

IPCTeacherAPI::IPCTeacherAPI()
{
    try {
        m_Transport = DefaultTransport();
    } catch (...) {
        m_Transport.reset(); // every call then reports IPC_ERR_TRANSPORT
    }
    if (m_Transport)
        m_Transport->Attach(this);
}

IPCTeacherAPI::~IPCTeacherAPI() {}

int IPCTeacherAPI::RegisterCallBack(IIPCTeacherAPICallback* callback)
{
    if (!callback)
        return IPC_ERR_ARGUMENT;
    detail::DispatchLockGuard lock;
    try {
        m_Callbacks.insert(callback);
    } catch (...) {
        return IPC_ERR_STATE;
    }
    return IPC_OK;
}

int IPCTeacherAPI::UnRegisterCallBack(IIPCTeacherAPICallback* callback)
{
    if (!callback)
        return IPC_ERR_ARGUMENT;
    detail::DispatchLockGuard lock;
    return m_Callbacks.erase(callback) ? IPC_OK : IPC_ERR_STATE;
}

void IPCTeacherAPI::OnSearchProgramResult(const std::string& student, const std::string& result)
{
    bool clean;
    {
        detail::DispatchLockGuard lock;
        clean = detail::DeliverToAll(m_Callbacks, [&student, &result](IIPCTeacherAPICallback* cb) {
            cb->SearchProgramCallBack(student, result);
        });
    }
    if (!clean)
        CVEKLog::WriteLine(CVEKLogData::TAG_TEACHER_API, "SearchProgramCallBack threw", student);
}

std::shared_ptr<ITeacherTransport> IPCTeacherAPI::GetTransport()
{
    std::lock_guard<std::mutex> lock(m_TransportMutex);
    return m_Transport;
}

void IPCTeacherAPI::SetTransport(std::shared_ptr<ITeacherTransport> transport)
{
    try {
        if (!transport)
            transport = DefaultTransport();
    } catch (...) {
        return;
    }
    if (!transport)
        return;
    // Attach before it becomes reachable, so no completion finds it without a sink.
    transport->Attach(this);
    std::shared_ptr<ITeacherTransport> old;
    {
        std::lock_guard<std::mutex> lock(m_TransportMutex);
        old.swap(m_Transport);
        m_Transport = transport;
    }
    // old is released here, outside the mutex: its destructor may do work.
}

// The calls go to the transport of the moment, taken out of the mutex first
// so a slow backend never blocks SetTransport.

int IPCTeacherAPI::GetStudentList(std::list<tagStudent_t>& students, int& result)
{
    return detail::CallTransport(
        GetTransport(), [&](ITeacherTransport& t) { return t.GetStudentList(students, result); });
}

int IPCTeacherAPI::SearchProgram(std::string path, int& operationId, int clearOld)
{
    return detail::CallTransport(
        GetTransport(), [&](ITeacherTransport& t) { return t.SearchProgram(path, operationId, clearOld); });
}

int IPCTeacherAPI::CancelOperation(int operationId, int& result)
{
    return detail::CallTransport(
        GetTransport(), [&](ITeacherTransport& t) { return t.CancelOperation(operationId, result); });
}

} // namespace IPCAPI
