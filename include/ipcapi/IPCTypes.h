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
    IPC_ERR_ARGUMENT = 1, // bad argument (empty path, unknown id, text that does not parse)
    IPC_ERR_IO = 2, // the file could not be stored
    IPC_ERR_TRANSPORT = 3, // the peer or service could not be reached
    IPC_ERR_STATE = 4, // finished or unknown operation
    IPC_ERR_DENIED = 5, // the service refused the caller (not authorised)
    IPC_ERR_READ_ONLY = 6, // the file could not be stored: its file system is read-only
    IPC_ERR_FULL = 7, // the file could not be stored: its file system is full
    // not stored: without the student service nothing would make this policy
    // take effect (the USB setting of the in-process backend)
    IPC_ERR_NOT_ENFORCED = 8,
    IPC_ERR_BUSY = 9 // the service has too many calls of this caller (or in all) in hand; try later
};

// A student's state as NotifyStudentStatusChanged reports it. A machine
// locked by hand during a scheduled hour reports LOCKED_BY_HAND: only the
// teacher can end that one.
enum StudentStatus {
    STUDENT_STATUS_OFFLINE = 0, // not connected (left, lost, or let back in and not back yet)
    STUDENT_STATUS_ONLINE = 1, // connected, not locked
    STUDENT_STATUS_LOCKED_BY_HAND = 2, // locked by the teacher until the teacher unlocks it
    STUDENT_STATUS_LOCKED_BY_SCHEDULE = 3, // locked by the hours of its lock schedule
    STUDENT_STATUS_REMOVED = 4 // removed for the rest of the lesson: the broker refuses it
};

// The two policies a teacher deploys.
enum PolicyKind {
    POLICY_TABNAV = 1, // TabNavigation.xml
    POLICY_SCHEDULE = 2 // LockSchedule.xml
};

// Keys of a student's state (GetStudentState, NotifyStudentInfoChanged) and
// of the room's policies (GetRoomPolicies). Versions are decimal; digests are
// the SHA-256 of the file's bytes in lower-case hex, empty when none is known.
#define IPC_KEY_NAME "Name"
#define IPC_KEY_IP "IP"
#define IPC_KEY_MAC "MAC"
#define IPC_KEY_LOGIN_NAME "LoginName"
#define IPC_KEY_GROUP "Group"
#define IPC_KEY_STATUS "Status" // a StudentStatus, decimal
#define IPC_KEY_LOCK "Lock" // "none", "manual" or "schedule"
#define IPC_KEY_TABNAV_VERSION "TabNavVersion"
#define IPC_KEY_TABNAV_DIGEST "TabNavDigest"
#define IPC_KEY_SCHEDULE_VERSION "ScheduleVersion"
#define IPC_KEY_SCHEDULE_DIGEST "ScheduleDigest"

} // namespace IPCAPI

#endif
