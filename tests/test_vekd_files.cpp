// The files vekd ships: the bus policy as a bus reads it (parse errors are only
// warnings there, so its output is looked at), who may own and call the name,
// activation from the service folder, the polkit actions against polkit's DTD
// and the systemd unit as systemd-analyze sees it.

#include <pwd.h>
#include <sys/mount.h>

#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "support/VEKTestHarness.h"
#include "vekd/ServiceSandbox.h"

using namespace vektest;

namespace {

// Checks each shipped file by handing it to the program that reads it in service, or to a
// validator, and looking at the exit code and the printed text. Files used as they stand come from
// the source tree, files filled in by the build from the build tree. The fixture gives each test
// its own folder, where configurations are assembled and where RunProgram leaves the output of the
// tool it ran. Tests that need a bus start a private one and pass its address to the tools in
// DBUS_SYSTEM_BUS_ADDRESS, so the machine's own bus is left alone.
const std::string kShipped = VEK_SOURCE_DIR "/data/service/";
const std::string kConfigured = VEK_BINARY_DIR "/service/";

// Runs a program to its end; its exit code, stdout and stderr.
struct RunResult {
    // Stays -1 when the program could not be started, so a check for exit code 0 fails as well.
    int exitCode = -1;
    std::string out, err;
};

// The output goes to run.out and run.err in dir, the same two names for each run, so two runs in
// one folder must not overlap. The texts are read into the result before returning, so a later run
// does not disturb an earlier result.
RunResult RunProgram(const std::vector<std::string>& argv, const std::string& dir, bool asNobody = false,
              const std::map<std::string, std::string>& env = {})
{
    ChildProcess child;
    RunResult result;
    // The failure is recorded without ending the test, because the fatal gtest macros cannot be
    // used in a function that returns a value.
    if (!child.Start(argv, env, dir + "/run.out", dir + "/run.err", asNobody)) {
        ADD_FAILURE() << "cannot start " << argv[0];
        return result;
    }
    // Not fatal either: after a timeout of 60 seconds whatever the program printed so far is still
    // collected for the messages of the caller.
    EXPECT_TRUE(child.WaitExit(60000)) << argv[0] << " did not end";
    result.exitCode = child.ExitCode();
    result.out = ReadFile(dir + "/run.out");
    result.err = ReadFile(dir + "/run.err");
    return result;
}

class VekdFilesTest : public VEKTest {
protected:
    void SetUp() override
    {
        VEKTest::SetUp();
        // A skip in the base class only returns from the base SetUp, so it has to be asked for
        // here. dir then stays empty, and TearDown removes nothing.
        if (IsSkipped())
            return;
        char pattern[] = "/tmp/vekd-files-XXXXXX";
        // mkdtemp writes the final name over the X's, which is why the pattern is a local array
        // and not a string literal.
        ASSERT_NE(nullptr, mkdtemp(pattern));
        dir = pattern;
        // mkdtemp creates the folder with mode 0700; other users, such as a child running as
        // nobody, need 0755 to reach files in it.
        chmod(dir.c_str(), 0755);
    }

    void TearDown() override
    {
        // With an error_code remove_all reports trouble there instead of throwing out of TearDown.
        std::error_code ignored;
        std::filesystem::remove_all(dir, ignored);
        VEKTest::TearDown();
    }

