// The machine's lock state end to end: the real vekd on a private bus with
// python3-dbusmock's logind template as the session manager, time from a
// clock file and a zone file of the test, and a separate student-side
// process on libvek.so that prints the callbacks it receives. The manual
// lock is set through the interface the classroom agent calls, hosted here
// on the same bus, and must survive a restart into the real vekd.

#include <atomic>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include <ipcapi/IPCTypes.h>
#include <vekdata/LockScheduleData.h>
#include <vekdata/TabNavigationData.h>

#include "LockState.h"
#include "StudentService.h"
#include "support/VEKTestHarness.h"
#include "vekd/ServiceSandbox.h"

using namespace vektest;

namespace {

// The file name is appended directly, so VEK_CONFIG_DIR has to end in a slash. SetUp and TearDown
// remove this file, so a test that needs a schedule writes its own before anything reads it.
const std::string kSchedulePath = std::string(VEK_CONFIG_DIR) + "LockSchedule.xml";
const std::string kTabNavPath = std::string(VEK_CONFIG_DIR) + "TabNavigation.xml";

// Builds the schedule text with a lockStatus that agrees with the two flags: a manual lock wins
// over the automatic one. Schedule(1, 0, ...) gives status 2, Schedule(0, 1, "") gives 1 and
// Schedule(0, 0, "") gives 3. The sections go in as raw XML, unescaped.
std::string Schedule(int autoLock, int manual, const std::string& sections)
{
    return "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<LockSchedule version=\"1\" autoLock=\"" +
        std::to_string(autoLock) + "\" lockStatus=\"" +
        (manual         ? "1"
             : autoLock ? "2"
                        : "3") +
        "\" manualLock=\"" + std::to_string(manual) + "\">" + sections + "</LockSchedule>\n";
}

// Day 0 stands for Monday here, which is why the tests pair it with BerlinMonday. The section
// covers 08:00 up to 09:00.
const std::string kMonday8 = "<Section day=\"0\" start=\"8\" end=\"9\"/>";

// As a tool that replaces a file does: the reader never sees half of it.
void WriteAtomically(const std::string& path, const std::string& text)
{
    // The temporary file lies beside its target, so the rename stays within one file system and
    // replaces the old file in a single step.
    const std::string temporary = path + ".new";
    // The unnamed stream is destroyed at the end of this statement, which flushes and closes the
    // file before the rename publishes it.
    std::ofstream(temporary, std::ios::binary) << text;
    std::filesystem::rename(temporary, path);
}

// Seconds since the epoch of a local time in a zone.
gint64 LocalSeconds(const char* zoneName, int year, int month, int day, int hour, int minute, int second)
{
    // This constructor returns null for an unknown zone name instead of falling back to UTC, so
    // the name has to exist in the system's zone database.
    GTimeZone* zone = g_time_zone_new_identifier(zoneName);
    GDateTime* t = g_date_time_new(zone, year, month, day, hour, minute, second);
    const gint64 seconds = g_date_time_to_unix(t);
    g_date_time_unref(t);
    g_time_zone_unref(zone);
    return seconds;
}

// 2027-01-04 is a Monday.
gint64 BerlinMonday(int hour, int minute, int second)
{
    // January is winter time, one hour ahead of UTC, so BerlinMonday(8, 0, 0) is 07:00 UTC and no
    // daylight saving change is near.
    return LocalSeconds("Europe/Berlin", 2027, 1, 4, hour, minute, second);
}

// One reading of the LockState property, with the flags in the order they have on the bus. The
// read flag keeps a failed call apart from three false values: without it, a wait for the unlocked
// state would succeed while vekd gives no answer.
struct LockValue {
    bool locked = false, byTeacher = false, bySchedule = false;
    bool read = false;
    bool Is(bool l, bool t, bool s) const { return read && locked == l && byTeacher == t && bySchedule == s; }
};

// Gives each test a private bus, a mocked logind, a clock and a zone, but starts neither vekd nor
// the client. A test first writes its schedule and clock, then calls StartVekd or hosts the
// service itself, and then StartClient. What is observed comes from the bus property, the client's
// output and logind's call log.
class VekdLockTest : public VEKTest {
protected:
    void SetUp() override
    {
        VEKTest::SetUp();
        // A skip in the base class returns from the base SetUp alone, so it has to be checked
        // again here before processes are started.
        if (IsSkipped())
            return;
        ASSERT_TRUE(sandbox.Start()) << sandbox.Error();
        dir = sandbox.Dir();
        // systemd's own bus policy for logind: root owns and calls it, as vekd does
        std::filesystem::copy_file("/usr/share/dbus-1/system.d/org.freedesktop.login1.conf",
                                   dir + "/policy/org.freedesktop.login1.conf");
        // The bus is already running when the policy file is copied, so it must reread its
        // configuration before the mock may own the logind name.
        Reply reload = CallOn(sandbox.Connection(), "org.freedesktop.DBus", "/org/freedesktop/DBus",
                              "org.freedesktop.DBus", "ReloadConfig", nullptr);
        ASSERT_EQ("", reload.error) << reload.message;
        // The -l option makes the mock write the calls it receives to a log file, which
        // LogindCalls reads later.
        ASSERT_TRUE(logind.Start(
            {PythonForDbusmock(), "-m", "dbusmock", "--system", "--template", "logind", "-l", dir + "/logind.log"},
            {{"DBUS_SYSTEM_BUS_ADDRESS", sandbox.Bus().Address()}}, dir + "/logind.out", dir + "/logind.err"));
        // A started process does not yet own its name. Waiting here ensures that logind is on the
        // bus before a test starts vekd or a LockState.
        ASSERT_TRUE(WaitFor([&] { return NameHasOwner(sandbox.Connection(), "org.freedesktop.login1"); }, 20000))
            << ReadFile(dir + "/logind.err");
        clockFile = dir + "/clock";
        zoneFile = dir + "/localtime";
        // Monday 07:30 is half an hour before the lesson in kMonday8, so a test that leaves the
        // clock alone starts outside it.
        SetClock(BerlinMonday(7, 30, 0));
        SetZone("Europe/Berlin");
        std::remove(kSchedulePath.c_str());
    }

