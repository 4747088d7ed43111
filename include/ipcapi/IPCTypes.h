#ifndef IPCAPI_IPCTYPES_H
#define IPCAPI_IPCTYPES_H

#include <string>

#include <vekdata/VEKExport.h>

namespace IPCAPI {

// One online student as the teacher side lists it.
struct VEK_EXPORT tagStudent_t {
    std::string strName;
    std::string strIP;
    std::string strMAC;
    std::string strLoginName;
    std::string strGroup;
    std::string strStatus;
};

// Nonzero results of the calls (0 is success).
enum IPCResult {
    IPC_OK = 0,
    IPC_ERR_ARGUMENT = 1,  // bad argument (empty path, unknown id, text that does not parse)
    IPC_ERR_IO = 2,        // the file could not be stored
    IPC_ERR_TRANSPORT = 3, // the peer or service could not be reached
    IPC_ERR_STATE = 4,     // finished or unknown operation
    IPC_ERR_DENIED = 5,    // the service refused the caller (not authorised)
    IPC_ERR_READ_ONLY = 6, // the file could not be stored: its file system is read-only
    IPC_ERR_FULL = 7,      // the file could not be stored: its file system is full
    // not stored: without the student service nothing would make this policy
    // take effect (the USB setting of the in-process backend)
    IPC_ERR_NOT_ENFORCED = 8,
    IPC_ERR_BUSY = 9 // the service has too many calls of this caller (or in all) in hand; try later
};

} // namespace IPCAPI

#endif
