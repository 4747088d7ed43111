// The classroom search end to end: a private Mosquitto on the loopback, real
// student agents in processes of their own, the teacher backend of libvek
// and the shell controller's windows.

#include <LibVEKGUI/CAddApplicationWindow.h>

#include <algorithm>
#include <set>
#include <sstream>
#include <string>

#include <vekdata/SearchResultData.h>
#include <vekdata/VEKLog.h>

#include "support/ClassroomSandbox.h"
#include "support/SearchDialogProbe.h"

using namespace vektest;
using LibVEKGUI::CAddApplicationWindow;

namespace {

class ClassroomSearchTest : public ClassroomTest {
protected:
    void StartStudents(int count)
    {
        for (int n = 1; n <= count; ++n)
            ASSERT_TRUE(room->StartAgent(ClassroomCertificates::StudentName(n)));
    }

    // The records of the teacher's result file.
    std::vector<LibVEKData::CApplicationInfo> ResultFile() const
    {
        LibVEKData::CSearchResultData data;
        std::vector<LibVEKData::CApplicationInfo> records;
        if (data.LoadFromFile(ConfigPath("SearchResult.xml")) != 0)
            return records;
        for (const LibVEKData::CApplicationInfo* info : *data.GetPApplicationInfoList())
            records.push_back(*info);
        return records;
    }

    std::set<std::string> PathsInResultFile() const
    {
        std::set<std::string> paths;
        for (const LibVEKData::CApplicationInfo& info : ResultFile())
            paths.insert(info.GetPath());
        return paths;
    }

    int StartSearch(int clear = 0, const std::string& path = "")
    {
        int op = 0;
        EXPECT_EQ(
            0,
            IPCAPI::IPCTeacherAPI::GetInstance()->SearchProgram(path.empty() ? room->SearchPath() : path, op, clear));
        EXPECT_GT(op, 0);
        return op;
    }
};

TEST_F(ClassroomSearchTest, SixtyStudentsFromTheAddApplicationWindow)
{
    StartStudents(60);
    ASSERT_TRUE(room->StartTeacher());
    ASSERT_TRUE(room->WaitOnline(60)) << room->Online().size() << " online";
    // the presence carries the student's record
    for (const IPCAPI::tagStudent_t& s : room->OnlineRecords()) {
        SCOPED_TRACE(s.strName);
        EXPECT_EQ("127.0.0.1", s.strIP);
        EXPECT_EQ("7b", s.strGroup);
        EXPECT_EQ("online", s.strStatus);
    }

    std::unique_ptr<CAddApplicationWindow> window(new CAddApplicationWindow(true));
    ASSERT_EQ(0, window->Init());
    window->Show();
    GtkWidget* view = FindByType(window->GetWindow(), GTK_TYPE_TREE_VIEW);
    ASSERT_EQ(0, RowCount(view));

    Click(FindByLabel(window->GetWindow(), "Search"));
    GtkWidget* dialog = FindToplevelByTitle("Search Program");
    ASSERT_NE(nullptr, dialog);
    GtkWidget* bar = FindByType(dialog, GTK_TYPE_PROGRESS_BAR);
    GtkWidget* status = StatusLabel(dialog);
    TypeText(FindByType(dialog, GTK_TYPE_ENTRY), room->SearchPath());
    Click(FindByLabel(dialog, "Search"));
    ASSERT_NE(nullptr, FindByLabel(dialog, "Cancel"));

    ASSERT_TRUE(WaitFor([&] { return std::string(gtk_label_get_text(GTK_LABEL(status))) == "Search program is done!"; },
                        20000));
    EXPECT_EQ(1.0, gtk_progress_bar_get_fraction(GTK_PROGRESS_BAR(bar)));
    EXPECT_EQ(1, CountLine("All Students have been searched."));

    CloseByWindowManager(dialog);
    RunUntilIdle();
    // two programs per student
    std::vector<std::string> names;
    for (int row = 0; row < RowCount(view); ++row)
        names.push_back(CellText(view, row, 1));
    for (int n = 1; n <= 60; ++n) {
        std::string name = ClassroomCertificates::StudentName(n);
        SCOPED_TRACE(name);
        EXPECT_TRUE(std::find(names.begin(), names.end(), "tool-" + name) != names.end());
        EXPECT_TRUE(std::find(names.begin(), names.end(), "Game of " + name) != names.end());
    }
    EXPECT_EQ(120, RowCount(view));
    window.reset();
}

// Each answer is merged into the teacher's file and announced once, then
// the end follows exactly once; clear=1 starts from an empty file, clear=0
// keeps what was there and replaces records of the same path.
TEST_F(ClassroomSearchTest, AnswersMergeIntoTheResultFile)
{
    StartStudents(3);
    ASSERT_TRUE(room->StartTeacher());
    ASSERT_TRUE(room->WaitOnline(3));
    probe.reset(new TeacherProbe());
    std::string tool1 = room->SearchPath() + "/bin/tool-s01";

    struct Case {
        int clear;
        bool oldKept;
    } cases[] = {{0, true}, {1, false}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.clear);
        LibVEKData::CSearchResultData old;
        old.AddOrReplace(LibVEKData::CApplicationInfo("Old", "/opt/old", ""));
        old.AddOrReplace(LibVEKData::CApplicationInfo("Renamed later", tool1, ""));
        ASSERT_EQ(0, old.Save2File(ConfigPath("SearchResult.xml")));
        probe->Clear();

        StartSearch(c.clear);
        ASSERT_TRUE(WaitFor([&] { return probe->Ends() == 1; }, 15000));
        for (const char* student : {"s01", "s02", "s03"})
            EXPECT_EQ(1, probe->Count(student)) << student;
        // the end marker is the last call
        EXPECT_EQ("", probe->Calls().back().first);

        std::set<std::string> paths = PathsInResultFile();
        EXPECT_EQ(c.oldKept, paths.count("/opt/old") == 1);
        EXPECT_EQ(c.oldKept ? 7u : 6u, ResultFile().size());
        for (const LibVEKData::CApplicationInfo& info : ResultFile()) {
            if (info.GetPath() == tool1) {
                EXPECT_EQ("tool-s01", info.GetName());
            }
        }
    }
    // nothing more comes for a finished search
    EXPECT_NE(0, [] {
        int result = 0;
        return IPCAPI::IPCTeacherAPI::GetInstance()->CancelOperation(1, result);
    }());
}