    // Users of the bus stop before the bus itself, and vekd before the logind it talks to. This
    // also runs when SetUp stopped halfway, so Stop can reach processes that were not started.
    void TearDown() override
    {
        client.Stop();
        sandbox.StopVekd();
        logind.Stop();
        sandbox.Stop();
        std::remove(kSchedulePath.c_str());
        VEKTest::TearDown();
    }

    void SetClock(gint64 seconds) { WriteAtomically(clockFile, std::to_string(seconds) + "\n"); }

    // Copies the zone's data into the same path, so vekd sees a replaced file under the name it
    // was given at start. The name must be a path below the zoneinfo folder, such as
    // "Europe/Berlin".
    void SetZone(const std::string& name) { WriteAtomically(zoneFile, ReadFile("/usr/share/zoneinfo/" + name)); }

    std::vector<std::string> TimeArgs() const { return {"--clock-file=" + clockFile, "--time-zone=" + zoneFile}; }

    // An ASSERT in a helper returns from the helper alone, so the tests wrap this call and
    // StartClient in ASSERT_NO_FATAL_FAILURE to stop as well.
    void StartVekd() { ASSERT_TRUE(sandbox.StartVekd(TimeArgs())) << sandbox.Error(); }

    // The student-side process; waits until it has registered and asked the state.
    void StartClient(const std::string& expectReady)
    {
        ASSERT_TRUE(client.Start({VEK_LOCK_CLIENT},
                                 {{"DBUS_SYSTEM_BUS_ADDRESS", sandbox.Bus().Address()},
                                  {"VEK_STUDENT_BACKEND", "service"},
                                  {"VEK_LOG_FILE", dir + "/client.log"}},
                                 dir + "/client.out", dir + "/client.err"));
        ASSERT_TRUE(WaitFor([&] { return ClientLines().size() >= 1; }, 20000)) << ReadFile(dir + "/client.err");
        // The first line reports the state the client found at registration. A client that starts
        // on a locked machine therefore shows it here, and the tests expect no "lock 1" line for
        // it.
        ASSERT_EQ(expectReady, ClientLines()[0]);
    }

