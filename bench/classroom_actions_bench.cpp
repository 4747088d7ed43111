// The teacher's actions on 60 students: a deploy (DeployTabNavPolicy to the
// end call, each student storing the file through the data library's
// atomic, durable save in a configuration folder of its own) and a lock of
// every student (ManualLockRemotStudent("") to the end call), against a bare
// libmosquitto fan-out through the same broker (one publisher, 60 clients
// answering at once, payloads of the same sizes), in the same run. Median of
// 20 rounds each.
//
//   classroom_actions_bench [students] [rounds] [tmpfs]
//
// With "tmpfs" the students' folders are on a tmpfs: the difference is what
// the durable saves cost on this machine's disk.
// Needs mosquitto, openssl and root (each agent's folder is bind-mounted in
// a mount namespace of its own); builds with -DVEK_BUILD_BENCH=ON.

#include <arpa/inet.h>
#include <netinet/in.h>
#include <pwd.h>
#include <signal.h>
#include <sys/socket.h>
#include <sys/stat.h>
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
#include <map>
#include <mutex>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include <ipcapi/IPCCallbacks.h>
#include "libvek/ipc/ClassroomLink.h"
#include <ipcapi/IPCTeacherAPI.h>
#include <vekdata/Category.h>
#include <vekdata/TabNavigationData.h>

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

std::string PolicyText(int categories)
{
    LibVEKData::CTabNavigationData data;
    for (int i = 0; i < categories; ++i) {
        LibVEKData::CCategory* category = new LibVEKData::CCategory;
        category->SetName("Category " + std::to_string(i));
        data.GetPCategoryInfoList()->push_back(category);
    }
    std::string text;
    data.Save2String(text);
    return text;
}

class EndProbe : public IPCAPI::CTeacherAPICallbackBase {
public:
    EndProbe() { m_pTeacherAPI->RegisterCallBack(this); }
    ~EndProbe() override { m_pTeacherAPI->UnRegisterCallBack(this); }
    void DeployTabNavPolicyCallBack(std::string student, bool ok) override { Count("deploy", student, ok); }
    void ManualLockRemotStudentCallBack(std::string student, int result) override
    {
        Count("lock", student, result == 0);
    }
    void ManualUnLockRemotStudentCallBack(std::string student, int result) override
    {
        Count("unlock", student, result == 0);
    }
    void Count(const std::string& what, const std::string& student, bool ok)
    {
        std::lock_guard<std::mutex> lock(mutex);
        if (student.empty())
            ++ends[what];
        else
            ++answers[what];
        failures += !ok;
        changed.notify_all();
    }
    bool WaitEnds(const std::string& what, int n)
    {
        std::unique_lock<std::mutex> lock(mutex);
        return changed.wait_for(lock, std::chrono::seconds(60), [&] { return ends[what] == n; });
    }
    std::mutex mutex;
    std::condition_variable changed;
    std::map<std::string, int> ends, answers;
    int failures = 0;
};

struct BareClient {
    std::string ackTopic;
    std::atomic<bool> connected{false};
    mosquitto* client = nullptr;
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
    if (students < 1 || students > 99 || rounds < 1 || geteuid() != 0) {
        fprintf(stderr, "usage (as root): %s [students 1-99] [rounds]\n", argv[0]);
        return 2;
    }
    char base[] = "/tmp/vek-actions-bench-XXXXXX";
    if (!mkdtemp(base))
        return 1;
    g_Dir = base;
    const bool onTmpfs = argc > 3 && std::string(argv[3]) == "tmpfs";
    std::string names;
    for (int n = 1; n <= students; ++n)
        names += " " + Name(n);
    if (std::system(("'" VEK_SOURCE_DIR "/tools/make-classroom-certs.sh' " + g_Dir + "/certs 127.0.0.1 teacher" +
                     names + " >/dev/null 2>&1")
                        .c_str()) != 0)
        return 1;