// A small folder without subfolders is searched by the agent on its network
// thread, a tree on a search thread: the records are the same a search of
// that folder finds either way.
TEST_F(ClassroomSearchTest, FlatFoldersAndTreesGiveWhatTheirSearchFinds)
{
    StartStudents(2);
    ASSERT_TRUE(room->StartTeacher());
    ASSERT_TRUE(room->WaitOnline(2));
    probe.reset(new TeacherProbe());
    struct Case {
        std::string path;
        std::set<std::string> names;
    } cases[] = {
        {room->SearchPath() + "/bin", {"tool-s01", "game-s01", "tool-s02", "game-s02"}},
        {room->SearchPath(), {"tool-s01", "Game of s01", "tool-s02", "Game of s02"}},
        {room->SearchPath() + "/bin", {"tool-s01", "game-s01", "tool-s02", "game-s02"}},
        {room->SearchPath() + "/none", {}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.path);
        probe->Clear();
        StartSearch(1, c.path);
        ASSERT_TRUE(WaitFor([&] { return probe->Ends() == 1; }, 15000));
        EXPECT_EQ(1, probe->Count("s01"));
        EXPECT_EQ(1, probe->Count("s02"));
        std::set<std::string> names;
        for (const LibVEKData::CApplicationInfo& info : ResultFile())
            names.insert(info.GetName());
        EXPECT_EQ(c.names, names);
    }
}

