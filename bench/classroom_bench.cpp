// Remote search of an empty folder on N students (up to 300), from
// SearchProgram to the end marker, against a bare libmosquitto fan-out
// through the same broker, TLS and TCP_NODELAY, in the same run: one round
// of each in turn (which goes first alternates), so both see the same load.
// Every student, ours and bare, is a process of its own; the CPU each spends
// per round is read from its CPU clock before and after the rounds. Then the
// broker is restarted (SIGTERM, and kill -9) a few times: how long from the
// broker's start until the teacher lists every student again.
//
//   classroom_bench [students] [rounds] [--floor]
//
// --floor: the bare responders also read the folder before they answer, the
// least any search of it needs; ours against that is what the classroom
// adds beyond the search itself.
//
// The bare responder does what a student must at the least for the same
// answer: it takes the request, decodes it, encodes an answer of the same
// size and publishes it (QoS 1) from its network callback. It leaves out
// what our agent does beyond that: opening and walking the folder, a thread
// for the search (so a long one never stalls the connection), cancels and
// repeated requests, the busy limit, a log line, the presence and its will.
//
// Needs mosquitto and openssl; builds with -DVEK_BUILD_BENCH=ON (the agent
// program vekd-classroom comes from the same build).

#include <dirent.h>
#include <pwd.h>
#include <signal.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <time.h>
#include <unistd.h>

#include <mosquitto.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <functional>
#include <list>
#include <mutex>
#include <string>
#include <vector>

#include <ipcapi/IPCCallbacks.h>
#include "libvek/ipc/ClassroomLink.h"
#include <ipcapi/IPCTeacherAPI.h>
#include <vekdata/VEKLog.h>

#include "BenchSandbox.h"
#include "ClassroomBench.h"