    std::vector<std::string> ClientLines() const
    {
        std::vector<std::string> lines;
        std::istringstream in(ReadFile(dir + "/client.out"));
        for (std::string line; std::getline(in, line);)
            lines.push_back(line);
        return lines;
    }

    // Compares whole lines and counts from the client's start, so the numbers the tests expect add
    // up over a test.
    int ClientCount(const std::string& line) const
    {
        int n = 0;
        for (const std::string& l : ClientLines())
            n += l == line;
        return n;
    }

    // How often logind's stand-in was called with this method.
    int LogindCalls(const std::string& method) const
    {
        int n = 0;
        std::istringstream in(ReadFile(dir + "/logind.log"));
        // The first read takes the time stamp and getline takes the rest with its leading space.
        // The comparison is exact, so "LockSessions" counts calls without arguments, while a line
        // ending in LockSession "c7" is not counted for either name.
        for (std::string stamp, call; in >> stamp && std::getline(in, call);)
            n += call == " " + method;
        return n;
    }

    LockValue Property() const
    {
        LockValue value;
        Reply reply = CallOn(sandbox.Connection(), "org.vek.Student1", "/org/vek/Student1",
                             "org.freedesktop.DBus.Properties", "Get",
                             g_variant_new("(ss)", "org.vek.Student1", "LockState"));
        // An error reply leaves read false, so Is() fails and a surrounding WaitFor tries again.
        if (reply.value == nullptr)
            return value;
        GVariant* inner = nullptr;
        g_variant_get(reply.value, "(v)", &inner);
        // g_variant_get needs a format that matches the value's type, so another type is treated
        // as not read.
        if (g_variant_is_of_type(inner, G_VARIANT_TYPE("(bbb)"))) {
            // A gboolean is an int and wider than bool, so the values go through locals instead of
            // being written straight into the struct.
            gboolean l, t, s;
            g_variant_get(inner, "(bbb)", &l, &t, &s);
            value.locked = l;
            value.byTeacher = t;
            value.bySchedule = s;
            value.read = true;
        }
        // Unpacking "v" hands out a new reference, which is released here.
        g_variant_unref(inner);
        return value;
    }

