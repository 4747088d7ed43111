// The classroom module's entry (see ipc/ClassroomModule.h). Linked only into
// the module, beside the classroom client and the static core it needs.

#include "ipc/ClassroomModule.h"

#include <type_traits>

#include "ipc/ApiSupport.h"
#include "ipc/ClassroomLink.h"

extern "C" __attribute__((visibility("default"))) void
vek_classroom_teacher_transport_1(const IPCAPI::detail::ClassroomModuleHost& host, const std::string& configPath,
                                  std::shared_ptr<IPCAPI::ITeacherTransport>& transport)
{
    static_assert(
        std::is_same<decltype(&vek_classroom_teacher_transport_1), IPCAPI::detail::ClassroomModuleEntry>::value,
        "the entry keeps the type libvek.so calls it with");
    try {
        if (host.operationIds != nullptr)
            IPCAPI::detail::ShareOperationIds(*host.operationIds);
        transport = IPCAPI::CreateTeacherTransportFor(configPath);
    } catch (...) {
        transport.reset();
    }
}