namespace {

using Clock = std::chrono::steady_clock;
using namespace vekbench::classroom;

const int kMaxStudents = 300;
const char kBareRoom[] = "bare";
const char kBareTeacher[] = "bareteacher";

std::string g_Dir;

std::string BareName(int n) { return "b" + Name(n).substr(1); }

std::string Settings(const std::string& name, int port)
{
    return "[Classroom]\nBrokerHost=127.0.0.1\nBrokerPort=" + std::to_string(port) + "\nRoom=bench\nName=" + name +
        "\nCAFile=" + g_Dir + "/certs/ca.crt\nCertFile=" + g_Dir + "/certs/" + name + ".crt\nKeyFile=" + g_Dir +
        "/certs/" + name + ".key\nSearchTimeout=30\n";
}

mosquitto* NewBare(const std::string& dir, const std::string& name, int port, void* data)
{
    mosquitto* m = mosquitto_new(name.c_str(), true, data);
    mosquitto_int_option(m, MOSQ_OPT_PROTOCOL_VERSION, MQTT_PROTOCOL_V5);
    mosquitto_int_option(m, MOSQ_OPT_TCP_NODELAY, 1);
    mosquitto_tls_set(m, (dir + "/certs/ca.crt").c_str(), nullptr, (dir + "/certs/" + name + ".crt").c_str(),
                      (dir + "/certs/" + name + ".key").c_str(), nullptr);
    mosquitto_connect_async(m, "127.0.0.1", port, 60);
    return m;
}

// The bare responder process: classroom_bench --bare DIR NAME PORT [read].
// Says "ready" on stdout once subscribed; runs until killed. With "read" it
// also reads the folder asked for before it answers (open, getdents64 to the
// end, close): the least a search of it takes.
struct BareResponder {
    std::string answerTopic, requestTopic;
    bool readFolder = false;
};

void ReadFolder(const std::string& path)
{
    int fd = open(path.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (fd < 0)
        return;
    alignas(8) char buffer[4096];
    while (syscall(SYS_getdents64, fd, buffer, sizeof buffer) > 0) {}
    close(fd);
}

int RunBareResponder(const std::string& dir, const std::string& name, int port, bool readFolder)
{
    mosquitto_lib_init();
    BareResponder self;
    self.readFolder = readFolder;
    self.answerTopic = IPCAPI::StudentTopic(kBareRoom, name, "answer");
    self.requestTopic = IPCAPI::ClassroomTopic(kBareRoom, "teacher/search");
    mosquitto* m = NewBare(dir, name, port, &self);
    mosquitto_connect_v5_callback_set(m, [](mosquitto* c, void* data, int rc, int, const mosquitto_property*) {
        if (rc == 0)
            mosquitto_subscribe_v5(c, nullptr, static_cast<BareResponder*>(data)->requestTopic.c_str(), 1, 0, nullptr);
    });
    mosquitto_subscribe_v5_callback_set(m, [](mosquitto*, void*, int, int, const int*, const mosquitto_property*) {
        printf("ready\n");
        fflush(stdout);
    });
    mosquitto_message_v5_callback_set(
        m, [](mosquitto* c, void* data, const mosquitto_message* msg, const mosquitto_property*) {
            BareResponder* self = static_cast<BareResponder*>(data);
            IPCAPI::ClassroomRequest request;
            std::string payload(static_cast<const char*>(msg->payload), msg->payloadlen);
            if (!IPCAPI::DecodeSearchRequest(payload, request))
                return;
            if (self->readFolder)
                ReadFolder(request.path);
            IPCAPI::ClassroomAnswer answer;
            answer.run = request.run;
            answer.op = request.op;
            std::string text = IPCAPI::EncodeAnswer(answer);
            mosquitto_publish_v5(c, nullptr, self->answerTopic.c_str(), static_cast<int>(text.size()), text.data(), 1,
                                 false, nullptr);
        });
    return mosquitto_loop_forever(m, -1, 1);
}

class EndProbe : public IPCAPI::CTeacherAPICallbackBase {
public:
    EndProbe() { m_pTeacherAPI->RegisterCallBack(this); }
    ~EndProbe() override { m_pTeacherAPI->UnRegisterCallBack(this); }
    void SearchProgramCallBack(std::string student, std::string) override
    {
        std::lock_guard<std::mutex> lock(mutex);
        if (!student.empty()) {
            ++answers;
            return;
        }
        ++ends;
        changed.notify_all();
    }
    std::mutex mutex;
    std::condition_variable changed;
    int ends = 0, answers = 0;
};

// The bare teacher: counts the answers, wakes the bench at the last one.
struct Collector {
    std::mutex mutex;
    std::condition_variable changed;
    int answers = 0, wanted = 0;
    bool subscribed = false;
};

// CPU time of a process, all its threads, the finished ones too.
double CpuMs(pid_t pid)
{
    clockid_t clock;
    timespec ts;
    if (clock_getcpuclockid(pid, &clock) != 0 || clock_gettime(clock, &ts) != 0)
        return 0;
    return ts.tv_sec * 1e3 + ts.tv_nsec / 1e6;
}

double CpuMs(const std::vector<pid_t>& pids)
{
    double sum = 0;
    for (pid_t pid : pids)
        sum += CpuMs(pid);
    return sum;
}

// CPU time of this process's threads (live ones): the bare teacher's network
// thread (libmosquitto names it), our teacher's network and delivery threads,
// and all of them but the bare one's.
void TeacherCpuMs(double& ours, double& bare, double& network, double& delivery)
{
    ours = bare = network = delivery = 0;
    DIR* dir = opendir("/proc/self/task");
    if (!dir)
        return;
    while (dirent* e = readdir(dir)) {
        if (e->d_name[0] == '.')
            continue;
        std::string task = std::string("/proc/self/task/") + e->d_name;
        std::string comm = ReadText(task + "/comm");
        double ns = std::atof(ReadText(task + "/schedstat").c_str());
        (comm.compare(0, 14, "mosquitto loop") == 0 ? bare : ours) += ns / 1e6;
        if (comm.compare(0, 13, "vek classroom") == 0)
            network += ns / 1e6;
        if (comm.compare(0, 14, "vek deliveries") == 0)
            delivery += ns / 1e6;
    }
    closedir(dir);
}

struct Spread {
    double median, low, high, q1, q3;
};

Spread SpreadOf(std::vector<double> v)
{
    std::sort(v.begin(), v.end());
    auto at = [&v](double f) { return v[static_cast<size_t>(f * (v.size() - 1) + 0.5)]; };
    return Spread{Median(v), v.front(), v.back(), at(0.25), at(0.75)};
}

bool WaitUntil(const std::function<bool()>& done, int seconds)
{
    for (int i = 0; i < seconds * 100; ++i) {
        if (done())
            return true;
        usleep(10000);
    }
    return done();
}

} // namespace

int main(int argc, char** argv)
{
    if ((argc == 5 || argc == 6) && std::strcmp(argv[1], "--bare") == 0)
        return RunBareResponder(argv[2], argv[3], std::atoi(argv[4]), argc == 6);
    int students = argc > 1 ? std::atoi(argv[1]) : 60;
    int rounds = argc > 2 ? std::atoi(argv[2]) : 20;
    bool floor = argc > 3 && std::strcmp(argv[3], "--floor") == 0;
    if (students < 1 || students > kMaxStudents || rounds < 1 || (argc > 3 && !floor)) {
        fprintf(stderr, "usage: %s [students 1-%d] [rounds] [--floor]\n", argv[0], kMaxStudents);
        return 2;
    }
    if (!vekbench::EnterPrivateConfig()) {
        fprintf(stderr, "cannot enter a private mount namespace\n");
        return 1;
    }
    RaiseDescriptorLimit();
    char base[] = "/tmp/vek-classroom-bench-XXXXXX";
    if (!mkdtemp(base))
        return 1;
    g_Dir = base;
    // every log of its own, as on the machines of a real classroom
    LibVEKData::CVEKLog::SetLogFile(g_Dir + "/teacher.log");

    Clock::time_point setupStart = Clock::now();
    std::vector<std::string> names = {"teacher", kBareTeacher};
    std::string ours, bareNames;
    for (int n = 1; n <= students; ++n) {
        names.push_back(Name(n));
        names.push_back(BareName(n));
        ours += " " + Name(n);
        bareNames += " " + BareName(n);
    }
    if (!MakeCertificates(VEK_SOURCE_DIR "/tools/make-classroom-certs.sh", g_Dir + "/certs", names)) {
        fprintf(stderr, "cannot make the certificates\n");
        return 1;
    }
    double certSeconds = std::chrono::duration<double>(Clock::now() - setupStart).count();

    int port = FreePort();
    std::string conf = Replace(Replace(Replace(ReadText(VEK_SOURCE_DIR "/data/classroom/mosquitto.conf.in"), "@DIR@",
                                               g_Dir + "/certs"),
                                       "@ADDRESS@", "127.0.0.1"),
                               "@PORT@", std::to_string(port));
    conf = Replace(conf, "@DYNSEC_PLUGIN@", DynsecPlugin());
    WriteText(g_Dir + "/certs/dynamic-security.json", ReadText(VEK_SOURCE_DIR "/data/classroom/dynamic-security.json"));
    passwd* me = getpwuid(geteuid());
    conf += std::string("user ") + (me ? me->pw_name : "root") + "\n";
    WriteText(g_Dir + "/mosquitto.conf", conf);
    // our classroom and the bare one, each with its own teacher and rules
    std::string acl = "'" VEK_SOURCE_DIR "/tools/make-classroom-acl.sh' ";
    if (std::system((acl + "bench teacher" + ours + " >" + g_Dir + "/certs/acl").c_str()) != 0 ||
        std::system((acl + kBareRoom + " " + kBareTeacher + bareNames + " >>" + g_Dir + "/certs/acl").c_str()) != 0)
        return 1;
    pid_t broker = Spawn({"mosquitto", "-c", g_Dir + "/mosquitto.conf"}, g_Dir + "/mosquitto.log");
    for (int i = 0; i < 100 && !Accepts(port); ++i)
        usleep(50000);

    // an empty folder to search
    std::string empty = g_Dir + "/empty";
    mkdir(empty.c_str(), 0755);

    // the classroom: real agents, the teacher backend of libvek
    std::vector<pid_t> agents, bares;
    for (int n = 1; n <= students; ++n) {
        std::string conf = g_Dir + "/" + Name(n) + ".conf";
        WriteText(conf, Settings(Name(n), port));
        agents.push_back(Spawn({VEK_BINARY_DIR "/service/classroom/vekd-classroom", "--config", conf},
                               g_Dir + "/" + Name(n) + ".out", {"VEK_LOG_FILE=" + g_Dir + "/" + Name(n) + ".log"}));
    }
    WriteText(g_Dir + "/teacher.conf", Settings("teacher", port));
    IPCAPI::ClassroomConfig teacher;
    std::string error;
    if (!IPCAPI::LoadClassroomConfig(g_Dir + "/teacher.conf", teacher, error)) {
        fprintf(stderr, "%s\n", error.c_str());
        return 1;
    }
    IPCAPI::IPCTeacherAPI* api = IPCAPI::IPCTeacherAPI::GetInstance();
    api->SetTransport(IPCAPI::CreateMqttTeacherTransport(teacher));
    auto listed = [&] {
        std::list<IPCAPI::tagStudent_t> list;
        int result = 0;
        api->GetStudentList(list, result);
        return static_cast<int>(list.size());
    };
    bool allListed = WaitUntil([&] { return listed() == students; }, 60);

    // the bare responders, each a process too, started a few at a time: a
    // libmosquitto client spins during its TLS handshake, and hundreds of them
    // at once starve the broker until their handshakes time out
    auto bareIsReady = [&](int n) {
        return ReadText(g_Dir + "/" + BareName(n) + ".out").find("ready") != std::string::npos;
    };
    bool bareReady = true;
    const int kBareBatch = 20;
    for (int first = 1; first <= students && bareReady; first += kBareBatch) {
        int last = std::min(students, first + kBareBatch - 1);
        for (int n = first; n <= last; ++n) {
            std::vector<std::string> args = {"/proc/self/exe", "--bare", g_Dir, BareName(n), std::to_string(port)};
            if (floor)
                args.push_back("read");
            bares.push_back(Spawn(args, g_Dir + "/" + BareName(n) + ".out"));
        }
        bareReady = WaitUntil(
            [&] {
                for (int n = first; n <= last; ++n)
                    if (!bareIsReady(n))
                        return false;
                return true;
            },
            30);
    }

    mosquitto_lib_init();
    Collector collector;
    mosquitto* publisher = NewBare(g_Dir, kBareTeacher, port, &collector);
    mosquitto_connect_v5_callback_set(publisher, [](mosquitto* m, void*, int rc, int, const mosquitto_property*) {
        if (rc == 0)
            mosquitto_subscribe_v5(m, nullptr, IPCAPI::ClassroomTopic(kBareRoom, "student/+/answer").c_str(), 1, 0,
                                   nullptr);
    });
    mosquitto_subscribe_v5_callback_set(publisher, [](mosquitto*, void* data, int, int, const int*, const mosquitto_property*) {
        Collector* c = static_cast<Collector*>(data);
        std::lock_guard<std::mutex> lock(c->mutex);
        c->subscribed = true;
        c->changed.notify_all();
    });
    mosquitto_message_v5_callback_set(publisher, [](mosquitto*, void* data, const mosquitto_message*, const mosquitto_property*) {
        Collector* c = static_cast<Collector*>(data);
        std::lock_guard<std::mutex> lock(c->mutex);
        if (++c->answers == c->wanted)
            c->changed.notify_all();
    });
    mosquitto_loop_start(publisher);
    auto bareSubscribed = [&] {
        std::lock_guard<std::mutex> lock(collector.mutex);
        return collector.subscribed;
    };
    bareReady = bareReady && WaitUntil(bareSubscribed, 30);
    double setupSeconds = std::chrono::duration<double>(Clock::now() - setupStart).count();
    if (!allListed || !bareReady) {
        fprintf(stderr, "not ready after %.0f s: %d of %d students listed, bare responders %s\n", setupSeconds,
                listed(), students, bareReady ? "ready" : "not ready");
        api->SetTransport(nullptr);
        StopAll();
        std::system(("rm -rf '" + g_Dir + "'").c_str());
        return 1;
    }

    // the rounds, one of each in turn
    std::vector<double> oursMs, bareMs, idleMs;
    EndProbe probe;
    auto oursRound = [&](int r) {
        int op = 0;
        Clock::time_point start = Clock::now();
        if (api->SearchProgram(empty, op, 0) != 0) {
            fprintf(stderr, "SearchProgram failed\n");
            exit(1);
        }
        std::unique_lock<std::mutex> lock(probe.mutex);
        probe.changed.wait(lock, [&] { return probe.ends == r + 1; });
        return std::chrono::duration<double, std::milli>(Clock::now() - start).count();
    };
    auto bareRound = [&](int r) {
        IPCAPI::ClassroomRequest request;
        request.run = "00";
        request.op = r + 1;
        request.path = empty;
        std::string text = IPCAPI::EncodeSearchRequest(request);
        std::unique_lock<std::mutex> lock(collector.mutex);
        collector.wanted = students * (r + 1);
        lock.unlock();
        Clock::time_point start = Clock::now();
        mosquitto_publish_v5(publisher, nullptr, IPCAPI::ClassroomTopic(kBareRoom, "teacher/search").c_str(),
                             static_cast<int>(text.size()), text.data(), 1, false, nullptr);
        lock.lock();
        if (!collector.changed.wait_for(lock, std::chrono::seconds(10),
                                        [&] { return collector.answers >= collector.wanted; }))
            fprintf(stderr, "warning: bare round %d incomplete\n", r);
        return std::chrono::duration<double, std::milli>(Clock::now() - start).count();
    };
    // the first round of each warms up caches
    oursRound(0);
    bareRound(0);
    // what the students spend doing nothing, for comparison
    double oursIdle = CpuMs(agents), bareIdle = CpuMs(bares);
    Clock::time_point idleStart = Clock::now();
    usleep(500000);
    double idleSeconds = std::chrono::duration<double>(Clock::now() - idleStart).count();
    oursIdle = (CpuMs(agents) - oursIdle) / idleSeconds / students;
    bareIdle = (CpuMs(bares) - bareIdle) / idleSeconds / students;

    double oursCpu = CpuMs(agents), bareCpu = CpuMs(bares);
    double oursTeacher, bareTeacher, oursNetwork, oursDelivery;
    TeacherCpuMs(oursTeacher, bareTeacher, oursNetwork, oursDelivery);
    Clock::time_point roundsStart = Clock::now();
    for (int r = 1; r <= rounds; ++r) {
        if (r % 2) {
            oursMs.push_back(oursRound(r));
            bareMs.push_back(bareRound(r));
        } else {
            bareMs.push_back(bareRound(r));
            oursMs.push_back(oursRound(r));
        }
    }
    double roundsSeconds = std::chrono::duration<double>(Clock::now() - roundsStart).count();
    // what a student still does for the last round after its answer (a log line) counts too
    usleep(20000);
    oursCpu = (CpuMs(agents) - oursCpu) / (static_cast<double>(rounds) * students);
    bareCpu = (CpuMs(bares) - bareCpu) / (static_cast<double>(rounds) * students);
    {
        double o, b, n, d;
        TeacherCpuMs(o, b, n, d);
        oursTeacher = (o - oursTeacher) / rounds;
        bareTeacher = (b - bareTeacher) / rounds;
        oursNetwork = (n - oursNetwork) / rounds;
        oursDelivery = (d - oursDelivery) / rounds;
    }
    {
        std::lock_guard<std::mutex> lock(probe.mutex);
        if (probe.answers != students * (rounds + 1))
            fprintf(stderr, "warning: %d answers, expected %d\n", probe.answers, students * (rounds + 1));
    }
    for (pid_t pid : bares)
        Stop(pid, SIGKILL);
    mosquitto_disconnect(publisher);
    mosquitto_loop_stop(publisher, false);
    mosquitto_destroy(publisher);

    // broker restarts: from its start until every student is listed again
    struct Restart {
        const char* how;
        int signal;
        std::vector<double> ms;
    } restarts[] = {{"SIGTERM", SIGTERM, {}}, {"kill -9", SIGKILL, {}}};
    const int restartRounds = 5;
    for (Restart& restart : restarts) {
        for (int r = 0; r < restartRounds; ++r) {
            Stop(broker, restart.signal);
            WaitUntil([&] { return listed() == 0; }, 10);
            Clock::time_point start = Clock::now();
            broker = Spawn({"mosquitto", "-c", g_Dir + "/mosquitto.conf"}, g_Dir + "/mosquitto.log");
            bool all = WaitUntil([&] { return listed() == students; }, 60);
            double ms = std::chrono::duration<double, std::milli>(Clock::now() - start).count();
            if (!all)
                fprintf(stderr, "warning: %s round %d: %d of %d listed after %.0f ms\n", restart.how, r, listed(),
                        students, ms);
            restart.ms.push_back(ms);
        }
    }

    api->SetTransport(nullptr);
    StopAll();
    std::system(("rm -rf '" + g_Dir + "'").c_str());

    Spread a = SpreadOf(oursMs), b = SpreadOf(bareMs);
    std::vector<double> ratios;
    for (size_t i = 0; i < oursMs.size(); ++i)
        ratios.push_back(oursMs[i] / bareMs[i]);
    Spread q = SpreadOf(ratios);
    printf("students %d, rounds %d of each in turn (%.1f s), set-up %.1f s (certificates %.1f s)%s\n", students, rounds,
           roundsSeconds, setupSeconds, certSeconds, floor ? "; the bare responders read the folder (--floor)" : "");
    printf("  round trip, ms            median  (q1 - q3)       min - max\n");
    printf("  classroom search          %6.2f  (%.2f - %.2f)  %.2f - %.2f\n", a.median, a.q1, a.q3, a.low, a.high);
    printf("  bare libmosquitto fan-out %6.2f  (%.2f - %.2f)  %.2f - %.2f\n", b.median, b.q1, b.q3, b.low, b.high);
    printf("  ratio of the medians: %.2f; of each pair of rounds: median %.2f (q1 %.2f, q3 %.2f)\n",
           a.median / b.median, q.median, q.q1, q.q3);
    printf("  CPU per student and round: agent %.3f ms, bare responder %.3f ms, ratio %.2f\n", oursCpu, bareCpu,
           oursCpu / bareCpu);
    printf("  CPU per student idle: agent %.3f ms/s, bare responder %.3f ms/s\n", oursIdle, bareIdle);
    printf("  teacher CPU per round: ours %.2f ms (network thread %.2f, deliveries %.2f, the rest the bench's own), "
           "bare %.2f ms (its network thread)\n",
           oursTeacher, oursNetwork, oursDelivery, bareTeacher);
    for (const Restart& restart : restarts) {
        Spread s = SpreadOf(restart.ms);
        printf("  broker restart (%s), start to all %d listed again, %zu rounds: median %.0f ms, min %.0f, max %.0f\n",
               restart.how, students, restart.ms.size(), s.median, s.low, s.high);
    }
    return 0;
}
