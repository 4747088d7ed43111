#ifndef VEKTEST_SERVICESANDBOX_H
#define VEKTEST_SERVICESANDBOX_H

// A private system bus for the vekd tests: a bus of our own configuration,
// python3-dbusmock's polkitd template as the authority, and vekd itself, each
// started here and stopped by its pid. Nothing reaches the machine's own bus,
// polkit, udev, modprobe or sysfs: vekd gets a fake USB tree in the sandbox.

#include <fcntl.h>
#include <gio/gio.h>
#include <grp.h>
#include <signal.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <iterator>
#include <map>
#include <string>
#include <vector>

#include "support/VEKTestHarness.h"

namespace vektest {

const uid_t kNobody = 65534;
const char kPolkitd[] = "/usr/lib/polkit-1/polkitd";

// Whether this process may become nobody: not where the harness runs in a
// user namespace that maps only our own uid (tests started without root).
inline bool CanBecomeNobody()
{
    std::ifstream map("/proc/self/uid_map");
    unsigned long inside, outside, count;
    while (map >> inside >> outside >> count)
        if (inside <= kNobody && kNobody < inside + count)
            return geteuid() == 0;
    return false;
}

inline std::string PythonForDbusmock()
{
    // the system interpreter holds the Debian python3-dbusmock package
    return access("/usr/bin/python3", X_OK) == 0 ? "/usr/bin/python3" : "python3";
}

// One child process: argv, extra environment, optionally run as nobody;
// stdout and stderr go to files. Stopped (SIGTERM, then waited for) by pid.
class ChildProcess {
public:
    ~ChildProcess() { Stop(); }

    bool Start(const std::vector<std::string>& argv, const std::map<std::string, std::string>& env,
               const std::string& outFile, const std::string& errFile, bool asNobody = false, int outFd = -1)
    {
        std::vector<std::string> environment;
        for (char** e = environ; *e != nullptr; ++e) {
            std::string entry = *e;
            if (env.count(entry.substr(0, entry.find('='))) == 0)
                environment.push_back(entry);
        }
        for (const auto& e : env)
            if (!e.second.empty()) // an empty value removes the variable
                environment.push_back(e.first + "=" + e.second);
        std::vector<std::string> resolved = argv;
        if (resolved[0].find('/') == std::string::npos) {
            gchar* path = g_find_program_in_path(resolved[0].c_str());
            if (path == nullptr)
                return false;
            resolved[0] = path;
            g_free(path);
        }
        std::vector<char*> args, envp;
        for (const std::string& a : resolved)
            args.push_back(const_cast<char*>(a.c_str()));
        args.push_back(nullptr);
        for (const std::string& e : environment)
            envp.push_back(const_cast<char*>(e.c_str()));
        envp.push_back(nullptr);
        int out = open(outFile.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0666);
        int err = open(errFile.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0666);
        if (out < 0 || err < 0)
            return false;
        // the child must be able to write its own output
        if (asNobody && (fchown(out, kNobody, kNobody) != 0 || fchown(err, kNobody, kNobody) != 0)) {
            close(out);
            close(err);
            return false;
        }
        m_Pid = fork();
        if (m_Pid == 0) {
            // only async-signal-safe calls from here on
            dup2(out, 1);
            dup2(err, 2);
            if (outFd >= 0)
                dup2(outFd, 3);
            if (asNobody && (setgroups(0, nullptr) != 0 || setgid(kNobody) != 0 || setuid(kNobody) != 0))
                _exit(126);
            execve(args[0], args.data(), envp.data());
            _exit(127);
        }
        close(out);
        close(err);
        return m_Pid > 0;
    }

    // True when the process has ended; its status in Status().
    bool Exited()
    {
        if (m_Pid <= 0)
            return true;
        int status = 0;
        if (waitpid(m_Pid, &status, WNOHANG) == m_Pid) {
            m_Status = status;
            m_Pid = -1;
            return true;
        }
        return false;
    }

    bool WaitExit(int timeoutMs)
    {
        gint64 deadline = g_get_monotonic_time() + gint64(timeoutMs) * 1000;
        while (!Exited()) {
            if (g_get_monotonic_time() > deadline)
                return false;
            g_usleep(2000);
        }
        return true;
    }

    void Stop()
    {
        if (m_Pid > 0) {
            kill(m_Pid, SIGTERM);
            if (!WaitExit(5000)) {
                kill(m_Pid, SIGKILL);
                WaitExit(5000);
            }
        }
        m_Pid = -1;
    }

