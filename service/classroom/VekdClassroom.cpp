// The classroom agent as one of vekd's optional agents.

#include "VekdClassroom.h"

#include <cstdio>
#include <functional>
#include <memory>
#include <mutex>

#include "libvek/ipc/ClassroomLink.h"
#include <vekdata/VEKDataTools.h>
#include <vekdata/VEKLog.h>

#include "ClassroomAgent.h"

#if __has_include("LockControl.h")
#include "LockControl.h"
// Set only when the lock control header can be found. Without it VekdMachine is not compiled and
// NewMachine always gives the standalone machine.
#define VEK_HAVE_LOCK_CONTROL 1
#endif

namespace vekd {

namespace {

// Filled in by GLib when --classroom-config is given; while it is null, Start uses the default
// path.
gchar* g_ConfigPath = nullptr;
std::unique_ptr<ClassroomMachine> g_Machine;
// Holds a plain pointer to *g_Machine, so the agent has to be destroyed first.
std::unique_ptr<ClassroomAgent> g_Agent;

#ifdef VEK_HAVE_LOCK_CONTROL
// vekd's lock control as the agent's machine.
class VekdMachine : public ClassroomMachine, private LockStateListener {
public:
    // Listens from construction to destruction, so the lock control must outlive this object.
    // vekd's main stops the agents before it deletes the lock state.
    explicit VekdMachine(LockControl* control) : m_Control(control) { m_Control->AddListener(this); }
    ~VekdMachine() override { m_Control->RemoveListener(this); }

    int SetManualLock(bool on, const std::string& by, std::string& error) override
    {
        return m_Control->SetManualLock(on, by, error);
    }
    MachineLockState LockState() const override
    {
        // Both flags come from one snapshot and so belong to the same moment.
        LockSnapshot now = m_Control->Current();
        MachineLockState state;
        state.byTeacher = now.byTeacher;
        state.bySchedule = now.bySchedule;
        return state;
    }
    int StorePolicy(int kind, const std::string& xml, std::string& reason) override
    {
        return m_Control->StorePolicy(kind == IPCAPI::POLICY_TABNAV ? PolicyKind::TabNav : PolicyKind::Schedule, xml,
                                      reason);
    }
    std::string PolicyPath(int kind) const override
    {
        return std::string(VEK_CONFIG_DIR) + (kind == IPCAPI::POLICY_TABNAV ? "TabNavigation.xml" : "LockSchedule.xml");
    }
    void SetTeacherStatus(const std::string& teacher, int status) override
    {
        m_Control->SetTeacherStatus(teacher, status);
    }
    void OnChange(std::function<void()> changed) override
    {
        std::lock_guard<std::mutex> lock(m_Mutex);
        m_Changed = std::move(changed);
    }

private:
    void OnLockStateChanged(const LockSnapshot&) override { Changed(); }
    // A stored policy counts as a change too, because its digest is part of the presence.
    void OnPolicyStored(PolicyKind) override { Changed(); }
    void Changed()
    {
        // The copy lets the callback run without the mutex, so it may call OnChange itself without
        // a deadlock.
        std::function<void()> changed;
        {
            std::lock_guard<std::mutex> lock(m_Mutex);
            changed = m_Changed;
        }
        if (changed)
            changed();
    }

    LockControl* m_Control;
    std::mutex m_Mutex;
    std::function<void()> m_Changed;
};
#endif

std::unique_ptr<ClassroomMachine> NewMachine()
{
#ifdef VEK_HAVE_LOCK_CONTROL
    // With no lock control running, the standalone machine steps in: it refuses locks but still
    // stores policies.
    if (LockControl* control = GetLockControl())
        return std::unique_ptr<ClassroomMachine>(new VekdMachine(control));
    LibVEKData::CVEKLog::WriteLine("classroom agent: vekd runs without lock control; locks are refused",
                                   LibVEKData::LOG_LEVEL_ERROR, "", false);
#endif
    return NewStandaloneMachine(false);
}

// The caller hands the group to g_option_context_add_group, which takes ownership, so it is not
// freed here.
GOptionGroup* Options()
{
    static GOptionEntry entries[] = {
        {"classroom-config", 0, 0, G_OPTION_ARG_FILENAME, &g_ConfigPath,
         "Classroom settings of this student (default /etc/VEK/ClassroomStudent.conf)", "FILE"},
        {nullptr, 0, 0, G_OPTION_ARG_NONE, nullptr, nullptr, nullptr}};
    GOptionGroup* group = g_option_group_new("classroom", "Classroom agent", "Classroom agent options", nullptr, nullptr);
    g_option_group_add_entries(group, entries);
    return group;
}

bool Start(std::string& error)
{
    std::string path = g_ConfigPath ? g_ConfigPath : IPCAPI::ClassroomStudentConfigPath();
    if (!LibVEKData::CVEKDataTools::FileExist(path)) {
        // not every student machine is in a classroom
        LibVEKData::CVEKLog::WriteLine("classroom agent: no student settings, not started",
                                       LibVEKData::LOG_LEVEL_INFO, path, false);
        // Missing settings are no failure. Both globals stay null, and Stop then has nothing to
        // do.
        return true;
    }
    IPCAPI::ClassroomConfig config;
    bool ok = IPCAPI::LoadClassroomConfig(path, config, error);
    // Declared before the agent so that on failure the agent is destroyed first, while its machine
    // still exists. The globals are set only once the start has succeeded.
    std::unique_ptr<ClassroomMachine> machine;
    std::unique_ptr<ClassroomAgent> agent;
    if (ok) {
        machine = NewMachine();
        agent.reset(new ClassroomAgent(config, machine.get()));
        ok = agent->Start(error);
    }
    if (!ok) {
        // vekd logs it; its stderr (the journal) hears it too
        fprintf(stderr, "vekd: classroom agent not started: %s\n", error.c_str());
        return false;
    }
    g_Machine = std::move(machine);
    g_Agent = std::move(agent);
    return true;
}

void Stop()
{
    // The order matters: the agent may use the machine until it is gone. Resetting null pointers
    // is harmless, so this also works when Start failed or found no settings.
    g_Agent.reset();
    g_Machine.reset();
}

} // namespace

const Agent& ClassroomVekdAgent()
{
    // Built on the first call, so it does not depend on the order in which global objects are
    // initialised, and the reference stays valid afterwards.
    static const Agent agent = {"classroom", Options, Start, Stop};
    return agent;
}

} // namespace vekd
