// Start-up faults of the classroom, said in words where an administrator
// looks: the agent's stderr and log (vekd-classroom and vekd's agent), the
// teacher's search dialog tooltip and log. Against a real broker with the
// shipped configuration: a wrong host name, another CA, a key that is not
// our certificate's, a dead port, a name that does not resolve.

#include <LibVEKGUI/CSearchProgramForShellController.h>

#include <sstream>

#include "support/ClassroomSandbox.h"
#include "support/SearchDialogProbe.h"
#include "vekd/ServiceSandbox.h"

using namespace vektest;

namespace {

int Occurrences(const std::string& text, const std::string& part)
{
    int n = 0;
    for (size_t at = text.find(part); at != std::string::npos; at = text.find(part, at + 1))
        ++n;
    return n;
}

class ClassroomStartupTest : public ClassroomTest {
protected:
    // Settings of one student with keys replaced or added.
    std::string StudentSettings(const std::string& name, const std::map<std::string, std::string>& keys) const
    {
        const std::string dir = room->Certs().dir;
        std::map<std::string, std::string> values = {{"BrokerHost", "127.0.0.1"},
                                                     {"BrokerPort", std::to_string(room->Port())},
                                                     {"Room", Classroom::kRoom},
                                                     {"Name", name},
                                                     {"CAFile", dir + "/ca.crt"},
                                                     {"CertFile", dir + "/" + name + ".crt"},
                                                     {"KeyFile", dir + "/" + name + ".key"},
                                                     {"ConnectTimeout", "10"}};
        for (const auto& key : keys)
            values[key.first] = key.second;
        std::ostringstream text;
        text << "[Classroom]\n";
        for (const auto& entry : values)
            text << entry.first << "=" << entry.second << "\n";
        return text.str();
    }
};

TEST_F(ClassroomStartupTest, TheAgentSaysWhyItCannotConnect)
{
    const std::string dir = room->Certs().dir, other = room->Certs().otherDir;
    struct Case {
        const char* name;
        std::map<std::string, std::string> keys;
        const char* words;
        bool exits; // found before connecting: the agent does not start
    } cases[] = {
        {"s01",
         {{"BrokerHost", "localhost"}},
         "the host name localhost does not match the broker's certificate",
         false},
        {"s02", {{"CAFile", other + "/ca.crt"}}, "the broker's certificate is not signed by the classroom CA", false},
        {"s01",
         {{"CertFile", other + "/s01.crt"}, {"KeyFile", other + "/s01.key"}},
         "the broker refused our certificate",
         false},
        {"s03", {{"KeyFile", dir + "/s04.key"}}, "does not match our certificate", true},
        {"s05", {{"BrokerPort", std::to_string(FreeLoopbackPort())}}, "connection refused", false},
        {"s06", {{"BrokerHost", "no-such-broker.invalid"}}, "name not resolved: no-such-broker.invalid", false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.words);
        // a fresh home each time: the agent's output and log are its own
        const std::string name = c.name;
        room->KillAgent(name);
        RunCommand("rm -rf " + ShellQuote(room->Dir() + "/" + name));
        ASSERT_TRUE(room->StartAgentWith(name, StudentSettings(name, c.keys)));
        // said at the first attempt, within the connect time-out
        ASSERT_TRUE(WaitFor(
            [&] {
                return room->AgentOutput(name).find(c.words) != std::string::npos &&
                    room->AgentLog(name).find(c.words) != std::string::npos;
            },
            10000))
            << room->AgentOutput(name) << room->AgentLog(name);
        EXPECT_NE(std::string::npos, room->AgentLog(name).find(" L2 ")) << room->AgentLog(name);
        if (c.exits) {
            EXPECT_TRUE(WaitFor([&] { return !room->AgentRunning(name); }, 5000));
        } else {
            EXPECT_TRUE(room->AgentRunning(name));
            // retrying (several times in 1.5 s) says nothing new
            EXPECT_FALSE(WaitFor([&] { return Occurrences(room->AgentOutput(name), c.words) > 1; }, 1500))
                << room->AgentOutput(name);
        }
        EXPECT_TRUE(room->Online().empty());
    }
    // the honest student is let in
    ASSERT_TRUE(room->StartTeacher());
    room->KillAgent("s01");
    ASSERT_TRUE(room->StartAgent("s01"));
    EXPECT_TRUE(room->WaitOnline(1));
}

// vekd's agent: the same words on vekd's stderr and in its log.
TEST_F(ClassroomStartupTest, VekdSaysWhyItsAgentCannotConnect)
{
    ServiceSandbox service;
    ASSERT_TRUE(service.Start()) << service.Error();
    const std::string conf = room->Dir() + "/vekd-student.conf";
    struct Case {
        std::map<std::string, std::string> keys;
        const char* words;
    } cases[] = {
        {{{"BrokerPort", std::to_string(FreeLoopbackPort())}}, "connection refused"},
        {{{"KeyFile", room->Certs().dir + "/s08.key"}}, "does not match our certificate"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.words);
        ASSERT_TRUE(WriteFile(conf, StudentSettings("s07", c.keys)));
        ASSERT_TRUE(service.StartVekd({"--classroom-config=" + conf}));
        ASSERT_TRUE(WaitFor([&] { return service.VekdLog().find(c.words) != std::string::npos; }, 10000))
            << service.VekdLog();
        EXPECT_TRUE(
            WaitFor([&] { return ReadFile(service.Dir() + "/vekd.err").find(c.words) != std::string::npos; }, 5000))
            << ReadFile(service.Dir() + "/vekd.err");
        service.StopVekd();
    }
}

// The teacher's search with nobody to search: the status text stays, the
// tooltip and a level-2 line tell a dead broker from no classroom at all.
TEST_F(ClassroomStartupTest, TheTeachersSearchSaysWhyNobodyIsOnline)
{
    room->StopBroker();
    ASSERT_TRUE(room->StartTeacher("ConnectWait=0\n"));
    ASSERT_TRUE(WaitFor(
        [] {
            return !IPCAPI::IPCTeacherAPI::GetInstance()->GetConnectionProblem().empty() &&
                HasErrorLine("cannot connect to the classroom broker");
        },
        10000));
    LibVEKGUI::CSearchProgramForShellController dialog(0);
    ASSERT_EQ(0, dialog.Init());
    dialog.Show();
    GtkWidget* window = dialog.GetWindow();
    TypeText(FindByType(window, GTK_TYPE_ENTRY), room->SearchPath());
    ClearLog();
    Click(FindByLabel(window, "Search"));
    GtkWidget* status = StatusLabel(window);
    EXPECT_EQ("No student is online!", std::string(gtk_label_get_text(GTK_LABEL(status))));
    const std::string expected = "the classroom broker cannot be reached (127.0.0.1:" + std::to_string(room->Port()) +
        ": connection refused)";
    EXPECT_EQ("No student is online!\n" + expected, Tooltip(status));
    EXPECT_EQ(1u, LinesWhere([&](const LibVEKData::CVEKLogRecord& r) {
                      return r.level == LibVEKData::LOG_LEVEL_ERROR && r.text == "No student is online" &&
                          r.second == expected;
                  }).size());
}

} // namespace
