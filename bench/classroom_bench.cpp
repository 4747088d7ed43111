// Remote search of an empty folder on 60 students, from SearchProgram to the
// end marker, against a bare libmosquitto fan-out (one publisher, 60 clients
// that answer at once) through the same broker, TLS and TCP_NODELAY, in the
// same run. Median of 20 rounds each. Then the broker is restarted (SIGTERM,
// and kill -9) a few times: how long from the broker's start until the
// teacher lists every student again.
//
//   classroom_bench [students] [rounds]
//
// Needs mosquitto and openssl; builds with -DVEK_BUILD_BENCH=ON (the agent
// program vekd-classroom comes from the same build).

#include <arpa/inet.h>
#include <netinet/in.h>
#include <pwd.h>
#include <signal.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include <mosquitto.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <list>
#include <mutex>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include <ipcapi/IPCCallbacks.h>
#include "libvek/ipc/ClassroomLink.h"
#include <ipcapi/IPCTeacherAPI.h>

#include "BenchSandbox.h"
#include "ClassroomBench.h"

namespace {

using Clock = std::chrono::steady_clock;

std::string g_Dir;

using namespace vekbench::classroom;


std::string Settings(const std::string& name, int port)
{
    return "[Classroom]\nBrokerHost=127.0.0.1\nBrokerPort=" + std::to_string(port) + "\nRoom=bench\nName=" + name +
           "\nCAFile=" + g_Dir + "/certs/ca.crt\nCertFile=" + g_Dir + "/certs/" + name + ".crt\nKeyFile=" + g_Dir +
           "/certs/" + name + ".key\nSearchTimeout=30\n";
}

class EndProbe : public IPCAPI::CTeacherAPICallbackBase {
public:
    EndProbe() { m_pTeacherAPI->RegisterCallBack(this); }
    ~EndProbe() override { m_pTeacherAPI->UnRegisterCallBack(this); }
    void SearchProgramCallBack(std::string student, std::string) override
    {
        std::lock_guard<std::mutex> lock(mutex);
        if (student.empty())
            ++ends;
        else
            ++answers;
        changed.notify_all();
    }
    std::mutex mutex;
    std::condition_variable changed;
    int ends = 0, answers = 0;
};

// The bare fan-out: one client per student that answers every request at once.
struct BareClient {
    mosquitto* client = nullptr;
    std::string answerTopic;
    std::atomic<bool> connected{false};
};

mosquitto* NewBare(const std::string& name, int port, void* data)
{
    mosquitto* m = mosquitto_new(name.c_str(), true, data);
    mosquitto_int_option(m, MOSQ_OPT_PROTOCOL_VERSION, MQTT_PROTOCOL_V5);
    mosquitto_int_option(m, MOSQ_OPT_TCP_NODELAY, 1);
    mosquitto_tls_set(m, (g_Dir + "/certs/ca.crt").c_str(), nullptr, (g_Dir + "/certs/" + name + ".crt").c_str(),
                      (g_Dir + "/certs/" + name + ".key").c_str(), nullptr);
    mosquitto_connect_async(m, "127.0.0.1", port, 10);
    return m;
}

} // namespace

