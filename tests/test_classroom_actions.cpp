// The teacher acts on the classroom: deploys, locks, removals, and the live
// state it sees, with real agents (vekd-classroom) at a private broker.

#include <dirent.h>
#include <signal.h>
#include <sys/stat.h>

#include <algorithm>
#include <map>
#include <set>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "libvek/ipc/ClassroomLink.h"
#include <ipcapi/IPCTeacherAPI.h>
#include <vekdata/Category.h>
#include <vekdata/LockScheduleData.h>
#include <vekdata/TabNavigationData.h>

#include "support/ClassroomSandbox.h"
#include "support/FakeTransports.h"

using namespace vektest;
using IPCAPI::IPCTeacherAPI;

namespace {

// Everything that reaches the teacher's action and state callbacks, in order.
class ActionProbe : public IPCAPI::CTeacherAPICallbackBase {
public:
    ActionProbe() { m_pTeacherAPI->RegisterCallBack(this); }
    ~ActionProbe() override { m_pTeacherAPI->UnRegisterCallBack(this); }

    void DeployTabNavPolicyCallBack(std::string student, bool ok) override { Add("tabnav", student, ok); }
    void DeploySchedulePolicyCallBack(std::string student, bool ok) override { Add("schedule", student, ok); }
    void ManualLockRemotStudentCallBack(std::string student, int result) override { Add("lock", student, result); }
    void ManualUnLockRemotStudentCallBack(std::string student, int result) override { Add("unlock", student, result); }
    void KickOffStudentCallBack(std::string student, int result) override { Add("kick", student, result); }
    void NotifyStudentStatusChanged(std::string student, int status) override
    {
        std::lock_guard<std::mutex> lock(m_Mutex);
        m_Status[student] = status;
        m_Events.push_back({"status", student, status});
    }
    void NewStudentCallBack(const IPCAPI::tagStudent_t& student) override { Add("new", student.strName, 0); }
    void NotifyStudentInfoChanged(std::string& student, std::string& key, std::string& value, bool) override
    {
        std::lock_guard<std::mutex> lock(m_Mutex);
        m_Info[student][key] = value;
    }

