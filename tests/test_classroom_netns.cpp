// The classroom across network namespaces: the broker and the teacher in a
// hub namespace with a bridge, 60 students in namespaces of their own, one
// of them behind a delayed link (vde_switch and wirefilter: this kernel has
// no netem) and one whose link is cut before the search. The search still
// ends, with everybody else's answers, at the time-out.
//
// Needs root (real, for network namespaces and the bridge), iproute2, vde2
// and mosquitto; skips otherwise. Every namespace lives under a private
// /run/netns and is deleted afterwards; no traffic leaves them.

#include <sys/mount.h>
#include <sys/prctl.h>

#include <cerrno>
#include <chrono>
#include <fstream>

#include "support/ClassroomSandbox.h"

using namespace vektest;

namespace {

const int kStudents = 60;
const int kDelayed = 7; // behind wirefilter
const int kCut = 8;     // link down before the search
const char* const kHub = "vekhub";

std::string Namespace(int n)
{
    return "vek" + ClassroomCertificates::StudentName(n);
}

bool RealRoot()
{
    std::ifstream map("/proc/self/uid_map");
    unsigned long inside = 1, outside = 1;
    map >> inside >> outside;
    return geteuid() == 0 && inside == 0 && outside == 0;
}

// How long a TCP connection to a closed port of address takes to be
// refused, from namespace netns (this thread enters it for the socket).
double RefusedConnectMs(const std::string& netns, const std::string& address)
{
    int here = open("/proc/thread-self/ns/net", O_RDONLY | O_CLOEXEC);
    int there = open(("/run/netns/" + netns).c_str(), O_RDONLY | O_CLOEXEC);
    double ms = -1;
    if (here >= 0 && there >= 0 && setns(there, CLONE_NEWNET) == 0) {
        int fd = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
        setns(here, CLONE_NEWNET);
        sockaddr_in a = {};
        a.sin_family = AF_INET;
        a.sin_port = htons(9);
        inet_pton(AF_INET, address.c_str(), &a.sin_addr);
        auto start = std::chrono::steady_clock::now();
        if (connect(fd, reinterpret_cast<sockaddr*>(&a), sizeof a) != 0 && errno == ECONNREFUSED)
            ms = std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - start).count();
        close(fd);
    }
    if (here >= 0)
        close(here);
    if (there >= 0)
        close(there);
    return ms;
}

bool HaveTools()
{
    return RunCommand("{ command -v ip && command -v vde_switch && command -v wirefilter && command -v mosquitto; }"
                      " >/dev/null") == 0;
}

class ClassroomNetnsTest : public VEKTest {
protected:
    void SetUp() override
    {
        VEKTest::SetUp();
        if (!RealRoot())
            GTEST_SKIP() << "needs root for network namespaces";
        if (!HaveTools() || !HaveMosquitto())
            GTEST_SKIP() << "needs iproute2, vde2, mosquitto and openssl";
        // the namespace names stay in our own mount namespace
        RunCommand("mkdir -p /run/netns");
        ASSERT_EQ(0, mount("tmpfs", "/run/netns", "tmpfs", 0, "mode=0755"));
        m_Mounted = true;
        room.reset(new Classroom());
    }

    void TearDown() override
    {
        probe.reset();
        room.reset(); // agents and broker first, then their links and namespaces
        for (pid_t pid : m_Helpers) {
            kill(pid, SIGTERM);
            waitpid(pid, nullptr, 0);
        }
        for (int fd : m_Inputs)
            close(fd);
        if (m_Mounted) {
            RunCommand("for ns in $(ip netns list | cut -d' ' -f1); do ip netns del $ns; done");
            umount2("/run/netns", MNT_DETACH);
        }
        VEKTest::TearDown();
    }

