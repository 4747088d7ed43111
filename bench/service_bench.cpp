// The student calls through vekd against the same calls in-process.
//
//   service_bench [--saves N] [--searches N] [--files N] [--locks N] [--flood SECONDS] [--vekd PATH]
//                 [--tree DIR] [--seed FILE] [--clear 0|1] [--copy FILE]
//   service_bench --clients N [--saves N] [--rounds N] [--real-polkit] [--vekd PATH]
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
// (an older build, for comparison). --tree searches DIR instead of a generated tree; --copy then
// searches through vekd only (with --clear, after --seed made FILE the stored
// results) and keeps a copy of the result file vekd wrote.
//
// With --clients, only the concurrent saves: N client processes, each with
// its own bus connection, make --saves saves each (default 20) through vekd
// at once, and N threads of this process make the same saves through the
// in-process backend, into the same files. Every client alternates a
// tab-navigation policy (its own 16 KB text per save) and a schedule policy
// (autoLock off, so the machine's lock does not change). USB policies are
// left out: through vekd they change the machine as well, which the
// in-process backend does not. The clients come in two kinds: bare bus
// connections that only call, and libvek's service backend, which also
// receives vekd's signals (every save's TabNavPolicyChanged or
// SchedulePolicyChanged reaches all N). Two floors run as N clients too: a
// ping of vekd (the bus round trip alone) and a polkit check made directly
// (what the authority takes for as many calls). The five kinds take turns
// for --rounds rounds (default 5) after a warm-up; printed are each round's
// calls/s with p50 and p99 of single calls, the medians and their spread,
// the ratio to in-process, and the CPU each process took per call.
// --real-polkit runs the machine's polkitd (with our actions bind-mounted in
// this namespace; it grants root everything) instead of the stand-in.
//
// Runs in a private mount namespace with a tmpfs on the configuration
// folder; every process it starts is stopped by its pid.

#include <fcntl.h>
#include <gio/gio.h>
#include <signal.h>
#include <sys/mount.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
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
#include <sstream>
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

// Pids in start order. Spawn adds to it in the parent only, and StopChildren empties it.
std::vector<pid_t> g_Children;

// Each child is signalled and then waited for before the next one is signalled, so vekd has exited
// before the bus it is connected to is told to stop. The list is cleared at the end, so a second
// call does nothing.
void StopChildren()
{
    // newest first: vekd, polkit's stand-in, the bus
    for (auto it = g_Children.rbegin(); it != g_Children.rend(); ++it) {
        kill(*it, SIGTERM);
        waitpid(*it, nullptr, 0);
    }
    g_Children.clear();
}

