#ifndef IPCAPI_IPCSTUDENTAPI_H
#define IPCAPI_IPCSTUDENTAPI_H

#include <memory>
#include <mutex>
#include <set>
#include <string>

#include <vekdata/VEKExport.h>

#include "IPCCallbacks.h"
#include "IPCTransport.h"

namespace IPCAPI {

// The text SearchLocalProgramCallBack receives at the end of a search:
//   "id=<op> found=<n>"       the results are in the search-result file;
//   "id=<op> error=<reason>"  the search ended without them (they could not be
//                             stored, or the student service stopped).
// True only for the second form.
VEK_EXPORT bool IsFailedSearchEnd(const std::string& text);

// Student-side API. One per process (GetInstance); calls are synchronous and
// come from the GUI thread; callbacks arrive on a thread of the library.
// With the student service as backend, NotifyLockStatusChanged,
// NotifyTabNavPolicyChanged, NotifySchedulePolicyChanged and
// NotifyTeacherStatusChanged (status 0 offline, 1 online) follow its signals
// (docs/service.md); the in-process backend sends none of them.
class VEK_EXPORT IPCStudentAPI : private IStudentEventSink {
public:
    static IPCStudentAPI* GetInstance();

    int RegisterCallBack(IIPCStudentAPICallback* callback);
    int UnRegisterCallBack(IIPCStudentAPICallback* callback);

    // 0 with a new nonzero id in operationId, or nonzero for a path that is not
    // a readable folder. Returns at once; the search runs on a worker thread.
    int SearchLocalProgram(std::string path, int& operationId, int clearOld);
    int CancelOperation(int operationId, int& result);
    // Each text is parsed as its class first; text that does not parse gets a
    // nonzero result and the file is left untouched. 0 once stored. Without
    // the student service, HardWareControl stores nothing and answers
    // IPC_ERR_NOT_ENFORCED: nothing else would make the USB setting take effect.
    int SaveLocalSchedulePolicy(std::string xml, int& result);
    int SaveLocalTabNavPolicy(std::string xml, int& result);
    int HardWareControl(std::string xml, int& result);
    // Whether the student service has locked this machine (by the teacher or
    // by the schedule): 0 with locked set; IPC_ERR_STATE when the backend
    // keeps no lock state (the in-process one), IPC_ERR_TRANSPORT when the
    // service cannot be reached. Changes come as NotifyLockStatusChanged.
    int GetLockStatus(bool& locked, int& result);

    // The seam: null restores the in-process backend.
    void SetTransport(std::shared_ptr<IStudentTransport> transport);
    std::shared_ptr<IStudentTransport> GetTransport();

private:
    IPCStudentAPI();
    ~IPCStudentAPI() override;
    void OnSearchLocalProgramDone(const std::string& text) override;
    void OnLockStatusChanged(bool locked, bool byTeacher, bool bySchedule) override;
    void OnTabNavPolicyChanged() override;
    void OnSchedulePolicyChanged() override;
    void OnTeacherStatusChanged(const std::string& teacher, int status) override;

    std::mutex m_TransportMutex;
    std::shared_ptr<IStudentTransport> m_Transport;
    std::set<IIPCStudentAPICallback*> m_Callbacks; // guarded by the dispatch lock
};

} // namespace IPCAPI

#endif
