// The Classroom window over a real classroom: a private broker, student
// agents (vekd-classroom) and the teacher backend of libvek. The list follows
// the agents coming, locking and leaving; lock, unlock and deploy from the
// window reach them and the Result column shows their answers; a student that
// never stores the settings is marked; the broker lost and back.

#include <LibVEKGUI/CClassroomWindow.h>

#include <signal.h>

#include <map>
#include <memory>
#include <string>
#include <vector>

#include "libvek/ipc/ClassroomLink.h"
#include <ipcapi/IPCTeacherAPI.h>
#include <vekdata/LockScheduleData.h>
#include <vekdata/TabNavigationData.h>

#include "support/ClassroomSandbox.h"
#include "support/SettingsFiles.h"

using namespace vektest;

namespace {

// An agent that takes the teacher's lock: this machine has no session to
// lock, so the agent only pretends.
template <typename Room> bool StartLockableAgent(Room& room, const std::string& name)
{
    return room.StartAgentWithArgs(name, "", {"--pretend-lock"});
}

class ClassroomWindowLiveTest : public ClassroomTest {
protected:
    void TearDown() override
    {
        window.reset();
        RunUntilIdle();
        ClassroomTest::TearDown();
    }

    // The teacher backend with short answers, its settings where the window looks.
    void StartTeacher()
    {
        ASSERT_TRUE(room->StartTeacher("SearchTimeout=3\n"));
        ASSERT_TRUE(WriteFile(ConfigPath("ClassroomTeacher.conf"), room->Settings("teacher", room->Certs().dir)));
    }

    void Open()
    {
        window.reset(new LibVEKGUI::CClassroomWindow());
        ASSERT_EQ(0, window->Init());
        ASSERT_EQ(1, window->Show());
        RunUntilIdle();
        top = window->GetWindow();
        view = FindByType(top, GTK_TYPE_TREE_VIEW);
        ASSERT_NE(nullptr, view);
    }

    int RowOf(const std::string& name)
    {
        for (int row = 0; row < RowCount(view); ++row)
            if (Shown(view, row, "Name") == name)
                return row;
        return -1;
    }
    std::string Cell(const std::string& name, const std::string& title)
    {
        const int row = RowOf(name);
        return row < 0 ? "<no row " + name + ">" : Shown(view, row, title);
    }
    bool WaitCell(const std::string& name, const std::string& title, const std::string& text, int ms = 15000)
    {
        const bool ok = WaitFor([&] { return Cell(name, title) == text; }, ms);
        if (!ok)
            ADD_FAILURE() << name << " " << title << ": \"" << Cell(name, title) << "\", not \"" << text << "\"";
        return ok;
    }
    std::string Count() { return gtk_label_get_text(GTK_LABEL(FindByAccessibleName(top, "Students online"))); }

    void Select(const std::vector<std::string>& names)
    {
        GtkTreeSelection* selection = gtk_tree_view_get_selection(GTK_TREE_VIEW(view));
        gtk_tree_selection_unselect_all(selection);
        for (const std::string& name : names) {
            GtkTreePath* path = gtk_tree_path_new_from_indices(RowOf(name), -1);
            gtk_tree_selection_select_path(selection, path);
            gtk_tree_path_free(path);
        }
        RunUntilIdle();
    }

    // Skips where this build's broker backend cannot act on students yet.
    void NeedStudentState(const std::string& name)
    {
        std::map<std::string, std::string> fields;
        int result = 0;
        if (IPCAPI::IPCTeacherAPI::GetInstance()->GetStudentState(name, fields, result) != 0)
            GTEST_SKIP() << "the broker backend of this build reports no student state";
    }

