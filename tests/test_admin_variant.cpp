// The administration tool's Shell Settings window: loading the three files,
// Apply handing only the changed parts to the local service, the lock-status
// rule, a refused system setting, the save question and adding programs.

#include <LibVEKGUI/CShellSettingForAdminTool.h>

#include <unistd.h>

#include <memory>
#include <string>
#include <vector>

#include <ipcapi/IPCStudentAPI.h>
#include <vekdata/LockScheduleData.h>
#include <vekdata/TabNavigationData.h>
#include <vekdata/VEKSystemSettingData.h>

#include "support/FakeTransports.h"
#include "support/ScheduleFiles.h"
#include "support/VEKTestHarness.h"

using namespace vektest;

namespace {

class AdminWindow : public LibVEKGUI::CShellSettingForAdminTool {
public:
    using CShellSettingForAdminTool::m_AutoLockCheckBox;
    using CShellSettingForAdminTool::m_CategoryTreeView;
    using CShellSettingForAdminTool::m_Notebook;
    using CShellSettingForAdminTool::m_ProgramTreeView;
    using CShellSettingForAdminTool::m_ScheduleButtons;
    using CShellSettingForAdminTool::m_USBCheckBox;
};

const char kTabNav[] = R"(<?xml version="1.0" encoding="UTF-8"?>
<TabNavigation version="1">
  <Category name="Office" icon="">
    <Program name="Writer" path="/usr/bin/lowriter" icon="" enable="1" />
    <Program name="Calc" path="/usr/bin/localc" icon="" enable="1" />
  </Category>
  <Category name="Games" icon="">
    <Program name="Chess" path="/usr/games/gnome-chess" icon="" enable="1" />
  </Category>
</TabNavigation>
)";

std::string Schedule(int autoLock, int lockStatus, int manualLock)
{
    return "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<LockSchedule version=\"1\" autoLock=\"" +
           std::to_string(autoLock) + "\" lockStatus=\"" + std::to_string(lockStatus) + "\" manualLock=\"" +
           std::to_string(manualLock) +
           "\">\n  <Section day=\"0\" start=\"8\" end=\"9\" />\n  <Section day=\"0\" start=\"9\" end=\"10\" />\n"
           "</LockSchedule>\n";
}

const char kSystem[] = R"(<?xml version="1.0" encoding="UTF-8"?>
<VEKSystemSetting version="1" usbStorageEnabled="1" newStudentConnectDialog="1" />
)";

const char kSearchResult[] = R"(<?xml version="1.0" encoding="UTF-8"?>
<SearchResult version="1">
  <Program name="GeoGebra" path="/usr/bin/geogebra" icon="" enable="1" />
  <Program name="Inkscape" path="/usr/bin/inkscape" icon="" enable="1" />
  <Program name="Stellarium" path="/usr/bin/stellarium" icon="" enable="1" />
</SearchResult>
)";

const std::vector<std::string> kApiCalls = {"SaveLocalSchedulePolicy", "SaveLocalTabNavPolicy", "HardWareControl"};

bool HasSection(LibVEKData::CLockScheduleData& data, int day, int start)
{
    for (const LibVEKData::CLockTimeSection* s : *data.GetPAutomaticLockTimeList())
        if (s->GetDayOfWeek() == day && s->GetStartTime() == start && s->GetEndTime() == start + 1)
            return true;
    return false;
}

LibVEKData::CApplicationInfo* FindProgram(LibVEKData::CTabNavigationData& data, const std::string& category,
                                         const std::string& program)
{
    for (LibVEKData::CCategory* c : *data.GetPCategoryInfoList())
        if (c->GetName() == category)
            for (LibVEKData::CApplicationInfo* app : *c->GetPApplicationInfoList())
                if (app->GetName() == program)
                    return app;
    return nullptr;
}

class AdminVariantTest : public VEKTest {
protected:
    void SetUp() override
    {
        VEKTest::SetUp();
        WriteConfig(Schedule(1, 2, 0));
        fake = std::make_shared<RecordingStudentTransport>();
        IPCAPI::IPCStudentAPI::GetInstance()->SetTransport(fake);
    }

