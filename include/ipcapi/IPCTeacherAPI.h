#ifndef IPCAPI_IPCTEACHERAPI_H
#define IPCAPI_IPCTEACHERAPI_H

#include <list>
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

    // The seam: null restores the in-process backend.
    void SetTransport(std::shared_ptr<ITeacherTransport> transport);
    std::shared_ptr<ITeacherTransport> GetTransport();

private:
    IPCTeacherAPI();
    ~IPCTeacherAPI() override;
    void OnSearchProgramResult(const std::string& student, const std::string& result) override;

    std::mutex m_TransportMutex;
    std::shared_ptr<ITeacherTransport> m_Transport;
    std::set<IIPCTeacherAPICallback*> m_Callbacks; // guarded by the dispatch lock
};

} // namespace IPCAPI

#endif
