// The teacher's actions in the classroom demo (tools/demo.sh classroom), as
// text: deploys this machine's launcher policy and lock schedule to every
// student, locks one student, and prints what the teacher sees of each.
//
//   vek-classroom-act STUDENTS LOCK
//
// STUDENTS is how many students to wait for, LOCK the one to lock. The
// classroom settings come from /etc/VEK/ClassroomTeacher.conf, the policies
// from /etc/VEK/TabNavigation.xml and /etc/VEK/LockSchedule.xml (made from
// the factory categories and a Monday 8-10 lock when missing).

#include <chrono>
#include <condition_variable>
#include <cstdio>
#include <cstdlib>
#include <list>
#include <map>
#include <mutex>
#include <string>
#include <thread>

#include <ipcapi/IPCCallbacks.h>
#include <ipcapi/IPCTeacherAPI.h>
#include <vekdata/LockScheduleData.h>
#include <vekdata/TabNavigationData.h>
#include <vekdata/VEKDataTools.h>

#ifndef VEK_CONFIG_DIR
// Has to stay a string literal ending in a slash: the file names are joined to it by literal
// concatenation.
#define VEK_CONFIG_DIR "/etc/VEK/"
#endif

namespace {

// Turns the teacher API's callbacks into state that main can block on. Each callback updates the
// maps under the mutex and wakes the waiter, so main starts an action and then calls Wait for its
// outcome.
class Watcher : public IPCAPI::CTeacherAPICallbackBase {
public:
    // Registration runs in the constructor body, when the mutex and maps already exist, so an
    // early callback finds them ready. The destructor unregisters on main's early returns too.
    Watcher() { m_pTeacherAPI->RegisterCallBack(this); }
    ~Watcher() override { m_pTeacherAPI->UnRegisterCallBack(this); }

    void DeployTabNavPolicyCallBack(std::string student, bool ok) override { Note("tabnav", student, ok); }
    void DeploySchedulePolicyCallBack(std::string student, bool ok) override { Note("schedule", student, ok); }
    void ManualLockRemotStudentCallBack(std::string student, int result) override
    {
        Note("lock", student, result == 0);
    }
    void NotifyStudentStatusChanged(std::string student, int status) override
    {
        std::lock_guard<std::mutex> lock(mutex);
        this->status[student] = status;
        changed.notify_all();
    }

    // An empty student name marks the end of the whole operation and is counted in ends; any other
    // name is one student's result and is printed. A single failure in either case latches failed,
    // which is never reset.
    void Note(const char* what, const std::string& student, bool ok)
    {
        std::lock_guard<std::mutex> lock(mutex);
        if (student.empty())
            ++ends[what];
        else
            printf("  %-9s %-10s %s\n", what, student.c_str(), ok ? "ok" : "NOT OK");
        if (!ok)
            failed = true;
        changed.notify_all();
    }

    // The predicate runs with the mutex held, so it may read ends and status directly but must not
    // call Note, which would lock again. It is tested before sleeping, so an event that came
    // before the call is not missed. Returns false if it still does not hold after the given
    // seconds.
    template <typename Pred> bool Wait(Pred pred, int seconds)
    {
        std::unique_lock<std::mutex> lock(mutex);
        return changed.wait_for(lock, std::chrono::seconds(seconds), pred);
    }

    std::mutex mutex;
    std::condition_variable changed;
    std::map<std::string, int> ends, status;
    bool failed = false;
};

const char* StatusText(int status)
{
    switch (status) {
    case IPCAPI::STUDENT_STATUS_ONLINE:
        return "online";
    case IPCAPI::STUDENT_STATUS_LOCKED_BY_HAND:
        return "locked by the teacher";
    case IPCAPI::STUDENT_STATUS_LOCKED_BY_SCHEDULE:
        return "locked by the schedule";
    case IPCAPI::STUDENT_STATUS_REMOVED:
        return "removed";
    default:
        return "offline";
    }
}

// If neither file loads, the text is that of a tabnav object with no categories set here. The
// fallback is not written back to disk.
std::string TabNavText()
{
    LibVEKData::CTabNavigationData tabnav;
    if (tabnav.LoadFromFile(VEK_CONFIG_DIR "TabNavigation.xml") != 0) {
        LibVEKData::CDefaultConfigData factory;
        if (factory.LoadFromFile(VEK_CONFIG_DIR "DefaultConfig.xml") == 0)
            tabnav.SetPCategoryInfoList(factory.CloneCategoryInfoList());
    }
    std::string text;
    tabnav.Save2String(text);
    return text;
}

std::string ScheduleText()
{
    LibVEKData::CLockScheduleData schedule;
    if (schedule.LoadFromFile(VEK_CONFIG_DIR "LockSchedule.xml") != 0) {
        schedule.SetAutoLock(1);
        schedule.SetPAutomaticLockTimeList(
            new LibVEKData::LockTimeSectionList{new LibVEKData::CLockTimeSection(1, 8, 10)});
    }
    std::string text;
    schedule.Save2String(text);
    return text;
}

} // namespace