    struct Event {
        std::string kind, student;
        int value;
    };
    std::vector<Event> Of(const std::string& kind) const
    {
        std::lock_guard<std::mutex> lock(m_Mutex);
        std::vector<Event> out;
        for (const Event& e : m_Events)
            if (e.kind == kind)
                out.push_back(e);
        return out;
    }
    int Ends(const std::string& kind) const
    {
        int n = 0;
        for (const Event& e : Of(kind))
            n += e.student.empty();
        return n;
    }
    // the outcome per student (the last one), without the end
    std::map<std::string, int> Outcomes(const std::string& kind) const
    {
        std::map<std::string, int> out;
        for (const Event& e : Of(kind))
            if (!e.student.empty())
                out[e.student] = e.value;
        return out;
    }
    int Status(const std::string& student) const
    {
        std::lock_guard<std::mutex> lock(m_Mutex);
        auto it = m_Status.find(student);
        return it == m_Status.end() ? -1 : it->second;
    }
    std::string Info(const std::string& student, const std::string& key) const
    {
        std::lock_guard<std::mutex> lock(m_Mutex);
        auto it = m_Info.find(student);
        if (it == m_Info.end() || !it->second.count(key))
            return "";
        return it->second.at(key);
    }
    void Clear()
    {
        std::lock_guard<std::mutex> lock(m_Mutex);
        m_Events.clear();
    }

private:
    void Add(const char* kind, const std::string& student, int value)
    {
        std::lock_guard<std::mutex> lock(m_Mutex);
        m_Events.push_back({kind, student, value});
    }
    mutable std::mutex m_Mutex;
    std::vector<Event> m_Events;
    std::map<std::string, int> m_Status;
    std::map<std::string, std::map<std::string, std::string>> m_Info;
};

// A launcher policy whose one category is named name.
std::string TabNavText(const std::string& name)
{
    LibVEKData::CTabNavigationData data;
    LibVEKData::CCategory* category = new LibVEKData::CCategory;
    category->SetName(name);
    data.GetPCategoryInfoList()->push_back(category);
    std::string text;
    data.Save2String(text);
    return text;
}

std::string ScheduleText()
{
    LibVEKData::CLockScheduleData data;
    data.SetAutoLock(1);
    data.SetPAutomaticLockTimeList(new LibVEKData::LockTimeSectionList{new LibVEKData::CLockTimeSection(1, 8, 10)});
    std::string text;
    data.Save2String(text);
    return text;
}

std::string Name(int n) { return ClassroomCertificates::StudentName(n); }

class ClassroomPayloadTest : public VEKTest {};

class ClassroomActionsTest : public ClassroomTest {
protected:
    std::string TabNavFile(const std::string& name) const { return room->AgentConfigDir(name) + "/TabNavigation.xml"; }
    std::string ScheduleFile(const std::string& name) const { return room->AgentConfigDir(name) + "/LockSchedule.xml"; }
    bool StartStudents(int from, int to, const std::vector<std::string>& args = {})
    {
        for (int n = from; n <= to; ++n)
            if (!room->StartAgentWithArgs(Name(n), "", args))
                return false;
        return true;
    }
    IPCTeacherAPI* Api() const { return IPCTeacherAPI::GetInstance(); }
};

// 60 students: 59 online at the deploy (one of them cannot store), one
// coming later; every stored file is the teacher's text, byte for byte,
// with the modes of a local save.
TEST_F(ClassroomActionsTest, DeployReachesEveryStudentAndLateComers)
{
    const std::string text = TabNavText("Geometry");
    // s05 has the policy already, readable by its group only: the mode stays
    ASSERT_EQ(0, RunCommand("mkdir -p " + ShellQuote(room->AgentConfigDir(Name(5)))));
    WriteFile(TabNavFile(Name(5)), TabNavText("old"));
    chmod(TabNavFile(Name(5)).c_str(), 0640);
    // s07's folder is read-only: its save fails, its old file stays
    ASSERT_EQ(0, RunCommand("mkdir -p " + ShellQuote(room->AgentConfigDir(Name(7)))));
    const std::string old7 = TabNavText("kept");
    WriteFile(TabNavFile(Name(7)), old7);
    room->ReadOnlyConfig(Name(7));

    ActionProbe events;
    ASSERT_TRUE(StartStudents(1, 59));
    ASSERT_TRUE(room->StartTeacher());
    ASSERT_TRUE(room->WaitOnline(59, 30000));

    // a text the data library refuses is refused by the call: nothing sent
    int op = 0;
    EXPECT_EQ(IPCAPI::IPC_ERR_ARGUMENT, Api()->DeployTabNavPolicy("<TabNavigation version=\"1\"><oops", op));
    std::map<std::string, std::string> room0;
    int result = -1;
    Api()->GetRoomPolicies(room0, result);
    EXPECT_TRUE(room0.empty());

    ASSERT_EQ(IPCAPI::IPC_OK, Api()->DeployTabNavPolicy(text, op));
    EXPECT_GT(op, 0);
    ASSERT_TRUE(WaitFor([&] { return events.Ends("tabnav") == 1; }, 30000));
    std::map<std::string, int> outcomes = events.Outcomes("tabnav");
    EXPECT_EQ(59u, outcomes.size());
    EXPECT_EQ(59u, events.Of("tabnav").size() - 1) << "one outcome per student";
    EXPECT_TRUE(events.Of("tabnav").back().student.empty()) << "the end comes last";
    EXPECT_EQ(0, events.Of("tabnav").back().value) << "not every student stored it";
    for (int n = 1; n <= 59; ++n) {
        SCOPED_TRACE(Name(n));
        if (n == 7) {
            EXPECT_EQ(0, outcomes[Name(n)]);
            EXPECT_EQ(old7, Slurp(TabNavFile(Name(n))));
            continue;
        }
        EXPECT_EQ(1, outcomes[Name(n)]);
        EXPECT_EQ(text, Slurp(TabNavFile(Name(n))));
        struct stat st;
        ASSERT_EQ(0, stat(TabNavFile(Name(n)).c_str(), &st));
        EXPECT_EQ(n == 5 ? 0640u : 0644u, st.st_mode & 07777);
        EXPECT_EQ(geteuid(), st.st_uid);
    }
    EXPECT_NE(std::string::npos, room->AgentLog(Name(7)).find("policy not stored"));

    // the room keeps it; a student that comes now stores it too and says so
    std::map<std::string, std::string> policies;
    Api()->GetRoomPolicies(policies, result);
    EXPECT_EQ(IPCAPI::PolicyDigest(text), policies[IPC_KEY_TABNAV_DIGEST]);
    ASSERT_TRUE(room->StartAgent(Name(60)));
    ASSERT_TRUE(WaitFor([&] { return Slurp(TabNavFile(Name(60))) == text; }, 10000));
    ASSERT_TRUE(WaitFor(
        [&] {
            std::map<std::string, std::string> state;
            int r = 0;
            Api()->GetStudentState(Name(60), state, r);
            return state[IPC_KEY_TABNAV_DIGEST] == policies[IPC_KEY_TABNAV_DIGEST] &&
                state[IPC_KEY_TABNAV_VERSION] == policies[IPC_KEY_TABNAV_VERSION];
        },
        10000));
    EXPECT_EQ(1u, events.Of("new").size() - 59) << "s60 announced once as new";
    EXPECT_EQ(1, events.Ends("tabnav")) << "a late comer is no outcome of the ended deploy";

    // the schedule goes the same way, through its own callback
    const std::string schedule = ScheduleText();
    ASSERT_EQ(IPCAPI::IPC_OK, Api()->DeploySchedulePolicy(schedule, op));
    ASSERT_TRUE(WaitFor([&] { return events.Ends("schedule") == 1; }, 30000));
    EXPECT_EQ(60u, events.Outcomes("schedule").size());
    EXPECT_EQ(schedule, Slurp(ScheduleFile(Name(60))));
    // a student's change reaches the teacher as a changed field
    EXPECT_TRUE(WaitFor([&] { return events.Info(Name(1), IPC_KEY_SCHEDULE_DIGEST) == IPCAPI::PolicyDigest(schedule); },
                        10000));
}

// The broker goes while students are still to answer: those get not-ok, the
// operation ends, and no file is half written.
TEST_F(ClassroomActionsTest, BrokerGoneMidDeployEndsWithNotOk)
{
    const std::string before = TabNavText("before"), after = TabNavText("after");
    for (int n = 1; n <= 4; ++n) {
        ASSERT_EQ(0, RunCommand("mkdir -p " + ShellQuote(room->AgentConfigDir(Name(n)))));
        WriteFile(TabNavFile(Name(n)), before);
    }
    ActionProbe events;
    ASSERT_TRUE(StartStudents(1, 4));
    // two students that say they are online and never answer
    RawClient silent5(room->Certs().dir, Name(5), Name(5), room->Port());
    RawClient silent6(room->Certs().dir, Name(6), Name(6), room->Port());
    ASSERT_TRUE(silent5.WaitConnected() && silent6.WaitConnected());
    silent5.Publish(room->Topic("student/s05/presence"), "<presence name=\"s05\" status=\"online\"/>", true);
    silent6.Publish(room->Topic("student/s06/presence"), "<presence name=\"s06\" status=\"online\"/>", true);
    ASSERT_TRUE(room->StartTeacher("SearchTimeout=60\n"));
    ASSERT_TRUE(room->WaitOnline(6));
    int op = 0;
    ASSERT_EQ(IPCAPI::IPC_OK, Api()->DeployTabNavPolicy(after, op));
    ASSERT_TRUE(WaitFor([&] { return events.Outcomes("tabnav").size() == 4; }, 20000));
    room->StopBroker();
    ASSERT_TRUE(WaitFor([&] { return events.Ends("tabnav") == 1; }, 10000)) << "no end after the broker went";
    std::map<std::string, int> outcomes = events.Outcomes("tabnav");
    EXPECT_EQ(6u, outcomes.size());
    EXPECT_EQ(0, outcomes[Name(5)]);
    EXPECT_EQ(0, outcomes[Name(6)]);
    EXPECT_EQ(0, events.Of("tabnav").back().value);
    for (int n = 1; n <= 4; ++n) {
        SCOPED_TRACE(Name(n));
        EXPECT_EQ(after, Slurp(TabNavFile(Name(n))));
        // nothing of the atomic save is left beside the file
        std::set<std::string> names;
        if (DIR* dir = opendir(room->AgentConfigDir(Name(n)).c_str())) {
            while (dirent* entry = readdir(dir))
                if (entry->d_name[0] != '.')
                    names.insert(entry->d_name);
            closedir(dir);
        }
        names.erase("TabNavigation.xml.lock"); // the writers' lock stays, empty
        EXPECT_EQ((std::set<std::string>{"ClassroomPolicies.state", "TabNavigation.xml"}), names);
    }
    EXPECT_EQ(IPCAPI::IPC_ERR_TRANSPORT, Api()->DeployTabNavPolicy(after, op)) << "no broker, nothing to deploy to";
}

// Lock one, lock all, unlock all: each student answers, and its status and
// presence follow (the agents here only pretend to lock; vekd's own lock is
// tested with vekd).
TEST_F(ClassroomActionsTest, LockOneLockAllUnlockAll)
{
    ActionProbe events;
    ASSERT_TRUE(StartStudents(1, 3, {"--pretend-lock"}));
    ASSERT_TRUE(room->StartTeacher());
    ASSERT_TRUE(room->WaitOnline(3));
    ASSERT_TRUE(WaitFor([&] { return events.Of("new").size() == 3; }, 10000));
    for (int n = 1; n <= 3; ++n)
        EXPECT_TRUE(WaitFor([&] { return events.Status(Name(n)) == IPCAPI::STUDENT_STATUS_ONLINE; }, 5000));

    int op = 0;
    EXPECT_EQ(IPCAPI::IPC_ERR_STATE, Api()->ManualLockRemotStudent("s44", op)) << "not online";
    EXPECT_EQ(IPCAPI::IPC_ERR_ARGUMENT, Api()->ManualLockRemotStudent("s/1", op));

    ASSERT_EQ(IPCAPI::IPC_OK, Api()->ManualLockRemotStudent(Name(2), op));
    ASSERT_TRUE(WaitFor([&] { return events.Ends("lock") == 1; }, 10000));
    EXPECT_EQ((std::map<std::string, int>{{Name(2), IPCAPI::IPC_OK}}), events.Outcomes("lock"));
    EXPECT_TRUE(WaitFor([&] { return events.Status(Name(2)) == IPCAPI::STUDENT_STATUS_LOCKED_BY_HAND; }, 5000));
    EXPECT_EQ("manual", events.Info(Name(2), IPC_KEY_LOCK));
    EXPECT_EQ(IPCAPI::STUDENT_STATUS_ONLINE, events.Status(Name(1)));

    events.Clear();
    ASSERT_EQ(IPCAPI::IPC_OK, Api()->ManualLockRemotStudent("", op));
    ASSERT_TRUE(WaitFor([&] { return events.Ends("lock") == 1; }, 10000));
    EXPECT_EQ(3u, events.Outcomes("lock").size());
    for (int n = 1; n <= 3; ++n)
        EXPECT_TRUE(WaitFor([&] { return events.Status(Name(n)) == IPCAPI::STUDENT_STATUS_LOCKED_BY_HAND; }, 5000));

    ASSERT_EQ(IPCAPI::IPC_OK, Api()->ManualUnLockRemotStudent("", op));
    ASSERT_TRUE(WaitFor([&] { return events.Ends("unlock") == 1; }, 10000));
    EXPECT_EQ(0, events.Of("unlock").back().value);
    for (int n = 1; n <= 3; ++n)
        EXPECT_TRUE(WaitFor([&] { return events.Status(Name(n)) == IPCAPI::STUDENT_STATUS_ONLINE; }, 5000));

    // an agent that cannot lock says so
    ASSERT_TRUE(room->StartAgent(Name(4)));
    ASSERT_TRUE(room->WaitOnline(4));
    events.Clear();
    ASSERT_EQ(IPCAPI::IPC_OK, Api()->ManualLockRemotStudent(Name(4), op));
    ASSERT_TRUE(WaitFor([&] { return events.Ends("lock") == 1; }, 10000));
    EXPECT_EQ(IPCAPI::IPC_ERR_STATE, events.Outcomes("lock")[Name(4)]);
    EXPECT_NE(IPCAPI::IPC_OK, events.Of("lock").back().value);

    // a student that vanishes shows offline
    room->KillAgent(Name(3));
    EXPECT_TRUE(WaitFor([&] { return events.Status(Name(3)) == IPCAPI::STUDENT_STATUS_OFFLINE; }, 5000));
}

// A removed student is refused by the broker itself, whatever its program
// does, until the teacher lets it in; the others are untouched.
TEST_F(ClassroomActionsTest, RemovedStudentIsRefusedUntilLetIn)
{
    if (DynsecPlugin().empty())
        GTEST_SKIP() << "Mosquitto's dynamic security plugin is missing";
    ActionProbe events;
    ASSERT_TRUE(StartStudents(1, 3));
    ASSERT_TRUE(room->StartTeacher());
    ASSERT_TRUE(room->WaitOnline(3));

    ASSERT_EQ(IPCAPI::IPC_OK, Api()->KickOffStudent(Name(2)));
    ASSERT_TRUE(WaitFor([&] { return events.Of("kick").size() == 1; }, 10000));
    EXPECT_EQ(IPCAPI::IPC_OK, events.Of("kick")[0].value) << room->AgentLog(Name(2));
    EXPECT_EQ(IPCAPI::STUDENT_STATUS_REMOVED, events.Status(Name(2)));
    EXPECT_EQ(IPCAPI::IPC_ERR_STATE, Api()->KickOffStudent(Name(2))) << "removed already";

    // its own certificate gets nowhere: nothing it says arrives, nothing reaches it
    const std::string text = TabNavText("while s02 is out");
    int op = 0;
    {
        RawClient rogue(room->Certs().dir, Name(2), Name(2), room->Port());
        ASSERT_TRUE(rogue.WaitConnected());
        rogue.Subscribe(room->Topic("teacher/#"));
        rogue.Publish(room->Topic("student/s02/presence"), "<presence name=\"s02\" status=\"online\"/>", true);
        ASSERT_EQ(IPCAPI::IPC_OK, Api()->DeployTabNavPolicy(text, op));
        ASSERT_TRUE(WaitFor([&] { return events.Ends("tabnav") == 1; }, 20000));
        EXPECT_EQ((std::map<std::string, int>{{Name(1), 1}, {Name(3), 1}}), events.Outcomes("tabnav"));
        EXPECT_TRUE(rogue.On(IPCAPI::PolicyTopic(Classroom::kRoom, IPCAPI::POLICY_TABNAV)).empty());
    }
    EXPECT_EQ("", Slurp(TabNavFile(Name(2))));
    EXPECT_EQ(IPCAPI::STUDENT_STATUS_REMOVED, events.Status(Name(2)));

    // let in: the agent comes back by itself and catches up with the room
    ASSERT_EQ(IPCAPI::IPC_OK, Api()->LetInStudent(Name(2)));
    EXPECT_EQ(IPCAPI::IPC_ERR_STATE, Api()->LetInStudent(Name(1))) << "never removed";
    ASSERT_TRUE(WaitFor([&] { return Slurp(TabNavFile(Name(2))) == text; }, 30000))
        << room->AgentLog(Name(2)) << Slurp(room->Dir() + "/broker/mosquitto.log");
    EXPECT_TRUE(WaitFor([&] { return events.Status(Name(2)) == IPCAPI::STUDENT_STATUS_ONLINE; }, 10000));

    // the end of the lesson lets in whoever is still removed
    ASSERT_EQ(IPCAPI::IPC_OK, Api()->KickOffStudent(Name(3)));
    ASSERT_TRUE(WaitFor([&] { return events.Of("kick").size() == 2; }, 10000));
    room->StopTeacher();
    ASSERT_TRUE(room->StartTeacher());
    const std::string later = TabNavText("next lesson");
    ASSERT_TRUE(room->WaitOnline(3));
    ASSERT_EQ(IPCAPI::IPC_OK, Api()->DeployTabNavPolicy(later, op));
    EXPECT_TRUE(WaitFor([&] { return Slurp(TabNavFile(Name(3))) == later; }, 30000)) << room->AgentLog(Name(3));
}

// A student cannot deploy or lock for others, and an older deploy sent again
// (a replay with the teacher's identity) never overwrites a newer one.
TEST_F(ClassroomActionsTest, HostileDeploysAndReplaysAreRefused)
{
    ActionProbe events;
    ASSERT_TRUE(StartStudents(1, 2, {"--pretend-lock"}));
    ASSERT_TRUE(room->StartTeacher());
    ASSERT_TRUE(room->WaitOnline(2));

    // s60 listens to what the teacher publishes, and keeps the first deploy
    RawClient listener(room->Certs().dir, Name(60), Name(60), room->Port());
    ASSERT_TRUE(listener.WaitConnected());
    const std::string tabnavTopic = IPCAPI::PolicyTopic(Classroom::kRoom, IPCAPI::POLICY_TABNAV);
    listener.Subscribe(tabnavTopic);
    const std::string first = TabNavText("first"), second = TabNavText("second");
    int op = 0;
    ASSERT_EQ(IPCAPI::IPC_OK, Api()->DeployTabNavPolicy(first, op));
    ASSERT_TRUE(WaitFor([&] { return events.Ends("tabnav") == 1 && !listener.On(tabnavTopic).empty(); }, 20000));
    const std::string recorded = listener.On(tabnavTopic)[0];
    ASSERT_EQ(IPCAPI::IPC_OK, Api()->DeployTabNavPolicy(second, op));
    ASSERT_TRUE(WaitFor([&] { return events.Ends("tabnav") == 2; }, 20000));

    // a student publishing a policy or an unlock for all is refused by the broker
    ASSERT_EQ(IPCAPI::IPC_OK, Api()->ManualLockRemotStudent("", op));
    ASSERT_TRUE(WaitFor([&] { return events.Ends("lock") == 1; }, 10000));
    {
        RawClient hostile(room->Certs().dir, Name(59), "whatever", room->Port());
        ASSERT_TRUE(hostile.WaitConnected());
        IPCAPI::ClassroomLockRequest unlock;
        unlock.run = "ab";
        unlock.op = 1;
        unlock.lock = false;
        hostile.Publish(room->Topic("teacher/lock"), IPCAPI::EncodeLockRequest(unlock));
        IPCAPI::ClassroomPolicy forged;
        forged.run = "ab";
        forged.op = 2;
        forged.version = 1LL << 60;
        forged.text = TabNavText("forged");
        forged.digest = IPCAPI::PolicyDigest(forged.text);
        hostile.Publish(tabnavTopic, IPCAPI::EncodePolicy(forged), true);
        // the broker deals with one client's packets in order: once this is
        // answered, the two above were routed (or refused)
        hostile.Subscribe(room->Topic("student/s59/nothing"));
    }
    // the agents take their messages in order too: a marker of the teacher's
    // to both comes after anything the hostile one got through
    ASSERT_EQ(IPCAPI::IPC_OK, Api()->ManualLockRemotStudent("", op));
    ASSERT_TRUE(WaitFor([&] { return events.Ends("lock") == 2; }, 10000));
    for (int n = 1; n <= 2; ++n) {
        SCOPED_TRACE(Name(n));
        EXPECT_EQ(std::string::npos, room->AgentLog(Name(n)).find("unlocked by the teacher"));
        EXPECT_EQ(IPCAPI::STUDENT_STATUS_LOCKED_BY_HAND, events.Status(Name(n)));
        EXPECT_EQ(second, Slurp(TabNavFile(Name(n))));
    }

    // the teacher's identity replays the first deploy: the students refuse it
    room->StopTeacher();
    {
        RawClient replay(room->Certs().dir, "teacher", "teacher", room->Port());
        ASSERT_TRUE(replay.WaitConnected());
        replay.Publish(tabnavTopic, recorded, true);
        EXPECT_TRUE(
            WaitFor([&] { return room->AgentLog(Name(1)).find("older policy refused") != std::string::npos; }, 10000));
    }
    EXPECT_TRUE(
        WaitFor([&] { return room->AgentLog(Name(2)).find("older policy refused") != std::string::npos; }, 10000));
    for (int n = 1; n <= 2; ++n)
        EXPECT_EQ(second, Slurp(TabNavFile(Name(n))));
    // and a restarted agent holds on to the newer one against the retained older one
    room->KillAgent(Name(1));
    ASSERT_TRUE(room->StartAgentWithArgs(Name(1), "", {"--pretend-lock"}));
    // (its log is appended to: the second refusal is the new agent's)
    EXPECT_TRUE(WaitFor(
        [&] {
            std::string log = room->AgentLog(Name(1));
            size_t first = log.find("older policy refused");
            return first != std::string::npos && log.find("older policy refused", first + 1) != std::string::npos;
        },
        10000));
    EXPECT_EQ(second, Slurp(TabNavFile(Name(1))));
}

// The payloads of the actions: what one side writes the other reads, and a
// message that is not exactly right is refused as a whole.
TEST_F(ClassroomPayloadTest, ActionPayloadsRoundTripAndBadOnesAreRefused)
{
    IPCAPI::ClassroomPolicy policy;
    policy.run = "6f1c";
    policy.op = 7;
    policy.kind = IPCAPI::POLICY_SCHEDULE;
    policy.version = 1798761234567LL;
    policy.text = "<LockSchedule version=\"1\">\r\n  \t</LockSchedule>\n"; // blanks and CR kept
    policy.digest = IPCAPI::PolicyDigest(policy.text);
    IPCAPI::ClassroomPolicy back;
    std::string error;
    ASSERT_TRUE(IPCAPI::DecodePolicy(IPCAPI::EncodePolicy(policy), back, error)) << error;
    EXPECT_EQ(policy.text, back.text);
    EXPECT_EQ(policy.version, back.version);
    EXPECT_EQ(IPCAPI::POLICY_SCHEDULE, back.kind);

    const std::string good = IPCAPI::EncodePolicy(policy);
    auto with = [&](const std::string& from, const std::string& to) {
        std::string text = good;
        size_t at = text.find(from);
        EXPECT_NE(std::string::npos, at) << from;
        return at == std::string::npos ? text : text.replace(at, from.size(), to);
    };
    const struct {
        const char* what;
        std::string payload;
    } bad[] = {
        {"digest of another text", with(policy.digest, IPCAPI::PolicyDigest("other"))},
        {"upper-case digest", with(policy.digest, std::string(64, 'A'))},
        {"unknown kind", with("kind=\"schedule\"", "kind=\"usb\"")},
        {"version 0", with("version=\"1798761234567\"", "version=\"0\"")},
        {"negative version", with("version=\"1798761234567\"", "version=\"-5\"")},
        {"text not base64", with("text=\"", "text=\"*")},
        {"no run", with("run=\"6f1c\"", "")},
        {"another element", with("<policy", "<polic")},
    };
    for (const auto& c : bad) {
        SCOPED_TRACE(c.what);
        EXPECT_FALSE(IPCAPI::DecodePolicy(c.payload, back, error));
    }

    IPCAPI::ClassroomLockRequest lock, lockBack;
    lock.run = "ab";
    lock.op = 3;
    lock.lock = false;
    lock.student = "s01";
    ASSERT_TRUE(IPCAPI::DecodeLockRequest(IPCAPI::EncodeLockRequest(lock), lockBack));
    EXPECT_FALSE(lockBack.lock);
    EXPECT_EQ("s01", lockBack.student);
    EXPECT_FALSE(IPCAPI::DecodeLockRequest("<lock run=\"ab\" op=\"3\" action=\"lock\" student=\"s/#\"/>", lockBack));
    EXPECT_FALSE(IPCAPI::DecodeLockRequest("<lock run=\"ab\" op=\"3\" action=\"freeze\"/>", lockBack));

    IPCAPI::ClassroomAck ack, ackBack;
    ack.run = "ab";
    ack.op = 4;
    ack.kind = "tabnav";
    ack.result = IPCAPI::IPC_ERR_IO;
    ack.reason = "line one\nline two"; // one line on the wire
    ASSERT_TRUE(IPCAPI::DecodeAck(IPCAPI::EncodeAck(ack), ackBack));
    EXPECT_EQ(IPCAPI::IPC_ERR_IO, ackBack.result);
    EXPECT_EQ("line one line two", ackBack.reason);
    EXPECT_FALSE(IPCAPI::DecodeAck("<ack run=\"ab\" op=\"4\" kind=\"tabnav\" result=\"100\"/>", ackBack));
    EXPECT_FALSE(IPCAPI::DecodeAck("<ack run=\"ab\" op=\"4\" kind=\"search\" result=\"0\"/>", ackBack));

    // a presence of before still reads, with the defaults
    IPCAPI::ClassroomPresenceState state;
    state.lock = "manual";
    ASSERT_TRUE(IPCAPI::DecodePresenceState("<presence name=\"s01\"/>", state));
    EXPECT_EQ("none", state.lock);
    EXPECT_FALSE(IPCAPI::DecodePresenceState("<presence name=\"s01\" lock=\"maybe\"/>", state));
}

// The API checks and normalises a deploy before any transport sees it.
TEST_F(ClassroomPayloadTest, DeployTextIsCheckedAndSentInTheLibrarysForm)
{
    auto fake = std::make_shared<FakeTeacherTransport>();
    IPCTeacherAPI::GetInstance()->SetTransport(fake);
    int op = 0;
    EXPECT_EQ(IPCAPI::IPC_ERR_ARGUMENT, IPCTeacherAPI::GetInstance()->DeployTabNavPolicy("<TabNavigation", op));
    EXPECT_EQ(IPCAPI::IPC_ERR_ARGUMENT, IPCTeacherAPI::GetInstance()->DeploySchedulePolicy(TabNavText("x"), op))
        << "a launcher policy is no schedule";
    EXPECT_EQ(0, fake->CountCalls("DeployPolicy"));
    // the same document written another way goes out as the library writes it
    std::string canonical = TabNavText("Maths");
    std::string spaced = canonical;
    spaced.insert(spaced.find('>') + 1, "\n\n   ");
    ASSERT_EQ(IPCAPI::IPC_OK, IPCTeacherAPI::GetInstance()->DeployTabNavPolicy(spaced, op));
    ASSERT_EQ(1, fake->CountCalls("DeployPolicy"));
    EXPECT_EQ((std::vector<std::string>{"1", canonical}), fake->CallsNamed("DeployPolicy")[0].args);
    EXPECT_EQ(IPCAPI::IPC_ERR_ARGUMENT, IPCTeacherAPI::GetInstance()->KickOffStudent(""));
    EXPECT_EQ(0, fake->CountCalls("KickOffStudent"));
    IPCTeacherAPI::GetInstance()->SetTransport(nullptr);
}

} // namespace