    ServiceSandbox sandbox;
    ChildProcess logind;
    ChildProcess client;
    std::string dir, clockFile, zoneFile;
};

TEST_F(VekdLockTest, TheHourBoundaryLocksAndTheNextOneUnlocks)
{
    std::ofstream(kSchedulePath) << Schedule(1, 0, kMonday8);
    ASSERT_NO_FATAL_FAILURE(StartVekd());
    ASSERT_NO_FATAL_FAILURE(StartClient("ready locked=0 result=0"));
    EXPECT_TRUE(Property().Is(false, false, false));
    // an unlocked machine is left as it is at start
    EXPECT_EQ(0, LogindCalls("UnlockSessions"));

    // a second before 08:00; the hour's own timer locks
    SetClock(BerlinMonday(7, 59, 59));
    ASSERT_TRUE(WaitFor([&] { return Property().Is(true, false, true); }, 10000));
    EXPECT_NE(std::string::npos, sandbox.VekdLog().find("locked by the schedule")) << sandbox.VekdLog();
    EXPECT_TRUE(WaitFor([&] { return LogindCalls("LockSessions") == 1; }));
    EXPECT_TRUE(WaitFor([&] { return ClientCount("lock 1") == 1; })) << ReadFile(dir + "/client.out");

    // Nothing is written to the clock file after this, so the unlock has to come from vekd's own
    // time passing 09:00. The end hour is therefore not part of the section.
    SetClock(BerlinMonday(8, 59, 59));
    ASSERT_TRUE(WaitFor([&] { return Property().Is(false, false, false); }, 10000));
    EXPECT_TRUE(WaitFor([&] { return LogindCalls("UnlockSessions") == 1; }));
    EXPECT_TRUE(WaitFor([&] { return ClientCount("lock 0") == 1; })) << ReadFile(dir + "/client.out");
    // Still one call: unlocking at the end of the lesson did not lock the sessions again.
    EXPECT_EQ(1, LogindCalls("LockSessions"));
}

TEST_F(VekdLockTest, ClockSetBackAndForwardAndAnotherZoneAreFollowed)
{
    std::ofstream(kSchedulePath) << Schedule(1, 0, kMonday8);
    SetClock(BerlinMonday(8, 30, 0));
    ASSERT_NO_FATAL_FAILURE(StartVekd());
    // locked at start
    EXPECT_TRUE(Property().Is(true, false, true));
    EXPECT_TRUE(WaitFor([&] { return LogindCalls("LockSessions") == 1; }));
    // The client starts after the lock, so the first "lock 1" it prints belongs to the second lock
    // below. That is why the counts differ there: two LockSessions calls but one "lock 1".
    ASSERT_NO_FATAL_FAILURE(StartClient("ready locked=1 result=0"));

    SetClock(BerlinMonday(7, 30, 0)); // set back
    EXPECT_TRUE(WaitFor([&] { return Property().Is(false, false, false); }));
    EXPECT_TRUE(WaitFor([&] { return LogindCalls("UnlockSessions") == 1 && ClientCount("lock 0") == 1; }));

    SetClock(BerlinMonday(8, 15, 0)); // set forward
    EXPECT_TRUE(WaitFor([&] { return Property().Is(true, false, true); }));
    EXPECT_TRUE(WaitFor([&] { return LogindCalls("LockSessions") == 2 && ClientCount("lock 1") == 1; }));

    // The clock file is untouched, so the instant stays the same and the zone file alone has to
    // bring about the new state.
    SetZone("America/New_York"); // 08:15 in Berlin is 02:15 there
    EXPECT_TRUE(WaitFor([&] { return Property().Is(false, false, false); }));
    EXPECT_TRUE(WaitFor([&] { return LogindCalls("UnlockSessions") == 2 && ClientCount("lock 0") == 2; }));
    EXPECT_NE(std::string::npos, sandbox.VekdLog().find("the time zone changed"));
}

TEST_F(VekdLockTest, ResumeFromSuspendEvaluatesAgain)
{
    // The automatic lock is off, so 08:30 inside the section leaves the machine unlocked until the
    // file is rewritten below.
    std::ofstream(kSchedulePath) << Schedule(0, 0, kMonday8);
    SetClock(BerlinMonday(8, 30, 0));
    ASSERT_NO_FATAL_FAILURE(StartVekd());
    EXPECT_TRUE(Property().Is(false, false, false));
    // changed behind vekd's back; it is read at the next evaluation
    std::ofstream(kSchedulePath) << Schedule(1, 0, kMonday8);
    // Makes the mock emit logind's PrepareForSleep signal, where true announces the suspend and
    // false the resume. Passing the builder to g_variant_new consumes it, so it needs no clearing.
    auto prepareForSleep = [&](bool going) {
        GVariantBuilder args;
        g_variant_builder_init(&args, G_VARIANT_TYPE("av"));
        g_variant_builder_add(&args, "v", g_variant_new_boolean(going));
        Reply reply = CallOn(sandbox.Connection(), "org.freedesktop.login1", "/org/freedesktop/login1",
                             "org.freedesktop.DBus.Mock", "EmitSignal",
                             g_variant_new("(sssav)", "org.freedesktop.login1.Manager", "PrepareForSleep", "b", &args));
        EXPECT_EQ("", reply.error) << reply.message;
    };
    prepareForSleep(true);
    prepareForSleep(false);
    EXPECT_TRUE(WaitFor([&] { return Property().Is(true, false, true); }));
    EXPECT_TRUE(WaitFor([&] { return LogindCalls("LockSessions") == 1; }));
    EXPECT_NE(std::string::npos, sandbox.VekdLog().find("vekd: resumed"));

    // a session that starts while the machine is locked is locked as well
    GVariantBuilder args;
    // SessionNew carries the session's id and its object path, matching the "so" signature given
    // below.
    g_variant_builder_init(&args, G_VARIANT_TYPE("av"));
    g_variant_builder_add(&args, "v", g_variant_new_string("c7"));
    g_variant_builder_add(&args, "v", g_variant_new_object_path("/org/freedesktop/login1/session/c7"));
    Reply reply = CallOn(sandbox.Connection(), "org.freedesktop.login1", "/org/freedesktop/login1",
                         "org.freedesktop.DBus.Mock", "EmitSignal",
                         g_variant_new("(sssav)", "org.freedesktop.login1.Manager", "SessionNew", "so", &args));
    EXPECT_EQ("", reply.error) << reply.message;
    // Looks for the call that locks one session by its id; LockSessions would not match this text.
    EXPECT_TRUE(WaitFor([&] { return ReadFile(dir + "/logind.log").find("LockSession \"c7\"") != std::string::npos; }))
        << ReadFile(dir + "/logind.log");
}

// Saves through the bus keep the machine's manual lock and are announced.
TEST_F(VekdLockTest, PolicySavesAreAnnouncedAndKeepTheManualLock)
{
    // The manual lock is set and the automatic one is off, so at first the teacher flag alone is
    // true.
    std::ofstream(kSchedulePath) << Schedule(0, 1, "");
    SetClock(BerlinMonday(8, 30, 0));
    // Grants the policy-saving action that the Save calls below rely on, before vekd starts.
    sandbox.Allow({vekd::kActionSavePolicy});
    ASSERT_NO_FATAL_FAILURE(StartVekd());
    EXPECT_TRUE(Property().Is(true, true, false));
    ASSERT_NO_FATAL_FAILURE(StartClient("ready locked=1 result=0"));

    // the administration tool's text says nothing of a manual lock
    Reply saved =
        CallVekd(sandbox.Connection(), "SaveSchedulePolicy", g_variant_new("(s)", Schedule(1, 0, kMonday8).c_str()));
    ASSERT_EQ("", saved.error) << saved.message;
    EXPECT_TRUE(WaitFor([&] { return ClientCount("schedule") == 1; })) << ReadFile(dir + "/client.out");
    LibVEKData::CLockScheduleData stored;
    ASSERT_EQ(0, stored.LoadFromFile(kSchedulePath));
    // The stored file is a merge: the manual lock comes from the old file, the automatic lock and
    // the section from the saved text. The manual lock takes precedence, so the status is 1 and
    // not 2.
    EXPECT_EQ(1, stored.GetManualLock());
    EXPECT_EQ(1, stored.GetLockStatus());
    EXPECT_TRUE(stored.IsAutoLockEnable());
    // Now both reasons hold at once, since 08:30 lies inside the new section and the manual lock
    // remains.
    EXPECT_TRUE(WaitFor([&] { return Property().Is(true, true, true); }));

    const std::string before = ReadFile(kSchedulePath);
    Reply garbage = CallVekd(sandbox.Connection(), "SaveSchedulePolicy", g_variant_new("(s)", "<LockSchedule"));
    EXPECT_EQ("org.vek.Student1.Error.InvalidArgument", garbage.error);
    // The text has to be parsed before the file is touched; otherwise the refused save would have
    // damaged the stored schedule.
    EXPECT_EQ(before, ReadFile(kSchedulePath));

    LibVEKData::CTabNavigationData tabs;
    std::string tabText;
    tabs.Save2String(tabText);
    Reply tab = CallVekd(sandbox.Connection(), "SaveTabNavPolicy", g_variant_new("(s)", tabText.c_str()));
    ASSERT_EQ("", tab.error) << tab.message;
    EXPECT_TRUE(WaitFor([&] { return ClientCount("tabnav") == 1; })) << ReadFile(dir + "/client.out");
    EXPECT_EQ(tabText, ReadFile(kTabNavPath));
    EXPECT_EQ(1, ClientCount("schedule")); // the refused text announced nothing
}

// Keeps the announcements in the order they arrive, so the size tells how many there were and
// back() is the latest state.
struct RecordingListener : vekd::LockStateListener {
    std::vector<vekd::LockSnapshot> states;
    std::vector<vekd::PolicyKind> policies;
    void OnLockStateChanged(const vekd::LockSnapshot& state) override { states.push_back(state); }
    void OnPolicyStored(vekd::PolicyKind kind) override { policies.push_back(kind); }
};

// The user data is the caller's bool, which must stay alive for as long as the name can still be
// acquired.
void OnOwned(GDBusConnection*, const gchar*, gpointer owned) { *static_cast<bool*>(owned) = true; }

// The classroom agent's interface, hosted in this process on the same bus as
// vekd hosts it; then the real vekd takes over the file.
TEST_F(VekdLockTest, ManualLockHoldsUntilUnlockedAndAcrossARestart)
{
    std::ofstream(kSchedulePath) << Schedule(1, 0, kMonday8);
    // Noon lies outside the section, so the schedule asks for no lock and the locks in this test
    // come from the teacher.
    SetClock(BerlinMonday(12, 0, 0));
    {
        // The USB paths point into the sandbox, so the service hosted here does not work on the
        // machine's own folders.
        vekd::ServiceSettings settings;
        settings.usb.sysfsRoot = sandbox.Usb().sysfs;
        settings.usb.udevRulesDir = sandbox.Usb().udevRules;
        settings.usb.modprobeDir = sandbox.Usb().modprobe;
        vekd::StudentService service(settings);
        vekd::LockState::Options options;
        options.configDir = VEK_CONFIG_DIR;
        options.time.clockFile = clockFile;
        options.time.timeZone = zoneFile;
        vekd::LockState lockState(options);
        service.SetLockState(&lockState);
        std::string error;
        // The objects are registered before the name is requested, so a client that sees the name
        // appear also finds the interface.
        ASSERT_TRUE(service.Register(sandbox.Connection(), error)) << error;
        bool owned = false;
        const guint owner = g_bus_own_name_on_connection(
            sandbox.Connection(), "org.vek.Student1", G_BUS_NAME_OWNER_FLAGS_NONE, OnOwned, nullptr, &owned, nullptr);
        // Ownership is reported later through the main context; until then the client could not
        // reach the service by its name.
        ASSERT_TRUE(WaitFor([&] { return owned; }));
        ASSERT_TRUE(lockState.Start(sandbox.Connection(), error)) << error;
        RecordingListener listener;
        lockState.AddListener(&listener);
        ASSERT_NO_FATAL_FAILURE(StartClient("ready locked=0 result=0"));

        // a deployed schedule, with no manual lock on this machine: stored byte for byte
        LibVEKData::CLockScheduleData deployed;
        // The text goes through load and save once, which gives it the form the class itself
        // writes. The byte comparison below depends on that.
        ASSERT_EQ(0, deployed.LoadFromString(Schedule(1, 0, kMonday8 + "<Section day=\"4\" start=\"9\" end=\"10\"/>")));
        std::string deployedText;
        deployed.Save2String(deployedText);
        std::string reason;
        EXPECT_EQ(IPCAPI::IPC_OK, lockState.StorePolicy(vekd::PolicyKind::Schedule, deployedText, reason)) << reason;
        EXPECT_EQ(deployedText, ReadFile(kSchedulePath));
        EXPECT_TRUE(WaitFor([&] { return ClientCount("schedule") == 1 && listener.policies.size() == 1; }));

        EXPECT_EQ(IPCAPI::IPC_OK, lockState.SetManualLock(true, "teacher", error)) << error;
        EXPECT_TRUE(lockState.Current().byTeacher); // at once, for the agent's answer
        EXPECT_TRUE(WaitFor([&] { return ClientCount("lock 1") == 1 && LogindCalls("LockSessions") == 1; }))
            << ReadFile(dir + "/client.out");
        // One state in total: storing the deployed schedule earlier left the machine unlocked, so
        // it announced a policy but no change of state.
        ASSERT_EQ(1u, listener.states.size());
        EXPECT_TRUE(listener.states[0].locked && listener.states[0].byTeacher && !listener.states[0].bySchedule);
        LibVEKData::CLockScheduleData stored;
        ASSERT_EQ(0, stored.LoadFromFile(kSchedulePath));
        EXPECT_EQ(1, stored.GetManualLock());
        EXPECT_EQ(1, stored.GetLockStatus());
        EXPECT_EQ(IPCAPI::IPC_OK, lockState.SetManualLock(true, "teacher", error)); // already locked

        // a deploy neither clears the lock nor is half taken when it does not parse
        EXPECT_EQ(IPCAPI::IPC_OK, lockState.StorePolicy(vekd::PolicyKind::Schedule, deployedText, reason));
        // deployedText sets no manual lock, yet the stored file must still have it after the save.
        ASSERT_EQ(0, stored.LoadFromFile(kSchedulePath));
        EXPECT_EQ(1, stored.GetManualLock());
        const std::string before = ReadFile(kSchedulePath);
        reason.clear();
        EXPECT_EQ(IPCAPI::IPC_ERR_ARGUMENT, lockState.StorePolicy(vekd::PolicyKind::Schedule, "<Lock", reason));
        EXPECT_FALSE(reason.empty());
        EXPECT_EQ(before, ReadFile(kSchedulePath));
        EXPECT_EQ(IPCAPI::IPC_ERR_ARGUMENT, lockState.StorePolicy(vekd::PolicyKind::TabNav, "<Tab", reason));

        // TEACHER_ONLINE reaches the client as the 1 at the end of its printed line.
        lockState.SetTeacherStatus("Ms Berg", vekd::TEACHER_ONLINE);
        EXPECT_TRUE(WaitFor([&] { return ClientCount("teacher Ms Berg 1") == 1; })) << ReadFile(dir + "/client.out");

        EXPECT_EQ(IPCAPI::IPC_OK, lockState.SetManualLock(false, "teacher", error)) << error;
        EXPECT_TRUE(WaitFor([&] { return ClientCount("lock 0") == 1 && LogindCalls("UnlockSessions") == 1; }));
        ASSERT_EQ(0, stored.LoadFromFile(kSchedulePath));
        EXPECT_EQ(0, stored.GetManualLock());
        EXPECT_EQ(2, stored.GetLockStatus()); // back to what the automatic lock says

        // Locks again so that the file holds a manual lock when the real vekd reads it after this
        // block.
        EXPECT_EQ(IPCAPI::IPC_OK, lockState.SetManualLock(true, "teacher", error)) << error;
        EXPECT_TRUE(WaitFor([&] { return LogindCalls("LockSessions") == 2; }));
        // The listener was declared after lockState and is destroyed first, so it must be taken
        // off before the block ends.
        lockState.RemoveListener(&listener);
        g_bus_unown_name(owner);
        // The real vekd uses the same bus name, so the name has to be free before it starts.
        ASSERT_TRUE(WaitFor([&] { return !NameHasOwner(sandbox.Connection(), "org.vek.Student1"); }));
    }

    // the real vekd, started afresh, is locked by the teacher and locks the sessions
    ASSERT_NO_FATAL_FAILURE(StartVekd());
    EXPECT_TRUE(Property().Is(true, true, false));
    // Two of the three calls came from the LockState in this process; the third is vekd locking
    // the sessions at its own start.
    EXPECT_TRUE(WaitFor([&] { return LogindCalls("LockSessions") == 3; }));
}

// A manual lock that cannot be kept is refused, and nothing changes.
TEST_F(VekdLockTest, ManualLockThatCannotBeStoredIsRefused)
{
    std::ofstream(kSchedulePath) << Schedule(0, 0, "");
    vekd::LockState::Options options;
    options.configDir = dir + "/missing/"; // no such folder: the save fails
    options.time.clockFile = clockFile;
    options.time.timeZone = zoneFile;
    vekd::LockState lockState(options);
    std::string error;
    // Starting succeeds even without the folder; the failure shows when the lock has to be saved.
    ASSERT_TRUE(lockState.Start(sandbox.Connection(), error)) << error;
    EXPECT_EQ(IPCAPI::IPC_ERR_IO, lockState.SetManualLock(true, "teacher", error));
    EXPECT_FALSE(error.empty());
    EXPECT_FALSE(lockState.Current().locked);
    // The refused save must not have created the folder either.
    EXPECT_FALSE(std::filesystem::exists(dir + "/missing"));
}

} // namespace

