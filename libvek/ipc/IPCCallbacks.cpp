#include <ipcapi/IPCCallbacks.h>

#include <ipcapi/IPCDispatch.h>
#include <ipcapi/IPCStudentAPI.h>
#include <ipcapi/IPCTeacherAPI.h>

namespace IPCAPI {

IIPCStudentAPICallback::~IIPCStudentAPICallback() {}
IIPCTeacherAPICallback::~IIPCTeacherAPICallback() {}

// Why unregistering under the dispatch lock is enough: the API objects deliver
// every callback while holding that same (recursive) lock, and look the
// receiver up in their registry right before each call. So once this
// destructor owns the lock no delivery is running on another thread, and after
// the receiver has left the registry none can start. Waiting for in-flight
// deliveries instead would deadlock: the GUI deletes its dialogs holding the
// GDK lock, which is the dispatch lock a delivery would need to finish.
// A delivery on this same thread (a callback deleting its own receiver) only
// nests the lock; the dispatcher re-checks the registry before the next call.
// The parts of a derived class are torn down before this runs, so whoever
// deletes a receiver while deliveries may come should hold the dispatch lock
// across the delete, as the GUI does with the GDK lock.
//
// Unregistering goes to the one API object, not through m_pStudentAPI, which
// a derived class may have changed.

CStudentAPICallbackBase::CStudentAPICallbackBase() : m_pStudentAPI(IPCStudentAPI::GetInstance()) {}

CStudentAPICallbackBase::~CStudentAPICallbackBase()
{
    DispatchLockEnter();
    IPCStudentAPI::GetInstance()->UnRegisterCallBack(this);
    DispatchLockLeave();
}

void CStudentAPICallbackBase::ConnectTeacherCallBack(std::string, int) {}
void CStudentAPICallbackBase::SearchTeacherCallBack(const std::list<std::string>&) {}
void CStudentAPICallbackBase::NotifyLockStatusChanged(bool) {}
void CStudentAPICallbackBase::NotifyTabNavPolicyChanged() {}
void CStudentAPICallbackBase::NotifySchedulePolicyChanged() {}
void CStudentAPICallbackBase::NotifyTeacherStatusChanged(std::string, int) {}
void CStudentAPICallbackBase::SearchLocalProgramCallBack(std::string) {}
void CStudentAPICallbackBase::OnMessage(int, std::string) {}
void CStudentAPICallbackBase::NotifyTeacherNameChanged(std::string, std::string) {}
void CStudentAPICallbackBase::PopNotifyCallback(int, std::string) {}

CTeacherAPICallbackBase::CTeacherAPICallbackBase() : m_pTeacherAPI(IPCTeacherAPI::GetInstance()) {}

CTeacherAPICallbackBase::~CTeacherAPICallbackBase()
{
    DispatchLockEnter();
    IPCTeacherAPI::GetInstance()->UnRegisterCallBack(this);
    DispatchLockLeave();
}

void CTeacherAPICallbackBase::SearchProgramCallBack(std::string, std::string) {}
void CTeacherAPICallbackBase::ManualLockRemotStudentCallBack(std::string, int) {}
void CTeacherAPICallbackBase::ManualUnLockRemotStudentCallBack(std::string, int) {}
void CTeacherAPICallbackBase::KickOffStudentCallBack(std::string, int) {}
void CTeacherAPICallbackBase::NotifyStudentStatusChanged(std::string, int) {}
void CTeacherAPICallbackBase::DeployTabNavPolicyCallBack(std::string, bool) {}
void CTeacherAPICallbackBase::DeploySchedulePolicyCallBack(std::string, bool) {}
void CTeacherAPICallbackBase::NewStudentCallBack(const tagStudent_t&) {}
void CTeacherAPICallbackBase::OnMessage(int, std::string) {}
void CTeacherAPICallbackBase::NotifyStudentInfoChanged(std::string&, std::string&, std::string&, bool) {}

} // namespace IPCAPI
