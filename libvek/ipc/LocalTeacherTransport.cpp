// The in-process teacher backend. This machine alone knows no students, so
// there is nobody to search; a network backend takes its place behind the
// same interface.

#include <ipcapi/IPCTransport.h>

#include <utility>

#include "ipc/ApiSupport.h"

namespace IPCAPI {

namespace {

class LocalTeacherTransport : public ITeacherTransport {
public:
    explicit LocalTeacherTransport(std::string why = "no classroom is configured") : m_Why(std::move(why)) {}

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

    std::string ConnectionProblem() override { return m_Why; }

private:
    std::string m_Why;
};

} // namespace

std::shared_ptr<ITeacherTransport> CreateLocalTeacherTransport() { return detail::NewBackend<LocalTeacherTransport>(); }

namespace detail {
std::shared_ptr<ITeacherTransport> CreateUnconfiguredTeacherTransport(const std::string& why)
{
    return NewBackend<LocalTeacherTransport>(why);
}
} // namespace detail

} // namespace IPCAPI