int main(int argc, char** argv)
{
    int students = argc > 1 ? std::atoi(argv[1]) : 60;
    int rounds = argc > 2 ? std::atoi(argv[2]) : 20;
    if (students < 1 || students > 99 || rounds < 1) {
        fprintf(stderr, "usage: %s [students 1-99] [rounds]\n", argv[0]);
        return 2;
    }
    if (!vekbench::EnterPrivateConfig()) {
        fprintf(stderr, "cannot enter a private mount namespace\n");
        return 1;
    }
    char base[] = "/tmp/vek-classroom-bench-XXXXXX";
    if (!mkdtemp(base))
        return 1;
    g_Dir = base;
    std::string names;
    for (int n = 1; n <= students; ++n)
        names += " " + Name(n);
    if (std::system(("'" VEK_SOURCE_DIR "/tools/make-classroom-certs.sh' " + g_Dir + "/certs 127.0.0.1 teacher" + names)
                        .c_str()) != 0)
        return 1;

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
    if (std::system(
            ("'" VEK_SOURCE_DIR "/tools/make-classroom-acl.sh' bench teacher" + names + " >" + g_Dir + "/certs/acl")
                .c_str()) != 0)
        return 1;
    pid_t broker = Spawn({"mosquitto", "-c", g_Dir + "/mosquitto.conf"}, g_Dir + "/mosquitto.log");
    for (int i = 0; i < 100 && !Accepts(port); ++i)
        usleep(50000);

    // an empty folder to search
    std::string empty = g_Dir + "/empty";
    mkdir(empty.c_str(), 0755);

    // 1. the classroom: real agents, the teacher backend of libvek
    for (int n = 1; n <= students; ++n) {
        std::string conf = g_Dir + "/" + Name(n) + ".conf";
        WriteText(conf, Settings(Name(n), port));
        Spawn({VEK_BINARY_DIR "/service/classroom/vekd-classroom", "--config", conf}, g_Dir + "/" + Name(n) + ".out");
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
    for (int i = 0; i < 400; ++i) {
        std::list<IPCAPI::tagStudent_t> list;
        int result = 0;
        api->GetStudentList(list, result);
        if (static_cast<int>(list.size()) == students)
            break;
        usleep(50000);
    }
    std::vector<double> ours;
    {
        EndProbe probe;
        for (int r = 0; r < rounds + 1; ++r) {
            int op = 0;
            Clock::time_point start = Clock::now();
            if (api->SearchProgram(empty, op, 0) != 0) {
                fprintf(stderr, "SearchProgram failed\n");
                return 1;
            }
            std::unique_lock<std::mutex> lock(probe.mutex);
            probe.changed.wait(lock, [&] { return probe.ends == r + 1; });
            double ms = std::chrono::duration<double, std::milli>(Clock::now() - start).count();
            if (r > 0) // the first round warms up caches
                ours.push_back(ms);
        }
        if (probe.answers != students * (rounds + 1))
            fprintf(stderr, "warning: %d answers, expected %d\n", probe.answers, students * (rounds + 1));
    }
    // 1b. broker restarts: from its start until every student is listed again
    auto listed = [&] {
        std::list<IPCAPI::tagStudent_t> list;
        int result = 0;
        api->GetStudentList(list, result);
        return static_cast<int>(list.size());
    };
    struct Restart {
        const char* how;
        int signal;
        std::vector<double> ms;
    } restarts[] = {{"SIGTERM", SIGTERM, {}}, {"kill -9", SIGKILL, {}}};
    const int restartRounds = 5;
    for (Restart& restart : restarts) {
        for (int r = 0; r < restartRounds; ++r) {
            kill(broker, restart.signal);
            waitpid(broker, nullptr, 0);
            g_Children.erase(std::remove(g_Children.begin(), g_Children.end(), broker), g_Children.end());
            for (int i = 0; i < 2000 && listed() > 0; ++i)
                usleep(5000);
            Clock::time_point start = Clock::now();
            broker = Spawn({"mosquitto", "-c", g_Dir + "/mosquitto.conf"}, g_Dir + "/mosquitto.log");
            bool all = false;
            for (int i = 0; i < 12000 && !(all = listed() == students); ++i)
                usleep(5000);
            double ms = std::chrono::duration<double, std::milli>(Clock::now() - start).count();
            if (!all)
                fprintf(stderr, "warning: %s round %d: %d of %d listed after %.0f ms\n", restart.how, r, listed(),
                        students, ms);
            restart.ms.push_back(ms);
        }
    }

    api->SetTransport(nullptr);
    StopAll(); // agents and broker; the bare clients get a fresh broker
    Spawn({"mosquitto", "-c", g_Dir + "/mosquitto.conf"}, g_Dir + "/mosquitto2.log");
    for (int i = 0; i < 100 && !Accepts(port); ++i)
        usleep(50000);

    // 2. the bare fan-out with the same identities, topics and sizes of request
    mosquitto_lib_init();
    std::vector<BareClient> bare(students);
    for (int n = 0; n < students; ++n) {
        BareClient& b = bare[n];
        b.answerTopic = IPCAPI::StudentTopic("bench", Name(n + 1), "answer");
        b.client = NewBare(Name(n + 1), port, &b);
        mosquitto_connect_v5_callback_set(b.client, [](mosquitto* m, void* data, int rc, int, const mosquitto_property*) {
            if (rc == 0) {
                mosquitto_subscribe_v5(m, nullptr, "vek/bench/teacher/search", 1, 0, nullptr);
                static_cast<BareClient*>(data)->connected = true;
            }
        });
        mosquitto_message_v5_callback_set(
            b.client, [](mosquitto* m, void* data, const mosquitto_message* msg, const mosquitto_property*) {
                BareClient* self = static_cast<BareClient*>(data);
                IPCAPI::ClassroomRequest request;
                std::string payload(static_cast<const char*>(msg->payload), msg->payloadlen);
                IPCAPI::DecodeSearchRequest(payload, request);
                IPCAPI::ClassroomAnswer answer;
                answer.run = request.run;
                answer.op = request.op;
                std::string text = IPCAPI::EncodeAnswer(answer);
                mosquitto_publish_v5(m, nullptr, self->answerTopic.c_str(), static_cast<int>(text.size()), text.data(),
                                     1, false, nullptr);
            });
        mosquitto_loop_start(b.client);
    }
    struct Collector {
        std::mutex mutex;
        std::condition_variable changed;
        int answers = 0;
        bool subscribed = false;
    } collector;
    mosquitto* publisher = NewBare("teacher", port, &collector);
    mosquitto_connect_v5_callback_set(publisher, [](mosquitto* m, void*, int rc, int, const mosquitto_property*) {
        if (rc == 0)
            mosquitto_subscribe_v5(m, nullptr, "vek/bench/student/+/answer", 1, 0, nullptr);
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
        ++c->answers;
        c->changed.notify_all();
    });
    mosquitto_loop_start(publisher);
    for (int i = 0; i < 400; ++i) {
        bool all = true;
        for (BareClient& b : bare)
            all = all && b.connected;
        std::lock_guard<std::mutex> lock(collector.mutex);
        if (all && collector.subscribed)
            break;
        usleep(50000);
    }
    usleep(300000); // let the last subscriptions settle
    std::vector<double> bareTimes;
    for (int r = 0; r < rounds + 1; ++r) {
        IPCAPI::ClassroomRequest request;
        request.run = "00";
        request.op = r + 1;
        request.path = empty;
        std::string text = IPCAPI::EncodeSearchRequest(request);
        Clock::time_point start = Clock::now();
        mosquitto_publish_v5(publisher, nullptr, "vek/bench/teacher/search", static_cast<int>(text.size()), text.data(),
                             1, false, nullptr);
        std::unique_lock<std::mutex> lock(collector.mutex);
        bool all = collector.changed.wait_for(lock, std::chrono::seconds(10),
                                              [&] { return collector.answers == students * (r + 1); });
        double ms = std::chrono::duration<double, std::milli>(Clock::now() - start).count();
        if (!all)
            fprintf(stderr, "warning: bare round %d incomplete\n", r);
        if (r > 0)
            bareTimes.push_back(ms);
    }
    for (BareClient& b : bare) {
        mosquitto_disconnect(b.client);
        mosquitto_loop_stop(b.client, false);
        mosquitto_destroy(b.client);
    }
    mosquitto_disconnect(publisher);
    mosquitto_loop_stop(publisher, false);
    mosquitto_destroy(publisher);
    StopAll();
    std::system(("rm -rf '" + g_Dir + "'").c_str());

    double a = Median(ours), b = Median(bareTimes);
    printf("students %d, rounds %d (median, ms)\n", students, rounds);
    printf("  classroom search, SearchProgram to end marker: %.2f\n", a);
    printf("  bare libmosquitto fan-out and answers:         %.2f\n", b);
    printf("  ratio: %.2f\n", a / b);
    for (const Restart& restart : restarts) {
        std::vector<double> sorted = restart.ms;
        std::sort(sorted.begin(), sorted.end());
        printf("  broker restart (%s), start to all %d listed again, %zu rounds: median %.0f ms, min %.0f, max %.0f\n",
               restart.how, students, sorted.size(), Median(sorted), sorted.front(), sorted.back());
    }
    return 0;
}
