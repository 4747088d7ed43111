/*
 * Carries events from the inter-process library to its hosts, with one receiver interface for the
 * student side and one for the teacher side. A host derives from the matching callback base and
 * overrides just the events it needs. Deliveries come on a library thread with the dispatch lock
 * held, so a slow override holds up whatever else needs that lock.
 */
#ifndef IPCAPI_IPCCALLBACKS_H
#define IPCAPI_IPCCALLBACKS_H

#include <list>
#include <string>

#include <vekdata/VEKExport.h>

#include "IPCTypes.h"

namespace IPCAPI {

// Forward declarations are enough for the pointers below; IPCStudentAPI.h includes this header, so
// including it here would be circular.
class IPCStudentAPI;
class IPCTeacherAPI;

// Slot order is part of the interface: hosts compiled against it call through it.
class VEK_EXPORT IIPCStudentAPICallback {
public:
    virtual void ConnectTeacherCallBack(std::string teacher, int result) = 0;
    // The list is passed by reference, so copy it if it is needed after the call returns.
    virtual void SearchTeacherCallBack(const std::list<std::string>& teachers) = 0;
    virtual void NotifyLockStatusChanged(bool locked) = 0;
    virtual void NotifyTabNavPolicyChanged() = 0;
    virtual void NotifySchedulePolicyChanged() = 0;
    virtual void NotifyTeacherStatusChanged(std::string teacher, int status) = 0;
    // With operation id 7, "id=7 found=12" means the results are stored, while "id=7 error=..."
    // makes IsFailedSearchEnd return true. Compare the id with the one SearchLocalProgram handed
    // out.
    virtual void SearchLocalProgramCallBack(std::string text) = 0;
    virtual void OnMessage(int id, std::string text) = 0;
    virtual void NotifyTeacherNameChanged(std::string oldName, std::string newName) = 0;
    virtual void PopNotifyCallback(int id, std::string text) = 0;
    // Declared last: moving it up would shift the slots of the callbacks after it.
    virtual ~IIPCStudentAPICallback();
};

class VEK_EXPORT IIPCTeacherAPICallback {
public:
    virtual void SearchProgramCallBack(std::string student, std::string result) = 0;
    virtual void ManualLockRemotStudentCallBack(std::string student, int result) = 0;
    virtual void ManualUnLockRemotStudentCallBack(std::string student, int result) = 0;
    virtual void KickOffStudentCallBack(std::string student, int result) = 0;
    virtual void NotifyStudentStatusChanged(std::string student, int status) = 0;
    virtual void DeployTabNavPolicyCallBack(std::string student, bool ok) = 0;
    virtual void DeploySchedulePolicyCallBack(std::string student, bool ok) = 0;
    virtual void NewStudentCallBack(const tagStudent_t& student) = 0;
    virtual void OnMessage(int id, std::string text) = 0;
    // These are non-const references, so writing to an argument changes the caller's string.
    virtual void NotifyStudentInfoChanged(std::string& student, std::string& key, std::string& value, bool online) = 0;
    virtual ~IIPCTeacherAPICallback();
};

// Empty bodies. The constructor fills m_pStudentAPI; the destructor
// unregisters the object under the dispatch lock, so no callback can reach it
// once it is gone (see IPCDispatch.h).
class VEK_EXPORT CStudentAPICallbackBase : public IIPCStudentAPICallback {
public:
    // Not owned: the API object is one per process and its destructor is private.
    IPCStudentAPI* m_pStudentAPI;

    CStudentAPICallbackBase();
    void ConnectTeacherCallBack(std::string teacher, int result) override;
    void SearchTeacherCallBack(const std::list<std::string>& teachers) override;
    void NotifyLockStatusChanged(bool locked) override;
    void NotifyTabNavPolicyChanged() override;
    void NotifySchedulePolicyChanged() override;
    void NotifyTeacherStatusChanged(std::string teacher, int status) override;
    void SearchLocalProgramCallBack(std::string text) override;
    void OnMessage(int id, std::string text) override;
    void NotifyTeacherNameChanged(std::string oldName, std::string newName) override;
    void PopNotifyCallback(int id, std::string text) override;
    // Runs after the derived destructor, when derived members are already gone, so delete a
    // receiver while holding the dispatch lock.
    ~CStudentAPICallbackBase() override;
};

class VEK_EXPORT CTeacherAPICallbackBase : public IIPCTeacherAPICallback {
public:
    IPCTeacherAPI* m_pTeacherAPI;

    CTeacherAPICallbackBase();
    void SearchProgramCallBack(std::string student, std::string result) override;
    void ManualLockRemotStudentCallBack(std::string student, int result) override;
    void ManualUnLockRemotStudentCallBack(std::string student, int result) override;
    void KickOffStudentCallBack(std::string student, int result) override;
    void NotifyStudentStatusChanged(std::string student, int status) override;
    void DeployTabNavPolicyCallBack(std::string student, bool ok) override;
    void DeploySchedulePolicyCallBack(std::string student, bool ok) override;
    void NewStudentCallBack(const tagStudent_t& student) override;
    void OnMessage(int id, std::string text) override;
    void NotifyStudentInfoChanged(std::string& student, std::string& key, std::string& value, bool online) override;
    ~CTeacherAPICallbackBase() override;
};

} // namespace IPCAPI

#endif