    void TearDown() override
    {
        delete window;
        window = nullptr;
        IPCAPI::IPCStudentAPI::GetInstance()->SetTransport(nullptr);
        VEKTest::TearDown();
    }

    void WriteConfig(const std::string& schedule)
    {
        ASSERT_TRUE(WriteFile(ConfigPath("TabNavigation.xml"), kTabNav));
        ASSERT_TRUE(WriteFile(ConfigPath("LockSchedule.xml"), schedule));
        ASSERT_TRUE(WriteFile(ConfigPath("VEKSystemSetting.xml"), kSystem));
    }

    void Open()
    {
        delete window;
        window = new AdminWindow;
        ASSERT_EQ(0, window->Init());
        window->Show();
        RunUntilIdle();
        fake->ClearCalls();
    }

    GtkWidget* Top() { return window->GetWindow(); }
    GtkWidget* Button(const std::string& caption) { return FindByLabel(Top(), caption); }

    // Names of the calls that carried settings to the service, in order.
    std::vector<std::string> SettingCalls()
    {
        std::vector<std::string> names;
        for (const TransportCall& call : fake->Calls())
            for (const std::string& name : kApiCalls)
                if (call.name == name)
                    names.push_back(call.name);
        return names;
    }

    std::string LastArg(const std::string& name)
    {
        std::vector<TransportCall> calls = fake->CallsNamed(name);
        return calls.empty() || calls.back().args.empty() ? std::string() : calls.back().args[0];
    }

    void ChangeSchedule() { SetToggle(window->m_ScheduleButtons[2][13], true); }
    void ChangePrograms() { ToggleCell(window->m_ProgramTreeView, 0, 1); } // hide "Calc"
    void ChangeSystem() { SetToggle(window->m_USBCheckBox, true); }         // disable USB storage

    std::shared_ptr<RecordingStudentTransport> fake;
    AdminWindow* window = nullptr;
};

TEST_F(AdminVariantTest, OpensWithTheThreeFilesOnThreePages)
{
    Open();
    ASSERT_NE(nullptr, Top());
    EXPECT_TRUE(window->IsInitialized());
    ASSERT_EQ(3, gtk_notebook_get_n_pages(GTK_NOTEBOOK(window->m_Notebook)));

    EXPECT_EQ(2, RowCount(window->m_CategoryTreeView));
    EXPECT_EQ("Office", CellText(window->m_CategoryTreeView, 0, 1));
    EXPECT_EQ(2, RowCount(window->m_ProgramTreeView));
    EXPECT_TRUE(gtk_toggle_button_get_active(GTK_TOGGLE_BUTTON(window->m_AutoLockCheckBox)));
    EXPECT_TRUE(gtk_toggle_button_get_active(GTK_TOGGLE_BUTTON(window->m_ScheduleButtons[0][8])));
    EXPECT_TRUE(gtk_toggle_button_get_active(GTK_TOGGLE_BUTTON(window->m_ScheduleButtons[0][9])));
    EXPECT_FALSE(gtk_toggle_button_get_active(GTK_TOGGLE_BUTTON(window->m_ScheduleButtons[0][10])));
    // USB storage is enabled in the file, so "Disable USB Storage" is off
    EXPECT_FALSE(gtk_toggle_button_get_active(GTK_TOGGLE_BUTTON(window->m_USBCheckBox)));
    EXPECT_TRUE(HasSequence({"CShellSettingForAdminTool::Init >>Start", "CShellSettingForAdminTool::LoadXMLData >>Start",
                             "CShellSettingForAdminTool::LoadXMLData <<End", "CShellSettingForAdminTool::Init <<End"}));
}

TEST_F(AdminVariantTest, WindowIconIsTheAdminImageOrTheDefault)
{
    struct Case {
        bool productImage;
        int expectedWidth;
    } cases[] = {{true, 20}, {false, 30}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.productImage ? "with admintool_main.png" : "without it");
        ASSERT_TRUE(WritePng(ConfigPath("image/gui_default_app.png"), 30, 0x336699ff));
        if (c.productImage)
            ASSERT_TRUE(WritePng(ConfigPath("image/admintool_main.png"), 20, 0xcc6600ff));
        else
            ::unlink(ConfigPath("image/admintool_main.png").c_str());
        Open();
        GdkPixbuf* icon = gtk_window_get_icon(GTK_WINDOW(Top()));
        ASSERT_NE(nullptr, icon);
        EXPECT_EQ(c.expectedWidth, gdk_pixbuf_get_width(icon));
    }
}