    std::string dir;
};

TEST_F(VekdFilesTest, BusPolicyLoadsWithoutAParseError)
{
    const std::string shipped = ReadFile(kShipped + "org.vek.Student1.conf");
    struct Case {
        const char* what;
        std::string text;
        bool parses;
    } cases[] = {
        {"the shipped policy", shipped, true},
        // the same check on a broken copy, so a silent bus cannot pass it
        {"a broken copy", shipped.substr(0, shipped.size() / 2), false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        // Each case has a policy folder of its own, otherwise the second bus would read the good
        // file too.
        const std::string policy = dir + "/" + (c.parses ? "good" : "bad");
        std::filesystem::create_directories(policy);
        std::ofstream(policy + "/org.vek.Student1.conf") << c.text;
        PrivateBus bus;
        ASSERT_TRUE(bus.Start(dir, policy)) << bus.Errors();
        GDBusConnection* connection = bus.Connect(); // the bus has read its folders once it answers
        ASSERT_NE(nullptr, connection);
        g_object_unref(connection);
        bus.Stop();
        // Both sides are booleans. For the shipped policy parses is true, so the message must be
        // absent; for the cut copy parses is false, so the message must be there.
        EXPECT_EQ(c.parses, bus.Errors().find("Encountered error") == std::string::npos) << bus.Errors();
    }
}

TEST_F(VekdFilesTest, OnlyRootOwnsTheNameAndAnyoneMayCallTheInterface)
{
    if (!CanBecomeNobody())
        GTEST_SKIP() << "the other caller is nobody, which needs root";
    ServiceSandbox sandbox;
    ASSERT_TRUE(sandbox.Start()) << sandbox.Error();
    const std::map<std::string, std::string> env = {{"DBUS_SYSTEM_BUS_ADDRESS", sandbox.Bus().Address()}};
    const std::vector<std::string> requestName = {"dbus-send",       "--system",
                                                  "--print-reply",   "--dest=org.freedesktop.DBus",
                                                  "/org/freedesktop/DBus", "org.freedesktop.DBus.RequestName",
                                                  "string:org.vek.Student1", "uint32:4"};

    RunResult nobody = RunProgram(requestName, dir, true, env);
    EXPECT_NE(0, nobody.exitCode);
    EXPECT_NE(std::string::npos, nobody.err.find("org.freedesktop.DBus.Error.AccessDenied")) << nobody.err;
    RunResult root = RunProgram(requestName, dir, false, env);
    EXPECT_EQ(0, root.exitCode) << root.err;
    EXPECT_NE(std::string::npos, root.out.find("uint32 1")) << root.out; // primary owner

    // vekd as root; nobody reaches its interface and its introspection, not other interfaces
    ASSERT_TRUE(sandbox.StartVekd()) << sandbox.Error();
    RunResult introspect =
        RunProgram({"dbus-send", "--system", "--print-reply", "--dest=org.vek.Student1", "/org/vek/Student1",
             "org.freedesktop.DBus.Introspectable.Introspect"},
            dir, true, env);
    EXPECT_EQ(0, introspect.exitCode) << introspect.err;
    for (const char* member :
         {"SaveTabNavPolicy", "SaveSchedulePolicy", "HardWareControl", "SearchLocalProgram",
          "SearchLocalProgramInLanguages", "CancelOperation", "SearchLocalProgramDone", "LockState", "LockStateChanged",
          "TabNavPolicyChanged", "SchedulePolicyChanged", "TeacherStatusChanged"})
        EXPECT_NE(std::string::npos, introspect.out.find(std::string("name=\"") + member + "\"")) << member;
    RunResult save = RunProgram({"dbus-send", "--system", "--print-reply", "--dest=org.vek.Student1", "/org/vek/Student1",
                          "org.vek.Student1.SaveTabNavPolicy", "string:garbage"},
                         dir, true, env);
    // through the bus policy to the service, which asks polkit (granting nothing here) and refuses itself
    EXPECT_NE(std::string::npos, save.err.find("org.vek.Student1.Error.NotAuthorized")) << save.err;
    // the lock state is readable by the logged-in user's shell; nothing may be set
    RunResult properties =
        RunProgram({"dbus-send", "--system", "--print-reply", "--dest=org.vek.Student1", "/org/vek/Student1",
                    "org.freedesktop.DBus.Properties.Get", "string:org.vek.Student1", "string:LockState"},
                   dir, true, env);
    EXPECT_EQ(0, properties.exitCode) << properties.err;
    EXPECT_NE(std::string::npos, properties.out.find("boolean false")) << properties.out;
    RunResult set = RunProgram({"dbus-send", "--system", "--print-reply", "--dest=org.vek.Student1",
                                "/org/vek/Student1", "org.freedesktop.DBus.Properties.Set", "string:org.vek.Student1",
                                "string:LockState", "variant:boolean:true"},
                               dir, true, env);
    EXPECT_NE(std::string::npos, set.err.find("org.freedesktop.DBus.Error.AccessDenied")) << set.err;
}

TEST_F(VekdFilesTest, ActivationFileStartsVekdOnTheFirstCall)
{
    GKeyFile* file = g_key_file_new();
    ASSERT_TRUE(g_key_file_load_from_file(file, (kConfigured + "org.vek.Student1.service").c_str(), G_KEY_FILE_NONE,
                                          nullptr));
    // GLib returns a new string that the caller frees, or null for a missing key. A missing key
    // becomes "" here, so the comparison fails with a readable message.
    auto value = [&](const char* key) {
        gchar* text = g_key_file_get_string(file, "D-BUS Service", key, nullptr);
        std::string result = text != nullptr ? text : "";
        g_free(text);
        return result;
    };
    EXPECT_EQ("org.vek.Student1", value("Name"));
    EXPECT_EQ("root", value("User"));
    // the alias the unit installs, so a disabled unit is not activated either
    EXPECT_EQ("dbus-org.vek.Student1.service", value("SystemdService"));
    const std::string exec = value("Exec");
    EXPECT_EQ('/', exec[0]);
    // The install folder depends on the build, so only the two ends of the path are checked. For
    // "/usr/sbin/vekd", 14 characters long, substr(9) gives "/vekd".
    EXPECT_EQ("/vekd", exec.substr(exec.size() - 5));
    g_key_file_free(file);

    // the same file with the built vekd (and a fake USB tree) in a bus's service folder
    FakeUsbTree usb;
    usb.Create(dir + "/usb");
    const std::string services = dir + "/services";
    std::filesystem::create_directories(services);
    std::filesystem::create_directories(dir + "/policy");
    std::filesystem::copy_file(kShipped + "org.vek.Student1.conf", dir + "/policy/org.vek.Student1.conf");
    std::string text = ReadFile(kConfigured + "org.vek.Student1.service");
    // Only the program path is exchanged; the other keys reach the bus as the build wrote them.
    // The options point vekd at the fake tree, so this run does not work on the machine's USB
    // devices.
    text.replace(text.find(exec), exec.size(),
                 VEK_BINARY_DIR "/service/vekd --sysfs-root=" + usb.sysfs + " --udev-rules-dir=" + usb.udevRules +
                     " --modprobe-dir=" + usb.modprobe);
    std::ofstream(services + "/org.vek.Student1.service") << text;
    PrivateBus bus;
    ASSERT_TRUE(bus.Start(dir, dir + "/policy", services)) << bus.Errors();
    GDBusConnection* connection = bus.Connect();
    ASSERT_NE(nullptr, connection);
    // Asking for the owner does not activate a service, so this shows that nothing had started
    // vekd before the ping.
    EXPECT_FALSE(NameHasOwner(connection, "org.vek.Student1"));
    // Ping has no effect of its own, but it is a message to a name without an owner, and that
    // makes the bus start the service and hold the call until the name is taken.
    Reply ping = CallOn(connection, "org.vek.Student1", "/org/vek/Student1", "org.freedesktop.DBus.Peer", "Ping",
                        nullptr);
    EXPECT_EQ("", ping.error) << ping.message;
    EXPECT_TRUE(NameHasOwner(connection, "org.vek.Student1"));

    // started by the bus, stopped by its pid
    Reply pid = CallOn(connection, "org.freedesktop.DBus", "/org/freedesktop/DBus", "org.freedesktop.DBus",
                       "GetConnectionUnixProcessID", g_variant_new("(s)", "org.vek.Student1"));
    ASSERT_NE(nullptr, pid.value) << pid.message;
    guint32 vekd = 0;
    g_variant_get(pid.value, "(u)", &vekd);
    // A pid of 0 would make kill signal the test's own process group, and 1 is init, so the test
    // stops before the kill.
    ASSERT_GT(vekd, 1u);
    kill(pid_t(vekd), SIGTERM);
    // The bus releases the name when the connection of vekd closes, so the lost owner serves as
    // the sign that it ended.
    EXPECT_TRUE(WaitFor([&] { return !NameHasOwner(connection, "org.vek.Student1"); }, 10000));
    g_object_unref(connection);
    bus.Stop();
}

// The machine's polkitd program, on our bus and in our mount namespace, reading
// only the shipped actions and the rules given here.
TEST_F(VekdFilesTest, RealPolkitdJudgesTheShippedActions)
{
    if (!CanBecomeNobody() || access(kPolkitd, X_OK) != 0 || getpwnam("polkitd") == nullptr)
        GTEST_SKIP() << "needs root and polkitd";
    const std::string actions = dir + "/actions", rules = dir + "/rules", none = dir + "/no-rules";
    for (const std::string& d : {actions, rules, none})
        std::filesystem::create_directories(d);
    std::filesystem::copy_file(kShipped + "org.vek.student.policy", actions + "/org.vek.student.policy");
    // what an administrator might add: nobody may save policies, nothing else
    std::ofstream(rules + "/50-vek-test.rules")
        << "polkit.addRule(function(action, subject) {\n"
           "    if (action.id == \"org.vek.student.save-policy\" && subject.user == \"nobody\")\n"
           "        return polkit.Result.YES;\n});\n";
    struct Mount {
        std::string from, to;
    } mounts[] = {{actions, "/usr/share/polkit-1/actions"}, {rules, "/etc/polkit-1/rules.d"},
                  {none, "/usr/share/polkit-1/rules.d"}};
    for (const Mount& m : mounts)
        ASSERT_EQ(0, mount(m.from.c_str(), m.to.c_str(), nullptr, MS_BIND, nullptr)) << m.to;

    {
        ServiceSandbox sandbox;
        ASSERT_TRUE(sandbox.Start(true)) << sandbox.Error();
        ASSERT_TRUE(sandbox.StartVekd()) << sandbox.Error();
        const std::map<std::string, std::string> env = {{"DBUS_SYSTEM_BUS_ADDRESS", sandbox.Bus().Address()}};
        const std::string text = "<?xml version=\"1.0\"?>\n<TabNavigation version=\"1\"/>\n";
        struct Case {
            bool asNobody;
            const char* method;
            const char* expectedError; // "" when granted
        } cases[] = {
            {false, "org.vek.Student1.SaveTabNavPolicy", ""}, // root is always granted
            {true, "org.vek.Student1.SaveTabNavPolicy", ""},  // by the rule
            {true, "org.vek.Student1.HardWareControl", "org.vek.Student1.Error.NotAuthorized"}, // no session: "no"
            {true, "org.vek.Student1.SearchLocalProgram", "org.vek.Student1.Error.NotAuthorized"},
        };
        for (const Case& c : cases) {
            SCOPED_TRACE(std::string(c.asNobody ? "nobody " : "root ") + c.method);
            std::vector<std::string> argv = {"dbus-send", "--system", "--print-reply", "--dest=org.vek.Student1",
                                             "/org/vek/Student1", c.method};
            if (std::string(c.method).find("Search") != std::string::npos) {
                argv.push_back("string:/");
                argv.push_back("boolean:false");
            } else {
                argv.push_back("string:" + text);
            }
            RunResult run = RunProgram(argv, dir, c.asNobody, env);
            if (*c.expectedError == '\0')
                EXPECT_EQ(0, run.exitCode) << run.err;
            else
                EXPECT_NE(std::string::npos, run.err.find(c.expectedError)) << run.err;
        }

        // A caller allowed by the rule that sends and leaves at once (dbus-send
        // without --print-reply does not wait): its call is not carried out.
        const std::string path = ConfigPath("TabNavigation.xml");
        const std::string before = ReadFile(path);
        const std::string other = "<?xml version=\"1.0\"?>\n<TabNavigation version=\"1\"><Category name=\"Left\" "
                                  "icon=\"\"/></TabNavigation>\n";
        RunResult gone = RunProgram({"dbus-send", "--system", "--type=method_call", "--dest=org.vek.Student1",
                                     "/org/vek/Student1", "org.vek.Student1.SaveTabNavPolicy", "string:" + other},
                                    dir, true, env);
        EXPECT_EQ(0, gone.exitCode) << gone.err;
        EXPECT_TRUE(WaitFor(
            [&] {
                const std::string log = sandbox.VekdLog();
                return log.find("vekd: SaveTabNavPolicy not carried out") != std::string::npos ||
                    log.find("vekd: refused SaveTabNavPolicy to uid") != std::string::npos;
            },
            10000))
            << sandbox.VekdLog();
        EXPECT_EQ(before, ReadFile(path));
    }
    for (const Mount& m : mounts)
        umount2(m.to.c_str(), MNT_DETACH);
}

TEST_F(VekdFilesTest, PolkitActionsValidateAndAskForAnAdministratorInActiveSessionsOnly)
{
    const std::string policy = kShipped + "org.vek.student.policy";
    RunResult valid = RunProgram({"xmllint", "--noout", "--dtdvalid", "/usr/share/polkit-1/policyconfig-1.dtd", policy}, dir);
    EXPECT_EQ(0, valid.exitCode) << valid.err;
    // Checked besides the exit code, so that a mere warning fails the test too.
    EXPECT_EQ("", valid.err);

    for (const char* action : {"org.vek.student.save-policy", "org.vek.student.hardware", "org.vek.student.search"}) {
        for (const auto& expected : std::vector<std::pair<const char*, const char*>>{
                 {"allow_any", "no"}, {"allow_inactive", "no"}, {"allow_active", "auth_admin_keep"}}) {
            SCOPED_TRACE(std::string(action) + " " + expected.first);
            // XPath's string() of a missing element is empty, so an action or a default that is
            // not in the file shows as a mismatch and not as a skipped check. Three actions with
            // three defaults each make nine queries.
            RunResult value = RunProgram({"xmllint", "--xpath",
                                   std::string("string(//action[@id='") + action + "']/defaults/" + expected.first +
                                       ")",
                                   policy},
                                  dir);
            EXPECT_EQ(std::string(expected.second) + "\n", value.out);
        }
    }
}

// What is installed is the template with every language of po/LINGUAS merged in.
TEST_F(VekdFilesTest, InstalledPolkitActionsCarryTheGermanTexts)
{
    const std::string policy = kConfigured + "org.vek.student.policy";
    RunResult valid =
        RunProgram({"xmllint", "--noout", "--dtdvalid", "/usr/share/polkit-1/policyconfig-1.dtd", policy}, dir);
    EXPECT_EQ(0, valid.exitCode) << valid.err;
    struct Case {
        const char* action;
        const char* element;
        const char* german;
    } cases[] = {
        {"org.vek.student.save-policy", "description",
         "Die Programm- und Sperrrichtlinien dieses Schülerrechners ändern"},
        {"org.vek.student.hardware", "message",
         "Zum Erlauben oder Sperren von USB-Speichern auf diesem Rechner ist eine Authentifizierung erforderlich"},
        {"org.vek.student.search", "description", "Diesen Schülerrechner nach Programmen durchsuchen"},
        {"org.vek.student.search", "message",
         "Zum Durchsuchen dieses Rechners nach Programmen ist eine Authentifizierung erforderlich"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.action) + " " + c.element);
        const std::string at = std::string("//action[@id='") + c.action + "']/" + c.element;
        RunResult german = RunProgram({"xmllint", "--xpath", "string(" + at + "[@xml:lang='de'])", policy}, dir);
        EXPECT_EQ(std::string(c.german) + "\n", german.out);
        // the English text stays the one without a language
        RunResult english = RunProgram({"xmllint", "--xpath", "count(" + at + "[not(@xml:lang)])", policy}, dir);
        EXPECT_EQ("1\n", english.out);
    }
}

TEST_F(VekdFilesTest, SystemdUnitPassesVerify)
{
    // verify wants the program to exist: the built one stands in for the installed one
    std::string unit = ReadFile(kConfigured + "vekd.service");
    const size_t exec = unit.find("ExecStart=");
    ASSERT_NE(std::string::npos, exec);
    unit.replace(exec, unit.find('\n', exec) - exec, "ExecStart=" VEK_BINARY_DIR "/service/vekd");
    EXPECT_NE(std::string::npos, unit.find("Type=dbus\n"));
    EXPECT_NE(std::string::npos, unit.find("BusName=org.vek.Student1\n"));
    EXPECT_NE(std::string::npos, unit.find("Alias=dbus-org.vek.Student1.service\n")); // what activation names
    EXPECT_NE(std::string::npos, unit.find("Documentation=man:vekd(8)\n"));
    std::ofstream(dir + "/vekd.service") << unit;
    // the manual page comes with the package, not with the build
    RunResult verify = RunProgram({"systemd-analyze", "verify", "--man=no", dir + "/vekd.service"}, dir);
    EXPECT_EQ(0, verify.exitCode) << verify.err;
    EXPECT_EQ("", verify.err);
    // exposure 4.0 at most: the sandbox must not be loosened by accident
    RunResult security =
        RunProgram({"systemd-analyze", "security", "--offline=true", "--threshold=40", dir + "/vekd.service"}, dir);
    EXPECT_EQ(0, security.exitCode) << security.out << security.err;
    EXPECT_NE(std::string::npos, security.out.find("Overall exposure level for vekd.service: ")) << security.out;
}

} // namespace
