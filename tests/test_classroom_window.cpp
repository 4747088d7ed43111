// The Classroom window against a recording teacher transport: the list
// follows what the classroom reports, the actions reach the API with the
// right arguments, each student's outcome shows in the list (failures with
// their reason and a level-2 line), Remove asks first, and a classroom that
// is not set up or does not answer is explained and tried again by itself.

#include <LibVEKGUI/CClassroomWindow.h>

#include <gdk/gdkkeysyms.h>
#include <glib/gstdio.h>

#include <memory>
#include <set>
#include <string>
#include <vector>

#include <ipcapi/IPCTeacherAPI.h>
#include <vekdata/LockScheduleData.h>
#include <vekdata/TabNavigationData.h>

#include "support/FakeTransports.h"
#include "support/HarnessState.h"
#include "support/SettingsFiles.h"
#include "support/ShellWindows.h"
#include "support/VEKTestHarness.h"

using namespace vektest;
using IPCAPI::ITeacherEventSink;

namespace {

int RowOf(GtkWidget* view, const std::string& name)
{
    for (int row = 0; row < RowCount(view); ++row)
        if (Shown(view, row, "Name") == name)
            return row;
    return -1;
}

std::vector<std::string> Args(const TransportCall& call) { return call.args; }

void PressKey(GtkWidget* top, guint keyval, GdkModifierType state = (GdkModifierType)0)
{
    GdkEvent* event = NewKeyEvent(top, keyval, state);
    gtk_main_do_event(event);
    gdk_event_free(event);
    RunUntilIdle();
}

// Sound settings naming a broker; which one does not matter behind the fake.
const char kTeacherSettings[] = "[Classroom]\nBrokerHost=127.0.0.1\nBrokerPort=1\nRoom=room7\nName=teacher\n"
                                "CAFile=/nowhere/ca.crt\nCertFile=/nowhere/t.crt\nKeyFile=/nowhere/t.key\n";

class ClassroomWindowTest : public VEKTest {
protected:
    void SetUp() override
    {
        VEKTest::SetUp();
        if (IsSkipped())
            return;
        fake = std::make_shared<FakeTeacherTransport>(std::vector<std::string>{"s01", "s02", "s03"});
        IPCAPI::IPCTeacherAPI::GetInstance()->SetTransport(fake);
        // the classroom the fake stands in for
        ASSERT_TRUE(WriteFile(ConfigPath("ClassroomTeacher.conf"), kTeacherSettings));
    }