// Whatever lock status, switch and sections the file holds, or none: an
// untouched window sends nothing, rewrites nothing and closes at once.
TEST_F(AdminVariantTest, UntouchedWindowSendsNothingAndClosesWithoutAsking)
{
    const std::vector<UntouchedSchedule> cases = UntouchedSchedules();
    for (size_t i = 0; i < cases.size(); ++i) {
        const bool closeBox = i % 2 == 1;
        SCOPED_TRACE(cases[i].what + (closeBox ? ", close box" : ", Cancel"));
        ASSERT_TRUE(PlaceSchedule(cases[i]));
        const FileStamp before = FileStamp::Of(ConfigPath("LockSchedule.xml"));
        Open();
        ASSERT_TRUE(Click(Button("Apply")));
        EXPECT_TRUE(SettingCalls().empty());
        if (closeBox)
            CloseByWindowManager(Top());
        else
            ASSERT_TRUE(Click(Button("Cancel")));
        EXPECT_EQ(nullptr, Top());
        EXPECT_TRUE(MessageBoxesSeen().empty());
        EXPECT_TRUE(SettingCalls().empty());
        EXPECT_TRUE(before == FileStamp::Of(ConfigPath("LockSchedule.xml")));
    }
}

TEST_F(AdminVariantTest, ApplySendsOnlyChangedPartsInScheduleProgramsSystemOrder)
{
    struct Case {
        bool schedule, programs, system;
    } cases[] = {{true, false, false}, {false, true, false}, {false, false, true}, {false, true, true},
                 {true, true, true}};
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << "schedule " << c.schedule << ", programs " << c.programs << ", system "
                                        << c.system);
        WriteConfig(Schedule(1, 2, 0));
        Open();
        // changed in the reverse of the sending order, so the order is the window's
        if (c.system)
            ChangeSystem();
        if (c.programs)
            ChangePrograms();
        if (c.schedule)
            ChangeSchedule();
        ASSERT_TRUE(Click(Button("Apply")));

        std::vector<std::string> expected;
        if (c.schedule)
            expected.push_back("SaveLocalSchedulePolicy");
        if (c.programs)
            expected.push_back("SaveLocalTabNavPolicy");
        if (c.system)
            expected.push_back("HardWareControl");
        EXPECT_EQ(expected, SettingCalls());

        if (c.schedule) {
            LibVEKData::CLockScheduleData sent;
            ASSERT_EQ(0, sent.LoadFromString(LastArg("SaveLocalSchedulePolicy")));
            EXPECT_TRUE(HasSection(sent, 2, 13));
            EXPECT_TRUE(HasSection(sent, 0, 8));
        }
        if (c.programs) {
            LibVEKData::CTabNavigationData sent;
            ASSERT_EQ(0, sent.LoadFromString(LastArg("SaveLocalTabNavPolicy")));
            ASSERT_NE(nullptr, FindProgram(sent, "Office", "Calc"));
            EXPECT_EQ(0, FindProgram(sent, "Office", "Calc")->GetEnable());
            EXPECT_EQ(1, FindProgram(sent, "Office", "Writer")->GetEnable());
        }
        if (c.system) {
            LibVEKData::CVEKSystemSettingData sent;
            ASSERT_EQ(0, sent.LoadFromString(LastArg("HardWareControl")));
            EXPECT_EQ(0, sent.GetUSBStorageenabled());
        }

        // the service stored the texts: a second Apply has nothing to send
        fake->ClearCalls();
        ASSERT_TRUE(Click(Button("Apply")));
        EXPECT_TRUE(SettingCalls().empty());
    }
}

