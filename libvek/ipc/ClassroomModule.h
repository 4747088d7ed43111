#ifndef LIBVEK_IPC_CLASSROOMMODULE_H
#define LIBVEK_IPC_CLASSROOMMODULE_H

// The classroom client (the broker link, its TLS start-up checks, the teacher's
// backend over MQTT) lives in a module of its own that libvek.so loads the
// first time a teacher backend is wanted, so a host that never reaches the
// classroom does not load libmosquitto, libssl and libcrypto. vekd, the agent
// and the tests link the same code directly through the static core.

#include <atomic>
#include <memory>
#include <string>

#include <ipcapi/IPCTransport.h>

namespace IPCAPI {
namespace detail {

// What libvek.so lends the module: state that must stay one per process.
struct ClassroomModuleHost {
    std::atomic<int>* operationIds; // NewOperationId's counter
};

// The module's one entry, looked up by kClassroomModuleEntry: the backend
// CreateTeacherTransportFor(configPath) makes. Never throws; transport stays
// null when the backend cannot be made (the module logged why).
typedef void (*ClassroomModuleEntry)(const ClassroomModuleHost& host, const std::string& configPath,
                                     std::shared_ptr<ITeacherTransport>& transport);

// The name carries the entry's version: a module of another build is refused
// by name instead of being called with the wrong arguments.
constexpr const char* kClassroomModuleEntry = "vek_classroom_teacher_transport_1";

} // namespace detail
} // namespace IPCAPI

#endif
