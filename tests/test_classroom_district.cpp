// A school district on one host: three classroom brokers, 40 student agents
// each, bridged out (Mosquitto bridges, TLS, MQTT 5) to a district broker
// that sees every room's presences and lock states, while no room sees
// another's. Prints how long a student's lock takes to reach the district.

#include <signal.h>

#include <algorithm>
#include <chrono>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "libvek/ipc/ClassroomLink.h"
#include <ipcapi/IPCTeacherAPI.h>

#include "support/ClassroomSandbox.h"

using namespace vektest;

namespace {

const int kRooms = 3;
const int kStudents = 40;

std::string RoomName(int r) { return "room" + std::to_string(r); }

class DistrictTest : public VEKTest {
protected:
    void SetUp() override
    {
        VEKTest::SetUp();
        if (!HaveMosquitto())
            GTEST_SKIP() << "mosquitto or openssl missing";
        char base[] = "/tmp/vektest-district-XXXXXX";
        ASSERT_TRUE(mkdtemp(base));
        m_Dir = base;
        // the district's own CA: its broker, one bridge identity per room, a dashboard
        std::string names;
        for (int r = 1; r <= kRooms; ++r)
            names += " " + RoomName(r);
        ASSERT_EQ(0,
                  RunCommand(ShellQuote(VEK_SOURCE_DIR "/tools/make-classroom-certs.sh") + " " +
                             ShellQuote(m_Dir + "/ca") + " 127.0.0.1 dashboard" + names + " >/dev/null 2>&1"));
        ASSERT_TRUE(StartDistrict());
    }

    void TearDown() override
    {
        IPCAPI::IPCTeacherAPI::GetInstance()->SetTransport(nullptr);
        m_Rooms.clear();
        if (m_District > 0) {
            kill(m_District, SIGTERM);
            waitpid(m_District, nullptr, 0);
        }
        if (!m_Dir.empty())
            RunCommand("rm -rf " + ShellQuote(m_Dir));
        VEKTest::TearDown();
    }