TEST_F(AdminVariantTest, ScheduleIsSentWithTheLockStatusRule)
{
    // file: locked by hand (status 1, manual lock 1)
    struct Case {
        int autoLock;
        int sentStatus;
        int sentManual;
    } cases[] = {
        {1, 2, 0}, // automatic lock on: manual lock cleared, status as the page set it
        {0, 1, 1}, // off: the status loaded before this Apply, not the page's 3
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << "autoLock " << c.autoLock);
        WriteConfig(Schedule(c.autoLock, 1, 1));
        Open();
        ChangeSchedule();
        ASSERT_TRUE(Click(Button("Apply")));
        LibVEKData::CLockScheduleData sent;
        ASSERT_EQ(0, sent.LoadFromString(LastArg("SaveLocalSchedulePolicy")));
        EXPECT_EQ(c.autoLock != 0, sent.IsAutoLockEnable());
        EXPECT_EQ(c.sentStatus, sent.GetLockStatus());
        EXPECT_EQ(c.sentManual, sent.GetManualLock());
    }
}

TEST_F(AdminVariantTest, RefusedSystemSettingStaysDirtyAndClosingRetriesIt)
{
    Open();
    fake->FailCall("HardWareControl", IPCAPI::IPC_ERR_IO, 7);
    ChangeSystem();
    ExpectMessageBox(GTK_RESPONSE_OK);
    EXPECT_EQ(7, window->OnApply()); // the out value of the last call
    ASSERT_EQ(1u, MessageBoxesSeen().size());
    EXPECT_EQ("The settings could not be saved.", MessageBoxesSeen()[0].text);
    EXPECT_EQ(GTK_MESSAGE_ERROR, MessageBoxesSeen()[0].type);
    EXPECT_TRUE(window->IsDataDirty());
    EXPECT_EQ(1, fake->CountCalls("HardWareControl"));
    EXPECT_TRUE(HasErrorLine("Save USB Policy Failure!"));
    EXPECT_EQ(std::string(kSystem), ReadFile(ConfigPath("VEKSystemSetting.xml")));

    // still dirty: closing asks, and Yes sends it again
    fake->ClearFailure("HardWareControl");
    ExpectMessageBox(GTK_RESPONSE_YES);
    ASSERT_TRUE(Click(Button("Cancel")));
    ASSERT_EQ(2u, MessageBoxesSeen().size());
    EXPECT_EQ("Are you sure you want to save?", MessageBoxesSeen()[1].text);
    EXPECT_EQ(2, fake->CountCalls("HardWareControl"));
    EXPECT_EQ(0, fake->CountCalls("SaveLocalSchedulePolicy"));
    EXPECT_EQ(0, fake->CountCalls("SaveLocalTabNavPolicy"));
    LibVEKData::CVEKSystemSettingData stored;
    ASSERT_EQ(0, stored.LoadFromFile(ConfigPath("VEKSystemSetting.xml")));
    EXPECT_EQ(0, stored.GetUSBStorageenabled());
    EXPECT_EQ(nullptr, Top());
}

TEST_F(AdminVariantTest, ClosingAfterAChangeAsksWhetherToSave)
{
    struct Case {
        bool closeBox;
        int answer;
    } cases[] = {{false, GTK_RESPONSE_YES}, {false, GTK_RESPONSE_NO}, {true, GTK_RESPONSE_YES},
                 {true, GTK_RESPONSE_NO}};
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << (c.closeBox ? "close box" : "Cancel") << ", answer " << c.answer);
        WriteConfig(Schedule(1, 2, 0));
        Open();
        size_t boxesBefore = MessageBoxesSeen().size();
        ChangeSchedule();
        ExpectMessageBox(c.answer);
        if (c.closeBox)
            CloseByWindowManager(Top());
        else
            ASSERT_TRUE(Click(Button("Cancel")));
        ASSERT_EQ(boxesBefore + 1, MessageBoxesSeen().size());
        EXPECT_EQ("Are you sure you want to save?", MessageBoxesSeen().back().text);
        EXPECT_EQ(GTK_MESSAGE_INFO, MessageBoxesSeen().back().type);
        EXPECT_EQ(nullptr, Top());

        LibVEKData::CLockScheduleData stored;
        ASSERT_EQ(0, stored.LoadFromFile(ConfigPath("LockSchedule.xml")));
        if (c.answer == GTK_RESPONSE_YES) {
            EXPECT_EQ(std::vector<std::string>{"SaveLocalSchedulePolicy"}, SettingCalls());
            EXPECT_TRUE(HasSection(stored, 2, 13));
        } else {
            EXPECT_TRUE(SettingCalls().empty());
            EXPECT_FALSE(HasSection(stored, 2, 13));
        }
    }
}

