#ifndef VEKTEST_CLASSROOMSANDBOX_H
#define VEKTEST_CLASSROOMSANDBOX_H

// A classroom on the loopback: certificates made at run time, a private
// Mosquitto on a free port, student agents as processes (each in a mount
// namespace of its own, so every student has its own program tree at the
// same path), the teacher backend of libvek, and raw MQTT clients for the
// misbehaving ones. Everything started here is stopped by its pid.

#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <pwd.h>
#include <sched.h>
#include <signal.h>
#include <sys/mount.h>
#include <sys/prctl.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <mosquitto.h>

#include <chrono>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <iterator>
#include <list>
#include <map>
#include <memory>
#include <mutex>
#include <set>
#include <sstream>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include <gtest/gtest.h>

#include <ipcapi/IPCCallbacks.h>
#include "libvek/ipc/ClassroomLink.h"
#include <ipcapi/IPCTeacherAPI.h>

#include "support/VEKTestHarness.h"

namespace vektest {

inline int RunCommand(const std::string& command)
{
    int status = std::system(command.c_str());
    return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

inline bool HaveMosquitto()
{
    return RunCommand("command -v mosquitto >/dev/null 2>&1 && command -v openssl >/dev/null 2>&1") == 0;
}

inline std::string ShellQuote(const std::string& text)
{
    std::string out = "'";
    for (char c : text)
        out += c == '\'' ? std::string("'\\''") : std::string(1, c);
    return out + "'";
}

// Certificates of one classroom (and of a stranger's CA), made once per
// test program: they take a few seconds for sixty students.
class ClassroomCertificates {
public:
    // where the broker listens in the network-namespace test
    static constexpr const char* kNetnsBroker = "10.77.0.254";

    static const ClassroomCertificates& Get()
    {
        static ClassroomCertificates* certs = new ClassroomCertificates();
        return *certs;
    }

    std::string dir;      // ca.crt, broker.*, teacher.*, s01..s60.*, intruder.*
    std::string otherDir; // another CA: its own "s01" and "teacher"
    bool ok = false;

    static std::string StudentName(int n)
    {
        char name[16];
        snprintf(name, sizeof name, "s%02d", n);
        return name;
    }

private:
    ClassroomCertificates()
    {
        char base[] = "/tmp/vektest-classroom-certs-XXXXXX";
        if (!mkdtemp(base))
            return;
        dir = std::string(base) + "/room";
        otherDir = std::string(base) + "/other";
        std::string students;
        for (int n = 1; n <= 60; ++n)
            students += " " + StudentName(n);
        std::string script = ShellQuote(VEK_SOURCE_DIR "/tools/make-classroom-certs.sh");
        ok = RunCommand(script + " " + ShellQuote(dir) + " 127.0.0.1," + kNetnsBroker + " teacher" + students +
                        " intruder") == 0 &&
             RunCommand(script + " " + ShellQuote(otherDir) + " 127.0.0.1 teacher s01") == 0;
        static std::string removeRoot;
        removeRoot = base;
        atexit([] { RunCommand("rm -rf " + ShellQuote(removeRoot)); });
    }
};

// Mosquitto's dynamic security plugin where Debian puts it; empty when missing.
inline std::string DynsecPlugin()
{
    for (const char* dir : {"/usr/lib/x86_64-linux-gnu", "/usr/lib/aarch64-linux-gnu", "/usr/lib/i386-linux-gnu",
                            "/usr/lib/arm-linux-gnueabihf", "/usr/lib"}) {
        std::string path = std::string(dir) + "/mosquitto_dynamic_security.so";
        if (access(path.c_str(), R_OK) == 0)
            return path;
    }
    return "";
}

inline int FreeLoopbackPort()
{
    int fd = socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in address = {};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    socklen_t length = sizeof address;
    int port = -1;
    if (bind(fd, reinterpret_cast<sockaddr*>(&address), sizeof address) == 0 &&
        getsockname(fd, reinterpret_cast<sockaddr*>(&address), &length) == 0)
        port = ntohs(address.sin_port);
    close(fd);
    return port;
}

inline bool PortAccepts(int port)
{
    int fd = socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in address = {};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    address.sin_port = htons(port);
    bool ok = connect(fd, reinterpret_cast<sockaddr*>(&address), sizeof address) == 0;
    close(fd);
    return ok;
}

inline std::string Slurp(const std::string& path)
{
    std::ifstream in(path, std::ios::binary);
    std::stringstream text;
    text << in.rdbuf();
    return text.str();
}

inline std::string Render(const std::string& text, const std::map<std::string, std::string>& values)
{
    std::string out = text;
    for (const auto& entry : values) {
        size_t at;
        while ((at = out.find(entry.first)) != std::string::npos)
            out.replace(at, entry.first.size(), entry.second);
    }
    return out;
}

// Records what reaches the teacher's callbacks (registered on the API).
class TeacherProbe : public IPCAPI::CTeacherAPICallbackBase {
public:
    TeacherProbe() { m_pTeacherAPI->RegisterCallBack(this); }
    ~TeacherProbe() override { m_pTeacherAPI->UnRegisterCallBack(this); }

    void SearchProgramCallBack(std::string student, std::string result) override
    {
        std::lock_guard<std::mutex> lock(m_Mutex);
        m_Calls.emplace_back(student, result);
    }

    std::vector<std::pair<std::string, std::string>> Calls() const
    {
        std::lock_guard<std::mutex> lock(m_Mutex);
        return m_Calls;
    }
    int Count(const std::string& student) const
    {
        int n = 0;
        for (const auto& call : Calls())
            n += call.first == student;
        return n;
    }
    int Ends() const { return Count(""); }
    void Clear()
    {
        std::lock_guard<std::mutex> lock(m_Mutex);
        m_Calls.clear();
    }

private:
    mutable std::mutex m_Mutex;
    std::vector<std::pair<std::string, std::string>> m_Calls;
};

// A bare MQTT client with a given certificate, for the students that
// misbehave. Connects synchronously; messages it receives are kept.
class RawClient {
public:
    RawClient(const std::string& certDir, const std::string& name, const std::string& clientId, int port,
              const std::string& caFile = "")
    {
        mosquitto_lib_init();
        m_Client = mosquitto_new(clientId.c_str(), true, this);
        mosquitto_int_option(m_Client, MOSQ_OPT_PROTOCOL_VERSION, MQTT_PROTOCOL_V5);
        mosquitto_int_option(m_Client, MOSQ_OPT_TCP_NODELAY, 1);
        std::string ca = caFile.empty() ? certDir + "/ca.crt" : caFile;
        if (name.empty())
            mosquitto_tls_set(m_Client, ca.c_str(), nullptr, nullptr, nullptr, nullptr);
        else
            mosquitto_tls_set(m_Client, ca.c_str(), nullptr, (certDir + "/" + name + ".crt").c_str(),
                              (certDir + "/" + name + ".key").c_str(), nullptr);
        mosquitto_connect_v5_callback_set(m_Client, [](mosquitto*, void* data, int rc, int, const mosquitto_property*) {
            RawClient* self = static_cast<RawClient*>(data);
            std::lock_guard<std::mutex> lock(self->m_Mutex);
            self->m_ConnectResult = rc;
        });
        mosquitto_message_v5_callback_set(
            m_Client, [](mosquitto*, void* data, const mosquitto_message* message, const mosquitto_property*) {
                RawClient* self = static_cast<RawClient*>(data);
                std::lock_guard<std::mutex> lock(self->m_Mutex);
                self->m_Messages.emplace_back(message->topic,
                                              std::string(static_cast<const char*>(message->payload),
                                                          message->payloadlen));
            });
        mosquitto_subscribe_v5_callback_set(
            m_Client, [](mosquitto*, void* data, int mid, int, const int*, const mosquitto_property*) {
                RawClient* self = static_cast<RawClient*>(data);
                std::lock_guard<std::mutex> lock(self->m_Mutex);
                self->m_Acknowledged.insert(mid);
            });
        mosquitto_connect_async(m_Client, "127.0.0.1", port, 10);
        mosquitto_loop_start(m_Client);
    }
    ~RawClient()
    {
        mosquitto_disconnect(m_Client);
        mosquitto_loop_stop(m_Client, false);
        mosquitto_destroy(m_Client);
    }

    // -1 while undecided, 0 connected, otherwise the broker's refusal.
    int ConnectResult() const
    {
        std::lock_guard<std::mutex> lock(m_Mutex);
        return m_ConnectResult;
    }
    bool WaitConnected()
    {
        return WaitFor([this] { return ConnectResult() == 0; }, 10000);
    }
    // Returns once the broker has answered (granted or refused), so nothing
    // published after it can slip past the subscription.
    void Subscribe(const std::string& topic)
    {
        int mid = 0;
        ASSERT_EQ(MOSQ_ERR_SUCCESS, mosquitto_subscribe_v5(m_Client, &mid, topic.c_str(), 1, 0, nullptr)) << topic;
        EXPECT_TRUE(WaitFor(
            [this, mid] {
                std::lock_guard<std::mutex> lock(m_Mutex);
                return m_Acknowledged.count(mid) > 0;
            },
            10000))
            << topic;
    }
    void Publish(const std::string& topic, const std::string& payload, bool retain = false)
    {
        mosquitto_publish_v5(m_Client, nullptr, topic.c_str(), static_cast<int>(payload.size()), payload.data(), 1,
                             retain, nullptr);
    }
    std::vector<std::pair<std::string, std::string>> Messages() const
    {
        std::lock_guard<std::mutex> lock(m_Mutex);
        return m_Messages;
    }
    // The payloads received on topic.
    std::vector<std::string> On(const std::string& topic) const
    {
        std::vector<std::string> out;
        for (const auto& m : Messages())
            if (m.first == topic)
                out.push_back(m.second);
        return out;
    }

private:
    mosquitto* m_Client;
    mutable std::mutex m_Mutex;
    int m_ConnectResult = -1;
    std::set<int> m_Acknowledged; // subscriptions the broker answered
    std::vector<std::pair<std::string, std::string>> m_Messages;
};

// One synchronous connection attempt: true only when the broker accepted
// the client (CONNACK success). An empty name connects without a certificate.
inline bool BrokerAccepts(const std::string& certDir, const std::string& name, const std::string& caFile, int port)
{
    mosquitto_lib_init();
    mosquitto* client = mosquitto_new(name.empty() ? "nobody" : name.c_str(), true, nullptr);
    int accepted = -1;
    mosquitto_user_data_set(client, &accepted);
    mosquitto_int_option(client, MOSQ_OPT_PROTOCOL_VERSION, MQTT_PROTOCOL_V5);
    if (name.empty())
        mosquitto_tls_set(client, caFile.c_str(), nullptr, nullptr, nullptr, nullptr);
    else
        mosquitto_tls_set(client, caFile.c_str(), nullptr, (certDir + "/" + name + ".crt").c_str(),
                          (certDir + "/" + name + ".key").c_str(), nullptr);
    mosquitto_connect_v5_callback_set(client, [](mosquitto*, void* data, int rc, int, const mosquitto_property*) {
        *static_cast<int*>(data) = rc;
    });
    if (mosquitto_connect(client, "127.0.0.1", port, 10) == MOSQ_ERR_SUCCESS) {
        for (int round = 0; round < 50 && accepted < 0; ++round)
            if (mosquitto_loop(client, 100, 1) != MOSQ_ERR_SUCCESS)
                break;
    }
    mosquitto_destroy(client);
    return accepted == 0;
}

// The broker, the agents and the teacher backend of one test.
class Classroom {
public:
    static constexpr const char* kRoom = "room7";

    Classroom()
    {
        char base[] = "/tmp/vektest-classroom-XXXXXX";
        if (mkdtemp(base))
            m_Dir = base;
        // every agent mounts its own tree here
        m_Shared = m_Dir + "/apps";
        mkdir(m_Shared.c_str(), 0755);
    }

    ~Classroom()
    {
        IPCAPI::IPCTeacherAPI::GetInstance()->SetTransport(nullptr);
        m_Teacher.reset();
        for (auto& agent : m_Agents)
            Stop(agent.second, SIGTERM);
        Stop(m_Broker, SIGTERM);
        // in the sanitizer builds the agents are checked too
        for (const std::string& name : m_Started) {
            std::string out = Slurp(m_Dir + "/" + name + "/agent.out");
            for (const char* finding : {"ThreadSanitizer", "AddressSanitizer", "LeakSanitizer", "runtime error"})
                if (out.find(finding) != std::string::npos)
                    ADD_FAILURE() << "agent " << name << ":\n" << out;
        }
        RunCommand("rm -rf " + ShellQuote(m_Dir));
    }

    const ClassroomCertificates& Certs() const { return ClassroomCertificates::Get(); }
    const std::string& SearchPath() const { return m_Shared; }
    const std::string& Dir() const { return m_Dir; }
    int Port() const { return m_Port; }
    std::string Topic(const std::string& rest) const { return IPCAPI::ClassroomTopic(kRoom, rest); }

    // The broker's certificates and revocation list come from this folder
    // (made by make-classroom-certs.sh) instead of the shared one.
    void UseCertificates(const std::string& dir) { m_CertDir = dir; }

    // Starts Mosquitto with the shipped configuration and access rules (the
    // students s01..s60 and intruder). A restart keeps the port.
    bool StartBroker(const std::string& address = "127.0.0.1", const std::string& netns = "")
    {
        m_Address = address;
        if (!Certs().ok)
            return false;
        std::string conf = Slurp(VEK_SOURCE_DIR "/data/classroom/mosquitto.conf.in");
        if (conf.empty())
            return false;
        // the broker reads its own copies: the ACL lives next to it
        std::string brokerDir = m_Dir + "/broker";
        mkdir(brokerDir.c_str(), 0755);
        const std::string certDir = m_CertDir.empty() ? Certs().dir : m_CertDir;
        for (const char* file : {"ca.crt", "ca.crl", "broker.crt", "broker.key"})
            RunCommand("cp " + ShellQuote(certDir + "/" + file) + " " + ShellQuote(brokerDir + "/"));
        std::string students;
        for (int n = 1; n <= 60; ++n)
            students += " " + ClassroomCertificates::StudentName(n);
        if (RunCommand(ShellQuote(VEK_SOURCE_DIR "/tools/make-classroom-acl.sh") + " " + kRoom + " teacher" + students +
                       " intruder >" + ShellQuote(brokerDir + "/acl")) != 0)
            return false;
        WriteFile(brokerDir + "/dynamic-security.json", Slurp(VEK_SOURCE_DIR "/data/classroom/dynamic-security.json"));
        // run as ourselves: a broker started as root would drop to "mosquitto"
        passwd* me = getpwuid(geteuid());
        for (int attempt = 0; attempt < 5; ++attempt) {
            // a port chosen before (ReservePort, or an earlier start) is kept
            if (!m_PortFixed || attempt > 0)
                m_Port = netns.empty() ? FreeLoopbackPort() : 8883 + attempt;
            m_PortFixed = true;
            std::string text = Render(conf,
                                      {{"@DIR@", brokerDir},
                                       {"@ADDRESS@", address},
                                       {"@PORT@", std::to_string(m_Port)},
                                       {"@DYNSEC_PLUGIN@", DynsecPlugin()}});
            text += std::string("user ") + (me ? me->pw_name : "root") + "\n" + m_ExtraBrokerConfig;
            WriteFile(brokerDir + "/mosquitto.conf", text);
            std::string conf = brokerDir + "/mosquitto.conf", log = brokerDir + "/mosquitto.log";
            m_Broker = Spawn({"mosquitto", "-c", conf}, log, "", "", netns);
            std::string listening = "Opening ipv4 listen socket on port " + std::to_string(m_Port);
            auto up = [&] {
                return netns.empty() ? PortAccepts(m_Port) : Slurp(log).find(listening) != std::string::npos;
            };
            if (WaitFor([&] { return up() || !Running(m_Broker); }, 10000) &&
                Running(m_Broker))
                return true;
            Stop(m_Broker, SIGTERM);
        }
        return false;
    }

    // Lines added to the broker's configuration (a bridge, say) at its next start.
    void AddBrokerConfig(const std::string& lines) { m_ExtraBrokerConfig += lines; }
    // The group the agents started from now on put in their presence.
    void SetGroup(const std::string& group) { m_Group = group; }

    // Settings written before the broker starts name this port.
    void ReservePort()
    {
        m_Port = FreeLoopbackPort();
        m_PortFixed = true;
    }
    void StopBroker() { Stop(m_Broker, SIGTERM); }
    // kill -9 and the like; a later StartBroker comes back on the same port.
    void StopBroker(int sig) { Stop(m_Broker, sig); }
    pid_t BrokerPid() const { return m_Broker; }
    std::string BrokerLog() const { return Slurp(m_Dir + "/broker/mosquitto.log"); }

    // The settings file of one side.
    std::string Settings(const std::string& name, const std::string& certDir, const std::string& extra = "") const
    {
        std::ostringstream text;
        text << "[Classroom]\nBrokerHost=" << m_Address << "\nBrokerPort=" << m_Port << "\nRoom=" << kRoom << "\nName=" << name
             << "\nCAFile=" << certDir << "/ca.crt\nCertFile=" << certDir << "/" << name
             << ".crt\nKeyFile=" << certDir << "/" << name << ".key\n"
             << extra;
        return text.str();
    }

    // The teacher backend behind the API; extra settings lines may follow.
    // With netns, the backend's sockets and network thread live in that
    // namespace: this thread enters it while the backend starts.
    bool StartTeacher(const std::string& extra = "SearchTimeout=20\n", const std::string& netns = "")
    {
        if (!netns.empty()) {
            int here = open("/proc/thread-self/ns/net", O_RDONLY | O_CLOEXEC);
            int there = open(("/run/netns/" + netns).c_str(), O_RDONLY | O_CLOEXEC);
            bool ok = here >= 0 && there >= 0 && setns(there, CLONE_NEWNET) == 0;
            if (there >= 0)
                close(there);
            bool started = ok && StartTeacher(extra);
            if (ok && setns(here, CLONE_NEWNET) != 0)
                ADD_FAILURE() << "cannot return to the test's network namespace";
            if (here >= 0)
                close(here);
            return started;
        }
        std::string path = m_Dir + "/teacher.conf";
        WriteFile(path, Settings("teacher", Certs().dir, extra));
        IPCAPI::ClassroomConfig config;
        std::string error;
        if (!IPCAPI::LoadClassroomConfig(path, config, error)) {
            ADD_FAILURE() << error;
            return false;
        }
        m_Teacher = IPCAPI::CreateMqttTeacherTransport(config);
        if (!m_Teacher)
            return false;
        IPCAPI::IPCTeacherAPI::GetInstance()->SetTransport(m_Teacher);
        return true;
    }

    // A student agent with a tree of its own at SearchPath(): two programs,
    // bin/tool-<name> and bin/game-<name>, the second named "Game of <name>"
    // ("Spiel von <name>" in German) by a desktop entry.
    //
    // Each agent has a configuration folder of its own (AgentConfigDir) at
    // the configuration folder's path, read-only after ReadOnlyConfig.
    // extra: more lines of its settings.
    bool StartAgent(const std::string& name, const std::string& netns = "", const std::string& extra = "")
    {
        return StartAgentWith(name, Settings(name, Certs().dir, "Group=" + m_Group + "\n" + extra), netns);
    }

    // The same with more arguments for the agent program.
    bool StartAgentWithArgs(const std::string& name, const std::string& netns,
                            const std::vector<std::string>& extraArgs)
    {
        return StartAgentWith(name, Settings(name, Certs().dir, "Group=" + m_Group + "\n"), netns, extraArgs);
    }

    // The same with settings of the test's own (for wrong names, keys, ports).
    bool StartAgentWith(const std::string& name, const std::string& settings, const std::string& netns = "",
                        const std::vector<std::string>& extraArgs = {})
    {
        std::string home = m_Dir + "/" + name;
        std::string tree = home + "/tree";
        RunCommand("mkdir -p " + ShellQuote(tree + "/bin") + " " + ShellQuote(AgentConfigDir(name)));
        for (const char* kind : {"tool-", "game-"}) {
            std::string program = tree + "/bin/" + kind + name;
            WriteFile(program, "#!/bin/sh\n");
            chmod(program.c_str(), 0755);
        }
        WriteFile(tree + "/" + name + ".desktop",
                  "[Desktop Entry]\nType=Application\nName=Game of " + name + "\nName[de]=Spiel von " + name +
                      "\nExec=" + m_Shared + "/bin/game-" + name + "\n");
        std::string conf = home + "/student.conf";
        WriteFile(conf, settings);
        std::vector<std::string> args = {VEK_BINARY_DIR "/service/classroom/vekd-classroom", "--config", conf};
        args.insert(args.end(), extraArgs.begin(), extraArgs.end());
        m_SpawnConfig = AgentConfigDir(name);
        m_SpawnConfigReadOnly = m_ReadOnly.count(name) > 0;
        pid_t pid = Spawn(args, home + "/agent.out", tree, home + "/agent.log", netns);
        m_SpawnConfig.clear();
        if (pid <= 0)
            return false;
        m_Agents[name] = pid;
        m_Started.push_back(name);
        return true;
    }

    std::string AgentConfigDir(const std::string& name) const { return m_Dir + "/" + name + "/etc"; }
    void ReadOnlyConfig(const std::string& name) { m_ReadOnly.insert(name); }

    // The teacher backend goes (its lesson ends); the API falls back to the default one.
    void StopTeacher()
    {
        IPCAPI::IPCTeacherAPI::GetInstance()->SetTransport(nullptr);
        m_Teacher.reset();
    }

    pid_t AgentPid(const std::string& name) const
    {
        auto it = m_Agents.find(name);
        return it == m_Agents.end() ? -1 : it->second;
    }
    std::string AgentLog(const std::string& name) const { return Slurp(m_Dir + "/" + name + "/agent.log"); }
    // what the agent wrote on stdout and stderr
    std::string AgentOutput(const std::string& name) const { return Slurp(m_Dir + "/" + name + "/agent.out"); }
    bool AgentRunning(const std::string& name)
    {
        auto it = m_Agents.find(name);
        return it != m_Agents.end() && Running(it->second);
    }

    void Signal(const std::string& name, int sig)
    {
        pid_t pid = AgentPid(name);
        if (pid <= 0)
            return;
        kill(pid, sig);
        // held back for certain before the test goes on (and before Stop looks)
        for (int i = 0; sig == SIGSTOP && i < 2000 && !Stopped(pid); ++i)
            std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    void KillAgent(const std::string& name)
    {
        auto it = m_Agents.find(name);
        if (it == m_Agents.end())
            return;
        Stop(it->second, SIGKILL);
        m_Agents.erase(it);
    }

    std::vector<std::string> Online() const
    {
        std::list<IPCAPI::tagStudent_t> list;
        int result = 0;
        IPCAPI::IPCTeacherAPI::GetInstance()->GetStudentList(list, result);
        std::vector<std::string> names;
        for (const IPCAPI::tagStudent_t& s : list)
            names.push_back(s.strName);
        return names;
    }
    std::vector<IPCAPI::tagStudent_t> OnlineRecords() const
    {
        std::list<IPCAPI::tagStudent_t> list;
        int result = 0;
        IPCAPI::IPCTeacherAPI::GetInstance()->GetStudentList(list, result);
        return std::vector<IPCAPI::tagStudent_t>(list.begin(), list.end());
    }
    bool WaitOnline(size_t count, int timeoutMs = 20000)
    {
        return WaitFor([this, count] { return Online().size() == count; }, timeoutMs);
    }

private:
    static bool Running(pid_t pid) { return pid > 0 && waitpid(pid, nullptr, WNOHANG) == 0; }

    // Stopped by a signal (state T in /proc/<pid>/stat, after the name).
    static bool Stopped(pid_t pid)
    {
        std::ifstream file("/proc/" + std::to_string(pid) + "/stat");
        std::string stat((std::istreambuf_iterator<char>(file)), std::istreambuf_iterator<char>());
        const std::size_t end = stat.rfind(')');
        return end != std::string::npos && end + 2 < stat.size() && stat[end + 2] == 'T';
    }

    static void Stop(pid_t& pid, int sig)
    {
        if (pid <= 0)
            return;
        // The signal first: a stopped student woken before it would get a
        // moment to answer what it heard meanwhile. SIGKILL needs no waking.
        // Only a stopped one is woken: a SIGCONT to a running process that is
        // already exiting would discard the stop the leak checker's tracer
        // sends it, and the checker would then wait for it for ever.
        const bool stopped = Stopped(pid);
        kill(pid, sig);
        if (sig != SIGKILL && stopped)
            kill(pid, SIGCONT);
        waitpid(pid, nullptr, 0);
        pid = -1;
    }

    // fork + exec with output to a file; with a tree, the child first gets a
    // mount namespace of its own with the tree at SearchPath().
    pid_t Spawn(const std::vector<std::string>& args, const std::string& out, const std::string& tree,
                const std::string& logFile = "", const std::string& netns = "")
    {
        int netnsFd = netns.empty() ? -1 : open(("/run/netns/" + netns).c_str(), O_RDONLY | O_CLOEXEC);
        if (!netns.empty() && netnsFd < 0)
            return -1;
        std::vector<char*> argv;
        for (const std::string& a : args)
            argv.push_back(const_cast<char*>(a.c_str()));
        argv.push_back(nullptr);
        // the child may only make system calls: everything is ready before fork
        std::string logEnv = "VEK_LOG_FILE=" + (logFile.empty() ? out + ".vek" : logFile);
        std::vector<char*> envp;
        for (char** e = environ; *e; ++e)
            if (strncmp(*e, "VEK_LOG_FILE=", 13) != 0)
                envp.push_back(*e);
        envp.push_back(const_cast<char*>(logEnv.c_str()));
        envp.push_back(nullptr);
        pid_t pid = fork();
        if (pid != 0) {
            if (netnsFd >= 0)
                close(netnsFd);
            return pid;
        }
        prctl(PR_SET_PDEATHSIG, SIGKILL);
        if (netnsFd >= 0 && setns(netnsFd, CLONE_NEWNET) != 0)
            _exit(125);
        int fd = open(out.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
        if (fd >= 0) {
            dup2(fd, 1);
            dup2(fd, 2);
        }
        if (!tree.empty()) {
            if (unshare(CLONE_NEWNS) != 0 || mount(nullptr, "/", nullptr, MS_REC | MS_PRIVATE, nullptr) != 0 ||
                mount(tree.c_str(), m_Shared.c_str(), nullptr, MS_BIND, nullptr) != 0)
                _exit(126);
            if (!m_SpawnConfig.empty() &&
                (mount(m_SpawnConfig.c_str(), VEK_CONFIG_DIR, nullptr, MS_BIND, nullptr) != 0 ||
                 (m_SpawnConfigReadOnly &&
                  mount(nullptr, VEK_CONFIG_DIR, nullptr, MS_REMOUNT | MS_BIND | MS_RDONLY, nullptr) != 0)))
                _exit(126);
        }
        execvpe(argv[0], argv.data(), envp.data());
        _exit(127);
    }

    std::string m_Dir, m_Shared, m_Address = "127.0.0.1", m_CertDir;
    int m_Port = -1;
    bool m_PortFixed = false;
    pid_t m_Broker = -1;
    std::map<std::string, pid_t> m_Agents;
    std::vector<std::string> m_Started;
    std::set<std::string> m_ReadOnly;
    std::string m_ExtraBrokerConfig, m_Group = "7b";
    std::string m_SpawnConfig; // the configuration folder of the agent being spawned
    bool m_SpawnConfigReadOnly = false;
    std::shared_ptr<IPCAPI::ITeacherTransport> m_Teacher;
};

// A test with a classroom of its own; skipped without mosquitto or openssl.
class ClassroomTest : public VEKTest {
protected:
    void SetUp() override
    {
        VEKTest::SetUp();
        if (!HaveMosquitto())
            GTEST_SKIP() << "mosquitto or openssl missing";
        room.reset(new Classroom());
        if (BrokerFirst()) {
            ASSERT_TRUE(room->StartBroker()) << "the broker did not start";
        }
    }

    // Whether SetUp starts the broker.
    virtual bool BrokerFirst() const { return true; }

    void TearDown() override
    {
        probe.reset();
        room.reset();
        VEKTest::TearDown();
    }

    std::unique_ptr<Classroom> room;
    std::unique_ptr<TeacherProbe> probe;
};

} // namespace vektest

#endif