// The teacher's language travels with the request: a German teacher gets the
// desktop entries' German names, the untranslated ones without a language;
// the students' own settings play no part.
TEST_F(ClassroomSearchTest, NamesFollowTheTeachersLanguage)
{
    StartStudents(2);
    ASSERT_TRUE(room->StartTeacher());
    ASSERT_TRUE(room->WaitOnline(2));
    probe.reset(new TeacherProbe());
    struct Case {
        const char* language; // empty: none
        const char* gamePrefix;
    } cases[] = {{"de_DE.UTF-8", "Spiel von "}, {"", "Game of "}, {"fr:de", "Spiel von "}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.language);
        if (*c.language)
            UseLanguage(c.language);
        else
            UseEnglish();
        probe->Clear();
        StartSearch(1);
        ASSERT_TRUE(WaitFor([&] { return probe->Ends() == 1; }, 15000));
        std::set<std::string> names;
        for (const LibVEKData::CApplicationInfo& info : ResultFile())
            names.insert(info.GetName());
        EXPECT_EQ(std::set<std::string>(
                      {"tool-s01", "tool-s02", std::string(c.gamePrefix) + "s01", std::string(c.gamePrefix) + "s02"}),
                  names);
    }
    UseEnglish();
}

// kill -9 during a search: the broker's will takes the student off the
// list and the search ends with the others' answers, long before the
// time-out.
TEST_F(ClassroomSearchTest, StudentKilledDuringASearch)
{
    StartStudents(4);
    ASSERT_TRUE(room->StartTeacher("SearchTimeout=60\n"));
    ASSERT_TRUE(room->WaitOnline(4));
    probe.reset(new TeacherProbe());
    room->Signal("s02", SIGSTOP); // it can hear the request but not answer
    StartSearch();
    ASSERT_TRUE(WaitFor([&] { return probe->Calls().size() == 3; }, 15000));
    EXPECT_EQ(0, probe->Ends());
    room->KillAgent("s02");
    ASSERT_TRUE(WaitFor([&] { return probe->Ends() == 1; }, 15000));
    EXPECT_EQ(0, probe->Count("s02"));
    EXPECT_EQ(1, probe->Count("s01"));
    EXPECT_EQ(0, CountLine("SearchProgram: time-out, students did not answer"));
    std::vector<std::string> online = room->Online();
    EXPECT_EQ((std::vector<std::string>{"s01", "s03", "s04"}), online);
}

// A student that stays online but does not answer: the end comes with the
// time-out; its late answer changes nothing.
TEST_F(ClassroomSearchTest, SilentStudentEndsWithTheTimeOut)
{
    StartStudents(3);
    ASSERT_TRUE(room->StartTeacher("SearchTimeout=1.5\n"));
    ASSERT_TRUE(room->WaitOnline(3));
    probe.reset(new TeacherProbe());
    room->Signal("s03", SIGSTOP);
    StartSearch();
    ASSERT_TRUE(WaitFor([&] { return probe->Ends() == 1; }, 15000));
    EXPECT_EQ(1, probe->Count("s01"));
    EXPECT_EQ(1, probe->Count("s02"));
    EXPECT_EQ(0, probe->Count("s03"));
    EXPECT_EQ(1, CountLine("SearchProgram: time-out, students did not answer"));
    std::set<std::string> before = PathsInResultFile();
    EXPECT_EQ(0u, before.count(room->SearchPath() + "/bin/tool-s03"));

    room->Signal("s03", SIGCONT);
    ASSERT_TRUE(WaitFor([&] { return CountLine("SearchProgram: late answer dropped") == 1; }, 15000));
    RunUntilIdle();
    EXPECT_EQ(3u, probe->Calls().size());
    EXPECT_EQ(before, PathsInResultFile());
}

// Cancel while a student has not answered: nothing of that search reaches
// the callbacks or the file afterwards, and the student is told to stop.
TEST_F(ClassroomSearchTest, CancelDropsEverythingLater)
{
    StartStudents(3);
    ASSERT_TRUE(room->StartTeacher());
    ASSERT_TRUE(room->WaitOnline(3));
    probe.reset(new TeacherProbe());
    room->Signal("s03", SIGSTOP);
    int op = StartSearch(1);
    ASSERT_TRUE(WaitFor([&] { return probe->Calls().size() == 2; }, 15000));
    std::set<std::string> before = PathsInResultFile();
    EXPECT_EQ(4u, before.size());

    int result = -1;
    EXPECT_EQ(0, IPCAPI::IPCTeacherAPI::GetInstance()->CancelOperation(op, result));
    EXPECT_EQ(0, result);
    EXPECT_NE(0, IPCAPI::IPCTeacherAPI::GetInstance()->CancelOperation(op, result)) << "cancelled twice";
    room->Signal("s03", SIGCONT);
    // s03 sees request and cancel together: it either stops or answers into the void
    ASSERT_TRUE(WaitFor(
        [&] {
            std::string log = room->AgentLog("s03");
            return log.find("classroom search cancelled") != std::string::npos ||
                CountLine("SearchProgram: late answer dropped") == 1;
        },
        15000));
    RunUntilIdle();
    EXPECT_EQ(2u, probe->Calls().size());
    EXPECT_EQ(0, probe->Ends());
    EXPECT_EQ(before, PathsInResultFile());
}