// The service stores what it was sent; the status it keeps need not be the one
// the page reads back, and OK must not ask about it.
TEST_F(AdminVariantTest, OkAfterAChangeAppliesAndClosesWithoutAsking)
{
    const struct {
        const char* what;
        bool present;
        int autoLock, lockStatus, manualLock;
    } cases[] = {
        {"auto lock on", true, 1, 2, 0},        {"locked by hand", true, 0, 1, 1}, {"never set", true, 0, 0, 0},
        {"status 2, auto lock off", true, 0, 2, 0}, {"no file", false, 0, 0, 0},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        WriteConfig(Schedule(c.autoLock, c.lockStatus, c.manualLock));
        if (!c.present) {
            ASSERT_EQ(0, ::unlink(ConfigPath("LockSchedule.xml").c_str()));
        }
        Open();
        ChangeSchedule();
        ChangePrograms();
        ChangeSystem();
        ClearLog();
        ASSERT_TRUE(Click(Button("OK")));
        EXPECT_EQ(nullptr, Top());
        EXPECT_TRUE(MessageBoxesSeen().empty());
        EXPECT_EQ(kApiCalls, SettingCalls());
        EXPECT_TRUE(HasSequence({"CShellSettingForAdminTool::OnApply >>Start",
                                 "CShellSettingForAdminTool::OnApply <<End",
                                 "CShellSettingForAdminTool::OnClose >>Start",
                                 "CShellSettingForAdminTool::OnClose <<End"}));

        LibVEKData::CLockScheduleData schedule;
        LibVEKData::CTabNavigationData tabNav;
        LibVEKData::CVEKSystemSettingData system;
        ASSERT_EQ(0, schedule.LoadFromFile(ConfigPath("LockSchedule.xml")));
        ASSERT_EQ(0, tabNav.LoadFromFile(ConfigPath("TabNavigation.xml")));
        ASSERT_EQ(0, system.LoadFromFile(ConfigPath("VEKSystemSetting.xml")));
        EXPECT_TRUE(HasSection(schedule, 2, 13));
        ASSERT_NE(nullptr, FindProgram(tabNav, "Office", "Calc"));
        EXPECT_EQ(0, FindProgram(tabNav, "Office", "Calc")->GetEnable());
        EXPECT_EQ(0, system.GetUSBStorageenabled());
    }
}

TEST_F(AdminVariantTest, SaveQuestionIsTranslated)
{
    UseTestLanguage();
    Open();
    ChangePrograms();
    ExpectMessageBox(GTK_RESPONSE_NO);
    ASSERT_TRUE(Click(Button(Marked("Cancel"))));
    ASSERT_EQ(1u, MessageBoxesSeen().size());
    EXPECT_EQ(Marked("Are you sure you want to save?"), MessageBoxesSeen()[0].text);
}

class AdminAddProgramTest : public AdminVariantTest {
protected:
    void SetUp() override
    {
        AdminVariantTest::SetUp();
        ASSERT_TRUE(WriteFile(ConfigPath("SearchResult.xml"), kSearchResult));
    }

    GtkWidget* OpenAddApplication()
    {
        GtkWidget* plus = FindByAccessibleName(Top(), "Add program");
        EXPECT_NE(nullptr, plus);
        if (plus == nullptr || !Click(plus))
            return nullptr;
        return FindToplevelByTitle("Add Application");
    }

    static void SelectResults(GtkWidget* addWindow, const std::vector<int>& rows)
    {
        GtkWidget* list = FindByType(addWindow, GTK_TYPE_TREE_VIEW);
        ASSERT_NE(nullptr, list);
        GtkTreeSelection* selection = gtk_tree_view_get_selection(GTK_TREE_VIEW(list));
        for (int row : rows) {
            GtkTreePath* path = gtk_tree_path_new_from_indices(row, -1);
            gtk_tree_selection_select_path(selection, path);
            gtk_tree_path_free(path);
        }
        RunUntilIdle();
    }
};