int main(int argc, char** argv)
{
    if (argc != 3) {
        fprintf(stderr, "usage: %s STUDENTS LOCK\n", argv[0]);
        return 2;
    }
    const size_t expected = std::strtoul(argv[1], nullptr, 10);
    const std::string victim = argv[2];
    IPCAPI::IPCTeacherAPI* api = IPCAPI::IPCTeacherAPI::GetInstance();
    Watcher watcher;
    std::list<IPCAPI::tagStudent_t> students;
    // Polls up to 200 times with 100 ms pauses, so about 20 seconds, and leaves early once enough
    // students are listed.
    for (int i = 0; i < 200; ++i) {
        int result = 0;
        api->GetStudentList(students, result);
        if (students.size() >= expected)
            break;
        std::this_thread::sleep_for(std::chrono::milliseconds(100));
    }
    printf("%zu students online\n", students.size());
    if (students.size() < expected)
        return 1;

    printf("deploying the launcher policy and the lock schedule:\n");
    int op = 0;
    // A zero return only means the request was accepted; the per-student results arrive through
    // the watcher. If the first deployment is refused, the second is not tried.
    if (api->DeployTabNavPolicy(TabNavText(), op) != 0 || api->DeploySchedulePolicy(ScheduleText(), op) != 0) {
        fprintf(stderr, "deploy refused (see the log)\n");
        return 1;
    }
    if (!watcher.Wait([&] { return watcher.ends["tabnav"] == 1 && watcher.ends["schedule"] == 1; }, 30))
        return 1;

    printf("locking %s:\n", victim.c_str());
    // The lock must first report its end, then the student's status must show it. The status map
    // keeps the latest value, so a status that arrives before the end still counts.
    if (api->ManualLockRemotStudent(victim, op) != 0 || !watcher.Wait([&] { return watcher.ends["lock"] == 1; }, 30) ||
        !watcher.Wait([&] { return watcher.status[victim] == IPCAPI::STUDENT_STATUS_LOCKED_BY_HAND; }, 10))
        return 1;

    std::map<std::string, std::string> room;
    int result = 0;
    api->GetRoomPolicies(room, result);
    printf("\n%-10s %-24s %-20s %s\n", "student", "status", "launcher", "schedule");
    // Walks the list fetched before the deployment, so a student who has left since still gets a
    // row.
    for (const IPCAPI::tagStudent_t& s : students) {
        std::map<std::string, std::string> state;
        api->GetStudentState(s.strName, state, result);
        // Shows the first 8 characters of the digest and whether it equals the room's:
        // "0123456789ab" on both sides gives "01234567 (room's)", and an empty or absent digest
        // gives "none".
        auto policy = [&](const char* key) {
            const std::string& digest = state[key];
            return digest.empty() ? std::string("none")
                                  : digest.substr(0, 8) + (digest == room[key] ? " (room's)" : " (other)");
        };
        printf("%-10s %-24s %-20s %s\n", s.strName.c_str(), StatusText(std::atoi(state[IPC_KEY_STATUS].c_str())),
               policy(IPC_KEY_TABNAV_DIGEST).c_str(), policy(IPC_KEY_SCHEDULE_DIGEST).c_str());
    }
    api->SetTransport(nullptr); // the lesson ends
    // Reaching this point means every wait succeeded, yet the exit status is still 1 if any
    // student reported a failure on the way.
    return watcher.failed ? 1 : 0;
}