    int port = FreePort();
    std::string conf = ReadText(VEK_SOURCE_DIR "/data/classroom/mosquitto.conf.in");
    conf = Replace(Replace(Replace(Replace(conf, "@DIR@", g_Dir + "/certs"), "@ADDRESS@", "127.0.0.1"), "@PORT@",
                           std::to_string(port)),
                   "@DYNSEC_PLUGIN@", DynsecPlugin());
    conf += "user root\n";
    WriteText(g_Dir + "/mosquitto.conf", conf);
    WriteText(
        g_Dir + "/certs/acl",
        Replace(Replace(ReadText(VEK_SOURCE_DIR "/data/classroom/acl.in"), "@ROOM@", "bench"), "@TEACHER@", "teacher"));
    WriteText(g_Dir + "/certs/dynamic-security.json", ReadText(VEK_SOURCE_DIR "/data/classroom/dynamic-security.json"));
    Spawn({"mosquitto", "-c", g_Dir + "/mosquitto.conf"}, g_Dir + "/mosquitto.log");
    for (int i = 0; i < 100 && !Accepts(port); ++i)
        usleep(50000);

    // 1. the classroom: real agents, each with a configuration folder of its own
    if (onTmpfs) {
        mkdir((g_Dir + "/students").c_str(), 0755);
        std::system(("mount -t tmpfs tmpfs '" + g_Dir + "/students'").c_str());
    }
    for (int n = 1; n <= students; ++n) {
        std::string home = g_Dir + "/" + (onTmpfs ? "students/" : "") + Name(n);
        mkdir(home.c_str(), 0755);
        mkdir((home + "/etc").c_str(), 0755);
        WriteText(home + "/student.conf", Settings(Name(n), port));
        std::string script = "mount --make-rprivate / && mount --bind '" + home +
            "/etc' " VEK_CONFIG_DIR " && exec '" VEK_BINARY_DIR "/service/classroom/vekd-classroom' --config '" + home +
            "/student.conf' --pretend-lock";
        Spawn({"unshare", "--mount", "sh", "-c", script}, home + "/out");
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
    const std::string text = PolicyText(12);
    IPCAPI::ClassroomPolicy sample;
    sample.run = "0123456789abcdef";
    sample.op = 1;
    sample.version = 1798000000000LL;
    sample.text = text;
    sample.digest = IPCAPI::PolicyDigest(text);
    const std::string policyPayload = IPCAPI::EncodePolicy(sample);

    std::vector<double> deploys, locks;
    {
        EndProbe probe;
        for (int r = 0; r < rounds + 1; ++r) {
            int op = 0;
            Clock::time_point start = Clock::now();
            if (api->DeployTabNavPolicy(text, op) != 0 || !probe.WaitEnds("deploy", r + 1)) {
                fprintf(stderr, "deploy failed\n");
                return 1;
            }
            double ms = std::chrono::duration<double, std::milli>(Clock::now() - start).count();
            start = Clock::now();
            if (api->ManualLockRemotStudent("", op) != 0 || !probe.WaitEnds("lock", r + 1)) {
                fprintf(stderr, "lock failed\n");
                return 1;
            }
            double lockMs = std::chrono::duration<double, std::milli>(Clock::now() - start).count();
            if (api->ManualUnLockRemotStudent("", op) != 0 || !probe.WaitEnds("unlock", r + 1)) {
                fprintf(stderr, "unlock failed\n");
                return 1;
            }
            if (r > 0) { // the first round warms up caches
                deploys.push_back(ms);
                locks.push_back(lockMs);
            }
        }
        if (probe.failures || probe.answers["deploy"] != students * (rounds + 1))
            fprintf(stderr, "warning: %d failures, %d deploy answers\n", probe.failures, probe.answers["deploy"]);
    }
    api->SetTransport(nullptr);
    StopAll();
    Spawn({"mosquitto", "-c", g_Dir + "/mosquitto.conf"}, g_Dir + "/mosquitto2.log");
    for (int i = 0; i < 100 && !Accepts(port); ++i)
        usleep(50000);

    // 2. the bare fan-out: the same identities and topics, an answer at once
    mosquitto_lib_init();
    IPCAPI::ClassroomAck ackSample;
    ackSample.run = sample.run;
    ackSample.op = 1;
    ackSample.kind = "tabnav";
    static std::string ackPayload;
    ackPayload = IPCAPI::EncodeAck(ackSample);
    std::vector<BareClient> bare(students);
    for (int n = 0; n < students; ++n) {
        BareClient& b = bare[n];
        b.ackTopic = IPCAPI::StudentTopic("bench", Name(n + 1), "ack");
        b.client = NewBare(Name(n + 1), port, &b);
        mosquitto_connect_v5_callback_set(
            b.client, [](mosquitto* m, void* data, int rc, int, const mosquitto_property*) {
                if (rc == 0) {
                    mosquitto_subscribe_v5(m, nullptr, "vek/bench/teacher/#", 1, 0, nullptr);
                    static_cast<BareClient*>(data)->connected = true;
                }
            });
        mosquitto_message_v5_callback_set(
            b.client, [](mosquitto* m, void* data, const mosquitto_message* msg, const mosquitto_property*) {
                if (msg->retain)
                    return;
                BareClient* self = static_cast<BareClient*>(data);
                mosquitto_publish_v5(m, nullptr, self->ackTopic.c_str(), static_cast<int>(ackPayload.size()),
                                     ackPayload.data(), 1, false, nullptr);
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
            mosquitto_subscribe_v5(m, nullptr, "vek/bench/student/+/ack", 1, 0, nullptr);
    });
    mosquitto_subscribe_v5_callback_set(publisher,
                                        [](mosquitto*, void* data, int, int, const int*, const mosquitto_property*) {
                                            Collector* c = static_cast<Collector*>(data);
                                            std::lock_guard<std::mutex> lock(c->mutex);
                                            c->subscribed = true;
                                            c->changed.notify_all();
                                        });
    mosquitto_message_v5_callback_set(publisher,
                                      [](mosquitto*, void* data, const mosquitto_message*, const mosquitto_property*) {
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
    IPCAPI::ClassroomLockRequest lockSample;
    lockSample.run = sample.run;
    lockSample.op = 1;
    const std::string lockPayload = IPCAPI::EncodeLockRequest(lockSample);
    auto fanOut = [&](const char* topic, const std::string& payload, bool retain, int round) {
        Clock::time_point start = Clock::now();
        mosquitto_publish_v5(publisher, nullptr, topic, static_cast<int>(payload.size()), payload.data(), 1, retain,
                             nullptr);
        std::unique_lock<std::mutex> lock(collector.mutex);
        if (!collector.changed.wait_for(lock, std::chrono::seconds(10),
                                        [&] { return collector.answers == students * round; }))
            fprintf(stderr, "warning: bare round incomplete\n");
        return std::chrono::duration<double, std::milli>(Clock::now() - start).count();
    };
    std::vector<double> bareDeploys, bareLocks;
    int round = 0;
    for (int r = 0; r < rounds + 1; ++r) {
        double d = fanOut("vek/bench/teacher/policy/tabnav", policyPayload, true, ++round);
        double l = fanOut("vek/bench/teacher/lock", lockPayload, false, ++round);
        if (r > 0) {
            bareDeploys.push_back(d);
            bareLocks.push_back(l);
        }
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
    if (onTmpfs)
        std::system(("umount '" + g_Dir + "/students'").c_str());
    std::system(("rm -rf '" + g_Dir + "'").c_str());

    printf("students %d, rounds %d, policy %zu bytes (message %zu), folders on %s (median, ms)\n", students, rounds,
           text.size(), policyPayload.size(), onTmpfs ? "tmpfs" : "/tmp");
    printf("  deploy, DeployTabNavPolicy to end call:     %.2f\n", Median(deploys));
    printf("  bare fan-out of the same message + answers: %.2f\n", Median(bareDeploys));
    printf("  ratio: %.2f\n", Median(deploys) / Median(bareDeploys));
    printf("  lock all, ManualLockRemotStudent to end:    %.2f\n", Median(locks));
    printf("  bare fan-out of the same request + answers: %.2f\n", Median(bareLocks));
    printf("  ratio: %.2f\n", Median(locks) / Median(bareLocks));
    return 0;
}