// Forks and runs argv with stdout and stderr sent to the log file. A program that cannot be
// executed shows up as a child exiting with 127, not in the return value, so main learns of it
// from a bus connection that fails or a name that never appears.
pid_t Spawn(const std::vector<std::string>& argv, const std::string& log, int addressFd = -1)
{
    pid_t pid = fork();
    if (pid == 0) {
        int fd = open(log.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
        if (fd >= 0) {
            dup2(fd, 1);
            dup2(fd, 2);
        }
        // Descriptor 3 is the number given to dbus-daemon in --print-address=3. The copy made by
        // dup2 has no close-on-exec flag, so it stays open across execvp.
        if (addressFd >= 0)
            dup2(addressFd, 3);
        // execvp wants a null-terminated array of char pointers and leaves the strings unchanged,
        // which is why the const_cast is acceptable. The pointers refer to argv's own strings,
        // which live until the exec.
        std::vector<char*> args;
        for (const std::string& a : argv)
            args.push_back(const_cast<char*>(a.c_str()));
        args.push_back(nullptr);
        execvp(args[0], args.data());
        // _exit, unlike exit, does not run the parent's exit handlers or flush the stdio buffers
        // that fork copied, so pending output is not printed twice.
        _exit(127);
    }
    // A failed fork returns -1, and kill(-1) would signal every process the user may signal, so
    // only real pids may enter the list.
    if (pid > 0)
        g_Children.push_back(pid);
    return pid;
}

// Polls the bus daemon until the name has an owner. 2000 tries with 5 ms between them give about
// ten seconds of sleeping plus the time of the calls. A call that fails counts as "not owned yet"
// and is tried again.
bool WaitForName(GDBusConnection* bus, const char* name)
{
    for (int i = 0; i < 2000; ++i) {
        GVariant* reply = g_dbus_connection_call_sync(
            bus, "org.freedesktop.DBus", "/org/freedesktop/DBus", "org.freedesktop.DBus", "NameHasOwner",
            g_variant_new("(s)", name), G_VARIANT_TYPE("(b)"), G_DBUS_CALL_FLAGS_NONE, -1, nullptr, nullptr);
        // The "b" format writes a gboolean, which is int-sized, so a C++ bool here would be
        // overrun.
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
        // The search resumes after the inserted value, so a value that itself contains the
        // placeholder cannot make the loop run forever.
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

// 10 categories of 20 programs; the first category's name tells the client and the save.
std::string TabNavText(int client = 0, int save = 0)
{
    LibVEKData::CTabNavigationData data;
    auto* list = new LibVEKData::CategoryInfoList;
    for (int c = 0; c < 10; ++c) {
        auto* category = new LibVEKData::CCategory;
        category->SetName(c == 0 ? "Client " + std::to_string(client) + " save " + std::to_string(save)
                                 : "Category " + std::to_string(c));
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

// A schedule without the automatic lock, one hour of one day set, different per client and save.
std::string ClientScheduleText(int client, int save)
{
    return "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<LockSchedule version=\"1\" autoLock=\"0\" "
           "lockStatus=\"3\" manualLock=\"0\"><Section day=\"" +
        std::to_string(client % 7) + "\" start=\"" + std::to_string(save % 23) + "\" end=\"" +
        std::to_string(save % 23 + 1) + "\"/></LockSchedule>\n";
}

double Millis(Clock::time_point from) { return std::chrono::duration<double, std::milli>(Clock::now() - from).count(); }

// What one client saves, in order: tab navigation and schedule in turn.
std::vector<std::string> ClientTexts(int client, int saves)
{
    std::vector<std::string> texts;
    for (int j = 0; j < saves; ++j)
        texts.push_back(j % 2 == 0 ? TabNavText(client, j) : ClientScheduleText(client, j));
    return texts;
}

int SaveText(IPCAPI::IStudentTransport& transport, int index, const std::string& text)
{
    int result = 0;
    const int rc = index % 2 == 0 ? transport.SaveLocalTabNavPolicy(text, result)
                                  : transport.SaveLocalSchedulePolicy(text, result);
    return rc != 0 || result != 0;
}

bool ReadAll(int fd, void* buffer, size_t size)
{
    char* at = static_cast<char*>(buffer);
    while (size > 0) {
        ssize_t n = read(fd, at, size);
        if (n < 0 && errno == EINTR)
            continue;
        if (n <= 0)
            return false;
        at += n;
        size -= size_t(n);
    }
    return true;
}

bool WriteAll(int fd, const void* buffer, size_t size)
{
    const char* at = static_cast<const char*>(buffer);
    while (size > 0) {
        ssize_t n = write(fd, at, size);
        if (n < 0 && errno == EINTR)
            continue;
        if (n <= 0)
            return false;
        at += n;
        size -= size_t(n);
    }
    return true;
}

double RusageMs(const struct rusage& a, const struct rusage& b)
{
    return (double(b.ru_utime.tv_sec - a.ru_utime.tv_sec) + double(b.ru_stime.tv_sec - a.ru_stime.tv_sec)) * 1000.0 +
        (double(b.ru_utime.tv_usec - a.ru_utime.tv_usec) + double(b.ru_stime.tv_usec - a.ru_stime.tv_usec)) / 1000.0;
}

// A client process of --clients, started for one round: connects (through
// libvek's service backend, which also follows vekd's signals, or as a bare
// bus connection that only calls), says "r" on out, waits for one byte on
// in, makes its saves, writes the number that failed and each save's time,
// and ends.
enum ClientKind { LIBVEK_CLIENT, BARE_CLIENT, PING_CLIENT, POLKIT_CLIENT };
const char* const kClientFlags[] = {"--client", "--bare-client", "--ping-client", "--polkit-client"};

int RunClient(int kind, int in, int out, int client, int saves)
{
    const bool bare = kind != LIBVEK_CLIENT;
    const std::vector<std::string> texts = ClientTexts(client, saves);
    std::shared_ptr<IPCAPI::IStudentTransport> service;
    GDBusConnection* connection = nullptr;
    if (bare) {
        connection =
            g_dbus_connection_new_for_address_sync(getenv("DBUS_SYSTEM_BUS_ADDRESS"),
                                                   GDBusConnectionFlags(G_DBUS_CONNECTION_FLAGS_AUTHENTICATION_CLIENT |
                                                                        G_DBUS_CONNECTION_FLAGS_MESSAGE_BUS_CONNECTION),
                                                   nullptr, nullptr, nullptr);
        if (connection == nullptr)
            return 1;
    } else {
        service = IPCAPI::CreateServiceStudentTransport();
        bool locked, byTeacher, bySchedule;
        int result = 0;
        service->GetLockStatus(locked, byTeacher, bySchedule, result); // connected before the round
    }
    char go = 0;
    if (!WriteAll(out, "r", 1) || !ReadAll(in, &go, 1))
        return 1;
    std::vector<double> ms;
    int failed = 0;
    struct rusage before, after;
    getrusage(RUSAGE_SELF, &before);
    for (int j = 0; j < saves; ++j) {
        auto start = Clock::now();
        if (kind == PING_CLIENT || kind == POLKIT_CLIENT) {
            GVariant* reply = nullptr;
            if (kind == PING_CLIENT) {
                reply = g_dbus_connection_call_sync(connection, "org.vek.Student1", "/org/vek/Student1",
                                                    "org.freedesktop.DBus.Peer", "Ping", nullptr, nullptr,
                                                    G_DBUS_CALL_FLAGS_NONE, 120000, nullptr, nullptr);
            } else {
                GVariantBuilder subject, details;
                g_variant_builder_init(&subject, G_VARIANT_TYPE("a{sv}"));
                g_variant_builder_add(&subject, "{sv}", "name",
                                      g_variant_new_string(g_dbus_connection_get_unique_name(connection)));
                g_variant_builder_init(&details, G_VARIANT_TYPE("a{ss}"));
                reply = g_dbus_connection_call_sync(connection, "org.freedesktop.PolicyKit1",
                                                    "/org/freedesktop/PolicyKit1/Authority",
                                                    "org.freedesktop.PolicyKit1.Authority", "CheckAuthorization",
                                                    g_variant_new("((sa{sv})sa{ss}us)", "system-bus-name", &subject,
                                                                  "org.vek.student.save-policy", &details, 0u, ""),
                                                    nullptr, G_DBUS_CALL_FLAGS_NONE, 120000, nullptr, nullptr);
            }
            failed += reply == nullptr;
            if (reply != nullptr)
                g_variant_unref(reply);
        } else if (bare) {
            GVariant* reply = g_dbus_connection_call_sync(
                connection, "org.vek.Student1", "/org/vek/Student1", "org.vek.Student1",
                j % 2 == 0 ? "SaveTabNavPolicy" : "SaveSchedulePolicy", g_variant_new("(s)", texts[size_t(j)].c_str()),
                nullptr, G_DBUS_CALL_FLAGS_NONE, 120000, nullptr, nullptr);
            failed += reply == nullptr;
            if (reply != nullptr)
                g_variant_unref(reply);
        } else {
            failed += SaveText(*service, j, texts[size_t(j)]);
        }
        ms.push_back(Millis(start));
    }
    getrusage(RUSAGE_SELF, &after);
    ms.push_back(RusageMs(before, after)); // the CPU the saves took, without the start
    if (!WriteAll(out, &failed, sizeof failed) || !WriteAll(out, ms.data(), ms.size() * sizeof(double)))
        return 1;
    service.reset();
    if (connection != nullptr)
        g_object_unref(connection);
    return 0;
}

struct Round {
    double wallMs = 0;
    double clientCpuMs = 0; // the clients' own, while they called
    std::vector<double> saves;
    int failed = 0;
};

double Percentile(std::vector<double> ms, int percent)
{
    std::sort(ms.begin(), ms.end());
    return ms.empty() ? 0.0 : ms[std::min(ms.size() - 1, ms.size() * size_t(percent) / 100)];
}

// One round through vekd: the client processes connect first; the time runs
// from the start signal to the last answer; they are gone before it returns,
// so no connection of theirs takes signals in the next round.
Round ServiceRound(int kind, int clientCount, int saves)
{
    struct Client {
        pid_t pid = -1;
        int go = -1, results = -1;
    };
    Round round;
    std::vector<Client> clients;
    round.clientCpuMs = 0;
    for (int c = 0; c < clientCount; ++c) {
        int go[2], results[2];
        if (pipe2(go, O_CLOEXEC) != 0 || pipe2(results, O_CLOEXEC) != 0) {
            round.failed += saves;
            continue;
        }
        const std::string index = std::to_string(c), count = std::to_string(saves);
        pid_t pid = fork();
        if (pid == 0) {
            dup2(go[0], 3); // dup2 leaves the copies open across exec
            dup2(results[1], 4);
            execl("/proc/self/exe", "service_bench", kClientFlags[kind], "3", "4", index.c_str(), count.c_str(),
                  static_cast<char*>(nullptr));
            _exit(127);
        }
        close(go[0]);
        close(results[1]);
        clients.push_back(Client{pid, go[1], results[0]});
    }
    for (const Client& client : clients) {
        char ready = 0;
        round.failed += client.pid < 0 || !ReadAll(client.results, &ready, 1) ? saves : 0;
    }
    const auto start = Clock::now();
    for (const Client& client : clients)
        round.failed += !WriteAll(client.go, "g", 1);
    for (const Client& client : clients) {
        int failed = 0;
        std::vector<double> ms(static_cast<size_t>(saves) + 1);
        if (!ReadAll(client.results, &failed, sizeof failed) ||
            !ReadAll(client.results, ms.data(), ms.size() * sizeof(double))) {
            round.failed += saves;
            continue;
        }
        round.clientCpuMs += ms.back();
        ms.pop_back();
        round.failed += failed;
        round.saves.insert(round.saves.end(), ms.begin(), ms.end());
    }
    round.wallMs = Millis(start);
    for (Client& client : clients) {
        close(client.go);
        close(client.results);
        if (client.pid > 0)
            waitpid(client.pid, nullptr, 0);
    }
    return round;
}

// The same saves by as many threads of this process, through the in-process backend.
Round InProcessRound(const std::vector<std::shared_ptr<IPCAPI::IStudentTransport>>& locals,
                     const std::vector<std::vector<std::string>>& texts)
{
    Round round;
    std::mutex mutex;
    std::condition_variable wake;
    bool go = false;
    std::vector<std::vector<double>> times(locals.size());
    std::vector<int> failed(locals.size(), 0);
    std::vector<std::thread> threads;
    for (size_t c = 0; c < locals.size(); ++c)
        threads.emplace_back([&, c] {
            {
                std::unique_lock<std::mutex> lock(mutex);
                wake.wait(lock, [&] { return go; });
            }
            for (size_t j = 0; j < texts[c].size(); ++j) {
                auto start = Clock::now();
                failed[c] += SaveText(*locals[c], int(j), texts[c][j]);
                times[c].push_back(Millis(start));
            }
        });
    const auto start = Clock::now();
    {
        std::lock_guard<std::mutex> lock(mutex);
        go = true;
    }
    wake.notify_all();
    for (std::thread& thread : threads)
        thread.join();
    round.wallMs = Millis(start);
    for (size_t c = 0; c < locals.size(); ++c) {
        round.failed += failed[c];
        round.saves.insert(round.saves.end(), times[c].begin(), times[c].end());
    }
    return round;
}

// CPU time of a process so far, from /proc.
double CpuMs(pid_t pid)
{
    std::ifstream in("/proc/" + std::to_string(pid) + "/stat");
    std::string stat((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    size_t at = stat.rfind(')');
    if (at == std::string::npos)
        return 0;
    std::istringstream fields(stat.substr(at + 2));
    std::string field;
    double ticks = 0;
    for (int i = 3; i <= 15 && fields >> field; ++i)
        if (i >= 14)
            ticks += std::atof(field.c_str()); // utime, stime
    return ticks * 1000.0 / double(sysconf(_SC_CLK_TCK));
}

struct Peer {
    const char* name;
    pid_t pid;
};

// --clients: the concurrent saves in-process and through vekd (by bare bus
// clients and by libvek's clients), and what the bus alone and the polkit
// stand-in alone take for as many calls, interleaved; 0 when none failed.
int RunConcurrentSaves(int clientCount, int saves, int rounds, const std::vector<Peer>& peers)
{
    std::vector<std::shared_ptr<IPCAPI::IStudentTransport>> locals;
    std::vector<std::vector<std::string>> texts;
    for (int c = 0; c < clientCount; ++c) {
        locals.push_back(IPCAPI::CreateLocalStudentTransport());
        texts.push_back(ClientTexts(c, saves));
    }
    const int kKinds = 5;
    const char* const kNames[kKinds] = {"in-process (threads)", "vekd, bare bus clients", "vekd, libvek clients",
                                        "floor: a ping of vekd", "floor: a polkit check"};
    std::vector<double> rate[kKinds], p50[kKinds], p99[kKinds], ratio[kKinds];
    std::vector<std::vector<double>> cpu[kKinds]; // per peer, then the clients, ms per call
    int failures = 0;
    std::printf("%d clients x %d calls each (tab navigation %zu bytes and schedule in turn), %d rounds after one "
                "warm-up\n\n",
                clientCount, saves, texts[0][0].size(), rounds);
    std::printf("| round | calls/s:");
    for (int kind = 0; kind < kKinds; ++kind)
        std::printf(" %s (p50 / p99 ms) |", kNames[kind]);
    std::printf("\n|---|");
    for (int kind = 0; kind < kKinds; ++kind)
        std::printf("---|");
    std::printf("\n");
    const double total = double(clientCount) * saves;
    for (int r = 0; r <= rounds && failures == 0; ++r) {
        Round round[kKinds];
        std::vector<double> used[kKinds];
        // the order turns every round, so none always follows another
        for (int k = 0; k < kKinds; ++k) {
            const int kind = (k + r) % kKinds;
            std::vector<double> before;
            for (const Peer& peer : peers)
                before.push_back(CpuMs(peer.pid));
            struct rusage self0, self1;
            getrusage(RUSAGE_SELF, &self0);
            static const int kClientOf[kKinds] = {-1, BARE_CLIENT, LIBVEK_CLIENT, PING_CLIENT, POLKIT_CLIENT};
            round[kind] = kind == 0 ? InProcessRound(locals, texts) : ServiceRound(kClientOf[kind], clientCount, saves);
            getrusage(RUSAGE_SELF, &self1);
            failures += round[kind].failed;
            for (size_t i = 0; i < peers.size(); ++i)
                used[kind].push_back((CpuMs(peers[i].pid) - before[i]) / total);
            // the clients: this process's threads in-process, the client processes' own count otherwise
            used[kind].push_back((kind == 0 ? RusageMs(self0, self1) : round[kind].clientCpuMs) / total);
        }
        if (r == 0)
            continue; // warm-up
        std::printf("| %d |", r);
        for (int kind = 0; kind < kKinds; ++kind) {
            rate[kind].push_back(total / round[kind].wallMs * 1000);
            p50[kind].push_back(Percentile(round[kind].saves, 50));
            p99[kind].push_back(Percentile(round[kind].saves, 99));
            ratio[kind].push_back(rate[kind].back() / rate[0].back());
            cpu[kind].push_back(used[kind]);
            std::printf(" %.0f (%.2f / %.2f) |", rate[kind].back(), p50[kind].back(), p99[kind].back());
        }
        std::printf("\n");
    }
    if (!ratio[0].empty()) {
        auto spread = [](std::vector<double> v, const char* format) {
            std::sort(v.begin(), v.end());
            std::printf(format, v[v.size() / 2]);
            std::printf(" (");
            std::printf(format, v.front());
            std::printf(" to ");
            std::printf(format, v.back());
            std::printf(")");
        };
        std::printf("\nmedians (spread over the rounds):\n");
        for (int kind = 0; kind < kKinds; ++kind) {
            std::printf("%s: ", kNames[kind]);
            spread(rate[kind], "%.0f");
            std::printf(" calls/s, p50 ");
            spread(p50[kind], "%.2f");
            std::printf(" ms, p99 ");
            spread(p99[kind], "%.2f");
            std::printf(" ms");
            if (kind > 0) {
                std::printf(", / in-process ");
                spread(ratio[kind], "%.3f");
            }
            std::printf("\n  CPU ms per call:");
            for (size_t i = 0; i <= peers.size(); ++i) {
                std::vector<double> v;
                for (const std::vector<double>& roundCpu : cpu[kind])
                    v.push_back(roundCpu[i]);
                std::sort(v.begin(), v.end());
                std::printf(" %s %.3f", i < peers.size() ? peers[i].name : "clients", v[v.size() / 2]);
            }
            std::printf("\n");
        }
    }
    std::printf("%d failures\n", failures);
    return failures == 0 ? 0 : 1;
}

// Puts 100 files in each folder and makes every fifth executable: file 250 becomes d2/f250 with
// mode 0755. The default 2000 files give 20 folders and 400 executables.
void MakeTree(const std::string& root, int files)
{
    for (int i = 0; i < files; ++i) {
        std::string dir = root + "/d" + std::to_string(i / 100);
        std::filesystem::create_directories(dir);
        std::string path = dir + "/f" + std::to_string(i);
        std::ofstream(path) << "#!/bin/sh\n";
        // chmod sets the exact mode, whereas the mode of a newly created file is cut down by the
        // umask.
        chmod(path.c_str(), i % 5 == 0 ? 0755 : 0644);
    }
}

struct Stats {
    double median, p95;
};

// Takes a copy because it sorts. The input must not be empty, which main's check for counts of at
// least 1 ensures. With 200 samples it picks indexes 100 and 190, with 20 it picks 10 and 19; for
// an even count the median is the upper of the two middle values.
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

} // namespace

int main(int argc, char** argv)
{
    for (int kind = LIBVEK_CLIENT; argc == 6 && kind <= POLKIT_CLIENT; ++kind)
        if (std::string(argv[1]) == kClientFlags[kind])
            return RunClient(kind, std::atoi(argv[2]), std::atoi(argv[3]), std::atoi(argv[4]), std::atoi(argv[5]));
    int saves = 200, searches = 20, files = 2000, locks = 20, floodSeconds = 5, clients = 0, rounds = 5;
    bool savesGiven = false, realPolkit = false;
    std::string vekd = VEK_BINARY_DIR "/service/vekd";
    std::string searchTree, seed, copy;
    int clear = 1;
    for (int i = 1; i < argc; i += 2) {
        std::string arg = argv[i];
        if (arg == "--real-polkit") {
            realPolkit = true;
            --i; // takes no value
            continue;
        }
        if (i + 1 >= argc)
            break;
        int value = std::atoi(argv[i + 1]);
        if (arg == "--vekd")
            vekd = argv[i + 1];
        else if (arg == "--flood")
            floodSeconds = value;
        else if (arg == "--saves")
            saves = value, savesGiven = true;
        else if (arg == "--clients")
            clients = value;
        else if (arg == "--rounds")
            rounds = value;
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
    if (clients > 0 && !savesGiven)
        saves = 20;
    if (saves < 1 || searches < 1 || files < 1 || locks < 1 || floodSeconds < 0 || clients < 0 || rounds < 1) {
        std::fprintf(stderr,
                     "usage: %s [--saves N] [--searches N] [--files N] [--locks N] [--flood SECONDS] [--vekd PATH]\n"
                     "       %s --clients N [--saves N] [--rounds N] [--real-polkit] [--vekd PATH]\n",
                     argv[0], argv[0]);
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
    if (realPolkit)
        std::filesystem::copy_file("/usr/share/dbus-1/system.d/org.freedesktop.PolicyKit1.conf",
                                   dir + "/policy/org.freedesktop.PolicyKit1.conf");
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
    if (realPolkit) {
        // The machine's polkitd with our actions in its folder (in this mount
        // namespace only); it grants everything to root, who runs the clients.
        chmod(dir.c_str(), 0755); // polkitd, once it is its own user, reaches the bus socket
        std::filesystem::create_directories(dir + "/actions");
        std::filesystem::copy_file(VEK_SOURCE_DIR "/data/service/org.vek.student.policy",
                                   dir + "/actions/org.vek.student.policy");
        chmod((dir + "/actions").c_str(), 0755);
        chmod((dir + "/actions/org.vek.student.policy").c_str(), 0644);
        if (mount((dir + "/actions").c_str(), "/usr/share/polkit-1/actions", nullptr, MS_BIND, nullptr) != 0) {
            std::perror("cannot put the actions in place for polkitd");
            StopChildren();
            return 1;
        }
        Spawn({"/usr/lib/polkit-1/polkitd", "--no-debug"}, dir + "/polkit.log");
    } else {
        Spawn({python, "-m", "dbusmock", "--system", "--template", "polkitd"}, dir + "/polkit.log");
    }
    Spawn({python, "-m", "dbusmock", "--system", "--template", "logind"}, dir + "/logind.log");
    bool ready = WaitForName(bus, "org.freedesktop.PolicyKit1") && WaitForName(bus, "org.freedesktop.login1");
    pid_t vekdPid = -1;
    if (ready && !realPolkit) {
        GVariantBuilder actions;
        g_variant_builder_init(&actions, G_VARIANT_TYPE("as"));
        for (const char* a : {"org.vek.student.save-policy", "org.vek.student.hardware", "org.vek.student.search"})
            g_variant_builder_add(&actions, "s", a);
        GVariant* r = g_dbus_connection_call_sync(
            bus, "org.freedesktop.PolicyKit1", "/org/freedesktop/PolicyKit1/Authority", "org.freedesktop.DBus.Mock",
            "SetAllowed", g_variant_new("(as)", &actions), nullptr, G_DBUS_CALL_FLAGS_NONE, -1, nullptr, nullptr);
        if (r != nullptr)
            g_variant_unref(r);
    }
    if (ready) {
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

    if (clients > 0) {
        // the bus, the polkit stand-in, the logind stand-in and vekd, in the order started
        const std::vector<Peer> peers = {{"bus", g_Children[0]}, {"polkit", g_Children[1]}, {"vekd", vekdPid}};
        const int rc = RunConcurrentSaves(clients, saves, rounds, peers);
        g_object_unref(bus);
        StopChildren();
        std::error_code ignored;
        std::filesystem::remove_all(dir, ignored);
        return rc;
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
