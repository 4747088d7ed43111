// The student calls through vekd against the same calls in-process.
//
//   service_bench [--saves N] [--searches N] [--files N] [--locks N] [--flood SECONDS] [--vekd PATH]
//                 [--tree DIR] [--seed FILE] [--clear 0|1] [--copy FILE]
//
// Starts a private system bus, python3-dbusmock's polkitd template (granting
// the three actions) and the built vekd with a fake USB tree, then times, in
// alternation: a tab-navigation policy save (10 categories of 20 programs)
// through libvek's service backend and through the in-process backend; and a
// search of a generated tree of N files (default 2,000) from the call to its
// completion callback, both ways. A D-Bus ping to vekd gives the bare round
// trip. Then N schedule saves that switch the automatic lock on and off in a
// locked hour (python3-dbusmock's logind template as the session manager,
// time from a clock file), each timed from the call to the lock callback.
// Then one connection floods vekd for the given seconds (default 5) with
// CancelOperation calls that expect no answer, as fast as the bus takes them,
// while another saves the schedule policy over and over: its latency during
// and after the flood, and vekd's memory. --vekd runs another vekd program
// (an older build, for comparison). Runs in a private mount namespace with a
// tmpfs on the configuration folder; every process it starts is stopped by
// its pid. --tree searches DIR instead of a generated tree; --copy then
// searches through vekd only (with --clear, after --seed made FILE the stored
// results) and keeps a copy of the result file vekd wrote.

#include <fcntl.h>
#include <gio/gio.h>
#include <signal.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <functional>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include <ipcapi/IPCAPI.h>
#include <vekdata/VEKData.h>

#include "BenchSandbox.h"

#ifndef VEK_BINARY_DIR
#error "VEK_BINARY_DIR must name the build folder"
#endif

