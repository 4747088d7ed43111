#ifndef IPCAPI_IPCTEACHERAPI_H
#define IPCAPI_IPCTEACHERAPI_H

#include <list>
#include <map>
#include <memory>
#include <mutex>
#include <set>
#include <string>

#include <vekdata/VEKExport.h>

#include "IPCCallbacks.h"
#include "IPCTransport.h"

namespace IPCAPI {

// Teacher-side API. One per process (GetInstance).
class VEK_EXPORT IPCTeacherAPI : private ITeacherEventSink {
public:
    static IPCTeacherAPI* GetInstance();

    int RegisterCallBack(IIPCTeacherAPICallback* callback);
    int UnRegisterCallBack(IIPCTeacherAPICallback* callback);

    int GetStudentList(std::list<tagStudent_t>& students, int& result);
    int SearchProgram(std::string path, int& operationId, int clearOld);
    int CancelOperation(int operationId, int& result);
    // Why no student can be reached, in words; empty while the classroom is
    // connected (ITeacherTransport::ConnectionProblem).
    std::string GetConnectionProblem();
    // Whether this machine's teacher classroom settings (ClassroomTeacher.conf
    // in the configuration folder) can be used: IPC_OK; IPC_ERR_STATE when
    // there is no such file; IPC_ERR_ARGUMENT with reason when it cannot be
    // used (a required key missing, a value out of range, a key file others
    // may read). path is set to the file's name either way.
    int CheckClassroomSettings(std::string& path, std::string& reason);

    // Sends a policy (the text Save2String gives) to every online student and
    // keeps it, with a new version, as the room's current one: a student that
    // comes online later stores it too when it is newer than its own. Each
    // student online at the call answers once through
    // DeployTabNavPolicyCallBack / DeploySchedulePolicyCallBack(student, ok);
    // then one call with an empty student ends the operation (ok: every
    // listed student stored it), when all answered, left, or the deploy
    // time-out passed. IPC_ERR_ARGUMENT: a text the data library refuses,
    // nothing sent. IPC_ERR_TRANSPORT: the broker cannot be reached.
    int DeployTabNavPolicy(std::string xml, int& operationId);
    int DeploySchedulePolicy(std::string xml, int& operationId);

    // Locks (unlocks) one online student now, or every online student when
    // student is empty. A manual lock holds until unlocked, across restarts
    // of the student's machine. Each listed student answers once through
    // ManualLockRemotStudentCallBack / ManualUnLockRemotStudentCallBack(
    // student, result): IPC_OK, IPC_ERR_IO when its machine could not lock,
    // IPC_ERR_TRANSPORT when it left or did not answer in time. Then one call
    // with an empty student ends the operation (IPC_OK when all succeeded).
    // IPC_ERR_STATE: the named student is not online.
    int ManualLockRemotStudent(std::string student, int& operationId);
    int ManualUnLockRemotStudent(std::string student, int& operationId);

    // Removes a student for the rest of the lesson: the broker drops its
    // connection and refuses it until LetInStudent or until this teacher's
    // classroom backend stops (the lesson's end). The outcome arrives once
    // through KickOffStudentCallBack(student, result): IPC_OK once the broker
    // refuses it, IPC_ERR_DENIED when the broker would not, IPC_ERR_TRANSPORT
    // without an answer. Its status becomes STUDENT_STATUS_REMOVED.
    int KickOffStudent(std::string student);
    // Lets a removed student in again (status STUDENT_STATUS_OFFLINE until it
    // connects). IPC_ERR_STATE: it was not removed.
    int LetInStudent(std::string student);

    // What the teacher knows of one student (keys IPC_KEY_* of IPCTypes.h),
    // online or not. IPC_ERR_ARGUMENT: never seen in this lesson.
    int GetStudentState(std::string student, std::map<std::string, std::string>& fields, int& result);
    // The room's current policies: IPC_KEY_TABNAV_VERSION/_DIGEST and
    // IPC_KEY_SCHEDULE_VERSION/_DIGEST; absent when none was deployed.
    int GetRoomPolicies(std::map<std::string, std::string>& fields, int& result);

    // The seam: null restores the in-process backend.
    void SetTransport(std::shared_ptr<ITeacherTransport> transport);
    std::shared_ptr<ITeacherTransport> GetTransport();

private:
    IPCTeacherAPI();
    ~IPCTeacherAPI() override;
    void OnSearchProgramResult(const std::string& student, const std::string& result) override;
    void OnDeployPolicyResult(int kind, const std::string& student, bool ok) override;
    void OnLockResult(bool lock, const std::string& student, int result) override;
    void OnKickOffResult(const std::string& student, int result) override;
    void OnNewStudent(const tagStudent_t& student) override;
    void OnStudentStatusChanged(const std::string& student, int status) override;
    void OnStudentInfoChanged(const std::string& student, const std::string& key, const std::string& value,
                              bool online) override;

    std::mutex m_TransportMutex;
    // Shared ownership: whoever holds a pointer from GetTransport keeps that backend alive after
    // SetTransport installs another.
    std::shared_ptr<ITeacherTransport> m_Transport;
    std::set<IIPCTeacherAPICallback*> m_Callbacks; // guarded by the dispatch lock
};

} // namespace IPCAPI

#endif
