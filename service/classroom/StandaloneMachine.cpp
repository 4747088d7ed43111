// The student machine as the agent on its own sees it.

#include "ClassroomMachine.h"

#include <mutex>

#include <ipcapi/IPCTypes.h>
#include <vekdata/LockScheduleData.h>
#include <vekdata/TabNavigationData.h>
#include <vekdata/VEKLog.h>

namespace vekd {

namespace {

// Serves both policy kinds. The text must parse before Save2File is reached, so unparsable XML
// leaves the stored policy as it was. A save the data class refuses counts as a bad argument;
// other save failures count as an I/O error.
template <typename Data> int Store(const std::string& xml, const std::string& path, std::string& reason)
{
    // What parsing or saving throws ends here as IPC_ERR_IO, so a caller has only the return code
    // to check.
    try {
        Data data;
        if (data.LoadFromString(xml) != 0) {
            reason = "the policy does not parse (the log says where)";
            return IPCAPI::IPC_ERR_ARGUMENT;
        }
        const int saved = data.Save2File(path);
        if (saved != 0) {
            reason = "cannot store " + path;
            return saved == Data::SAVE_REFUSED ? IPCAPI::IPC_ERR_ARGUMENT : IPCAPI::IPC_ERR_IO;
        }
        return IPCAPI::IPC_OK;
    } catch (...) {
        reason = "out of memory";
        return IPCAPI::IPC_ERR_IO;
    }
}

class StandaloneMachine : public ClassroomMachine {
public:
    explicit StandaloneMachine(bool pretendLock) : m_Pretend(pretendLock) {}

    int SetManualLock(bool on, const std::string& by, std::string& error) override
    {
        if (!m_Pretend) {
            error = "this agent runs without vekd: nothing can lock the session";
            return IPCAPI::IPC_ERR_STATE;
        }
        std::function<void()> changed;
        {
            std::lock_guard<std::mutex> lock(m_Mutex);
            // A repeated request succeeds without a log line or a callback, so changed() stands
            // for a real change.
            if (m_State.byTeacher == on)
                return IPCAPI::IPC_OK;
            m_State.byTeacher = on;
            // Copied under the mutex and called after it is released: a callback that asks for
            // LockState() takes the same mutex and would otherwise deadlock.
            changed = m_Changed;
        }
        LibVEKData::CVEKLog::WriteLine(LibVEKData::CVEKLogData::TAG_STUDENT_SERVICE,
                                       on ? "manual lock (pretended)" : "manual unlock (pretended)", by);
        if (changed)
            changed();
        return IPCAPI::IPC_OK;
    }

    MachineLockState LockState() const override
    {
        std::lock_guard<std::mutex> lock(m_Mutex);
        return m_State;
    }

    int StorePolicy(int kind, const std::string& xml, std::string& reason) override
    {
        if (kind == IPCAPI::POLICY_TABNAV)
            return Store<LibVEKData::CTabNavigationData>(xml, PolicyPath(kind), reason);
        // A kind other than POLICY_TABNAV is taken as the lock schedule. PolicyPath makes the same
        // choice, so change both together.
        return Store<LibVEKData::CLockScheduleData>(xml, PolicyPath(kind), reason);
    }

    std::string PolicyPath(int kind) const override
    {
        return std::string(VEK_CONFIG_DIR) + (kind == IPCAPI::POLICY_TABNAV ? "TabNavigation.xml" : "LockSchedule.xml");
    }

    void OnChange(std::function<void()> changed) override
    {
        std::lock_guard<std::mutex> lock(m_Mutex);
        m_Changed = std::move(changed);
    }

private:
    const bool m_Pretend;
    // Guards m_State and m_Changed. Mutable because LockState() is const; m_Pretend is const and
    // needs no guard.
    mutable std::mutex m_Mutex;
    MachineLockState m_State;
    std::function<void()> m_Changed;
};

} // namespace

std::unique_ptr<ClassroomMachine> NewStandaloneMachine(bool pretendLock)
{
    return std::unique_ptr<ClassroomMachine>(new StandaloneMachine(pretendLock));
}

} // namespace vekd