    std::unique_ptr<LibVEKGUI::CClassroomWindow> window;
    GtkWidget* top = nullptr;
    GtkWidget* view = nullptr;
};

TEST_F(ClassroomWindowLiveTest, ListFollowsTheAgentsAndTheActionsReachThem)
{
    ASSERT_NO_FATAL_FAILURE(StartTeacher());
    ASSERT_TRUE(StartLockableAgent(*room, "s01"));
    ASSERT_TRUE(StartLockableAgent(*room, "s02"));
    ASSERT_TRUE(room->WaitOnline(2));
    NeedStudentState("s01");
    if (IsSkipped())
        return;
    Open();
    ASSERT_TRUE(WaitFor([this] { return Count() == "2 of 2 online"; }, 10000)) << Count();
    EXPECT_EQ("7b", Cell("s01", "Group"));
    EXPECT_EQ("127.0.0.1", Cell("s01", "Address").substr(0, 9));

    // one student locked from the window, then every one unlocked
    Select({"s01"});
    ASSERT_TRUE(Click(FindByLabel(top, "_Lock")));
    WaitCell("s01", "Result", "Locked");
    WaitCell("s01", "Status", "Locked by the teacher");
    EXPECT_EQ("Online", Cell("s02", "Status"));
    Select({});
    ASSERT_TRUE(Click(FindByLabel(top, "_Unlock")));
    WaitCell("s01", "Result", "Unlocked");
    WaitCell("s02", "Result", "Unlocked");
    WaitCell("s01", "Status", "Online");

    // removed for the lesson after the question, then let back in: the agent comes again by itself
    Select({"s02"});
    ExpectMessageBox(GTK_RESPONSE_YES);
    ASSERT_TRUE(Click(FindByLabel(top, "_Remove from class")));
    EXPECT_EQ("Remove s02 from this lesson?", MessageBoxesSeen().back().text);
    WaitCell("s02", "Result", "Removed");
    WaitCell("s02", "Status", "Removed from the lesson");
    EXPECT_TRUE(WaitFor([this] { return Count() == "1 of 2 online"; })) << Count();
    Select({"s02"});
    ASSERT_TRUE(Click(FindByLabel(top, "Let _back in")));
    EXPECT_EQ("Let back in", Cell("s02", "Result"));
    WaitCell("s02", "Status", "Online", 30000);

    // joins and leaves
    ASSERT_TRUE(StartLockableAgent(*room, "s03"));
    WaitCell("s03", "Status", "Online");
    room->Signal("s02", SIGTERM);
    WaitCell("s02", "Status", "Offline");
    EXPECT_TRUE(WaitFor([this] { return Count() == "2 of 3 online"; })) << Count();

    // a student that is online but never stores what it is sent
    RawClient silent(room->Certs().dir, "s04", "s04", room->Port());
    ASSERT_TRUE(silent.WaitConnected());
    IPCAPI::tagStudent_t record;
    record.strName = "s04";
    record.strIP = "127.0.0.4";
    silent.Publish(IPCAPI::StudentTopic(Classroom::kRoom, "s04", "presence"), IPCAPI::EncodePresence(record), true);
    WaitCell("s04", "Status", "Online");

    ASSERT_TRUE(WriteFile(ConfigPath("TabNavigation.xml"), kOfficeTabNav));
    ASSERT_TRUE(WriteFile(ConfigPath("LockSchedule.xml"), MondayMorningSchedule(0)));
    ClearLog();
    ASSERT_TRUE(Click(FindByLabel(top, "_Deploy settings")));
    WaitCell("s01", "Result", "Settings stored");
    WaitCell("s03", "Result", "Settings stored");
    // the deploy time-out ends it for the silent one
    WaitCell("s04", "Result", "Not stored: programs and lock hours", 20000);
    EXPECT_TRUE(WaitFor([this] {
        return std::string(gtk_label_get_text(GTK_LABEL(FindByAccessibleName(top, "Classroom status")))) ==
            "1 failed: see the Result column.";
    }));
    EXPECT_LE(1, CountErrorLines("CClassroomWindow: s04", ""));
    EXPECT_EQ(0, CountErrorLines("CClassroomWindow: s01", ""));
    // the agents report what they now hold: the teacher's files
    WaitCell("s01", "Settings", "Up to date");
    WaitCell("s03", "Settings", "Up to date");
}

TEST_F(ClassroomWindowLiveTest, BrokerLostAndBack)
{
    ASSERT_NO_FATAL_FAILURE(StartTeacher());
    ASSERT_TRUE(room->StartAgent("s01"));
    ASSERT_TRUE(room->StartAgent("s02"));
    ASSERT_TRUE(room->WaitOnline(2));
    NeedStudentState("s01");
    if (IsSkipped())
        return;
    Open();
    ASSERT_TRUE(WaitFor([this] { return Count() == "2 of 2 online"; }, 10000)) << Count();

    room->StopBroker();
    EXPECT_TRUE(WaitFor([this] { return Count() == "0 of 2 online"; }, 20000)) << Count();
    EXPECT_EQ("Offline", Cell("s01", "Status"));

    // the same port again: the teacher and the agents come back by themselves
    ASSERT_TRUE(room->StartBroker());
    EXPECT_TRUE(WaitFor([this] { return Count() == "2 of 2 online"; }, 30000)) << Count();
    EXPECT_EQ("Online", Cell("s01", "Status"));
    EXPECT_TRUE(gtk_widget_is_sensitive(FindByLabel(top, "_Lock")));
}

} // namespace
