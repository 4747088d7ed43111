#ifndef VEKD_LOCKCONTROL_H
#define VEKD_LOCKCONTROL_H

// What vekd's agents (the classroom agent) may do to the student machine:
// lock or unlock it by hand, store a deployed policy, report the teacher.
// Header only, so an agent's library needs vekd's include path, not a link.

#include <atomic>
#include <string>

namespace vekd {

// The machine's lock state. locked == byTeacher || bySchedule.
struct LockSnapshot {
    bool locked = false;
    bool byTeacher = false; // a manual lock is in force (LockSchedule.xml manualLock="1")
    bool bySchedule = false; // the automatic lock is on and this local hour is a locked one
    bool autoLock = false; // the schedule's automatic lock is on

    bool operator==(const LockSnapshot& o) const
    {
        return locked == o.locked && byTeacher == o.byTeacher && bySchedule == o.bySchedule && autoLock == o.autoLock;
    }
    bool operator!=(const LockSnapshot& o) const { return !(*this == o); }
};

enum class PolicyKind {
    TabNav, // TabNavigation.xml
    Schedule, // LockSchedule.xml
};

// Codes of SetTeacherStatus, passed on unchanged to NotifyTeacherStatusChanged.
enum TeacherStatus {
    TEACHER_OFFLINE = 0,
    TEACHER_ONLINE = 1,
};

// Called on vekd's main thread (the default GLib main context), after the
// change took effect and was announced on the bus. Keep them short; hand
// longer work to your own thread.
class LockStateListener {
public:
    virtual ~LockStateListener() = default;
    // Every change of the snapshot, whatever caused it (teacher, schedule
    // hour, clock, time zone, resume, a local save of the schedule).
    virtual void OnLockStateChanged(const LockSnapshot& state) = 0;
    // A policy file was stored (deployed, or saved by the administration tool).
    virtual void OnPolicyStored(PolicyKind kind) { (void)kind; }
};

// Every method may be called from any thread; none waits for the main loop,
// so an agent thread may call them while the main loop is busy.
class LockControl {
public:
    virtual ~LockControl() = default;

    // Sets (on) or clears (off) the manual lock and keeps it in
    // LockSchedule.xml (manualLock 1/0; lockStatus 1 while locked by hand,
    // otherwise 2 or 3 after autoLock), through the same checked atomic save
    // as SaveSchedulePolicy. The file is written first: IPCAPI::IPC_OK (0)
    // once stored, and the machine is then locked or unlocked through logind
    // (asynchronously; a logind failure is logged, the state stays);
    // IPCAPI::IPC_ERR_IO with a reason in error when it could not be stored,
    // and then nothing changed. Setting the state it already has is IPC_OK.
    // by names who asked, for the log (for example the teacher's name).
    virtual int SetManualLock(bool on, const std::string& by, std::string& error) = 0;

    // The state as last evaluated; a manual lock set or cleared shows here as
    // soon as SetManualLock returned IPC_OK (logind and the bus follow).
    virtual LockSnapshot Current() const = 0;

    // Stores a deployed policy text (the bytes Save2String gives) through the
    // same checked atomic save as the D-Bus calls SaveTabNavPolicy and
    // SaveSchedulePolicy: parsed first, then stored with the file's lock,
    // through a temporary file and a rename, mode kept. Returns
    // IPCAPI::IPC_OK (0), or IPC_ERR_ARGUMENT (does not parse, or the data
    // library refuses it) / IPC_ERR_IO (could not be stored) with the reason
    // in reason and a level-2 log line; then the old file is untouched.
    // A schedule keeps this machine's own manualLock and lockStatus: a deploy
    // neither sets nor clears a manual lock. When the machine is not locked by
    // hand and the text says manualLock="0", the stored file is byte for byte
    // the text. Then the lock state is evaluated again, and the bus signals
    // and listeners follow.
    virtual int StorePolicy(PolicyKind kind, const std::string& xml, std::string& reason) = 0;

    // The classroom agent's view of its teacher, passed on to the student's
    // shell (signal TeacherStatusChanged, NotifyTeacherStatusChanged).
    virtual void SetTeacherStatus(const std::string& teacher, int status) = 0;

    // The listener is called until RemoveListener returns; RemoveListener
    // waits for a call in progress on another thread (do not call it from a
    // thread the listener itself waits for).
    virtual void AddListener(LockStateListener* listener) = 0;
    virtual void RemoveListener(LockStateListener* listener) = 0;
};

// vekd's one LockControl: set before the agents start, cleared after they
// stopped. Agents read it in their start function; null when vekd runs
// without lock control (then report not-ok).
inline std::atomic<LockControl*> g_LockControl{nullptr};

inline LockControl* GetLockControl() { return g_LockControl.load(); }

} // namespace vekd

#endif
