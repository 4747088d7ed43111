// vekd attacked from outside, on a private bus with the polkit stand-in:
// floods, large texts while polkit does not answer, callers that leave,
// a thousand searches, a data file locked by another process, SIGTERM while
// waiting and kill -9 during HardWareControl. The assertions are on
// outcomes: who is answered Busy, which files stay byte-identical, that the
// machine and the stored setting agree, that memory and threads stay bounded.

#include <dirent.h>
#include <fcntl.h>
#include <signal.h>
#include <sys/file.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <deque>
#include <list>
#include <filesystem>
#include <fstream>
#include <set>
#include <string>
#include <thread>
#include <vector>

#include <vekdata/TabNavigationData.h>
#include <vekdata/VEKSystemSettingData.h>

#include "support/VEKTestHarness.h"
#include "vekd/ServiceSandbox.h"

using namespace vektest;

namespace {

// Under the sanitizers vekd's memory is mostly their own, and everything is slower.
#if defined(__SANITIZE_ADDRESS__) || defined(__SANITIZE_THREAD__)
const bool kSanitized = true;
#else
const bool kSanitized = false;
#endif

const char kSavePolicy[] = "org.vek.student.save-policy";
const char kHardware[] = "org.vek.student.hardware";
const char kSearch[] = "org.vek.student.search";
const std::string kBusy = "org.vek.Student1.Error.Busy";

std::string TabNavText(const std::string& category)
{
    LibVEKData::CTabNavigationData data;
    EXPECT_EQ(0,
              data.LoadFromString("<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<TabNavigation version=\"1\">\n"
                                  "  <Category name=\"" +
                                  category + "\" icon=\"\" />\n</TabNavigation>\n"));
    std::string out;
    data.Save2String(out);
    return out;
}

std::string SystemText(int usbEnabled)
{
    return "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<VEKSystemSetting version=\"1\" usbStorageEnabled=\"" +
        std::to_string(usbEnabled) + "\" newStudentConnectDialog=\"0\" />\n";
}

// A field of /proc/<pid>/status, in its unit (kB for the sizes).
long StatusField(pid_t pid, const std::string& field)
{
    std::ifstream in("/proc/" + std::to_string(pid) + "/status");
    std::string line;
    while (std::getline(in, line))
        if (line.compare(0, field.size() + 1, field + ":") == 0)
            return std::stol(line.substr(field.size() + 1));
    return -1;
}

int CountOf(const std::string& text, const std::string& part)
{
    int n = 0;
    for (size_t at = text.find(part); at != std::string::npos; at = text.find(part, at + 1))
        ++n;
    return n;
}

long RssKb(pid_t pid) { return StatusField(pid, "VmRSS"); }

int OpenFds(pid_t pid)
{
    int count = 0;
    if (DIR* dir = opendir(("/proc/" + std::to_string(pid) + "/fd").c_str())) {
        while (struct dirent* e = readdir(dir))
            count += e->d_name[0] != '.';
        closedir(dir);
    }
    return count;
}

// Answers of asynchronous calls, by kind.
struct Tally {
    int ok = 0, busy = 0, other = 0;
    std::vector<std::string> others;
    std::vector<int> ids; // SearchLocalProgram's answers
    int Answered() const { return ok + busy + other; }
};

int g_CallsOut = 0; // sent by CallAsync, not answered yet

void OnReply(GObject* source, GAsyncResult* res, gpointer data)
{
    --g_CallsOut;
    Tally* tally = static_cast<Tally*>(data);
    GError* error = nullptr;
    GVariant* value = g_dbus_connection_call_finish(G_DBUS_CONNECTION(source), res, &error);
    if (value != nullptr) {
        ++tally->ok;
        if (g_variant_is_of_type(value, G_VARIANT_TYPE("(i)"))) {
            gint32 id = 0;
            g_variant_get(value, "(i)", &id);
            tally->ids.push_back(id);
        }
        g_variant_unref(value);
        return;
    }
    gchar* remote = g_dbus_error_get_remote_error(error);
    const std::string name = remote != nullptr ? remote : std::string("(local) ") + error->message;
    g_free(remote);
    g_error_free(error);
    if (name == kBusy)
        ++tally->busy;
    else
        ++tally->other, tally->others.push_back(name);
}

void CallAsync(GDBusConnection* connection, const char* method, GVariant* arguments, Tally* tally)
{
    ++g_CallsOut;
    g_dbus_connection_call(connection, "org.vek.Student1", "/org/vek/Student1", "org.vek.Student1", method, arguments,
                           nullptr, G_DBUS_CALL_FLAGS_NONE, 60000, nullptr, OnReply, tally);
}

void CloseConnection(GDBusConnection*& connection)
{
    if (connection == nullptr)
        return;
    g_dbus_connection_close_sync(connection, nullptr, nullptr);
    g_object_unref(connection);
    connection = nullptr;
}

class VekdSiegeTest : public VekdTest {
protected:
    void SetUp() override
    {
        VekdTest::SetUp();
        if (IsSkipped())
            return;
        // the sandbox persists between tests: no hangs left from another
        ASSERT_NO_FATAL_FAILURE(UseSandboxAllowing({}));
        Mock("SimulateHangActions", g_variant_new("(as)", nullptr));
    }

