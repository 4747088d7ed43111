// The administration tool as an ordinary user (nobody) against vekd on a
// private bus: libvek picks the service by itself, the Shell Settings window
// stores all three policies through it, and a refused save is shown to the user.
// Also which backend libvek picks when there is no bus, no service, or a bus
// that never answers.

#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>

#include <algorithm>
#include <filesystem>
#include <string>
#include <vector>

#include <vekdata/LockScheduleData.h>
#include <vekdata/TabNavigationData.h>
#include <vekdata/VEKSystemSettingData.h>

#include "support/SettingsFiles.h"
#include "support/VEKTestHarness.h"
#include "vekd/ServiceSandbox.h"

using namespace vektest;

namespace {

// Names of the actions the service may be told to allow. One action can cover several methods: the
// refusal table below pairs save-policy with both SaveSchedulePolicy and SaveTabNavPolicy, and
// hardware with HardWareControl.
const char kSavePolicy[] = "org.vek.student.save-policy";
const char kHardware[] = "org.vek.student.hardware";
const char kSearch[] = "org.vek.student.search";

// Starting texts of the three policy files. A refused save must leave them identical and a stored
// one must differ, so what the client saves has to change each of them.
const char* const kTabNav = kOfficeTabNav;
const std::string kSchedule = MondayMorningSchedule(0);
const std::string kSystem = SystemSettings(1, 0);

struct ClientRun {
    int exitCode = -1;
    std::string out;
    // Matches whole lines only. The newline put in front lets the first line match too: with out
    // "uid: 65534\n", asking for "uid: 65534" succeeds and "uid: 6553" does not. A last line
    // without its newline is not found.
    bool Has(const std::string& line) const { return ("\n" + out).find("\n" + line + "\n") != std::string::npos; }
};

// Starts vekd with all three actions allowed and seeds the policy files; a test then runs the
// client as a separate process and judges it by its output, both logs and the files left behind.
class VekdAdminTest : public VekdTest {
protected:
    void SetUp() override
    {
        // Goes straight to VEKTest, so no SetUp of VekdTest runs in between; the service is
        // started below with this fixture's own list of actions.
        VEKTest::SetUp();
        // A skip in the base SetUp only returns from that function, so it has to be checked here
        // before anything is started.
        if (IsSkipped())
            return;
        // A fatal assertion inside the helper ends only the helper; the wrapper makes it end SetUp
        // as well.
        ASSERT_NO_FATAL_FAILURE(StartVekdAllowing({kSavePolicy, kHardware, kSearch}));
        // a mass-storage interface the USB switch acts on
        iface = sandbox->Usb().AddInterface("1-1:1.0", "08");
        ASSERT_TRUE(WriteFile(ConfigPath("TabNavigation.xml"), kTabNav));
        ASSERT_TRUE(WriteFile(ConfigPath("LockSchedule.xml"), kSchedule));
        ASSERT_TRUE(WriteFile(ConfigPath("VEKSystemSetting.xml"), kSystem));
    }

    // The client as nobody (when we may), with its own HOME and log, libvek left to choose.
    ClientRun RunClient(const std::string& mode, std::map<std::string, std::string> env = {})
    {
        const bool asNobody = CanBecomeNobody();
        const std::string home = sandbox->Dir() + "/home";
        std::filesystem::create_directories(home);
        const std::string log = sandbox->Dir() + "/client.log";
        // Emptied for each run, so that clientLog never shows a failure line left by an earlier
        // case of the same test.
        std::ofstream(log, std::ios::trunc).close();
        if (asNobody) {
            // The client runs under another uid and must be able to write its home and its log.
            EXPECT_EQ(0, chown(home.c_str(), kNobody, kNobody));
            EXPECT_EQ(0, chown(log.c_str(), kNobody, kNobody));
        }
        // emplace keeps a value the caller already passed, which is how the backend test supplies
        // its own address and backend. HOME and the log path are assigned instead and so override
        // the caller.
        env.emplace("DBUS_SYSTEM_BUS_ADDRESS", sandbox->Bus().Address());
        env.emplace("VEK_STUDENT_BACKEND", "");
        env["HOME"] = home;
        env["VEK_LOG_FILE"] = log;
        ChildProcess client;
        const std::string out = sandbox->Dir() + "/client.out";
        // Only EXPECT is possible here, because ASSERT returns without a value and this function
        // returns a ClientRun.
        EXPECT_TRUE(client.Start({VEK_BINARY_DIR "/tests/vekd_admin_client", mode}, env, out,
                                 sandbox->Dir() + "/client.err", asNobody));
        ClientRun run;
        EXPECT_TRUE(client.WaitExit(90000)) << "the client did not end";
        run.exitCode = client.ExitCode();
        run.out = ReadFile(out);
        clientLog = ReadFile(log) + ReadFile(sandbox->Dir() + "/client.err");
        return run;
    }

