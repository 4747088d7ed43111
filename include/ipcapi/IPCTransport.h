#ifndef IPCAPI_IPCTRANSPORT_H
#define IPCAPI_IPCTRANSPORT_H

#include <list>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include <vekdata/VEKExport.h>

#include "IPCTypes.h"

namespace IPCAPI {

// The seam between the API objects and whatever does the work. The default
// backends run in this process; a service or network backend implements the
// same interfaces. Results follow IPCResult.
//
// A backend reports completions through the sink it was attached to, from any
// thread; the API object delivers them to the registered callbacks under the
// dispatch lock. Backends must never wait for a completion while the caller
// may hold the dispatch lock (calls come from the GUI thread holding it).
class VEK_EXPORT IStudentEventSink {
public:
    virtual ~IStudentEventSink();
    virtual void OnSearchLocalProgramDone(const std::string& text) = 0;
    // From the student service (vekd); the bodies do nothing. locked is
    // byTeacher || bySchedule.
    virtual void OnLockStatusChanged(bool locked, bool byTeacher, bool bySchedule);
    virtual void OnTabNavPolicyChanged();
    virtual void OnSchedulePolicyChanged();
    // status: 0 offline, 1 online
    virtual void OnTeacherStatusChanged(const std::string& teacher, int status);
};

class VEK_EXPORT IStudentTransport {
public:
    virtual ~IStudentTransport();
    virtual void Attach(IStudentEventSink* sink) = 0;
    virtual int SearchLocalProgram(const std::string& path, int& operationId, int clearOld) = 0;
    // The same search for someone else: desktop entries give their names and
    // icons in the first of languages that has them (g_get_language_names
    // order; empty: untranslated), where SearchLocalProgram takes the calling
    // process's languages. IPC_ERR_ARGUMENT for what is no language name. A
    // backend that knows no languages ignores them.
    virtual int SearchLocalProgramInLanguages(const std::string& path, const std::vector<std::string>& languages,
                                              int& operationId, int clearOld);
    virtual int CancelOperation(int operationId, int& result) = 0;
    virtual int SaveLocalSchedulePolicy(const std::string& xml, int& result) = 0;
    virtual int SaveLocalTabNavPolicy(const std::string& xml, int& result) = 0;
    virtual int HardWareControl(const std::string& xml, int& result) = 0;
    // The machine's lock state as the service knows it. The body answers
    // IPC_ERR_STATE: a backend without a lock state.
    virtual int GetLockStatus(bool& locked, bool& byTeacher, bool& bySchedule, int& result);
};

class VEK_EXPORT ITeacherEventSink {
public:
    virtual ~ITeacherEventSink();
    virtual void OnSearchProgramResult(const std::string& student, const std::string& result) = 0;
    // The classroom's actions and live state (empty bodies: a backend that
    // knows no students never reports them). student is empty for the end
    // of an operation.
    virtual void OnDeployPolicyResult(int kind, const std::string& student, bool ok);
    virtual void OnLockResult(bool lock, const std::string& student, int result);
    virtual void OnKickOffResult(const std::string& student, int result);
    virtual void OnNewStudent(const tagStudent_t& student);
    virtual void OnStudentStatusChanged(const std::string& student, int status);
    virtual void OnStudentInfoChanged(const std::string& student, const std::string& key, const std::string& value,
                                      bool online);
};

class VEK_EXPORT ITeacherTransport {
public:
    virtual ~ITeacherTransport();
    virtual void Attach(ITeacherEventSink* sink) = 0;
    virtual int GetStudentList(std::list<tagStudent_t>& students, int& result) = 0;
    virtual int SearchProgram(const std::string& path, int& operationId, int clearOld) = 0;
    virtual int CancelOperation(int operationId, int& result) = 0;
    // Why no student can be reached, in words ("no classroom is configured",
    // "the classroom broker cannot be reached (host:port: reason)"); empty
    // while the backend is connected.
    virtual std::string ConnectionProblem();
    // The classroom's actions (IPCTeacherAPI.h says what they do). The
    // defaults answer IPC_ERR_TRANSPORT: no students can be reached.
    virtual int DeployPolicy(int kind, const std::string& xml, int& operationId);
    virtual int LockStudent(bool lock, const std::string& student, int& operationId);
    virtual int KickOffStudent(const std::string& student);
    virtual int LetInStudent(const std::string& student);
    virtual int GetStudentState(const std::string& student, std::map<std::string, std::string>& fields, int& result);
    virtual int GetRoomPolicies(std::map<std::string, std::string>& fields, int& result);
};

// The in-process backends: the student one searches and stores on this
// machine; the teacher one knows no students. Without the service the USB
// setting cannot take effect: the student one refuses it with
// IPC_ERR_NOT_ENFORCED and stores nothing.
VEK_EXPORT std::shared_ptr<IStudentTransport> CreateLocalStudentTransport();
VEK_EXPORT std::shared_ptr<ITeacherTransport> CreateLocalTeacherTransport();

// The student service vekd (org.vek.Student1 on the system bus, which follows
// $DBUS_SYSTEM_BUS_ADDRESS). Calls fail with IPC_ERR_TRANSPORT while it
// cannot be reached. The student API picks this one by itself when the
// service answers, unless $VEK_STUDENT_BACKEND is "local" ("service" forces it).
VEK_EXPORT std::shared_ptr<IStudentTransport> CreateServiceStudentTransport();

} // namespace IPCAPI

#endif
