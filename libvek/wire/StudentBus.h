#ifndef LIBVEK_WIRE_STUDENTBUS_H
#define LIBVEK_WIRE_STUDENTBUS_H

// The contract between vekd and its clients on the system bus, as both
// sides use it (docs/service.md): the names, the polkit actions, and the
// error names with the API result each stands for, one table for both
// directions.

#include <cerrno>
#include <cstring>

#include <ipcapi/IPCTypes.h>

namespace IPCAPI {
namespace detail {

constexpr const char* kStudentBusName = "org.vek.Student1";
constexpr const char* kStudentObjectPath = "/org/vek/Student1";
constexpr const char* kStudentInterface = "org.vek.Student1";

constexpr const char* kActionSavePolicy = "org.vek.student.save-policy";
constexpr const char* kActionHardware = "org.vek.student.hardware";
constexpr const char* kActionSearch = "org.vek.student.search";

constexpr const char* kBusErrorNotAuthorized = "org.vek.Student1.Error.NotAuthorized";
constexpr const char* kBusErrorInvalidArgument = "org.vek.Student1.Error.InvalidArgument";
constexpr const char* kBusErrorIO = "org.vek.Student1.Error.IOError";
constexpr const char* kBusErrorUnknownOperation = "org.vek.Student1.Error.UnknownOperation";
constexpr const char* kBusErrorHardware = "org.vek.Student1.Error.HardwareFailed";
constexpr const char* kBusErrorFailed = "org.vek.Student1.Error.Failed";
constexpr const char* kBusErrorBusy = "org.vek.Student1.Error.Busy";
constexpr const char* kBusErrorReadOnly = "org.vek.Student1.Error.ReadOnly";
constexpr const char* kBusErrorNoSpace = "org.vek.Student1.Error.NoSpace";

struct BusError {
    const char* name;
    int result;
};

// Each error name and its result. The first entry of a result is the name
// vekd answers for it; HardwareFailed reads as IPC_ERR_IO.
constexpr BusError kBusErrors[] = {
    {kBusErrorNotAuthorized, IPC_ERR_DENIED},
    {kBusErrorInvalidArgument, IPC_ERR_ARGUMENT},
    {kBusErrorIO, IPC_ERR_IO},
    {kBusErrorHardware, IPC_ERR_IO},
    {kBusErrorUnknownOperation, IPC_ERR_STATE},
    {kBusErrorReadOnly, IPC_ERR_READ_ONLY},
    {kBusErrorNoSpace, IPC_ERR_FULL},
    {kBusErrorBusy, IPC_ERR_BUSY},
};

// The result a client reads from an error name; an unknown name (the bus's
// own, Failed, or none) is IPC_ERR_TRANSPORT.
inline int ResultOfBusError(const char* name)
{
    if (name == nullptr)
        return IPC_ERR_TRANSPORT;
    for (const BusError& e : kBusErrors) {
        if (std::strcmp(e.name, name) == 0)
            return e.result;
    }
    return IPC_ERR_TRANSPORT;
}

// The error name vekd answers for a failed result (Failed when none fits).
inline const char* BusErrorOf(int result)
{
    for (const BusError& e : kBusErrors) {
        if (e.result == result)
            return e.name;
    }
    return kBusErrorFailed;
}

// The result of a file operation that failed with err.
inline int ResultOfErrno(int err)
{
    switch (err) {
    case EROFS:
        return IPC_ERR_READ_ONLY;
    case ENOSPC:
    case EDQUOT:
        return IPC_ERR_FULL;
    default:
        return IPC_ERR_IO;
    }
}

} // namespace detail
} // namespace IPCAPI

#endif