    void TearDown() override
    {
        if (sandbox != nullptr) {
            Mock("SimulateHangActions", g_variant_new("(as)", nullptr));
            Mock("ReleaseHangingCalls", nullptr);
        }
        for (GDBusConnection*& connection : clients)
            CloseConnection(connection);
        // closed connections answer their calls with an error, on the main loop
        EXPECT_TRUE(WaitFor([] { return g_CallsOut == 0; }, 20000)) << g_CallsOut << " calls never answered";
        if (lockFd >= 0)
            close(lockFd);
        VekdTest::TearDown();
    }

    void Mock(const char* method, GVariant* arguments)
    {
        Reply reply = CallOn(sandbox->Connection(), "org.freedesktop.PolicyKit1",
                             "/org/freedesktop/PolicyKit1/Authority", "org.freedesktop.DBus.Mock", method, arguments);
        EXPECT_EQ("", reply.error) << method << ": " << reply.message;
    }

    void HangChecksOf(const std::vector<std::string>& actions)
    {
        GVariantBuilder list;
        g_variant_builder_init(&list, G_VARIANT_TYPE("as"));
        for (const std::string& action : actions)
            g_variant_builder_add(&list, "s", action.c_str());
        Mock("SimulateHangActions", g_variant_new("(as)", &list));
    }

    void Start(const std::vector<std::string>& allowed, const std::vector<std::string>& args = {})
    {
        sandbox->Allow(allowed);
        ASSERT_TRUE(sandbox->StartVekd(args)) << sandbox->Error();
    }

    GDBusConnection* NewClient()
    {
        clients.push_back(sandbox->Bus().Connect());
        return clients.back();
    }

    // Another process's hold on a data file's writers' lock (a descriptor of ours).
    void HoldLockOf(const std::string& name)
    {
        lockFd = open((ConfigPath(name) + ".lock").c_str(), O_RDWR | O_CREAT | O_CLOEXEC, 0600);
        ASSERT_GE(lockFd, 0);
        ASSERT_EQ(0, flock(lockFd, LOCK_EX));
    }

    void ReleaseLock()
    {
        close(lockFd);
        lockFd = -1;
    }

    pid_t VekdPid() { return sandbox->Vekd().Pid(); }

    // Answers may still come while the fixture tears down: their tallies live as long as it.
    std::deque<Tally>& Tallies(size_t count)
    {
        tallyGroups.emplace_back(count);
        return tallyGroups.back();
    }
    std::list<std::deque<Tally>> tallyGroups;

