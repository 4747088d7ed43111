// The classroom survives its broker: real agents and the teacher backend
// against the shipped broker configuration, through every way a broker can
// go (kill -9, SIGTERM, an outage of seconds, a cut link), each ending with
// every agent listed again and a search that works; searches cut short say
// so in the dialog; one student cannot rewrite what the others found; the
// caps on an answer and on the result file; a revoked student is refused.

#include <LibVEKGUI/CSearchProgramForShellController.h>

#include <sys/mount.h>

#include <fstream>
#include <set>

#include <vekdata/SearchResultData.h>

#include "support/ClassroomSandbox.h"
#include "support/SearchDialogProbe.h"

using namespace vektest;
using LibVEKGUI::CSearchProgramForShellController;

namespace {

bool RealRoot()
{
    std::ifstream map("/proc/self/uid_map");
    unsigned long inside = 1, outside = 1;
    map >> inside >> outside;
    return geteuid() == 0 && inside == 0 && outside == 0;
}

std::string ClassroomLines()
{
    std::string out;
    for (const LibVEKData::CVEKLogRecord& r : LogLines())
        if (r.text.find("classroom") != std::string::npos || r.text.find("SearchProgram") != std::string::npos)
            out += std::to_string(r.level) + " " + r.text + " | " + r.second + "\n";
    return out;
}

std::vector<LibVEKData::CApplicationInfo> ResultFile()
{
    LibVEKData::CSearchResultData data;
    std::vector<LibVEKData::CApplicationInfo> records;
    if (data.LoadFromFile(ConfigPath("SearchResult.xml")) == 0)
        for (const LibVEKData::CApplicationInfo* info : *data.GetPApplicationInfoList())
            records.push_back(*info);
    return records;
}

// The shell controller's Search Program dialog over the real teacher API.
struct RemoteDialog {
    RemoteDialog()
    {
        dialog.reset(new CSearchProgramForShellController(0));
        EXPECT_EQ(0, dialog->Init());
        dialog->Show();
        window = dialog->GetWindow();
        entry = FindByType(window, GTK_TYPE_ENTRY);
        bar = FindByType(window, GTK_TYPE_PROGRESS_BAR);
        status = StatusLabel(window);
    }
    GtkWidget* Button() const
    {
        GtkWidget* button = FindByLabel(window, "Search");
        return button != NULL ? button : FindByLabel(window, "Cancel");
    }
    std::string ButtonLabel() const { return gtk_button_get_label(GTK_BUTTON(Button())); }
    std::string Status() const { return gtk_label_get_text(GTK_LABEL(status)); }
    double Fraction() const { return gtk_progress_bar_get_fraction(GTK_PROGRESS_BAR(bar)); }
    void Search(const std::string& path)
    {
        if (gtk_entry_get_text_length(GTK_ENTRY(entry)) == 0)
            TypeText(entry, path);
        Click(Button());
    }

    std::unique_ptr<CSearchProgramForShellController> dialog;
    GtkWidget* window = NULL;
    GtkWidget* entry = NULL;
    GtkWidget* bar = NULL;
    GtkWidget* status = NULL;
};

class ClassroomFaultTest : public ClassroomTest {
protected:
    void TearDown() override
    {
        probe.reset();
        raw.clear();
        ClassroomTest::TearDown();
    }

    void StartStudents(int count, const std::string& netns = "", const std::string& extra = "")
    {
        for (int n = 1; n <= count; ++n)
            ASSERT_TRUE(room->StartAgent(ClassroomCertificates::StudentName(n), netns, extra));
    }

    int StartSearch()
    {
        int op = 0;
        EXPECT_EQ(0, IPCAPI::IPCTeacherAPI::GetInstance()->SearchProgram(room->SearchPath(), op, 0));
        return op;
    }

    // A search to the end; its end marker.
    std::string SearchToTheEnd()
    {
        probe.reset(new TeacherProbe());
        int op = StartSearch();
        if (op == 0)
            return "";
        EXPECT_TRUE(WaitFor([&] { return probe->Ends() == 1; }, 20000));
        for (const auto& call : probe->Calls())
            if (call.first.empty())
                return call.second;
        return "";
    }

