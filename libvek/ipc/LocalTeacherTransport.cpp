// The in-process teacher backend. This machine alone knows no students, so
// there is nobody to search; a network backend takes its place behind the
// same interface.

#include <ipcapi/IPCTransport.h>

#include "ipc/ApiSupport.h"

namespace IPCAPI {

namespace {

class LocalTeacherTransport : public ITeacherTransport {
public:
    void Attach(ITeacherEventSink*) override {} // it never has anything to report

    int GetStudentList(std::list<tagStudent_t>& students, int& result) override
    {
        students.clear();
        result = IPC_OK;
        return IPC_OK;
    }

    int SearchProgram(const std::string&, int&, int) override { return IPC_ERR_TRANSPORT; }

    int CancelOperation(int, int& result) override
    {
        result = IPC_ERR_STATE; // no operation was ever started here
        return IPC_ERR_STATE;
    }
};

} // namespace

std::shared_ptr<ITeacherTransport> CreateLocalTeacherTransport() { return detail::NewBackend<LocalTeacherTransport>(); }

} // namespace IPCAPI