    std::vector<GDBusConnection*> clients;
    int lockFd = -1;
};

// Over its limits a caller is answered Busy at once, others are not held up
// by it, and a caller that leaves gives its share back.
TEST_F(VekdSiegeTest, CallsOverTheLimitsAreAnsweredBusyAtOnce)
{
    // every refusal logged: the log shows when the checks of a caller that left are dropped
    Start({}, {"--max-calls-per-sender=3", "--max-calls=5", "--refusal-log-lines=100"});
    HangChecksOf({kSearch}); // polkit keeps every check open, as with a password dialog left alone
    struct Step {
        const char* what;
        int client;
        int calls;
        int busy; // answered Busy straight away
    } steps[] = {
        {"first caller: three in hand, the rest Busy", 0, 5, 2},
        {"second caller: two more fill the total", 1, 3, 1},
        {"first caller leaves, a third caller takes its place", 2, 3, 0},
    };
    std::deque<Tally>& tallies = Tallies(3);
    for (int i = 0; i < 3; ++i)
        NewClient();
    for (const Step& step : steps) {
        SCOPED_TRACE(step.what);
        if (step.client == 2) {
            CloseConnection(clients[0]);
            // its three checks are dropped: the total has room again
            ASSERT_TRUE(
                WaitFor([&] { return CountOf(sandbox->VekdLog(), "the caller left before polkit answered") == 3; }));
        }
        for (int i = 0; i < step.calls; ++i)
            CallAsync(clients[step.client], "CancelOperation", g_variant_new("(i)", 77), &tallies[step.client]);
        if (step.busy > 0) {
            EXPECT_TRUE(WaitFor([&] { return tallies[step.client].busy == step.busy; }, 10000));
        }
        // a round trip through the bus later nothing else came back
        Reply ping = CallOn(sandbox->Connection(), "org.vek.Student1", "/org/vek/Student1", "org.freedesktop.DBus.Peer",
                            "Ping", nullptr);
        EXPECT_EQ("", ping.error);
        RunUntilIdle();
        EXPECT_EQ(step.busy, tallies[step.client].busy);
        EXPECT_EQ(0, tallies[step.client].ok);
    }
}

// Point 2 of the attack: large texts while polkit does not answer. Memory
// stays near the limits, is given back when the callers leave, and the
// texts are never stored, even when polkit grants them afterwards.
TEST_F(VekdSiegeTest, LargeTextsWhilePolkitHangsAreBoundedAndDroppedWithTheirCallers)
{
    Start({kSavePolicy}, {"--max-bytes-per-sender=33554432", "--max-bytes=67108864"});
    ASSERT_TRUE(WriteFile(ConfigPath("TabNavigation.xml"), TabNavText("Before")));
    const std::string before = ReadFile(ConfigPath("TabNavigation.xml"));
    HangChecksOf({kSavePolicy});
    const long idle = RssKb(VekdPid());
    const std::string big = TabNavText(std::string(6 << 20, 'x')); // 6 MiB
    const int clientsCount = 4, callsEach = 8;
    std::deque<Tally>& tallies = Tallies(clientsCount);
    std::set<std::string> names;
    for (int c = 0; c < clientsCount; ++c) {
        GDBusConnection* client = NewClient();
        names.insert(g_dbus_connection_get_unique_name(client));
        for (int i = 0; i < callsEach; ++i)
            CallAsync(client, "SaveTabNavPolicy", g_variant_new("(s)", big.c_str()), &tallies[c]);
    }
    // 32 MiB per caller, 64 MiB in all: at most ten of the 32 are held
    auto busy = [&] {
        int n = 0;
        for (const Tally& t : tallies)
            n += t.busy;
        return n;
    };
    EXPECT_TRUE(WaitFor([&] { return busy() >= clientsCount * callsEach - 10; }, 30000)) << busy();
    const long held = RssKb(VekdPid());
    if (!kSanitized) {
        EXPECT_LT(held - idle, 160 * 1024) << "kB held while polkit hangs";
    }

    for (int c = 0; c < clientsCount; ++c)
        CloseConnection(clients[c]);
    if (!kSanitized) {
        EXPECT_TRUE(WaitFor([&] { return RssKb(VekdPid()) - idle < 24 * 1024; }, 10000))
            << RssKb(VekdPid()) - idle << " kB still held after the callers left";
    }
    // polkit answers now, and grants: nothing of the callers that left is carried out
    Mock("SimulateHangActions", g_variant_new("(as)", nullptr));
    Mock("ReleaseHangingCalls", nullptr);
    Reply save = CallVekd(sandbox->Connection(), "SaveSchedulePolicy",
                          g_variant_new("(s)",
                                        "<?xml version=\"1.0\"?>\n<LockSchedule version=\"1\" autoLock=\"0\" "
                                        "lockStatus=\"0\" manualLock=\"0\" />\n"));
    EXPECT_EQ("", save.error) << save.message; // still serving
    EXPECT_EQ(before, ReadFile(ConfigPath("TabNavigation.xml")));
    const std::string log = sandbox->VekdLog();
    for (const std::string& name : names)
        EXPECT_EQ(std::string::npos, log.find("vekd: SaveTabNavPolicy | uid=0 sender=" + name)) << name;
    // the 6 MiB of a text never make a log line
    EXPECT_EQ(std::string::npos, log.find(std::string(4096, 'x')));
}

// Point 1: one caller floods without waiting for answers; another caller's
// saves are all served meanwhile, memory stays bounded, and the refusals
// make a handful of log lines and a summary.
TEST_F(VekdSiegeTest, AFloodOfOneCallerLeavesOthersServedAndMemoryBounded)
{
    Start({kSavePolicy}, {"--refusal-log-period=1000"});
    const long idle = RssKb(VekdPid());
    std::atomic<bool> stop{false};
    std::atomic<long> sent{0};
    GDBusConnection* flooder = NewClient();
    // 12,000 calls a second, as many as a loaded test machine's vekd reads for sure
    // (how far beyond that it goes is the benchmark's part)
    const auto floodStart = std::chrono::steady_clock::now();
    std::thread flood([&] {
        auto next = std::chrono::steady_clock::now();
        while (!stop.load()) {
            next += std::chrono::milliseconds(25);
            std::this_thread::sleep_until(next);
            for (int i = 0; i < 300; ++i) {
                GDBusMessage* m = g_dbus_message_new_method_call("org.vek.Student1", "/org/vek/Student1",
                                                                 "org.vek.Student1", "CancelOperation");
                g_dbus_message_set_body(m, g_variant_new("(i)", 12345));
                g_dbus_message_set_flags(m, G_DBUS_MESSAGE_FLAGS_NO_REPLY_EXPECTED);
                g_dbus_connection_send_message(flooder, m, G_DBUS_SEND_MESSAGE_FLAGS_NONE, nullptr, nullptr);
                g_object_unref(m);
            }
            g_dbus_connection_flush_sync(flooder, nullptr, nullptr);
            sent += 300;
        }
    });
    long peak = idle;
    int saves = 0, failed = 0;
    const auto end = std::chrono::steady_clock::now() + std::chrono::seconds(3);
    while (std::chrono::steady_clock::now() < end) {
        Reply reply = CallOn(sandbox->Connection(), "org.vek.Student1", "/org/vek/Student1", "org.vek.Student1",
                             "SaveTabNavPolicy",
                             g_variant_new("(s)", TabNavText("Save " + std::to_string(saves)).c_str()));
        ++saves;
        failed += !reply.error.empty();
        peak = std::max(peak, RssKb(VekdPid()));
    }
    stop.store(true);
    flood.join();
    EXPECT_GT(sent.load(), kSanitized ? 2000 : 10000);
    EXPECT_EQ(0, failed) << "of " << saves << " saves during the flood";
    if (!kSanitized) {
        EXPECT_LT(peak - idle, 64 * 1024) << "kB above idle during the flood";
    }
    Reply after =
        CallVekd(sandbox->Connection(), "SaveTabNavPolicy", g_variant_new("(s)", TabNavText("After").c_str()));
    EXPECT_EQ("", after.error) << after.message;

    EXPECT_TRUE(WaitFor(
        [&] { return sandbox->VekdLog().find("more refused call(s) of uid 0 not logged") != std::string::npos; },
        5000));
    const std::string log = sandbox->VekdLog();
    int refusals = 0;
    for (size_t at = log.find("vekd: refused CancelOperation"); at != std::string::npos;
         at = log.find("vekd: refused CancelOperation", at + 1))
        ++refusals;
    // five a second for each of the two uids a refusal may name (0, and "unknown" before the bus told it)
    const long seconds =
        std::chrono::duration_cast<std::chrono::seconds>(std::chrono::steady_clock::now() - floodStart).count();
    EXPECT_LE(refusals, 2 * 5 * (seconds + 1))
        << "refusal lines for " << sent.load() << " calls in " << seconds << " s";
    EXPECT_LT(refusals, sent.load() / 20);
}

// Points 5 and 2: a save waits a bounded time for a lock another process
// holds and fails with IOError; a save queued behind it whose caller left is
// not carried out; SIGTERM ends vekd while a save waits.
TEST_F(VekdSiegeTest, HeldLockAndCallersThatLeftWhileQueued)
{
    Start({kSavePolicy}, {"--lock-wait=1000"});
    ASSERT_TRUE(WriteFile(ConfigPath("TabNavigation.xml"), TabNavText("Before")));
    const std::string before = ReadFile(ConfigPath("TabNavigation.xml"));
    ASSERT_NO_FATAL_FAILURE(HoldLockOf("TabNavigation.xml"));
    Reply locked = CallVekd(sandbox->Connection(), "SaveTabNavPolicy", g_variant_new("(s)", TabNavText("A").c_str()));
    EXPECT_EQ("org.vek.Student1.Error.IOError", locked.error);
    EXPECT_NE(std::string::npos, locked.message.find("TabNavigation.xml is locked by another process"))
        << locked.message;
    EXPECT_EQ(before, ReadFile(ConfigPath("TabNavigation.xml")));

    // A waits for the lock; B is queued behind it, then leaves
    Tally& a = Tallies(1)[0];
    Tally& b = Tallies(1)[0];
    GDBusConnection* clientA = NewClient();
    GDBusConnection* clientB = NewClient();
    const std::string nameB = g_dbus_connection_get_unique_name(clientB);
    sandbox->StopVekd();
    Start({kSavePolicy}, {"--lock-wait=60000"});
    CallAsync(clientA, "SaveTabNavPolicy", g_variant_new("(s)", TabNavText("A").c_str()), &a);
    ASSERT_TRUE(WaitFor([&] { return sandbox->VekdLog().find("vekd: SaveTabNavPolicy") != std::string::npos; }));
    CallAsync(clientB, "SaveTabNavPolicy", g_variant_new("(s)", TabNavText("B").c_str()), &b);
    ASSERT_TRUE(WaitFor([&] { return sandbox->VekdLog().find("sender=" + nameB) != std::string::npos; }));
    CloseConnection(clients[1]);
    ReleaseLock();
    ASSERT_TRUE(WaitFor([&] { return a.Answered() == 1; }, 10000));
    EXPECT_EQ(1, a.ok);
    EXPECT_TRUE(WaitFor(
        [&] { return sandbox->VekdLog().find("vekd: SaveTabNavPolicy not carried out") != std::string::npos; }));
    EXPECT_EQ(TabNavText("A"), ReadFile(ConfigPath("TabNavigation.xml")));

    // SIGTERM while a save waits for a lock held for good
    ASSERT_NO_FATAL_FAILURE(HoldLockOf("TabNavigation.xml"));
    Tally& waiting = Tallies(1)[0];
    CallAsync(clientA, "SaveTabNavPolicy", g_variant_new("(s)", TabNavText("C").c_str()), &waiting);
    ASSERT_TRUE(WaitFor([&] { return CountOf(sandbox->VekdLog(), "vekd: SaveTabNavPolicy |") == 3; }));
    kill(VekdPid(), SIGTERM);
    EXPECT_TRUE(sandbox->Vekd().WaitExit(5000)) << "vekd still waits for the lock after SIGTERM";
    EXPECT_TRUE(WaitFor([&] { return waiting.Answered() == 1; }));
    EXPECT_EQ(TabNavText("A"), ReadFile(ConfigPath("TabNavigation.xml")));
}

// Points 3 and 4: a thousand searches from 25 callers while the result file
// is locked. A few run, a bounded number wait, the rest are Busy; threads
// and descriptors stay bounded; every accepted search ends once its
// results are stored; memory goes back near idle.
TEST_F(VekdSiegeTest, AThousandSearchesShareABoundedPool)
{
    Start({kSearch}, {"--lock-wait=60000"});
    const std::string folder = sandbox->Dir() + "/programs";
    std::filesystem::create_directories(folder);
    ASSERT_TRUE(WriteFile(folder + "/tool", "#!/bin/sh\nexit 0\n"));
    chmod((folder + "/tool").c_str(), 0755);
    // a result file as a search of / leaves it (40,000 programs, about 5 MB)
    {
        std::string big = "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<SearchResult version=\"1\">\n";
        for (int i = 0; i < 40000; ++i)
            big += "  <Program name=\"Program " + std::to_string(i) + "\" path=\"/usr/lib/some/where/program-" +
                std::to_string(i) + "\" icon=\"/usr/share/icons/hicolor/48x48/apps/program.png\" enable=\"1\" />\n";
        big += "</SearchResult>\n";
        ASSERT_TRUE(WriteFile(ConfigPath("SearchResult.xml"), big));
    }
    const long idleRss = RssKb(VekdPid());
    const long idleThreads = StatusField(VekdPid(), "Threads");
    const int idleFds = OpenFds(VekdPid());
    ASSERT_NO_FATAL_FAILURE(HoldLockOf("SearchResult.xml"));

    const int callers = 25, each = 40;
    std::deque<Tally>& tallies = Tallies(callers);
    std::atomic<int> ends{0};
    std::vector<guint> subscriptions;
    for (int c = 0; c < callers; ++c) {
        GDBusConnection* client = NewClient();
        subscriptions.push_back(g_dbus_connection_signal_subscribe(
            client, nullptr, "org.vek.Student1", "SearchLocalProgramDone", "/org/vek/Student1", nullptr,
            G_DBUS_SIGNAL_FLAGS_NONE,
            [](GDBusConnection*, const gchar*, const gchar*, const gchar*, const gchar*, GVariant*, gpointer data) {
                ++*static_cast<std::atomic<int>*>(data);
            },
            &ends, nullptr));
        for (int i = 0; i < each; ++i)
            CallAsync(client, "SearchLocalProgram", g_variant_new("(sb)", folder.c_str(), FALSE), &tallies[c]);
    }
    auto sum = [&](int Tally::*field) {
        int n = 0;
        for (const Tally& t : tallies)
            n += t.*field;
        return n;
    };
    auto answered = [&] { return sum(&Tally::ok) + sum(&Tally::busy) + sum(&Tally::other); };
    ASSERT_TRUE(WaitFor([&] { return answered() == callers * each; }, 60000)) << answered();
    const int accepted = sum(&Tally::ok);
    EXPECT_EQ(0, sum(&Tally::other)) << tallies[0].others.size();
    EXPECT_GT(accepted, 0);
    EXPECT_LE(accepted, 32); // the total bound
    for (const Tally& t : tallies)
        EXPECT_LE(t.ok, 4); // the bound of one caller
    // once the walks under way are done (each walks with helpers of its own
    // for a moment), the queued searches hold no thread: only the workers
    EXPECT_TRUE(WaitFor([&] { return StatusField(VekdPid(), "Threads") <= idleThreads + 3; }, 10000))
        << StatusField(VekdPid(), "Threads") << " threads, " << idleThreads << " when idle";
    // each accepted search holds its folder open; each worker the result file's lock
    EXPECT_LE(OpenFds(VekdPid()), idleFds + 32 + 3 + 2);

    ReleaseLock();
    EXPECT_TRUE(WaitFor([&] { return ends.load() == accepted; }, 60000)) << ends.load() << " of " << accepted;
    RunUntilIdle();
    EXPECT_EQ(accepted, ends.load());
    if (!kSanitized) {
        EXPECT_LT(RssKb(VekdPid()), 2 * idleRss) << "kB after the searches, idle " << idleRss;
    }
    // the old records are kept, the found one added
    const std::string stored = ReadFile(ConfigPath("SearchResult.xml"));
    EXPECT_NE(std::string::npos, stored.find("/program-39999\""));
    EXPECT_NE(std::string::npos, stored.find("path=\"" + folder + "/tool\""));
    for (size_t c = 0; c < subscriptions.size(); ++c)
        g_dbus_connection_signal_unsubscribe(clients[c], subscriptions[c]);
}

// Points 6 and 7: vekd killed during HardWareControl, again and again, then
// started again: no temporary file is left in the udev and modprobe folders,
// and the machine ends in the state the stored setting says.
TEST_F(VekdSiegeTest, KilledDuringHardWareControlTheMachineFollowsTheStoredSetting)
{
    Start({kHardware});
    const std::string storage = sandbox->Usb().AddInterface("1-1:1.0", "08");
    ASSERT_TRUE(WriteFile(ConfigPath("VEKSystemSetting.xml"), SystemText(1)));
    auto leftovers = [&] {
        std::vector<std::string> found;
        for (const std::string& dir : {sandbox->Usb().udevRules, sandbox->Usb().modprobe})
            for (const auto& entry : std::filesystem::directory_iterator(dir))
                if (entry.path().filename().string()[0] == '.')
                    found.push_back(entry.path().string());
        return found;
    };
    for (int round = 0; round < 6; ++round) {
        SCOPED_TRACE("round " + std::to_string(round));
        if (round == 5) { // as a kill between creating and renaming would leave them
            for (const std::string& file : {sandbox->Usb().udevRules + "/.10-vek-usb-storage.rules.Q1w2E3",
                                            sandbox->Usb().modprobe + "/.vek-usb-storage.conf.r4T5y6"})
                ASSERT_TRUE(WriteFile(file, "half"));
        }
        Tally& tally = Tallies(1)[0];
        GDBusConnection* client = NewClient();
        CallAsync(client, "HardWareControl", g_variant_new("(s)", SystemText(round % 2).c_str()), &tally);
        // at some point of the call: the later rounds wait for it to start
        if (round >= 2)
            WaitFor([&] { return sandbox->VekdLog().find("vekd: HardWareControl") != std::string::npos; }, 2000);
        kill(VekdPid(), SIGKILL);
        ASSERT_TRUE(sandbox->Vekd().WaitExit(5000));
        ASSERT_TRUE(sandbox->StartVekd({}, true)) << sandbox->Error();
        EXPECT_TRUE(WaitFor([&] { return leftovers().empty(); })) << leftovers().size();
        LibVEKData::CVEKSystemSettingData stored;
        const bool haveFile = stored.LoadFromFile(ConfigPath("VEKSystemSetting.xml")) == 0;
        const bool allowed = !haveFile || stored.GetUSBStorageenabled() == 1;
        EXPECT_TRUE(WaitFor([&] {
            return ReadFile(storage + "/authorized").substr(0, 1) == (allowed ? "1" : "0") &&
                std::filesystem::is_empty(sandbox->Usb().udevRules) == allowed;
        })) << "stored "
            << (allowed ? "allowed" : "blocked") << ", authorized " << ReadFile(storage + "/authorized");
        CloseConnection(clients.back());
    }
}

} // namespace