namespace {

using Clock = std::chrono::steady_clock;

std::vector<pid_t> g_Children;

void StopChildren()
{
    // newest first: vekd, polkit's stand-in, the bus
    for (auto it = g_Children.rbegin(); it != g_Children.rend(); ++it) {
        kill(*it, SIGTERM);
        waitpid(*it, nullptr, 0);
    }
    g_Children.clear();
}

pid_t Spawn(const std::vector<std::string>& argv, const std::string& log, int addressFd = -1)
{
    pid_t pid = fork();
    if (pid == 0) {
        int fd = open(log.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
        if (fd >= 0) {
            dup2(fd, 1);
            dup2(fd, 2);
        }
        if (addressFd >= 0)
            dup2(addressFd, 3);
        std::vector<char*> args;
        for (const std::string& a : argv)
            args.push_back(const_cast<char*>(a.c_str()));
        args.push_back(nullptr);
        execvp(args[0], args.data());
        _exit(127);
    }
    if (pid > 0)
        g_Children.push_back(pid);
    return pid;
}

bool WaitForName(GDBusConnection* bus, const char* name)
{
    for (int i = 0; i < 2000; ++i) {
        GVariant* reply = g_dbus_connection_call_sync(
            bus, "org.freedesktop.DBus", "/org/freedesktop/DBus", "org.freedesktop.DBus", "NameHasOwner",
            g_variant_new("(s)", name), G_VARIANT_TYPE("(b)"), G_DBUS_CALL_FLAGS_NONE, -1, nullptr, nullptr);
        gboolean owned = FALSE;
        if (reply != nullptr) {
            g_variant_get(reply, "(b)", &owned);
            g_variant_unref(reply);
        }
        if (owned)
            return true;
        g_usleep(5000);
    }
    return false;
}

// The private system bus the tests and the demo start (tools/private-system-bus.conf.in).
std::string BusConfig(const std::string& dir)
{
    std::ifstream in(VEK_SOURCE_DIR "/tools/private-system-bus.conf.in");
    std::string config((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    auto fill = [&config](const std::string& name, const std::string& value) {
        for (size_t at = config.find(name); at != std::string::npos; at = config.find(name, at + value.size()))
            config.replace(at, name.size(), value);
    };
    fill("@SOCKET@", dir + "/bus.socket");
    fill("@INCLUDEDIR@", dir + "/policy");
    fill("@SERVICEDIR@", "");
    return config;
}

class Completion : public IPCAPI::IStudentEventSink {
public:
    void OnSearchLocalProgramDone(const std::string&) override
    {
        std::lock_guard<std::mutex> lock(m_Mutex);
        ++m_Count;
        m_Done.notify_all();
    }
    void OnLockStatusChanged(bool, bool, bool) override
    {
        std::lock_guard<std::mutex> lock(m_Mutex);
        ++m_Locks;
        m_Done.notify_all();
    }
    bool WaitFor(int count)
    {
        std::unique_lock<std::mutex> lock(m_Mutex);
        return m_Done.wait_for(lock, std::chrono::seconds(60), [&] { return m_Count >= count; });
    }
    bool WaitForLocks(int count)
    {
        std::unique_lock<std::mutex> lock(m_Mutex);
        return m_Done.wait_for(lock, std::chrono::seconds(60), [&] { return m_Locks >= count; });
    }

private:
    std::mutex m_Mutex;
    std::condition_variable m_Done;
    int m_Count = 0;
    int m_Locks = 0;
};

std::string ScheduleText(int autoLock)
{
    return "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<LockSchedule version=\"1\" autoLock=\"" +
        std::to_string(autoLock) + "\" lockStatus=\"" + (autoLock ? "2" : "3") +
        "\" manualLock=\"0\"><Section day=\"0\" start=\"8\" end=\"9\"/></LockSchedule>\n";
}

std::string TabNavText()
{
    LibVEKData::CTabNavigationData data;
    auto* list = new LibVEKData::CategoryInfoList;
    for (int c = 0; c < 10; ++c) {
        auto* category = new LibVEKData::CCategory;
        category->SetName("Category " + std::to_string(c));
        for (int p = 0; p < 20; ++p)
            category->GetPApplicationInfoList()->push_back(new LibVEKData::CApplicationInfo(
                "Program " + std::to_string(p), "/usr/bin/program" + std::to_string(c * 100 + p), "", 1));
        list->push_back(category);
    }
    data.SetPCategoryInfoList(list);
    std::string xml;
    data.Save2String(xml);
    return xml;
}

void MakeTree(const std::string& root, int files)
{
    for (int i = 0; i < files; ++i) {
        std::string dir = root + "/d" + std::to_string(i / 100);
        std::filesystem::create_directories(dir);
        std::string path = dir + "/f" + std::to_string(i);
        std::ofstream(path) << "#!/bin/sh\n";
        chmod(path.c_str(), i % 5 == 0 ? 0755 : 0644);
    }
}

struct Stats {
    double median, p95;
};

Stats Summary(std::vector<double> ms)
{
    std::sort(ms.begin(), ms.end());
    return {ms[ms.size() / 2], ms[std::min(ms.size() - 1, ms.size() * 95 / 100)]};
}

long RssKb(pid_t pid)
{
    std::ifstream in("/proc/" + std::to_string(pid) + "/status");
    std::string line;
    while (std::getline(in, line))
        if (line.compare(0, 6, "VmRSS:") == 0)
            return std::stol(line.substr(6));
    return -1;
}

double Millis(Clock::time_point from) { return std::chrono::duration<double, std::milli>(Clock::now() - from).count(); }

} // namespace

int main(int argc, char** argv)
{
    int saves = 200, searches = 20, files = 2000, locks = 20, floodSeconds = 5;
    std::string vekd = VEK_BINARY_DIR "/service/vekd";
    std::string searchTree, seed, copy;
    int clear = 1;
    for (int i = 1; i + 1 < argc; i += 2) {
        std::string arg = argv[i];
        int value = std::atoi(argv[i + 1]);
        if (arg == "--vekd")
            vekd = argv[i + 1];
        else if (arg == "--flood")
            floodSeconds = value;
        else if (arg == "--saves")
            saves = value;
        else if (arg == "--searches")
            searches = value;
        else if (arg == "--files")
            files = value;
        else if (arg == "--locks")
            locks = value;
        else if (arg == "--tree")
            searchTree = argv[i + 1];
        else if (arg == "--seed")
            seed = argv[i + 1];
        else if (arg == "--copy")
            copy = argv[i + 1];
        else if (arg == "--clear")
            clear = value;
    }
    if (saves < 1 || searches < 1 || files < 1 || locks < 1 || floodSeconds < 0) {
        std::fprintf(stderr,
                     "usage: %s [--saves N] [--searches N] [--files N] [--locks N] [--flood SECONDS] [--vekd PATH]\n",
                     argv[0]);
        return 2;
    }
    if (!vekbench::EnterPrivateConfig()) {
        std::perror("private configuration folder");
        return 1;
    }

    char pattern[] = "/tmp/vek-service-bench-XXXXXX";
    if (mkdtemp(pattern) == nullptr)
        return 1;
    const std::string dir = pattern;
    std::filesystem::create_directories(dir + "/policy");
    std::filesystem::copy_file(VEK_SOURCE_DIR "/data/service/org.vek.Student1.conf",
                               dir + "/policy/org.vek.Student1.conf");
    std::filesystem::copy_file("/usr/share/dbus-1/system.d/org.freedesktop.login1.conf",
                               dir + "/policy/org.freedesktop.login1.conf");
    // Monday 2027-01-04 08:30 in Berlin: inside the schedule's locked hour
    std::ofstream(dir + "/clock") << 1799047800 << "\n";
    std::ofstream(dir + "/bus.conf") << BusConfig(dir);
    for (const char* sub : {"/usb/sys/bus/usb/devices", "/usb/udev", "/usb/modprobe"})
        std::filesystem::create_directories(dir + sub);
    std::ofstream(dir + "/usb/sys/bus/usb/drivers_probe");

    int fds[2];
    if (pipe(fds) != 0)
        return 1;
    Spawn({"dbus-daemon", "--config-file=" + dir + "/bus.conf", "--nofork", "--print-address=3"}, dir + "/bus.log",
          fds[1]);
    close(fds[1]);
    std::string address;
    char c;
    while (read(fds[0], &c, 1) == 1 && c != '\n')
        address += c;
    close(fds[0]);
    setenv("DBUS_SYSTEM_BUS_ADDRESS", address.c_str(), 1);
    setenv("VEK_LOG_FILE", (dir + "/vek.log").c_str(), 1);
    GDBusConnection* bus =
        g_dbus_connection_new_for_address_sync(address.c_str(),
                                               GDBusConnectionFlags(G_DBUS_CONNECTION_FLAGS_AUTHENTICATION_CLIENT |
                                                                    G_DBUS_CONNECTION_FLAGS_MESSAGE_BUS_CONNECTION),
                                               nullptr, nullptr, nullptr);
    if (bus == nullptr) {
        std::fprintf(stderr, "no private bus\n");
        StopChildren();
        return 1;
    }
    const char* python = access("/usr/bin/python3", X_OK) == 0 ? "/usr/bin/python3" : "python3";
    Spawn({python, "-m", "dbusmock", "--system", "--template", "polkitd"}, dir + "/polkit.log");
    Spawn({python, "-m", "dbusmock", "--system", "--template", "logind"}, dir + "/logind.log");
    bool ready = WaitForName(bus, "org.freedesktop.PolicyKit1") && WaitForName(bus, "org.freedesktop.login1");
    pid_t vekdPid = -1;
    if (ready) {
        GVariantBuilder actions;
        g_variant_builder_init(&actions, G_VARIANT_TYPE("as"));
        for (const char* a : {"org.vek.student.save-policy", "org.vek.student.hardware", "org.vek.student.search"})
            g_variant_builder_add(&actions, "s", a);
        GVariant* r = g_dbus_connection_call_sync(
            bus, "org.freedesktop.PolicyKit1", "/org/freedesktop/PolicyKit1/Authority", "org.freedesktop.DBus.Mock",
            "SetAllowed", g_variant_new("(as)", &actions), nullptr, G_DBUS_CALL_FLAGS_NONE, -1, nullptr, nullptr);
        if (r != nullptr)
            g_variant_unref(r);
        vekdPid = Spawn({vekd, "--sysfs-root=" + dir + "/usb/sys", "--udev-rules-dir=" + dir + "/usb/udev",
                         "--modprobe-dir=" + dir + "/usb/modprobe", "--clock-file=" + dir + "/clock",
                         "--time-zone=Europe/Berlin"},
                        dir + "/vekd.log");
        ready = WaitForName(bus, "org.vek.Student1");
    }
    if (!ready) {
        std::fprintf(stderr, "polkit stand-in or vekd did not start (see %s)\n", dir.c_str());
        StopChildren();
        return 1;
    }

    std::shared_ptr<IPCAPI::IStudentTransport> local = IPCAPI::CreateLocalStudentTransport();
    std::shared_ptr<IPCAPI::IStudentTransport> service = IPCAPI::CreateServiceStudentTransport();
    Completion localDone, serviceDone;
    local->Attach(&localDone);
    service->Attach(&serviceDone);

    std::vector<double> ping;
    for (int i = 0; i < saves; ++i) {
        auto start = Clock::now();
        GVariant* r = g_dbus_connection_call_sync(bus, "org.vek.Student1", "/org/vek/Student1",
                                                  "org.freedesktop.DBus.Peer", "Ping", nullptr, nullptr,
                                                  G_DBUS_CALL_FLAGS_NONE, -1, nullptr, nullptr);
        ping.push_back(Millis(start));
        if (r != nullptr)
            g_variant_unref(r);
    }

    // what vekd asks polkit (here the stand-in) for every call
    std::vector<double> check;
    for (int i = 0; i < saves; ++i) {
        GVariantBuilder subject, details;
        g_variant_builder_init(&subject, G_VARIANT_TYPE("a{sv}"));
        g_variant_builder_add(&subject, "{sv}", "name", g_variant_new_string(g_dbus_connection_get_unique_name(bus)));
        g_variant_builder_init(&details, G_VARIANT_TYPE("a{ss}"));
        auto start = Clock::now();
        GVariant* r = g_dbus_connection_call_sync(bus, "org.freedesktop.PolicyKit1",
                                                  "/org/freedesktop/PolicyKit1/Authority",
                                                  "org.freedesktop.PolicyKit1.Authority", "CheckAuthorization",
                                                  g_variant_new("((sa{sv})sa{ss}us)", "system-bus-name", &subject,
                                                                "org.vek.student.save-policy", &details, 0u, ""),
                                                  nullptr, G_DBUS_CALL_FLAGS_NONE, -1, nullptr, nullptr);
        check.push_back(Millis(start));
        if (r != nullptr)
            g_variant_unref(r);
    }

    const std::string xml = TabNavText();
    std::vector<double> localSave, serviceSave;
    int failures = 0;
    for (int i = 0; i < saves; ++i) {
        int result = 0;
        auto start = Clock::now();
        failures += local->SaveLocalTabNavPolicy(xml, result) != 0;
        localSave.push_back(Millis(start));
        start = Clock::now();
        failures += service->SaveLocalTabNavPolicy(xml, result) != 0;
        serviceSave.push_back(Millis(start));
    }

    const std::string tree = searchTree.empty() ? dir + "/tree" : searchTree;
    if (searchTree.empty())
        MakeTree(tree, files);
    const std::string resultFile = std::string(VEK_CONFIG_DIR) + "SearchResult.xml";
    if (!seed.empty())
        std::filesystem::copy_file(seed, resultFile, std::filesystem::copy_options::overwrite_existing);
    std::vector<double> localSearch, serviceSearch;
    for (int i = 0; i < searches; ++i) {
        int id = 0;
        auto start = Clock::now();
        if (copy.empty()) {
            failures += local->SearchLocalProgram(tree, id, 1) != 0;
            failures += !localDone.WaitFor(i + 1);
            localSearch.push_back(Millis(start));
        }
        start = Clock::now();
        failures += service->SearchLocalProgram(tree, id, copy.empty() ? 1 : clear) != 0;
        failures += !serviceDone.WaitFor(i + 1);
        serviceSearch.push_back(Millis(start));
    }
    if (!copy.empty()) {
        std::error_code error;
        std::filesystem::copy_file(resultFile, copy, std::filesystem::copy_options::overwrite_existing, error);
        std::printf("%d searches of %s through vekd, %d failures, %.1f ms median%s\n", searches, tree.c_str(), failures,
                    Summary(serviceSearch).median, error ? "; no result file" : "");
        service.reset();
        local.reset();
        g_object_unref(bus);
        StopChildren();
        std::error_code ignored;
        std::filesystem::remove_all(dir, ignored);
        return failures != 0 || error ? 1 : 0;
    }
    // each save switches the automatic lock, so the machine locks or unlocks
    std::vector<double> lockChange;
    for (int i = 0; i < locks; ++i) {
        int result = 0;
        auto start = Clock::now();
        failures += service->SaveLocalSchedulePolicy(ScheduleText(i % 2 == 0 ? 1 : 0), result) != 0;
        failures += !serviceDone.WaitForLocks(i + 1);
        lockChange.push_back(Millis(start));
    }
    // The flood: one connection sends without waiting; another saves meanwhile and after.
    const std::string schedule = "<?xml version=\"1.0\"?>\n<LockSchedule version=\"1\" autoLock=\"0\" "
                                 "lockStatus=\"0\" manualLock=\"0\" />\n";
    auto saveSchedule = [&](int timeoutMs) {
        auto start = Clock::now();
        GError* error = nullptr;
        GVariant* r = g_dbus_connection_call_sync(bus, "org.vek.Student1", "/org/vek/Student1", "org.vek.Student1",
                                                  "SaveSchedulePolicy", g_variant_new("(s)", schedule.c_str()), nullptr,
                                                  G_DBUS_CALL_FLAGS_NONE, timeoutMs, nullptr, &error);
        if (r != nullptr)
            g_variant_unref(r);
        else
            ++failures, g_error_free(error);
        return Millis(start);
    };
    const long idleRss = RssKb(vekdPid);
    long peakRss = idleRss;
    std::vector<double> duringFlood, afterFlood;
    long sent = 0;
    if (floodSeconds > 0) {
        GDBusConnection* flooder =
            g_dbus_connection_new_for_address_sync(address.c_str(),
                                                   GDBusConnectionFlags(G_DBUS_CONNECTION_FLAGS_AUTHENTICATION_CLIENT |
                                                                        G_DBUS_CONNECTION_FLAGS_MESSAGE_BUS_CONNECTION),
                                                   nullptr, nullptr, nullptr);
        std::atomic<bool> stop{false};
        std::thread flood([&] {
            while (!stop.load()) {
                for (int i = 0; i < 500; ++i) {
                    GDBusMessage* m = g_dbus_message_new_method_call("org.vek.Student1", "/org/vek/Student1",
                                                                     "org.vek.Student1", "CancelOperation");
                    g_dbus_message_set_body(m, g_variant_new("(i)", 4242));
                    g_dbus_message_set_flags(m, G_DBUS_MESSAGE_FLAGS_NO_REPLY_EXPECTED);
                    g_dbus_connection_send_message(flooder, m, G_DBUS_SEND_MESSAGE_FLAGS_NONE, nullptr, nullptr);
                    g_object_unref(m);
                }
                g_dbus_connection_flush_sync(flooder, nullptr, nullptr);
                sent += 500;
            }
        });
        const auto end = Clock::now() + std::chrono::seconds(floodSeconds);
        while (Clock::now() < end) {
            duringFlood.push_back(saveSchedule(30000));
            peakRss = std::max(peakRss, RssKb(vekdPid));
        }
        stop.store(true);
        flood.join();
        g_dbus_connection_close_sync(flooder, nullptr, nullptr);
        g_object_unref(flooder);
        const auto after = Clock::now() + std::chrono::seconds(floodSeconds);
        while (Clock::now() < after) {
            afterFlood.push_back(saveSchedule(30000));
            peakRss = std::max(peakRss, RssKb(vekdPid));
        }
    }
    const long endRss = RssKb(vekdPid);

    service.reset();
    local.reset();
    g_object_unref(bus);
    StopChildren();
    std::error_code ignored;
    std::filesystem::remove_all(dir, ignored);

    auto row = [](const char* what, const std::vector<double>& ms) {
        Stats s = Summary(ms);
        std::printf("| %s | %.3f | %.3f |\n", what, s.median, s.p95);
    };
    std::printf("%d saves of %zu bytes, %d searches of %d files, %d lock changes; %d failures\n\n", saves, xml.size(),
                searches, files, locks, failures);
    std::printf("| call | median ms | p95 ms |\n|---|---|---|\n");
    row("D-Bus ping to vekd", ping);
    row("polkit check (the Python stand-in)", check);
    row("tab-navigation save, in-process", localSave);
    row("tab-navigation save, through vekd", serviceSave);
    row("search to its callback, in-process", localSearch);
    row("search to its callback, through vekd", serviceSearch);
    row("schedule save to the lock callback, through vekd", lockChange);
    if (floodSeconds > 0) {
        auto p99 = [](std::vector<double> ms) {
            std::sort(ms.begin(), ms.end());
            return ms.empty() ? 0.0 : ms[std::min(ms.size() - 1, ms.size() * 99 / 100)];
        };
        auto max = [](const std::vector<double>& ms) {
            return ms.empty() ? 0.0 : *std::max_element(ms.begin(), ms.end());
        };
        std::printf("\nflood: %ld calls in %d s (%.0f/s)\n\n", sent, floodSeconds, double(sent) / floodSeconds);
        std::printf(
            "| schedule save of another caller | saves | median ms | p99 ms | max ms |\n|---|---|---|---|---|\n");
        std::printf("| during the flood | %zu | %.3f | %.3f | %.3f |\n", duringFlood.size(),
                    duringFlood.empty() ? 0.0 : Summary(duringFlood).median, p99(duringFlood), max(duringFlood));
        std::printf("| after the flood | %zu | %.3f | %.3f | %.3f |\n", afterFlood.size(),
                    afterFlood.empty() ? 0.0 : Summary(afterFlood).median, p99(afterFlood), max(afterFlood));
        std::printf("\nvekd memory: idle %ld kB, peak %ld kB (+%ld), at the end %ld kB\n", idleRss, peakRss,
                    peakRss - idleRss, endRss);
    }
    return failures == 0 ? 0 : 1;
}