    std::string iface;
    std::string clientLog;
};

TEST_F(VekdAdminTest, ShellSettingsOfAnOrdinaryUserStoreAllThreePoliciesThroughTheService)
{
    if (!CanBecomeNobody())
        GTEST_SKIP() << "the tool runs as nobody here, which needs root";
    ClientRun run = RunClient("save-all");
    EXPECT_EQ(0, run.exitCode) << run.out << clientLog;
    EXPECT_TRUE(run.Has("uid: 65534")) << run.out;
    EXPECT_TRUE(run.Has("backend: service")) << run.out << clientLog;
    // nothing left to ask about once the service stored the three texts
    EXPECT_TRUE(run.Has("closed: yes")) << run.out;
    EXPECT_EQ(std::string::npos, run.out.find("message:")) << run.out;

    LibVEKData::CLockScheduleData schedule;
    ASSERT_EQ(0, schedule.LoadFromFile(ConfigPath("LockSchedule.xml")));
    bool section = false;
    // One section with day 2 and start 13 is enough; its place in the list does not matter.
    for (const LibVEKData::CLockTimeSection* s : *schedule.GetPAutomaticLockTimeList())
        section = section || (s->GetDayOfWeek() == 2 && s->GetStartTime() == 13);
    EXPECT_TRUE(section);
    LibVEKData::CTabNavigationData tabNav;
    ASSERT_EQ(0, tabNav.LoadFromFile(ConfigPath("TabNavigation.xml")));
    ASSERT_EQ(1u, tabNav.GetPCategoryInfoList()->size());
    EXPECT_EQ(0, tabNav.GetPCategoryInfoList()->front()->GetPApplicationInfoList()->back()->GetEnable());
    LibVEKData::CVEKSystemSettingData system;
    ASSERT_EQ(0, system.LoadFromFile(ConfigPath("VEKSystemSetting.xml")));
    EXPECT_EQ(0, system.GetUSBStorageenabled());
    // and the machine follows: the mass-storage interface is de-authorised
    EXPECT_EQ("0", ReadFile(iface + "/authorized").substr(0, 1));

    const std::string log = sandbox->VekdLog();
    // The service's own log shows that the calls reached it under the client's uid, not just that
    // the files changed.
    for (const char* method : {"SaveSchedulePolicy", "SaveTabNavPolicy", "HardWareControl"})
        EXPECT_NE(std::string::npos, log.find(std::string("vekd: ") + method + " | uid=65534")) << method << log;
}

TEST_F(VekdAdminTest, RefusedSaveIsShownToTheUserAndLeavesItsFile)
{
    if (!CanBecomeNobody())
        GTEST_SKIP() << "the tool runs as nobody here, which needs root";
    struct Case {
        std::vector<std::string> allowed;
        std::vector<std::string> refusedFiles, storedFiles;
        std::vector<std::string> refusedMethods;
    } cases[] = {
        {{kHardware},
         {"LockSchedule.xml", "TabNavigation.xml"},
         {"VEKSystemSetting.xml"},
         {"SaveSchedulePolicy", "SaveTabNavPolicy"}},
        {{kSavePolicy}, {"VEKSystemSetting.xml"}, {"LockSchedule.xml", "TabNavigation.xml"}, {"HardWareControl"}},
        {{},
         {"LockSchedule.xml", "TabNavigation.xml", "VEKSystemSetting.xml"},
         {},
         {"SaveSchedulePolicy", "SaveTabNavPolicy", "HardWareControl"}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << c.refusedMethods.size() << " refused");
        ASSERT_TRUE(WriteFile(ConfigPath("TabNavigation.xml"), kTabNav));
        ASSERT_TRUE(WriteFile(ConfigPath("LockSchedule.xml"), kSchedule));
        ASSERT_TRUE(WriteFile(ConfigPath("VEKSystemSetting.xml"), kSystem));
        ASSERT_TRUE(WriteFile(iface + "/authorized", "1\n"));
        sandbox->Allow(c.allowed);

        ClientRun run = RunClient("save-all");
        EXPECT_EQ(0, run.exitCode) << run.out << clientLog;
        EXPECT_TRUE(run.Has("message: The settings could not be saved.")) << run.out;
        // the window stayed after OK; what was refused is still unsaved: Cancel asks, the client answers No
        EXPECT_TRUE(run.Has("open after OK: yes")) << run.out;
        EXPECT_TRUE(run.Has("message: Are you sure you want to save?")) << run.out;
        EXPECT_TRUE(run.Has("closed: yes")) << run.out;

        const std::map<std::string, std::string> original = {
            {"TabNavigation.xml", kTabNav}, {"LockSchedule.xml", kSchedule}, {"VEKSystemSetting.xml", kSystem}};
        for (const std::string& file : c.refusedFiles)
            EXPECT_EQ(original.at(file), ReadFile(ConfigPath(file))) << file;
        for (const std::string& file : c.storedFiles)
            EXPECT_NE(original.at(file), ReadFile(ConfigPath(file))) << file;
        const bool usbRefused = std::find(c.refusedMethods.begin(), c.refusedMethods.end(), "HardWareControl") !=
            c.refusedMethods.end();
        EXPECT_EQ(usbRefused ? "1" : "0", ReadFile(iface + "/authorized").substr(0, 1));
        const std::string log = sandbox->VekdLog();
        for (const std::string& method : c.refusedMethods)
            EXPECT_NE(std::string::npos, log.find("refused " + method + " to uid 65534")) << method;
        const std::map<std::string, std::string> failureLine = {{"SaveSchedulePolicy", "Save Schedule Policy Failure!"},
                                                                {"SaveTabNavPolicy", "Save TabNav Policy Failure!"},
                                                                {"HardWareControl", "Save USB Policy Failure!"}};
        for (const std::string& method : c.refusedMethods)
            EXPECT_NE(std::string::npos, clientLog.find("] " + failureLine.at(method))) << method << clientLog;
        // and the message says why, part by part
        const std::map<std::string, std::string> page = {{"SaveSchedulePolicy", "Shell Lock Settings"},
                                                         {"SaveTabNavPolicy", "Program Registration"},
                                                         {"HardWareControl", "System Settings"}};
        for (const std::string& method : c.refusedMethods)
            EXPECT_TRUE(run.Has(page.at(method) + ": You are not allowed to change these settings.")) << run.out;
    }
}

// A unix socket that takes connections and never answers them.
class SilentSocket {
public:
    explicit SilentSocket(const std::string& path) : m_Path(path)
    {
        m_Fd = socket(AF_UNIX, SOCK_STREAM, 0);
        sockaddr_un address = {};
        address.sun_family = AF_UNIX;
        snprintf(address.sun_path, sizeof address.sun_path, "%s", path.c_str());
        EXPECT_EQ(0, bind(m_Fd, reinterpret_cast<sockaddr*>(&address), sizeof address));
        // The kernel completes connections into the backlog without accept being called, so a
        // client connects successfully and then waits for a reply that never comes.
        EXPECT_EQ(0, listen(m_Fd, 8));
        // On Linux, connecting to a unix socket needs write permission on its path, and the client
        // may run as nobody.
        chmod(path.c_str(), 0777);
    }
    ~SilentSocket()
    {
        close(m_Fd);
        // Closing the descriptor does not remove the socket's path from the file system.
        unlink(m_Path.c_str());
    }

private:
    std::string m_Path;
    int m_Fd;
};

TEST_F(VekdAdminTest, LibraryUsesTheServiceOnlyWhenItAnswersUnlessTold)
{
    SilentSocket silent(sandbox->Dir() + "/silent.socket");
    // The order matters: vekd is stopped at the first case that wants it gone and is not started
    // again, so cases that need it running must come first. The last case expects "service" with
    // no bus at all, since a forced backend is kept even when nothing answers.
    struct Case {
        const char* what;
        std::string address;
        bool vekdRunning;
        const char* forced;
        const char* expected;
    } cases[] = {
        {"service on the bus", sandbox->Bus().Address(), true, "", "service"},
        {"forced local", sandbox->Bus().Address(), true, "local", "in-process"},
        {"bus without the service", sandbox->Bus().Address(), false, "", "in-process"},
        {"no bus at all", "unix:path=" + sandbox->Dir() + "/no-such-socket", false, "", "in-process"},
        {"a bus that never answers", "unix:path=" + sandbox->Dir() + "/silent.socket", false, "", "in-process"},
        {"forced service without a bus", "unix:path=" + sandbox->Dir() + "/no-such-socket", false, "service",
         "service"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        if (!c.vekdRunning)
            sandbox->StopVekd();
        ClientRun run = RunClient("probe", {{"DBUS_SYSTEM_BUS_ADDRESS", c.address}, {"VEK_STUDENT_BACKEND", c.forced}});
        EXPECT_EQ(0, run.exitCode) << run.out;
        EXPECT_TRUE(run.Has(std::string("backend: ") + c.expected)) << run.out << clientLog;
    }
}

} // namespace