    // Rooms publish only under their own name; the dashboard reads all.
    bool StartDistrict()
    {
        m_DistrictPort = FreeLoopbackPort();
        std::string acl = "user dashboard\ntopic read district/#\n";
        for (int r = 1; r <= kRooms; ++r)
            acl += "user " + RoomName(r) + "\ntopic write district/" + RoomName(r) + "/#\n";
        WriteFile(m_Dir + "/district.acl", acl);
        passwd* me = getpwuid(geteuid());
        WriteFile(m_Dir + "/district.conf",
                  "per_listener_settings false\npersistence false\nallow_anonymous false\nacl_file " + m_Dir +
                      "/district.acl\nset_tcp_nodelay true\nlistener " + std::to_string(m_DistrictPort) +
                      " 127.0.0.1\ncafile " + m_Dir + "/ca/ca.crt\ncertfile " + m_Dir + "/ca/broker.crt\nkeyfile " +
                      m_Dir +
                      "/ca/broker.key\ntls_version tlsv1.3\nrequire_certificate true\n"
                      "use_identity_as_username true\nuse_username_as_clientid true\nuser " +
                      std::string(me ? me->pw_name : "root") + "\n");
        m_District = fork();
        if (m_District == 0) {
            int fd = open((m_Dir + "/district.log").c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
            dup2(fd, 1);
            dup2(fd, 2);
            execlp("mosquitto", "mosquitto", "-c", (m_Dir + "/district.conf").c_str(), (char*)nullptr);
            _exit(127);
        }
        return WaitFor([this] { return PortAccepts(m_DistrictPort); }, 10000);
    }

    // A classroom broker bridged out to the district: only presences leave
    // the room, renamed into the room's own tree.
    std::string Bridge(int r) const
    {
        std::string ca = m_Dir + "/ca/";
        return "connection district\naddress 127.0.0.1:" + std::to_string(m_DistrictPort) +
            "\nbridge_protocol_version mqttv50\nbridge_cafile " + ca + "ca.crt\nbridge_certfile " + ca + RoomName(r) +
            ".crt\nbridge_keyfile " + ca + RoomName(r) + ".key\nremote_clientid " + RoomName(r) +
            "\ncleansession true\ntry_private false\nnotifications false\n"
            "topic student/+/presence out 1 vek/" +
            Classroom::kRoom + "/ district/" + RoomName(r) + "/\n";
    }

    std::string m_Dir;
    int m_DistrictPort = -1;
    pid_t m_District = -1;
    std::vector<std::unique_ptr<Classroom>> m_Rooms;
};

// The presences one client sees: topic -> the last payload (empty: gone).
std::map<std::string, std::string> Latest(const RawClient& client)
{
    std::map<std::string, std::string> latest;
    for (const auto& m : client.Messages())
        latest[m.first] = m.second;
    return latest;
}

TEST_F(DistrictTest, DistrictSeesEveryRoomAndNoRoomSeesAnother)
{
    for (int r = 1; r <= kRooms; ++r) {
        m_Rooms.emplace_back(new Classroom());
        Classroom& room = *m_Rooms.back();
        room.AddBrokerConfig(Bridge(r));
        room.SetGroup(RoomName(r));
        ASSERT_TRUE(room.StartBroker()) << RoomName(r);
        for (int n = 1; n <= kStudents; ++n)
            ASSERT_TRUE(room.StartAgentWithArgs(ClassroomCertificates::StudentName(n), "", {"--pretend-lock"}));
    }
    RawClient dashboard(m_Dir + "/ca", "dashboard", "dashboard", m_DistrictPort);
    ASSERT_TRUE(dashboard.WaitConnected());
    dashboard.Subscribe("district/#");

    // every room's students, each under its own room and nowhere else
    auto online = [&](const std::string& room) {
        int n = 0;
        for (const auto& entry : Latest(dashboard)) {
            IPCAPI::tagStudent_t student;
            if (entry.first.compare(0, 9 + room.size(), "district/" + room) == 0 &&
                IPCAPI::DecodePresence(entry.second, student)) {
                EXPECT_EQ(room, student.strGroup) << entry.first;
                ++n;
            }
        }
        return n;
    };
    for (int r = 1; r <= kRooms; ++r)
        EXPECT_TRUE(WaitFor([&] { return online(RoomName(r)) == kStudents; }, 60000))
            << RoomName(r) << ": " << online(RoomName(r));

    // the teacher of room 2 locks one student: the district sees it live
    Classroom& room2 = *m_Rooms[1];
    ASSERT_TRUE(room2.StartTeacher());
    ASSERT_TRUE(room2.WaitOnline(kStudents, 30000));
    const std::string watched = "district/room2/student/s05/presence";
    auto lockAtDistrict = [&] {
        IPCAPI::ClassroomPresenceState state;
        std::vector<std::string> seen = dashboard.On(watched);
        return !seen.empty() && IPCAPI::DecodePresenceState(seen.back(), state) ? state.lock : std::string();
    };
    std::vector<double> latencies;
    for (int round = 0; round < 10; ++round) {
        bool lock = round % 2 == 0;
        int op = 0;
        auto start = std::chrono::steady_clock::now();
        ASSERT_EQ(0,
                  lock ? IPCAPI::IPCTeacherAPI::GetInstance()->ManualLockRemotStudent("s05", op)
                       : IPCAPI::IPCTeacherAPI::GetInstance()->ManualUnLockRemotStudent("s05", op));
        ASSERT_TRUE(WaitFor([&] { return lockAtDistrict() == (lock ? "manual" : "none"); }, 10000)) << round;
        latencies.push_back(
            std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - start).count());
    }
    std::sort(latencies.begin(), latencies.end());
    printf("lock/unlock of a student to the district's view: median %.1f ms, max %.1f ms (10 rounds, %d agents)\n",
           (latencies[4] + latencies[5]) / 2, latencies.back(), kRooms * kStudents);

    // a student that vanishes in room 3 is gone at the district too
    m_Rooms[2]->KillAgent("s07");
    EXPECT_TRUE(WaitFor(
        [&] {
            std::vector<std::string> seen = dashboard.On("district/room3/student/s07/presence");
            return !seen.empty() && seen.back().empty();
        },
        10000));

    // no room sees another's: room 1's broker holds its own presences only
    RawClient inside(ClassroomCertificates::Get().dir, "teacher", "teacher", m_Rooms[0]->Port());
    ASSERT_TRUE(inside.WaitConnected());
    inside.Subscribe("vek/#");
    ASSERT_TRUE(WaitFor([&] { return Latest(inside).size() >= static_cast<size_t>(kStudents); }, 10000));
    for (const auto& entry : Latest(inside)) {
        IPCAPI::tagStudent_t student;
        IPCAPI::ClassroomPresenceState state;
        if (IPCAPI::DecodePresence(entry.second, student) && IPCAPI::DecodePresenceState(entry.second, state)) {
            EXPECT_EQ("room1", student.strGroup) << entry.first;
            EXPECT_EQ("none", state.lock) << entry.first;
        }
    }
    EXPECT_EQ(kStudents, static_cast<int>(Latest(inside).size()));
}

} // namespace