    void TearDown() override
    {
        window.reset();
        RunUntilIdle();
        if (fake) {
            WaitFor([this] { return fake->PendingDeliveries() == 0; });
            IPCAPI::IPCTeacherAPI::GetInstance()->SetTransport(nullptr);
        }
        VEKTest::TearDown();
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

    // Sends an event as the classroom does and waits until the list shows it.
    template <typename Fn> void Send(Fn fn)
    {
        fake->Emit(fn);
        ASSERT_TRUE(WaitFor([this] { return fake->PendingDeliveries() == 0; }));
        RunUntilIdle();
    }

    std::string Cell(const std::string& name, const std::string& title)
    {
        return Shown(view, RowOf(view, name), title);
    }
    std::string Count() { return gtk_label_get_text(GTK_LABEL(FindByAccessibleName(top, "Students online"))); }
    std::string Status() { return gtk_label_get_text(GTK_LABEL(FindByAccessibleName(top, "Classroom status"))); }
    GtkWidget* Banner() { return FindByAccessibleName(top, "Classroom connection"); }
    GtkWidget* Button(const char* caption) { return FindByLabel(top, caption); }

    void Select(const std::vector<std::string>& names)
    {
        GtkTreeSelection* selection = gtk_tree_view_get_selection(GTK_TREE_VIEW(view));
        gtk_tree_selection_unselect_all(selection);
        for (const std::string& name : names) {
            GtkTreePath* path = gtk_tree_path_new_from_indices(RowOf(view, name), -1);
            gtk_tree_selection_select_path(selection, path);
            gtk_tree_path_free(path);
        }
        RunUntilIdle();
    }

    std::shared_ptr<FakeTeacherTransport> fake;
    std::unique_ptr<LibVEKGUI::CClassroomWindow> window;
    GtkWidget* top = nullptr;
    GtkWidget* view = nullptr;
};

TEST_F(ClassroomWindowTest, ListFollowsJoinsLeavesLocksAndInfo)
{
    fake->SetStudentState("s02", {{IPC_KEY_STATUS, "3"}, {IPC_KEY_LOGIN_NAME, "anna"}});
    Open();
    ASSERT_EQ(3, RowCount(view));
    EXPECT_EQ("Online", Cell("s01", "Status"));
    EXPECT_EQ("student0", Cell("s01", "Login"));
    EXPECT_EQ("class", Cell("s01", "Group"));
    EXPECT_EQ("192.168.0.10", Cell("s01", "Address"));
    EXPECT_EQ("Locked by the schedule", Cell("s02", "Status")); // from its state, not the list
    EXPECT_EQ("anna", Cell("s02", "Login"));
    EXPECT_EQ("3 of 3 online", Count());
    EXPECT_FALSE(gtk_widget_get_visible(Banner()));

    IPCAPI::tagStudent_t s04;
    s04.strName = "s04";
    s04.strIP = "192.168.0.44";
    s04.strLoginName = "ben";
    s04.strGroup = "7b";
    Send([s04](ITeacherEventSink* s) { s->OnNewStudent(s04); });
    ASSERT_EQ(4, RowCount(view));
    EXPECT_EQ("ben", Cell("s04", "Login"));
    EXPECT_EQ("4 of 4 online", Count());

    Send([](ITeacherEventSink* s) {
        s->OnStudentStatusChanged("s03", IPCAPI::STUDENT_STATUS_LOCKED_BY_HAND);
        s->OnStudentStatusChanged("s01", IPCAPI::STUDENT_STATUS_OFFLINE);
        s->OnStudentInfoChanged("s04", IPC_KEY_GROUP, "7c", true);
        s->OnStudentInfoChanged("s04", IPC_KEY_IP, "192.168.0.45", true);
    });
    EXPECT_EQ("Locked by the teacher", Cell("s03", "Status"));
    EXPECT_EQ("Offline", Cell("s01", "Status"));
    EXPECT_EQ("7c", Cell("s04", "Group"));
    EXPECT_EQ("192.168.0.45", Cell("s04", "Address"));
    EXPECT_EQ("3 of 4 online", Count()); // a locked student is online

    // a student never listed that reports a change is added
    Send([](ITeacherEventSink* s) { s->OnStudentStatusChanged("s09", IPCAPI::STUDENT_STATUS_ONLINE); });
    EXPECT_EQ(5, RowCount(view));
    EXPECT_EQ("4 of 5 online", Count());

    // what a screen reader hears of the row under the cursor
    SelectRow(view, RowOf(view, "s03"));
    EXPECT_STREQ("s03, locked by the teacher", atk_object_get_description(gtk_widget_get_accessible(view)));
    EXPECT_EQ("Students", std::string(atk_object_get_name(gtk_widget_get_accessible(view))));
}

TEST_F(ClassroomWindowTest, ColumnsSort)
{
    Open();
    Send([](ITeacherEventSink* s) {
        s->OnStudentStatusChanged("s01", IPCAPI::STUDENT_STATUS_LOCKED_BY_HAND);
        s->OnStudentStatusChanged("s03", IPCAPI::STUDENT_STATUS_OFFLINE);
    });
    EXPECT_EQ("s01", Shown(view, 0, "Name")); // by name first
    EXPECT_EQ("s03", Shown(view, 2, "Name"));
    gtk_tree_view_column_clicked(gtk_tree_view_get_column(GTK_TREE_VIEW(view), 0)); // Status
    RunUntilIdle();
    EXPECT_EQ("s03", Shown(view, 0, "Name")); // offline, online, locked
    EXPECT_EQ("s02", Shown(view, 1, "Name"));
    EXPECT_EQ("s01", Shown(view, 2, "Name"));
}

TEST_F(ClassroomWindowTest, LockAndUnlockReachTheApiAndShowTheOutcome)
{
    Open();
    // one selected student; then none selected, which means every online one
    Select({"s02"});
    ASSERT_TRUE(Click(Button("_Lock")));
    Select({});
    ASSERT_TRUE(Click(Button("_Unlock")));
    std::vector<TransportCall> calls = fake->CallsNamed("LockStudent");
    ASSERT_EQ(2u, calls.size());
    EXPECT_EQ((std::vector<std::string>{"1", "s02"}), Args(calls[0]));
    EXPECT_EQ((std::vector<std::string>{"0", ""}), Args(calls[1]));
    EXPECT_EQ("Unlocking...", Cell("s01", "Result"));

    ClearLog();
    Send([](ITeacherEventSink* s) {
        s->OnLockResult(false, "s01", IPCAPI::IPC_OK);
        s->OnLockResult(false, "s02", IPCAPI::IPC_ERR_IO);
        s->OnLockResult(false, "s03", IPCAPI::IPC_ERR_TRANSPORT);
        s->OnLockResult(false, "", IPCAPI::IPC_ERR_IO);
    });
    EXPECT_EQ("Unlocked", Cell("s01", "Result"));
    EXPECT_EQ("Unlock failed: the computer could not unlock", Cell("s02", "Result"));
    EXPECT_EQ("Unlock failed: no answer", Cell("s03", "Result"));
    EXPECT_EQ("2 failed: see the Result column.", Status());
    EXPECT_EQ(1, CountErrorLines("CClassroomWindow: s02", "result 2"));
    EXPECT_EQ(1, CountErrorLines("CClassroomWindow: s03", "result 3"));
    EXPECT_EQ(2, static_cast<int>(LinesWhere([](const LibVEKData::CVEKLogRecord& r) { return r.level == 2; }).size()));

    // the API refuses a student that is not online: said at once
    fake->FailCall("LockStudent", IPCAPI::IPC_ERR_STATE);
    Select({"s03"});
    ASSERT_TRUE(Click(Button("_Lock")));
    EXPECT_EQ("Not online", Cell("s03", "Result"));
    EXPECT_EQ(1, CountErrorLines("CClassroomWindow: s03", "result 4"));
}

TEST_F(ClassroomWindowTest, DeploySendsTheTeachersFilesAndMarksTheStudentThatFailed)
{
    ASSERT_TRUE(WriteFile(ConfigPath("TabNavigation.xml"), kOfficeTabNav));
    ASSERT_TRUE(WriteFile(ConfigPath("LockSchedule.xml"), MondayMorningSchedule(1)));
    Open();
    ASSERT_TRUE(Click(Button("_Deploy settings")));
    std::vector<TransportCall> calls = fake->CallsNamed("DeployPolicy");
    ASSERT_EQ(2u, calls.size());
    // the transport gets the data library's own form of each file
    LibVEKData::CTabNavigationData tabNav;
    std::string tabText;
    ASSERT_EQ(0, tabNav.LoadFromString(kOfficeTabNav));
    tabNav.Save2String(tabText);
    EXPECT_EQ((std::vector<std::string>{"1", tabText}), Args(calls[0]));
    EXPECT_EQ("2", calls[1].args[0]);
    EXPECT_NE(std::string::npos, calls[1].args[1].find("LockSchedule"));
    EXPECT_EQ("Sending settings...", Cell("s01", "Result"));

    ClearLog();
    Send([](ITeacherEventSink* s) {
        for (const char* name : {"s01", "s02", "s03"})
            s->OnDeployPolicyResult(IPCAPI::POLICY_SCHEDULE, name, true);
        s->OnDeployPolicyResult(IPCAPI::POLICY_TABNAV, "s01", true);
        s->OnDeployPolicyResult(IPCAPI::POLICY_TABNAV, "s02", false);
        s->OnDeployPolicyResult(IPCAPI::POLICY_TABNAV, "s03", true);
        s->OnDeployPolicyResult(IPCAPI::POLICY_SCHEDULE, "", true);
        s->OnDeployPolicyResult(IPCAPI::POLICY_TABNAV, "", false);
    });
    EXPECT_EQ("Settings stored", Cell("s01", "Result"));
    EXPECT_EQ("Not stored: programs", Cell("s02", "Result"));
    EXPECT_EQ("Settings stored", Cell("s03", "Result"));
    EXPECT_EQ("1 failed: see the Result column.", Status());
    EXPECT_EQ(1, CountErrorLines("CClassroomWindow: s02: deploy of TabNavigation.xml failed", ""));
    EXPECT_EQ(1, static_cast<int>(LinesWhere([](const LibVEKData::CVEKLogRecord& r) { return r.level == 2; }).size()));

    // the students report what they hold: compared with the teacher's files
    std::string scheduleText;
    LibVEKData::CLockScheduleData schedule;
    ASSERT_EQ(0, schedule.LoadFromString(MondayMorningSchedule(1)));
    schedule.Save2String(scheduleText);
    gchar* tabDigest = g_compute_checksum_for_string(G_CHECKSUM_SHA256, tabText.c_str(), -1);
    gchar* scheduleDigest = g_compute_checksum_for_string(G_CHECKSUM_SHA256, scheduleText.c_str(), -1);
    const std::string tab = tabDigest, sched = scheduleDigest;
    g_free(tabDigest);
    g_free(scheduleDigest);
    Send([tab, sched](ITeacherEventSink* s) {
        s->OnStudentInfoChanged("s01", IPC_KEY_TABNAV_DIGEST, tab, true);
        s->OnStudentInfoChanged("s01", IPC_KEY_SCHEDULE_DIGEST, sched, true);
        s->OnStudentInfoChanged("s02", IPC_KEY_TABNAV_DIGEST, "00ff", true);
        s->OnStudentInfoChanged("s02", IPC_KEY_SCHEDULE_DIGEST, sched, true);
    });
    EXPECT_EQ("Up to date", Cell("s01", "Settings"));
    EXPECT_EQ("Programs differ", Cell("s02", "Settings"));
    EXPECT_EQ("Not known", Cell("s03", "Settings"));
}

TEST_F(ClassroomWindowTest, DeployWithoutSavedSettingsOrRefusedSaysWhy)
{
    Open();
    ClearLog();
    ASSERT_TRUE(Click(Button("_Deploy settings")));
    EXPECT_EQ(0, fake->CountCalls("DeployPolicy"));
    EXPECT_EQ("There are no saved settings to send yet: open Settings... and press OK first.", Status());
    EXPECT_TRUE(HasErrorLine());

    ASSERT_TRUE(WriteFile(ConfigPath("TabNavigation.xml"), "<TabNavigation"));
    ASSERT_TRUE(WriteFile(ConfigPath("LockSchedule.xml"), MondayMorningSchedule(0)));
    ClearLog();
    ASSERT_TRUE(Click(Button("_Deploy settings")));
    // the API refuses the broken file before the transport sees it
    EXPECT_EQ(1, fake->CountCalls("DeployPolicy"));
    EXPECT_EQ("Your saved settings cannot be read: open Settings..., check them and press OK.", Status());
    EXPECT_EQ(1, CountErrorLines("CClassroomWindow: DeployTabNavPolicy failed", "result 1"));
}

TEST_F(ClassroomWindowTest, RemoveAsksFirstAndLetBackInUndoesIt)
{
    Open();
    Select({"s02"});
    EXPECT_FALSE(gtk_widget_is_sensitive(Button("Let _back in")));
    ExpectMessageBox(GTK_RESPONSE_NO);
    ASSERT_TRUE(Click(Button("_Remove from class")));
    ASSERT_EQ(1u, MessageBoxesSeen().size());
    EXPECT_EQ("Remove s02 from this lesson?", MessageBoxesSeen()[0].text);
    EXPECT_EQ(0, fake->CountCalls("KickOffStudent"));

    ExpectMessageBox(GTK_RESPONSE_YES);
    ASSERT_TRUE(Click(Button("_Remove from class")));
    ASSERT_EQ(1, fake->CountCalls("KickOffStudent"));
    EXPECT_EQ((std::vector<std::string>{"s02"}), Args(fake->CallsNamed("KickOffStudent")[0]));
    EXPECT_EQ("Removing...", Cell("s02", "Result"));
    Send([](ITeacherEventSink* s) {
        s->OnKickOffResult("s02", IPCAPI::IPC_OK);
        s->OnStudentStatusChanged("s02", IPCAPI::STUDENT_STATUS_REMOVED);
    });
    EXPECT_EQ("Removed", Cell("s02", "Result"));
    EXPECT_EQ("Removed from the lesson", Cell("s02", "Status"));
    EXPECT_EQ("2 of 3 online", Count());

    // two at once are asked about together; a refusal is marked
    Select({"s01", "s03"});
    ExpectMessageBox(GTK_RESPONSE_YES);
    ASSERT_TRUE(Click(Button("_Remove from class")));
    EXPECT_EQ("Remove 2 students from this lesson?", MessageBoxesSeen().back().text);
    ClearLog();
    Send([](ITeacherEventSink* s) { s->OnKickOffResult("s03", IPCAPI::IPC_ERR_DENIED); });
    EXPECT_EQ("Not removed: the classroom refused", Cell("s03", "Result"));
    EXPECT_EQ(1, CountErrorLines("CClassroomWindow: s03", "result 5"));

    Select({"s02"});
    ASSERT_TRUE(Click(Button("Let _back in")));
    ASSERT_EQ(1, fake->CountCalls("LetInStudent"));
    EXPECT_EQ((std::vector<std::string>{"s02"}), Args(fake->CallsNamed("LetInStudent")[0]));
    EXPECT_EQ("Let back in", Cell("s02", "Result"));
}

TEST_F(ClassroomWindowTest, NoClassroomAndUnreachableAreExplainedAndRetried)
{
    auto bannerStarts = [this](const std::string& text) {
        return gtk_widget_get_visible(Banner()) &&
            std::string(gtk_label_get_text(GTK_LABEL(Banner()))).compare(0, text.size(), text) == 0;
    };
    ASSERT_EQ(0, g_unlink(ConfigPath("ClassroomTeacher.conf").c_str()));
    ClearLog();
    Open();
    EXPECT_TRUE(bannerStarts("This computer is not set up for a classroom yet."));
    EXPECT_EQ(0, RowCount(view));
    EXPECT_FALSE(gtk_widget_is_sensitive(Button("_Lock")));
    EXPECT_FALSE(gtk_widget_is_sensitive(Button("_Deploy settings")));
    EXPECT_TRUE(gtk_widget_is_sensitive(Button("_Settings...")));
    EXPECT_EQ(1, CountErrorLines("CClassroomWindow: no classroom settings file", ""));

    ASSERT_TRUE(WriteFile(ConfigPath("ClassroomTeacher.conf"), "[Classroom]\nBrokerHost=\n"));
    EXPECT_TRUE(WaitFor([&] { return bannerStarts("The classroom settings of this computer cannot be used."); }));
    // sound settings, but the backend cannot reach the classroom
    fake->FailCall("GetRoomPolicies", IPCAPI::IPC_ERR_TRANSPORT);
    ASSERT_TRUE(WriteFile(ConfigPath("ClassroomTeacher.conf"), kTeacherSettings));
    EXPECT_TRUE(WaitFor([&] { return bannerStarts("The classroom cannot be reached."); }));
    // one level-2 line per state, not one per try
    EXPECT_EQ(3, static_cast<int>(LinesWhere([](const LibVEKData::CVEKLogRecord& r) { return r.level == 2; }).size()));
    EXPECT_EQ(0, RowCount(view));

    // the classroom answers again: the list comes by itself
    fake->ClearFailure("GetRoomPolicies");
    ASSERT_TRUE(WaitFor([this] { return RowCount(view) == 3; }));
    EXPECT_FALSE(gtk_widget_get_visible(Banner()));
    EXPECT_TRUE(gtk_widget_is_sensitive(Button("_Lock")));
    EXPECT_EQ("3 of 3 online", Count());

    // and goes away: the students can no longer be seen
    fake->FailCall("GetRoomPolicies", IPCAPI::IPC_ERR_TRANSPORT);
    ASSERT_TRUE(WaitFor([this] { return Count() == "0 of 3 online"; }));
    EXPECT_EQ("Offline", Cell("s01", "Status"));
    EXPECT_TRUE(bannerStarts("The classroom cannot be reached."));
}

TEST_F(ClassroomWindowTest, SettingsOpensOverItAndOffersToSendWhatChanged)
{
    ASSERT_TRUE(WriteFile(ConfigPath("TabNavigation.xml"), kOfficeTabNav));
    ASSERT_TRUE(WriteFile(ConfigPath("LockSchedule.xml"), MondayMorningSchedule(0)));
    Open();
    for (int round = 0; round < 2; ++round) {
        SCOPED_TRACE(round == 0 ? "declined" : "accepted");
        fake->ClearCalls();
        ASSERT_TRUE(Click(Button("_Settings...")));
        GtkWidget* settings = FindToplevelByTitle("Shell Settings");
        ASSERT_NE(nullptr, settings);
        EXPECT_EQ(GTK_WINDOW(top), gtk_window_get_transient_for(GTK_WINDOW(settings)));
        EXPECT_TRUE(gtk_window_get_modal(GTK_WINDOW(settings)));
        // a change to the lock hours only
        SetToggle(AutoLockBox(settings), !gtk_toggle_button_get_active(GTK_TOGGLE_BUTTON(AutoLockBox(settings))));
        const size_t asked = MessageBoxesSeen().size();
        ExpectMessageBox(round == 0 ? GTK_RESPONSE_NO : GTK_RESPONSE_YES);
        ASSERT_TRUE(Click(FindByLabel(settings, "OK")));
        ASSERT_TRUE(WaitFor([&] { return MessageBoxesSeen().size() == asked + 1; }));
        EXPECT_EQ("Your settings have changed. Send them to the students now?", MessageBoxesSeen().back().text);
        RunUntilIdle();
        std::vector<TransportCall> deploys = fake->CallsNamed("DeployPolicy");
        if (round == 0) {
            EXPECT_TRUE(deploys.empty());
        } else {
            ASSERT_EQ(1u, deploys.size());
            EXPECT_EQ("2", deploys[0].args[0]);
        }
    }
    // closed without a change: nothing is asked
    const size_t asked = MessageBoxesSeen().size();
    ASSERT_TRUE(Click(Button("_Settings...")));
    GtkWidget* settings = FindToplevelByTitle("Shell Settings");
    ASSERT_NE(nullptr, settings);
    ASSERT_TRUE(Click(FindByLabel(settings, "OK")));
    RunUntilIdle();
    EXPECT_EQ(asked, MessageBoxesSeen().size());
    EXPECT_EQ(nullptr, FindToplevelByTitle("Shell Settings"));
}

TEST_F(ClassroomWindowTest, KeyboardMnemonicsAndEscape)
{
    // every button has a mnemonic of its own, in English and in German
    for (const char* language : {"de", "en"}) {
        SCOPED_TRACE(language);
        if (std::string(language) == "de")
            UseLanguage("de");
        else
            UseEnglish();
        Open();
        std::set<guint> keys;
        int buttons = 0;
        for (GtkWidget* button : FindAllByType(top, GTK_TYPE_BUTTON)) {
            GtkWidget* label = gtk_bin_get_child(GTK_BIN(button));
            if (GTK_IS_TREE_VIEW(gtk_widget_get_parent(button)) || !GTK_IS_LABEL(label))
                continue; // the list's column headers
            ++buttons;
            const char* caption = gtk_button_get_label(GTK_BUTTON(button));
            EXPECT_TRUE(gtk_button_get_use_underline(GTK_BUTTON(button))) << caption;
            EXPECT_TRUE(keys.insert(gdk_keyval_to_lower(gtk_label_get_mnemonic_keyval(GTK_LABEL(label)))).second)
                << caption;
        }
        EXPECT_EQ(7, buttons);
        EXPECT_EQ(0u, keys.count(GDK_VoidSymbol));
    }
    EXPECT_TRUE(gtk_window_get_resizable(GTK_WINDOW(top)));
    // Alt+L locks every online student
    ASSERT_TRUE(gdk_test_simulate_key(top->window, -1, -1, GDK_l, GDK_MOD1_MASK, GDK_KEY_PRESS));
    ASSERT_TRUE(gdk_test_simulate_key(top->window, -1, -1, GDK_l, GDK_MOD1_MASK, GDK_KEY_RELEASE));
    EXPECT_TRUE(WaitFor([this] { return fake->CountCalls("LockStudent") == 1; }));
    // Down moves through the list; Escape closes the window
    gtk_widget_grab_focus(view);
    PressKey(top, GDK_Down);
    EXPECT_EQ(0, SelectedRow(view));
    PressKey(top, GDK_Down);
    EXPECT_EQ(1, SelectedRow(view));
    PressKey(top, GDK_Escape);
    EXPECT_EQ(nullptr, window->GetWindow());
}

} // namespace