    pid_t Pid() const { return m_Pid; }
    int Status() const { return m_Status; }
    int ExitCode() const { return WIFEXITED(m_Status) ? WEXITSTATUS(m_Status) : -1; }

private:
    pid_t m_Pid = -1;
    int m_Status = -1;
};

// The private system bus the demo starts too (tools/private-system-bus.conf.in),
// listening on socket, with the policy folder and, when given, the folder of
// services it may start.
inline std::string BusConfig(const std::string& socket, const std::string& includeDir,
                             const std::string& serviceDir = "")
{
    std::ifstream in(VEK_SOURCE_DIR "/tools/private-system-bus.conf.in");
    std::string config((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    EXPECT_FALSE(config.empty()) << "no bus configuration template";
    auto fill = [&config](const std::string& name, const std::string& value) {
        for (size_t at = config.find(name); at != std::string::npos; at = config.find(name, at + value.size()))
            config.replace(at, name.size(), value);
    };
    fill("@SOCKET@", socket);
    fill("@INCLUDEDIR@", includeDir);
    fill("@SERVICEDIR@", serviceDir.empty() ? std::string() : "  <servicedir>" + serviceDir + "</servicedir>\n");
    return config;
}

// A private bus; Address() is what DBUS_SYSTEM_BUS_ADDRESS gets.
class PrivateBus {
public:
    bool Start(const std::string& dir, const std::string& includeDir, const std::string& serviceDir = "")
    {
        m_Dir = dir;
        std::string config = dir + "/bus.conf";
        std::ofstream(config) << BusConfig(dir + "/bus.socket", includeDir, serviceDir);
        int fds[2];
        if (pipe(fds) != 0)
            return false;
        bool started = m_Daemon.Start({"dbus-daemon", "--config-file=" + config, "--nofork", "--print-address=3"}, {},
                                      dir + "/bus.out", dir + "/bus.err", false, fds[1]);
        close(fds[1]);
        std::string line;
        char c;
        while (started && read(fds[0], &c, 1) == 1 && c != '\n')
            line += c;
        close(fds[0]);
        m_Address = line;
        return !m_Address.empty();
    }

    void Stop() { m_Daemon.Stop(); }
    const std::string& Address() const { return m_Address; }
    std::string Errors() const { return ReadFile(m_Dir + "/bus.err"); }

    // A connection of this process (as root) to the bus.
    GDBusConnection* Connect() const
    {
        GError* error = nullptr;
        GDBusConnection* connection =
            g_dbus_connection_new_for_address_sync(m_Address.c_str(),
                                                   GDBusConnectionFlags(G_DBUS_CONNECTION_FLAGS_AUTHENTICATION_CLIENT |
                                                                        G_DBUS_CONNECTION_FLAGS_MESSAGE_BUS_CONNECTION),
                                                   nullptr, nullptr, &error);
        if (error != nullptr) {
            ADD_FAILURE() << "cannot connect to the private bus: " << error->message;
            g_error_free(error);
        }
        return connection;
    }

private:
    ChildProcess m_Daemon;
    std::string m_Dir;
    std::string m_Address;
};

// The answer of a method call: the error name ("" on success) and the reply.
struct Reply {
    std::string error;
    std::string message;
    GVariant* value = nullptr;
    Reply() = default;
    Reply(const Reply&) = delete;
    Reply& operator=(const Reply&) = delete;
    Reply(Reply&& other) : error(other.error), message(other.message), value(other.value) { other.value = nullptr; }
    ~Reply()
    {
        if (value != nullptr)
            g_variant_unref(value);
    }
};

inline Reply CallOn(GDBusConnection* connection, const char* destination, const char* path, const char* interface,
                    const char* method, GVariant* arguments, int timeoutMs = 20000)
{
    Reply reply;
    GError* error = nullptr;
    reply.value = g_dbus_connection_call_sync(connection, destination, path, interface, method, arguments, nullptr,
                                              G_DBUS_CALL_FLAGS_NONE, timeoutMs, nullptr, &error);
    if (error != nullptr) {
        gchar* remote = g_dbus_error_get_remote_error(error);
        reply.error = remote != nullptr ? remote : "(local) " + std::string(error->message);
        reply.message = error->message;
        g_free(remote);
        g_error_free(error);
    }
    return reply;
}

inline Reply CallVekd(GDBusConnection* connection, const char* method, GVariant* arguments)
{
    return CallOn(connection, "org.vek.Student1", "/org/vek/Student1", "org.vek.Student1", method, arguments);
}

inline bool NameHasOwner(GDBusConnection* connection, const char* name)
{
    Reply reply = CallOn(connection, "org.freedesktop.DBus", "/org/freedesktop/DBus", "org.freedesktop.DBus",
                         "NameHasOwner", g_variant_new("(s)", name));
    gboolean owned = FALSE;
    if (reply.value != nullptr)
        g_variant_get(reply.value, "(b)", &owned);
    return owned;
}

// A fake USB tree for vekd, so it never writes the machine's own.
struct FakeUsbTree {
    std::string sysfs, udevRules, modprobe;

    void Create(const std::string& root)
    {
        sysfs = root + "/sys";
        udevRules = root + "/udev-rules.d";
        modprobe = root + "/modprobe.d";
        std::filesystem::create_directories(sysfs + "/bus/usb/devices");
        std::filesystem::create_directories(sysfs + "/bus/usb/drivers");
        std::ofstream(sysfs + "/bus/usb/drivers_probe");
        std::filesystem::create_directories(udevRules);
        std::filesystem::create_directories(modprobe);
    }

    // An interface of device 1-1 as sysfs lists it (a link under bus/usb/devices
    // into devices/), authorised; returns its folder.
    std::string AddInterface(const std::string& name, const std::string& interfaceClass) const
    {
        const std::string relative = "devices/pci0000:00/0000:00:14.0/usb1/1-1/" + name;
        const std::string path = sysfs + "/" + relative;
        std::filesystem::create_directories(path);
        std::ofstream(path + "/bInterfaceClass") << interfaceClass << "\n";
        std::ofstream(path + "/authorized") << "1\n";
        std::filesystem::create_symlink("../../../" + relative, sysfs + "/bus/usb/devices/" + name);
        return path;
    }
};

// The whole sandbox: folder, bus, polkit stand-in and vekd.
class ServiceSandbox {
public:
    ~ServiceSandbox() { Stop(); }

    // The polkit stand-in, or with realPolkitd the machine's polkitd program on
    // this bus (the caller has put the action and rule folders it reads in place).
    bool Start(bool realPolkitd = false)
    {
        char dir[] = "/tmp/vekd-test-XXXXXX";
        if (mkdtemp(dir) == nullptr)
            return Fail("mkdtemp");
        m_Dir = dir;
        chmod(m_Dir.c_str(), 0755); // nobody reaches the bus socket
        m_Usb.Create(m_Dir + "/usb");
        std::filesystem::create_directories(m_Dir + "/policy");
        std::filesystem::copy_file(VEK_SOURCE_DIR "/data/service/org.vek.Student1.conf",
                                   m_Dir + "/policy/org.vek.Student1.conf");
        if (!m_Bus.Start(m_Dir, m_Dir + "/policy"))
            return Fail("dbus-daemon did not start: " + m_Bus.Errors());
        m_Connection = m_Bus.Connect();
        if (m_Connection == nullptr)
            return Fail("no connection");
        std::vector<std::string> polkit = {PythonForDbusmock(), "-m",      "dbusmock", "--system",
                                           "--template",        "polkitd", "-l",       PolkitLogPath()};
        if (realPolkitd)
            polkit = {kPolkitd, "--no-debug"};
        m_Polkit.Start(polkit, {{"DBUS_SYSTEM_BUS_ADDRESS", m_Bus.Address()}}, m_Dir + "/polkit.out",
                       m_Dir + "/polkit.err");
        if (!WaitForName("org.freedesktop.PolicyKit1", m_Polkit))
            return Fail("the polkit stand-in did not start: " + ReadFile(m_Dir + "/polkit.err"));
        return true;
    }

    // vekd with a fresh fake USB tree (or, with keepUsb, the one the last vekd
    // left); waits until it owns its name.
    bool StartVekd(const std::vector<std::string>& extraArgs = {}, bool keepUsb = false)
    {
        if (!keepUsb) {
            std::error_code ignored;
            std::filesystem::remove_all(m_Dir + "/usb", ignored);
            m_Usb.Create(m_Dir + "/usb");
        }
        std::vector<std::string> argv = {VEK_BINARY_DIR "/service/vekd", "--sysfs-root=" + m_Usb.sysfs,
                                         "--udev-rules-dir=" + m_Usb.udevRules, "--modprobe-dir=" + m_Usb.modprobe};
        argv.insert(argv.end(), extraArgs.begin(), extraArgs.end());
        // the suite's second run puts vekd under its unit's restrictions
        if (const char* wrapper = getenv("VEK_TEST_VEKD_WRAPPER"); wrapper != nullptr && *wrapper != '\0') {
            gchar** words = g_strsplit(wrapper, " ", -1);
            argv.insert(argv.begin(), words, words + g_strv_length(words));
            g_strfreev(words);
        }
        std::remove(VekdLogPath().c_str());
        m_Vekd.Start(argv, {{"DBUS_SYSTEM_BUS_ADDRESS", m_Bus.Address()}, {"VEK_LOG_FILE", VekdLogPath()}},
                     m_Dir + "/vekd.out", m_Dir + "/vekd.err");
        if (!WaitForName("org.vek.Student1", m_Vekd))
            return Fail("vekd did not start: " + ReadFile(m_Dir + "/vekd.err"));
        return true;
    }

    // A sanitizer build of vekd reports there; what it found fails the test.
    void StopVekd()
    {
        m_Vekd.Stop();
        const std::string err = ReadFile(m_Dir + "/vekd.err");
        for (const char* finding : {"ERROR: AddressSanitizer", "WARNING: ThreadSanitizer", "runtime error:"})
            if (err.find(finding) != std::string::npos)
                ADD_FAILURE() << "vekd: " << err;
    }

    void Stop()
    {
        if (m_Connection != nullptr) {
            g_dbus_connection_close_sync(m_Connection, nullptr, nullptr);
            g_object_unref(m_Connection);
            m_Connection = nullptr;
        }
        StopVekd();
        m_Polkit.Stop();
        m_Bus.Stop();
        if (!m_Dir.empty()) {
            std::error_code ignored;
            std::filesystem::remove_all(m_Dir, ignored);
            m_Dir.clear();
        }
    }

    // Only these actions are granted from now on.
    void Allow(const std::vector<std::string>& actions)
    {
        GVariantBuilder list;
        g_variant_builder_init(&list, G_VARIANT_TYPE("as"));
        for (const std::string& action : actions)
            g_variant_builder_add(&list, "s", action.c_str());
        Reply reply = CallOn(m_Connection, "org.freedesktop.PolicyKit1", "/org/freedesktop/PolicyKit1/Authority",
                             "org.freedesktop.DBus.Mock", "SetAllowed", g_variant_new("(as)", &list));
        EXPECT_EQ("", reply.error) << reply.message;
    }

    GDBusConnection* Connection() const { return m_Connection; }
    const PrivateBus& Bus() const { return m_Bus; }
    const FakeUsbTree& Usb() const { return m_Usb; }
    const std::string& Dir() const { return m_Dir; }
    ChildProcess& Vekd() { return m_Vekd; }
    std::string PolkitLogPath() const { return m_Dir + "/polkit.log"; }
    std::string VekdLogPath() const { return m_Dir + "/vekd.log"; }
    std::string VekdLog() const { return ReadFile(VekdLogPath()); }
    std::string PolkitLog() const { return ReadFile(PolkitLogPath()); }
    const std::string& Error() const { return m_Error; }

private:
    bool Fail(const std::string& why)
    {
        m_Error = why;
        return false;
    }

    bool WaitForName(const char* name, ChildProcess& owner)
    {
        gint64 deadline = g_get_monotonic_time() + 20 * G_USEC_PER_SEC;
        while (g_get_monotonic_time() < deadline) {
            if (NameHasOwner(m_Connection, name))
                return true;
            if (owner.Exited())
                return false;
            g_usleep(5000);
        }
        return false;
    }

    std::string m_Dir;
    std::string m_Error;
    FakeUsbTree m_Usb;
    PrivateBus m_Bus;
    ChildProcess m_Polkit;
    ChildProcess m_Vekd;
    GDBusConnection* m_Connection = nullptr;
};

// Tests that share one sandbox, started by the first test of the suite and
// stopped after its last; each test starts vekd with the actions it allows,
// and vekd is stopped when the test ends.
class VekdTest : public VEKTest {
protected:
    static void TearDownTestSuite()
    {
        delete s_Sandbox;
        s_Sandbox = nullptr;
    }

    // The shared sandbox granting only these actions, vekd not yet started.
    void UseSandboxAllowing(const std::vector<std::string>& actions)
    {
        if (s_Sandbox == nullptr) {
            s_Sandbox = new ServiceSandbox;
            ASSERT_TRUE(s_Sandbox->Start()) << s_Sandbox->Error();
        }
        sandbox = s_Sandbox;
        sandbox->Allow(actions);
    }

    void StartVekdAllowing(const std::vector<std::string>& actions)
    {
        ASSERT_NO_FATAL_FAILURE(UseSandboxAllowing(actions));
        ASSERT_TRUE(sandbox->StartVekd()) << sandbox->Error();
    }

    void TearDown() override
    {
        if (sandbox != nullptr)
            sandbox->StopVekd();
        VEKTest::TearDown();
    }

    ServiceSandbox* sandbox = nullptr;

private:
    static inline ServiceSandbox* s_Sandbox = nullptr;
};

} // namespace vektest

#endif