    // A program in a namespace, as our own child: its stdin is a pipe we
    // hold open (the VDE tools stop at the end of their input), so it can be
    // stopped and reaped by its pid.
    pid_t SpawnIn(const std::string& netns, const std::vector<std::string>& args, const std::string& out)
    {
        int fd = open(("/run/netns/" + netns).c_str(), O_RDONLY | O_CLOEXEC);
        int input[2];
        if (fd < 0 || pipe2(input, O_CLOEXEC) != 0)
            return -1;
        std::vector<char*> argv;
        for (const std::string& a : args)
            argv.push_back(const_cast<char*>(a.c_str()));
        argv.push_back(nullptr);
        pid_t pid = fork();
        if (pid == 0) {
            prctl(PR_SET_PDEATHSIG, SIGKILL);
            int log = open(out.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
            if (log >= 0) {
                dup2(log, 1);
                dup2(log, 2);
            }
            dup2(input[0], 0);
            if (setns(fd, CLONE_NEWNET) != 0)
                _exit(125);
            execvp(argv[0], argv.data());
            _exit(127);
        }
        close(fd);
        close(input[0]);
        m_Inputs.push_back(input[1]);
        m_Helpers.push_back(pid);
        return pid;
    }

    bool BuildNetwork()
    {
        std::ostringstream script;
        script << "set -e\n"
               << "ip netns add " << kHub << "\n"
               << "ip -n " << kHub << " link set lo up\n"
               << "ip -n " << kHub << " link add br0 type bridge\n"
               << "ip -n " << kHub << " addr add " << ClassroomCertificates::kNetnsBroker << "/16 dev br0\n"
               << "ip -n " << kHub << " link set br0 up\n";
        for (int n = 1; n <= kStudents; ++n) {
            std::string ns = Namespace(n), hubSide = "v" + std::to_string(n);
            script << "ip netns add " << ns << "\nip -n " << ns << " link set lo up\n";
            if (n == kDelayed)
                continue;
            script << "ip -n " << kHub << " link add " << hubSide << " type veth peer name eth0 netns " << ns << "\n"
                   << "ip -n " << kHub << " link set " << hubSide << " master br0 up\n"
                   << "ip -n " << ns << " addr add 10.77.1." << n << "/16 dev eth0\n"
                   << "ip -n " << ns << " link set eth0 up\n";
        }
        std::string file = room->Dir() + "/network.sh";
        WriteFile(file, script.str());
        if (RunCommand("sh " + ShellQuote(file) + " >" + ShellQuote(room->Dir() + "/network.log") + " 2>&1") != 0) {
            ADD_FAILURE() << Slurp(room->Dir() + "/network.log");
            return false;
        }

        // the delayed student: a tap in its namespace on a VDE hub, wired to
        // a tap on the bridge through a 150 ms delay each way
        std::string sock = room->Dir() + "/vde", ns = Namespace(kDelayed);
        if (SpawnIn(ns, {"vde_switch", "--hub", "--tap", "vdeA", "--sock", sock}, room->Dir() + "/vde.log") < 0 ||
            !WaitFor([&] { return access((sock + "/ctl").c_str(), F_OK) == 0; })) {
            ADD_FAILURE() << "vde_switch: " << Slurp(room->Dir() + "/vde.log");
            return false;
        }
        SpawnIn(kHub, {"wirefilter", "-v", sock + ":tap://vdeB", "-d", "150"}, room->Dir() + "/wirefilter.log");
        if (!WaitFor([] { return RunCommand(std::string("ip -n ") + kHub + " link show vdeB >/dev/null 2>&1") == 0; })) {
            ADD_FAILURE() << "wirefilter: " << Slurp(room->Dir() + "/wirefilter.log");
            return false;
        }
        return RunCommand(std::string("ip -n ") + kHub + " link set vdeB master br0 up && ip -n " + ns +
                          " addr add 10.77.1." + std::to_string(kDelayed) + "/16 dev vdeA && ip -n " + ns +
                          " link set vdeA up") == 0;
    }

    std::unique_ptr<Classroom> room;
    std::unique_ptr<TeacherProbe> probe;
    bool m_Mounted = false;
    std::vector<pid_t> m_Helpers;
    std::vector<int> m_Inputs;
};

TEST_F(ClassroomNetnsTest, SixtyStudentsOnABridgeWithASlowAndACutLink)
{
    ASSERT_TRUE(BuildNetwork());
    ASSERT_TRUE(room->StartBroker(ClassroomCertificates::kNetnsBroker, kHub));
    for (int n = 1; n <= kStudents; ++n)
        ASSERT_TRUE(room->StartAgent(ClassroomCertificates::StudentName(n), Namespace(n)));
    const int timeoutMs = 4000;
    ASSERT_TRUE(room->StartTeacher("SearchTimeout=4\n", kHub));
    ASSERT_TRUE(room->WaitOnline(kStudents, 30000)) << room->Online().size() << " online";
    for (const IPCAPI::tagStudent_t& s : room->OnlineRecords())
        EXPECT_EQ("10.77.1." + std::to_string(std::stoi(s.strName.substr(1))), s.strIP) << s.strName;

    // the slow link is slow: 150 ms each way at the least (a refused TCP
    // connection from the hub takes one round trip)
    double slow = RefusedConnectMs(kHub, "10.77.1." + std::to_string(kDelayed));
    double fast = RefusedConnectMs(kHub, "10.77.1.9");
    EXPECT_GE(slow, 290.0);
    EXPECT_GE(fast, 0.0);
    EXPECT_LT(fast, 290.0) << "the other links are not slow";

    // the cut goes unnoticed by the broker for a keep-alive or two
    ASSERT_EQ(0, RunCommand(std::string("ip -n ") + kHub + " link set v" + std::to_string(kCut) + " down"));
    probe.reset(new TeacherProbe());
    int op = 0;
    ASSERT_EQ(0, IPCAPI::IPCTeacherAPI::GetInstance()->SearchProgram(room->SearchPath(), op, 1));
    // on time: the time-out plus a little
    ASSERT_TRUE(WaitFor([&] { return probe->Ends() == 1; }, timeoutMs + 5000));
    std::string cut = ClassroomCertificates::StudentName(kCut);
    EXPECT_EQ(0, probe->Count(cut));
    EXPECT_EQ(1, probe->Count(ClassroomCertificates::StudentName(kDelayed))) << "the slow link answered in time";
    EXPECT_EQ(static_cast<size_t>(kStudents), probe->Calls().size()) << "59 answers and the end";
    EXPECT_NE(std::string::npos, probe->Calls().back().second.find("unanswered=1"));
    EXPECT_EQ(1, CountLine("SearchProgram: time-out, students did not answer"));
}

} // namespace