namespace {

// The agent calls from its own thread while the main loop evaluates and
// announces; the last word wins in the file, the state and the listener.
TEST_F(VekdLockTest, CallsFromAnAgentThreadWhileTheLoopRuns)
{
    std::ofstream(kSchedulePath) << Schedule(1, 0, kMonday8);
    SetClock(BerlinMonday(12, 0, 0));
    vekd::LockState::Options options;
    options.configDir = VEK_CONFIG_DIR;
    options.time.clockFile = clockFile;
    options.time.timeZone = zoneFile;
    vekd::LockState lockState(options);
    std::string error;
    ASSERT_TRUE(lockState.Start(sandbox.Connection(), error)) << error;
    RecordingListener listener;
    lockState.AddListener(&listener);
    // Both values are shared between the agent thread and the main thread, hence atomics.
    std::atomic<bool> done{false};
    std::atomic<int> failures{0};
    std::thread agent([&] {
        const std::string text = Schedule(1, 0, kMonday8 + "<Section day=\"2\" start=\"10\" end=\"11\"/>");
        for (int i = 0; i < 20; ++i) {
            std::string reason;
            // Each comparison adds 1 when a call fails. Even rounds lock and odd ones unlock, so
            // the loop ends with i = 19 and an unlock.
            failures += lockState.SetManualLock(i % 2 == 0, "teacher", reason) != IPCAPI::IPC_OK;
            // The text has no manual lock, so these saves race with the lock changes and must not
            // overwrite what SetManualLock stored.
            failures += lockState.StorePolicy(vekd::PolicyKind::Schedule, text, reason) != IPCAPI::IPC_OK;
            lockState.SetTeacherStatus("Ms Berg", i % 2);
        }
        // This last call decides the outcome checked below. It writes to the outer error string,
        // which the main thread leaves alone until the join.
        failures += lockState.SetManualLock(true, "teacher", error) != IPCAPI::IPC_OK;
        done = true;
    });
    // Waiting here instead of joining at once keeps the main loop running while the agent calls,
    // which is the overlap under test.
    EXPECT_TRUE(WaitFor([&] { return done.load(); }, 20000));
    agent.join();
    EXPECT_EQ(0, failures.load());
    // Only the last state and at least one lock call are required, because the number of
    // announcements depends on how the two threads interleave.
    EXPECT_TRUE(WaitFor([&] {
        return !listener.states.empty() && listener.states.back().byTeacher && LogindCalls("LockSessions") >= 1;
    }));
    lockState.RemoveListener(&listener);
    EXPECT_TRUE(lockState.Current().byTeacher);
    LibVEKData::CLockScheduleData stored;
    ASSERT_EQ(0, stored.LoadFromFile(kSchedulePath));
    EXPECT_EQ(1, stored.GetManualLock());
    // Two sections show that the agent's text was stored, since the schedule written at the start
    // had one.
    EXPECT_EQ(2u, stored.GetPAutomaticLockTimeList()->size());
}

} // namespace