TEST_F(AdminAddProgramTest, ChosenProgramsAreAddedToTheShownCategory)
{
    Open();
    GtkWidget* addWindow = OpenAddApplication();
    ASSERT_NE(nullptr, addWindow);
    EXPECT_EQ(GTK_WINDOW(Top()), gtk_window_get_transient_for(GTK_WINDOW(addWindow)));
    SelectResults(addWindow, {0, 2});
    ASSERT_TRUE(Click(FindByLabel(addWindow, "OK")));
    EXPECT_EQ(nullptr, FindToplevelByTitle("Add Application"));

    ASSERT_EQ(4, RowCount(window->m_ProgramTreeView));
    EXPECT_EQ("GeoGebra", CellText(window->m_ProgramTreeView, 2, 2));
    EXPECT_EQ("Stellarium", CellText(window->m_ProgramTreeView, 3, 2));

    ASSERT_TRUE(Click(Button("Apply")));
    EXPECT_EQ(std::vector<std::string>{"SaveLocalTabNavPolicy"}, SettingCalls());
    LibVEKData::CTabNavigationData sent;
    ASSERT_EQ(0, sent.LoadFromString(LastArg("SaveLocalTabNavPolicy")));
    ASSERT_NE(nullptr, FindProgram(sent, "Office", "Stellarium"));
    EXPECT_EQ("/usr/bin/stellarium", FindProgram(sent, "Office", "Stellarium")->GetPath());
    EXPECT_EQ(nullptr, FindProgram(sent, "Office", "Inkscape"));
}

TEST_F(AdminAddProgramTest, ChoosingNothingAddsNothingAndLeavesTheButtons)
{
    enum How { OkWithoutSelection, CancelButton, CloseBox };
    Open();
    GtkWidget* deleteProgram = FindByAccessibleName(Top(), "Delete program");
    ASSERT_NE(nullptr, deleteProgram);
    for (How how : {OkWithoutSelection, CancelButton, CloseBox}) {
        SCOPED_TRACE(testing::Message() << "case " << how);
        // a state the button rules would undo (no program is selected)
        gtk_widget_set_sensitive(deleteProgram, TRUE);
        GtkWidget* addWindow = OpenAddApplication();
        ASSERT_NE(nullptr, addWindow);
        if (how == OkWithoutSelection)
            ASSERT_TRUE(Click(FindByLabel(addWindow, "OK")));
        else if (how == CancelButton)
            ASSERT_TRUE(Click(FindByLabel(addWindow, "Cancel")));
        else
            CloseByWindowManager(addWindow);
        EXPECT_EQ(nullptr, FindToplevelByTitle("Add Application"));
        EXPECT_EQ(2, RowCount(window->m_ProgramTreeView));
        EXPECT_TRUE(gtk_widget_get_sensitive(deleteProgram));
    }
    gtk_widget_set_sensitive(deleteProgram, FALSE);
    ASSERT_TRUE(Click(Button("Apply")));
    EXPECT_TRUE(SettingCalls().empty());
}

TEST_F(AdminAddProgramTest, SearchOpensTheLocalSearchDialog)
{
    Open();
    GtkWidget* addWindow = OpenAddApplication();
    ASSERT_NE(nullptr, addWindow);
    ASSERT_TRUE(Click(FindByLabel(addWindow, "Search")));
    GtkWidget* search = FindToplevelByTitle("Search Program");
    ASSERT_NE(nullptr, search);
    // only the local dialog browses this machine's folders
    EXPECT_NE(nullptr, FindByLabel(search, "Browse..."));
    CloseByWindowManager(search);
    CloseByWindowManager(addWindow);
    EXPECT_EQ(0, fake->CountCalls("SearchLocalProgram"));
}

TEST_F(AdminAddProgramTest, DeletingTheWindowWithAddApplicationOpenClosesBoth)
{
    Open();
    GtkWidget* addWindow = OpenAddApplication();
    ASSERT_NE(nullptr, addWindow);
    SelectResults(addWindow, {1});
    delete window;
    window = nullptr;
    RunUntilIdle();
    EXPECT_EQ(nullptr, FindToplevelByTitle("Add Application"));
    EXPECT_EQ(nullptr, FindToplevelByTitle("Shell Settings"));
    EXPECT_EQ(kTabNav, ReadFile(ConfigPath("TabNavigation.xml")));
}

} // namespace