    // A raw client with a student's certificate, online and listening to the
    // teacher's requests.
    RawClient* RawStudent(const std::string& name)
    {
        raw.emplace_back(new RawClient(room->Certs().dir, name, name, room->Port()));
        RawClient* client = raw.back().get();
        EXPECT_TRUE(client->WaitConnected()) << name;
        client->Subscribe(room->Topic("teacher/search"));
        IPCAPI::tagStudent_t me;
        me.strName = name;
        me.strStatus = "online";
        client->Publish(IPCAPI::StudentTopic(Classroom::kRoom, name, "presence"), IPCAPI::EncodePresence(me), true);
        return client;
    }

    IPCAPI::ClassroomRequest RequestSeenBy(RawClient* client)
    {
        IPCAPI::ClassroomRequest request;
        std::vector<std::string> seen;
        EXPECT_TRUE(WaitFor([&] { return !(seen = client->On(room->Topic("teacher/search"))).empty(); }, 10000));
        if (!seen.empty()) {
            EXPECT_TRUE(IPCAPI::DecodeSearchRequest(seen.back(), request));
        }
        return request;
    }

    std::vector<std::unique_ptr<RawClient>> raw;
};

// Every way the broker can go, with 20 agents and the teacher: afterwards
// everybody is listed again and a search gets every answer, without
// restarting anything.
TEST_F(ClassroomFaultTest, EveryoneComesBackAfterTheBrokerGoes)
{
    const int kStudents = 20;
    StartStudents(kStudents);
    ASSERT_TRUE(room->StartTeacher());
    ASSERT_TRUE(room->WaitOnline(kStudents)) << room->Online().size() << " online";
    // the shipped configuration and rules start without warnings
    EXPECT_EQ(std::string::npos, room->BrokerLog().find("ACL pattern")) << room->BrokerLog();

    struct Fault {
        const char* name;
        int signal;
        int outageMs; // broker away before it starts again
    } faults[] = {{"kill -9", SIGKILL, 0}, {"SIGTERM", SIGTERM, 0}, {"restart after 10 s", SIGTERM, 10000}};
    for (const Fault& fault : faults) {
        SCOPED_TRACE(fault.name);
        ClearLog();
        room->StopBroker(fault.signal);
        ASSERT_TRUE(WaitFor([&] { return room->Online().empty(); }, 15000));
        if (fault.outageMs > 0) {
            // the outage itself, not a wait for anything
            g_usleep(static_cast<gulong>(fault.outageMs) * 1000);
        }
        ASSERT_TRUE(room->StartBroker());
        ASSERT_TRUE(room->WaitOnline(kStudents, 30000)) << room->Online().size() << " online";
        std::string end = SearchToTheEnd();
        EXPECT_NE(std::string::npos, end.find(" asked=20 answered=20 unanswered=0")) << end;
        for (int n = 1; n <= kStudents; ++n)
            EXPECT_EQ(1, probe->Count(ClassroomCertificates::StudentName(n))) << n;
        for (int n = 1; n <= kStudents; ++n)
            EXPECT_TRUE(room->AgentRunning(ClassroomCertificates::StudentName(n))) << n;
    }
}

// systemctl restart, again and again: the teacher is never lost for good.
TEST_F(ClassroomFaultTest, RepeatedOrderlyRestarts)
{
    StartStudents(3);
    ASSERT_TRUE(room->StartTeacher());
    ASSERT_TRUE(room->WaitOnline(3));
    for (int round = 0; round < 20; ++round) {
        SCOPED_TRACE(round);
        room->StopBroker(SIGTERM);
        ASSERT_TRUE(room->StartBroker());
        // the teacher notices every time, and comes back every time
        ASSERT_TRUE(WaitFor([&] { return HasErrorLine("lost the classroom broker"); }, 15000));
        ClearLog();
        ASSERT_TRUE(room->WaitOnline(3, 30000)) << room->Online().size() << " online";
    }
    std::string end = SearchToTheEnd();
    EXPECT_NE(std::string::npos, end.find(" asked=3 answered=3 unanswered=0")) << end;
}

// A cut link: the broker and everybody in a network namespace whose only
// link goes down and comes back. Needs real root.
TEST_F(ClassroomFaultTest, ACutLinkRestored)
{
    if (!RealRoot() || RunCommand("command -v ip >/dev/null") != 0)
        GTEST_SKIP() << "needs root and iproute2 for a network namespace";
    RunCommand("mkdir -p /run/netns");
    if (mount("tmpfs", "/run/netns", "tmpfs", 0, "mode=0755") != 0)
        GTEST_SKIP() << "cannot mount a private /run/netns";
    const std::string ns = "vekcut";
    struct Cleanup {
        std::string ns;
        ~Cleanup()
        {
            RunCommand("ip netns del " + ns + " 2>/dev/null");
            umount2("/run/netns", MNT_DETACH);
        }
    } cleanup{ns};
    if (RunCommand("ip netns add " + ns + " && ip netns exec " + ns + " ip link set lo up") != 0)
        GTEST_SKIP() << "cannot make a network namespace here";
    room->StopBroker();
    ASSERT_TRUE(room->StartBroker("127.0.0.1", ns));
    const int kStudents = 20;
    StartStudents(kStudents, ns, "KeepAlive=5\n");
    ASSERT_TRUE(room->StartTeacher("SearchTimeout=20\nKeepAlive=5\n", ns));
    ASSERT_TRUE(room->WaitOnline(kStudents, 30000));

    ASSERT_EQ(0, RunCommand("ip netns exec " + ns + " ip link set lo down"));
    // down until everybody noticed (keep-alive), or some connections would just resume
    ASSERT_TRUE(WaitFor(
        [&] {
            for (int n = 1; n <= kStudents; ++n)
                if (room->AgentLog(ClassroomCertificates::StudentName(n)).find("classroom: lost the broker") ==
                    std::string::npos)
                    return false;
            return HasErrorLine("lost the classroom broker");
        },
        30000));
    ASSERT_EQ(0, RunCommand("ip netns exec " + ns + " ip link set lo up"));
    // Until the broker gives up on a dead connection its presence stays: wait
    // for every agent's own new connection, not just for a full list.
    auto connections = [&](int n) {
        std::string log = room->AgentLog(ClassroomCertificates::StudentName(n));
        int count = 0;
        for (size_t at = log.find("classroom: online"); at != std::string::npos;
             at = log.find("classroom: online", at + 1))
            ++count;
        return count;
    };
    ASSERT_TRUE(WaitFor(
        [&] {
            for (int n = 1; n <= kStudents; ++n)
                if (connections(n) < 2)
                    return false;
            return true;
        },
        40000));
    ASSERT_TRUE(room->WaitOnline(kStudents, 40000)) << room->Online().size() << " online";
    std::string end = SearchToTheEnd();
    EXPECT_NE(std::string::npos, end.find(" asked=20 answered=20 unanswered=0")) << end << ClassroomLines();
    room.reset(); // its processes live in the namespace
}

// One student stopped, the broker killed after the others answered: the
// end says 3 of 4 and names the missing one; once the broker is back the
// next search is complete.
TEST_F(ClassroomFaultTest, ASearchCutShortSaysSo)
{
    StartStudents(4);
    ASSERT_TRUE(room->StartTeacher("SearchTimeout=60\n"));
    ASSERT_TRUE(room->WaitOnline(4));
    probe.reset(new TeacherProbe());
    RemoteDialog ui;
    room->Signal("s04", SIGSTOP);
    ui.Search(room->SearchPath());
    ASSERT_EQ("Cancel", ui.ButtonLabel());
    ASSERT_TRUE(WaitFor([&] { return probe->Calls().size() == 3; }, 15000));
    room->StopBroker(SIGKILL);
    ASSERT_TRUE(WaitFor([&] { return ui.ButtonLabel() == "Search"; }, 15000));
    EXPECT_EQ("3 of 4 students answered", ui.Status());
    EXPECT_EQ("red", Foreground(ui.status));
    EXPECT_DOUBLE_EQ(0.75, ui.Fraction());
    ASSERT_EQ(1, probe->Ends());
    EXPECT_NE(std::string::npos, probe->Calls().back().second.find("unanswered=1 left=1 refused=0 missing=s04"))
        << probe->Calls().back().second;
    EXPECT_EQ(1u, LinesWhere([](const LibVEKData::CVEKLogRecord& r) {
                      return r.level == LibVEKData::LOG_LEVEL_ERROR &&
                          r.text == "Remote search incomplete: not every student's results are in" &&
                          r.second.find("missing: s04") != std::string::npos;
                  }).size());

    ASSERT_TRUE(room->StartBroker());
    room->Signal("s04", SIGCONT);
    ASSERT_TRUE(room->WaitOnline(4, 30000));
    ui.Search(room->SearchPath());
    ASSERT_TRUE(WaitFor([&] { return ui.ButtonLabel() == "Search"; }, 15000));
    EXPECT_EQ("Search program is done!", ui.Status());
    EXPECT_EQ(1.0, ui.Fraction());
}

// Cancel, then search again: the new search counts its own three answers
// (the old one's late answer is not one of them).
TEST_F(ClassroomFaultTest, CancelThenSearchAgainCountsItsOwnAnswers)
{
    StartStudents(3);
    ASSERT_TRUE(room->StartTeacher());
    ASSERT_TRUE(room->WaitOnline(3));
    probe.reset(new TeacherProbe());
    RemoteDialog ui;
    room->Signal("s03", SIGSTOP);
    ui.Search(room->SearchPath());
    ASSERT_TRUE(WaitFor([&] { return probe->Calls().size() == 2; }, 15000));
    EXPECT_DOUBLE_EQ(2.0 / 3, ui.Fraction());
    Click(ui.Button()); // cancel
    ASSERT_EQ("Search", ui.ButtonLabel());

    // s02 and s03 held back: after s01's answer the new search is at one third
    room->Signal("s02", SIGSTOP);
    probe->Clear();
    ui.Search(room->SearchPath());
    ASSERT_TRUE(WaitFor([&] { return probe->Count("s01") == 1; }, 15000));
    RunUntilIdle();
    EXPECT_DOUBLE_EQ(1.0 / 3, ui.Fraction());
    EXPECT_EQ("Cancel", ui.ButtonLabel());
    EXPECT_EQ("", ui.Status());
    room->Signal("s02", SIGCONT);
    room->Signal("s03", SIGCONT);
    ASSERT_TRUE(WaitFor([&] { return ui.ButtonLabel() == "Search"; }, 15000));
    EXPECT_EQ("Search program is done!", ui.Status());
    EXPECT_EQ(1, probe->Count("s02"));
    EXPECT_EQ(1, probe->Count("s03"));
    // s03's answer to the cancelled search was dropped, not counted
    EXPECT_TRUE(WaitFor(
        [&] {
            return CountLine("SearchProgram: late answer dropped") >= 1 ||
                room->AgentLog("s03").find("classroom search cancelled") != std::string::npos;
        },
        10000));
}

// The same path from five agents and a different record from one student
// that answers first: the record most of them report stands, the one that
// disagrees is named at level 2. Paths only one student reports merge as
// before.
TEST_F(ClassroomFaultTest, OneStudentCannotRewriteWhatOthersFound)
{
    StartStudents(5);
    ASSERT_TRUE(room->StartTeacher());
    // a program every agent has, at the same path
    for (int n = 1; n <= 5; ++n) {
        std::string program = room->Dir() + "/" + ClassroomCertificates::StudentName(n) + "/tree/bin/shared";
        ASSERT_TRUE(WriteFile(program, "#!/bin/sh\n"));
        chmod(program.c_str(), 0755);
    }
    RawClient* evil = RawStudent("s06");
    ASSERT_TRUE(room->WaitOnline(6));
    probe.reset(new TeacherProbe());
    StartSearch();
    IPCAPI::ClassroomRequest request = RequestSeenBy(evil);
    IPCAPI::ClassroomAnswer answer;
    answer.run = request.run;
    answer.op = request.op;
    const std::string shared = room->SearchPath() + "/bin/shared";
    answer.programs.emplace_back("EVIL", shared, "/etc/passwd", 0);
    answer.programs.emplace_back("Own", "/opt/s06-only", "", 1);
    evil->Publish(IPCAPI::StudentTopic(Classroom::kRoom, "s06", "answer"), IPCAPI::EncodeAnswer(answer));
    ASSERT_TRUE(WaitFor([&] { return probe->Ends() == 1; }, 15000));

    std::map<std::string, LibVEKData::CApplicationInfo> byPath;
    for (const LibVEKData::CApplicationInfo& info : ResultFile())
        byPath.emplace(info.GetPath(), info);
    ASSERT_EQ(1u, byPath.count(shared));
    EXPECT_EQ("shared", byPath.at(shared).GetName());
    EXPECT_EQ("", byPath.at(shared).GetCustomIcon());
    EXPECT_EQ(1, byPath.at(shared).GetEnable());
    EXPECT_EQ(1u, byPath.count("/opt/s06-only"));
    EXPECT_EQ(1u, byPath.count(room->SearchPath() + "/bin/tool-s03"));
    EXPECT_EQ(5u * 2 + 1 + 1, byPath.size());
    // the student that disagrees is named
    EXPECT_LE(1u, LinesWhere([](const LibVEKData::CVEKLogRecord& r) {
                      return r.level == LibVEKData::LOG_LEVEL_ERROR && r.text.find("SearchProgram: students") == 0 &&
                          r.second.find("student=s06") != std::string::npos;
                  }).size());
}

// Caps: an answer with more records than MaxAnswerRecords, and one that
// would grow the result file past MaxResultBytes, are refused with a level-2
// line; the search ends as incomplete and names them; the file keeps what
// it had and the others' answers.
TEST_F(ClassroomFaultTest, AnswersPastTheCapsAreRefused)
{
    StartStudents(2);
    ASSERT_TRUE(room->StartTeacher("SearchTimeout=20\nMaxAnswerRecords=20\nMaxResultBytes=6000\n"));
    RawClient* many = RawStudent("s05");
    RawClient* big = RawStudent("s06");
    ASSERT_TRUE(room->WaitOnline(4));
    LibVEKData::CSearchResultData old;
    old.AddOrReplace(LibVEKData::CApplicationInfo("Old", "/opt/old", ""));
    ASSERT_EQ(0, old.Save2File(ConfigPath("SearchResult.xml")));

    probe.reset(new TeacherProbe());
    StartSearch();
    IPCAPI::ClassroomRequest request = RequestSeenBy(many);
    IPCAPI::ClassroomAnswer answer;
    answer.run = request.run;
    answer.op = request.op;
    for (int i = 0; i < 21; ++i)
        answer.programs.emplace_back("p" + std::to_string(i), "/opt/many/p" + std::to_string(i), "", 1);
    many->Publish(IPCAPI::StudentTopic(Classroom::kRoom, "s05", "answer"), IPCAPI::EncodeAnswer(answer));
    // 20 records within the record cap, but far past the file's
    answer.programs.clear();
    for (int i = 0; i < 20; ++i)
        answer.programs.emplace_back(std::string(400, 'n'), "/opt/big/p" + std::to_string(i), "", 1);
    big->Publish(IPCAPI::StudentTopic(Classroom::kRoom, "s06", "answer"), IPCAPI::EncodeAnswer(answer));
    ASSERT_TRUE(WaitFor([&] { return probe->Ends() == 1; }, 15000));

    std::string end = probe->Calls().back().second;
    EXPECT_NE(std::string::npos, end.find("asked=4 answered=2 unanswered=0 left=0 refused=2 missing=s05,s06")) << end;
    EXPECT_EQ(0, probe->Count("s05"));
    EXPECT_EQ(0, probe->Count("s06"));
    EXPECT_TRUE(HasErrorLine("SearchProgram: answer with too many records refused"));
    EXPECT_TRUE(HasErrorLine("SearchProgram: cannot store a student's results, the search is incomplete"));
    std::set<std::string> paths;
    for (const LibVEKData::CApplicationInfo& info : ResultFile())
        paths.insert(info.GetPath());
    EXPECT_EQ(
        (std::set<std::string>{"/opt/old", room->SearchPath() + "/bin/game-s01", room->SearchPath() + "/bin/tool-s01",
                               room->SearchPath() + "/bin/game-s02", room->SearchPath() + "/bin/tool-s02"}),
        paths);
}

// A revoked student is refused by the broker, and its agent says so in words.
TEST_F(ClassroomFaultTest, ARevokedStudentIsRefused)
{
    const std::string certs = room->Dir() + "/revocation";
    const std::string script = ShellQuote(VEK_SOURCE_DIR "/tools/make-classroom-certs.sh");
    ASSERT_EQ(0, RunCommand(script + " " + ShellQuote(certs) + " 127.0.0.1 teacher s01 s02 >/dev/null"));
    ASSERT_EQ(0, RunCommand(script + " --revoke " + ShellQuote(certs) + " s02 >/dev/null"));
    room->StopBroker();
    room->UseCertificates(certs);
    ASSERT_TRUE(room->StartBroker());
    EXPECT_TRUE(BrokerAccepts(certs, "s01", certs + "/ca.crt", room->Port()));
    EXPECT_FALSE(BrokerAccepts(certs, "s02", certs + "/ca.crt", room->Port()));

    IPCAPI::ClassroomConfig config;
    const std::string conf = room->Dir() + "/s02.conf";
    ASSERT_TRUE(WriteFile(conf, room->Settings("s02", certs)));
    std::string error;
    ASSERT_TRUE(IPCAPI::LoadClassroomConfig(conf, config, error)) << error;
    std::string why = IPCAPI::DiagnoseBrokerConnection(config, 5000);
    EXPECT_NE(std::string::npos, why.find("the broker refused our certificate")) << why;
    EXPECT_NE(std::string::npos, why.find("revoked")) << why;
}

} // namespace