class ClassroomLateBrokerTest : public ClassroomSearchTest {
protected:
    bool BrokerFirst() const override { return false; }
};

// Teacher and student started before the broker, and a broker restart:
// both find it by themselves; while it is away nobody is listed.
TEST_F(ClassroomLateBrokerTest, BrokerComesAndGoes)
{
    room->ReservePort();
    ASSERT_TRUE(room->StartAgent("s01"));
    ASSERT_TRUE(room->StartTeacher());
    EXPECT_TRUE(room->Online().empty());
    // the student has tried once (a slow start, under a sanitizer, could
    // otherwise find the broker there at its first try)
    ASSERT_TRUE(WaitFor(
        [&] {
            return room->AgentLog("s01").find("classroom: cannot connect to the broker, retrying") != std::string::npos;
        },
        20000));
    ASSERT_TRUE(room->StartBroker());
    ASSERT_TRUE(room->WaitOnline(1, 30000));

    room->StopBroker();
    ASSERT_TRUE(WaitFor([&] { return room->Online().empty(); }, 10000));
    // the student's last will may empty the list before the teacher sees its own connection go
    EXPECT_TRUE(WaitFor([] { return HasErrorLine("lost the classroom broker"); }, 10000));
    int op = 0;
    EXPECT_NE(0, IPCAPI::IPCTeacherAPI::GetInstance()->SearchProgram(room->SearchPath(), op, 0));
    ASSERT_TRUE(room->StartBroker());
    ASSERT_TRUE(room->WaitOnline(1, 30000));
    probe.reset(new TeacherProbe());
    StartSearch();
    ASSERT_TRUE(WaitFor([&] { return probe->Ends() == 1; }, 10000));
    EXPECT_EQ(1, probe->Count("s01"));

    // Why a connection failed or went is said in words: this libmosquitto has
    // no text for some of its codes (keep-alive ran out: "Unknown error.").
    const std::vector<LibVEKData::CVEKLogRecord> teacherFailures =
        LinesWhere([](const LibVEKData::CVEKLogRecord& record) {
            return record.level == LibVEKData::LOG_LEVEL_ERROR &&
                (record.text == "cannot connect to the classroom broker" ||
                 record.text == "classroom broker not reachable yet, retrying" ||
                 record.text == "lost the classroom broker");
        });
    for (const LibVEKData::CVEKLogRecord& record : teacherFailures) {
        SCOPED_TRACE(record.text + " | " + record.second);
        EXPECT_EQ(std::string::npos, record.second.find("Unknown error"));
        EXPECT_NE("", record.second);
    }
    EXPECT_GE(teacherFailures.size(), 2u); // not reached at first, then lost
    int studentFailures = 0;
    std::istringstream agentLog(room->AgentLog("s01"));
    for (std::string line; std::getline(agentLog, line);) {
        if (line.find(" L2 ") == std::string::npos ||
            (line.find("classroom: cannot connect to the broker, retrying | ") == std::string::npos &&
             line.find("classroom broker not reachable yet, retrying | ") == std::string::npos &&
             line.find("classroom: lost the broker, reconnecting | ") == std::string::npos))
            continue;
        SCOPED_TRACE(line);
        ++studentFailures;
        EXPECT_EQ(std::string::npos, line.find("Unknown error"));
    }
    EXPECT_GE(studentFailures, 2);
}

} // namespace
