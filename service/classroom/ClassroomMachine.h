#ifndef VEKD_CLASSROOM_CLASSROOMMACHINE_H
#define VEKD_CLASSROOM_CLASSROOMMACHINE_H

// What the classroom agent asks of the student machine: lock it by hand,
// store a deployed policy, know its lock state. Inside vekd this is vekd's
// own lock control (VekdClassroom.cpp); the agent on its own has the
// StandaloneMachine below.

#include <functional>
#include <memory>
#include <string>

namespace vekd {

struct MachineLockState {
    bool byTeacher = false; // a manual lock is in force
    bool bySchedule = false; // a scheduled hour locks it
};

class ClassroomMachine {
public:
    virtual ~ClassroomMachine() = default;
    // IPCAPI::IPCResult codes; error / reason say why not.
    virtual int SetManualLock(bool on, const std::string& by, std::string& error) = 0;
    virtual MachineLockState LockState() const = 0;
    // kind: IPCAPI::PolicyKind. The checked, atomic save of a local save.
    virtual int StorePolicy(int kind, const std::string& xml, std::string& reason) = 0;
    // The file a policy kind is stored in (its digest goes into the presence).
    virtual std::string PolicyPath(int kind) const = 0;
    virtual void SetTeacherStatus(const std::string&, int) {}
    // changed() is called after every change of the lock state, from any
    // thread, until the machine goes; set once, before the agent starts.
    virtual void OnChange(std::function<void()> changed) = 0;
};

// Without vekd: policies stored through the data library in the
// configuration folder; no session manager, so lock requests are refused,
// unless pretendLock, which keeps the manual lock in memory and reports it
// without locking anything (tests and benchmarks of the classroom).
std::unique_ptr<ClassroomMachine> NewStandaloneMachine(bool pretendLock);

} // namespace vekd

#endif
