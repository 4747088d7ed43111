// The shell controller's Shell Settings window: two pages, the two files
// written directly, the save question, the lock status as the page leaves it,
// programs found on the students added to a category, and no use of the
// system-setting file or of the student-side API.

#include <LibVEKGUI/CShellSettingCtrlForShellController.h>

#include <sys/stat.h>
#include <unistd.h>

#include <memory>
#include <string>
#include <vector>

#include <ipcapi/IPCStudentAPI.h>
#include <ipcapi/IPCTeacherAPI.h>
#include <vekdata/LockScheduleData.h>
#include <vekdata/TabNavigationData.h>

#include "support/FakeTransports.h"
#include "support/ScheduleFiles.h"
#include "support/VEKTestHarness.h"

using namespace vektest;

namespace {

class ControllerWindow : public LibVEKGUI::CShellSettingCtrlForShellController {
public:
    using CShellSettingCtrlForShellController::m_Notebook;
    using CShellSettingCtrlForShellController::m_ProgramTreeView;
    using CShellSettingCtrlForShellController::m_ScheduleButtons;
};

const char kTabNav[] = R"(<?xml version="1.0" encoding="UTF-8"?>
<TabNavigation version="1">
  <Category name="Office" icon="">
    <Program name="Writer" path="/usr/bin/lowriter" icon="" enable="1" />
    <Program name="Calc" path="/usr/bin/localc" icon="" enable="1" />
  </Category>
</TabNavigation>
)";

// Automatic lock off; status 1 is locked by hand, 3 is what the page reads
// the unchecked box back as.
std::string Schedule(int lockStatus)
{
    return "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<LockSchedule version=\"1\" autoLock=\"0\" lockStatus=\"" +
           std::to_string(lockStatus) +
           "\" manualLock=\"1\">\n  <Section day=\"4\" start=\"15\" end=\"16\" />\n</LockSchedule>\n";
}

// not a settings file at all: loading it would leave an error line naming it
const char kBrokenSystem[] = "not xml <<<";

const char kSearchResult[] = R"(<?xml version="1.0" encoding="UTF-8"?>
<SearchResult version="1">
  <Program name="GeoGebra" path="/usr/bin/geogebra" icon="" enable="1" />
  <Program name="Inkscape" path="/usr/bin/inkscape" icon="" enable="1" />
</SearchResult>
)";

ino_t Inode(const std::string& path)
{
    struct stat st;
    return ::stat(path.c_str(), &st) == 0 ? st.st_ino : 0;
}

bool HasSection(LibVEKData::CLockScheduleData& data, int day, int start)
{
    for (const LibVEKData::CLockTimeSection* s : *data.GetPAutomaticLockTimeList())
        if (s->GetDayOfWeek() == day && s->GetStartTime() == start && s->GetEndTime() == start + 1)
            return true;
    return false;
}

class ControllerVariantTest : public VEKTest {
protected:
    void SetUp() override
    {
        VEKTest::SetUp();
        WriteConfig();
        student = std::make_shared<RecordingStudentTransport>();
        teacher = std::make_shared<FakeTeacherTransport>(std::vector<std::string>{"pc01", "pc02"});
        IPCAPI::IPCStudentAPI::GetInstance()->SetTransport(student);
        IPCAPI::IPCTeacherAPI::GetInstance()->SetTransport(teacher);
    }

    void TearDown() override
    {
        delete window;
        window = nullptr;
        IPCAPI::IPCStudentAPI::GetInstance()->SetTransport(nullptr);
        IPCAPI::IPCTeacherAPI::GetInstance()->SetTransport(nullptr);
        VEKTest::TearDown();
    }

    void WriteConfig(int lockStatus = 3)
    {
        ASSERT_TRUE(WriteFile(ConfigPath("TabNavigation.xml"), kTabNav));
        ASSERT_TRUE(WriteFile(ConfigPath("LockSchedule.xml"), Schedule(lockStatus)));
        ASSERT_TRUE(WriteFile(ConfigPath("VEKSystemSetting.xml"), kBrokenSystem));
        ASSERT_TRUE(WriteFile(ConfigPath("SearchResult.xml"), kSearchResult));
    }

    void Open()
    {
        delete window;
        window = new ControllerWindow;
        ASSERT_EQ(0, window->Init());
        window->Show();
        RunUntilIdle();
        tabNavInode = Inode(ConfigPath("TabNavigation.xml"));
        scheduleInode = Inode(ConfigPath("LockSchedule.xml"));
    }

    GtkWidget* Top() { return window->GetWindow(); }
    GtkWidget* Button(const std::string& caption) { return FindByLabel(Top(), caption); }

    bool TabNavWritten() { return Inode(ConfigPath("TabNavigation.xml")) != tabNavInode; }
    bool ScheduleWritten() { return Inode(ConfigPath("LockSchedule.xml")) != scheduleInode; }

    void ChangeSchedule() { SetToggle(window->m_ScheduleButtons[1][10], true); }
    void ChangePrograms() { ToggleCell(window->m_ProgramTreeView, 0, 0); } // hide "Writer"

    std::shared_ptr<RecordingStudentTransport> student;
    std::shared_ptr<FakeTeacherTransport> teacher;
    ControllerWindow* window = nullptr;
    ino_t tabNavInode = 0;
    ino_t scheduleInode = 0;
};

TEST_F(ControllerVariantTest, HasTwoPagesAndTheControllerIcon)
{
    ASSERT_TRUE(WritePng(ConfigPath("image/shellcontroller_main.png"), 22, 0x336699ff));
    ASSERT_TRUE(WritePng(ConfigPath("image/gui_default_app.png"), 30, 0xcc6600ff));
    Open();
    ASSERT_NE(nullptr, Top());
    GtkNotebook* notebook = GTK_NOTEBOOK(window->m_Notebook);
    ASSERT_EQ(2, gtk_notebook_get_n_pages(notebook));
    EXPECT_STREQ("Shell Lock Settings",
                 gtk_notebook_get_tab_label_text(notebook, gtk_notebook_get_nth_page(notebook, 0)));
    EXPECT_STREQ("Program Registration",
                 gtk_notebook_get_tab_label_text(notebook, gtk_notebook_get_nth_page(notebook, 1)));
    EXPECT_EQ(nullptr, FindByLabel(Top(), "Disable USB Storage"));
    EXPECT_EQ(2, RowCount(window->m_ProgramTreeView));
    EXPECT_TRUE(gtk_toggle_button_get_active(GTK_TOGGLE_BUTTON(window->m_ScheduleButtons[4][15])));

    GdkPixbuf* icon = gtk_window_get_icon(GTK_WINDOW(Top()));
    ASSERT_NE(nullptr, icon);
    EXPECT_EQ(22, gdk_pixbuf_get_width(icon));

    // and the default picture when the product image is missing
    ::unlink(ConfigPath("image/shellcontroller_main.png").c_str());
    Open();
    icon = gtk_window_get_icon(GTK_WINDOW(Top()));
    ASSERT_NE(nullptr, icon);
    EXPECT_EQ(30, gdk_pixbuf_get_width(icon));
}

// Whatever lock status, switch and sections the file holds, or none: an
// untouched window writes no file and closes at once.
TEST_F(ControllerVariantTest, UntouchedWindowWritesNoFileAndClosesWithoutAsking)
{
    const std::vector<UntouchedSchedule> cases = UntouchedSchedules();
    for (size_t i = 0; i < cases.size(); ++i) {
        const bool closeBox = i % 2 == 0;
        SCOPED_TRACE(cases[i].what + (closeBox ? ", close box" : ", Cancel"));
        ASSERT_TRUE(PlaceSchedule(cases[i]));
        const FileStamp schedule = FileStamp::Of(ConfigPath("LockSchedule.xml"));
        const FileStamp tabNav = FileStamp::Of(ConfigPath("TabNavigation.xml"));
        Open();
        ASSERT_TRUE(Click(Button("Apply")));
        EXPECT_EQ(0, window->OnApply());
        EXPECT_TRUE(schedule == FileStamp::Of(ConfigPath("LockSchedule.xml")));
        if (closeBox)
            CloseByWindowManager(Top());
        else
            ASSERT_TRUE(Click(Button("Cancel")));
        EXPECT_EQ(nullptr, Top());
        EXPECT_TRUE(MessageBoxesSeen().empty());
        EXPECT_TRUE(schedule == FileStamp::Of(ConfigPath("LockSchedule.xml")));
        EXPECT_TRUE(tabNav == FileStamp::Of(ConfigPath("TabNavigation.xml")));
    }
}

TEST_F(ControllerVariantTest, ApplyWritesOnlyTheChangedFiles)
{
    struct Case {
        bool schedule, programs;
    } cases[] = {{true, false}, {false, true}, {true, true}};
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << "schedule " << c.schedule << ", programs " << c.programs);
        WriteConfig();
        Open();
        if (c.schedule)
            ChangeSchedule();
        if (c.programs)
            ChangePrograms();
        ASSERT_TRUE(Click(Button("Apply")));
        EXPECT_EQ(c.schedule, ScheduleWritten());
        EXPECT_EQ(c.programs, TabNavWritten());

        LibVEKData::CLockScheduleData schedule;
        ASSERT_EQ(0, schedule.LoadFromFile(ConfigPath("LockSchedule.xml")));
        EXPECT_EQ(c.schedule, HasSection(schedule, 1, 10));
        LibVEKData::CTabNavigationData tabNav;
        ASSERT_EQ(0, tabNav.LoadFromFile(ConfigPath("TabNavigation.xml")));
        LibVEKData::CApplicationInfo* writer = tabNav.GetPCategoryInfoList()->front()->GetPApplicationInfoList()->front();
        EXPECT_EQ(c.programs ? 0 : 1, writer->GetEnable());

        // the flags are cleared: a second Apply writes nothing
        tabNavInode = Inode(ConfigPath("TabNavigation.xml"));
        scheduleInode = Inode(ConfigPath("LockSchedule.xml"));
        ASSERT_TRUE(Click(Button("Apply")));
        EXPECT_FALSE(TabNavWritten());
        EXPECT_FALSE(ScheduleWritten());
    }
}

TEST_F(ControllerVariantTest, ScheduleIsWrittenWithTheStatusThePageSets)
{
    // locked by hand in the file: after a change the page reads the unchecked
    // box back as status 3, and nothing restores the loaded status or clears
    // the manual lock
    WriteConfig(1);
    Open();
    ChangeSchedule();
    ASSERT_TRUE(Click(Button("Apply")));
    EXPECT_TRUE(ScheduleWritten());
    EXPECT_FALSE(TabNavWritten());
    LibVEKData::CLockScheduleData schedule;
    ASSERT_EQ(0, schedule.LoadFromFile(ConfigPath("LockSchedule.xml")));
    EXPECT_EQ(3, schedule.GetLockStatus());
    EXPECT_EQ(1, schedule.GetManualLock());
    EXPECT_FALSE(schedule.IsAutoLockEnable());
    EXPECT_TRUE(HasSection(schedule, 4, 15));
    EXPECT_TRUE(HasSection(schedule, 1, 10));
}

TEST_F(ControllerVariantTest, OkAfterAChangeWritesAndClosesWithoutAsking)
{
    const struct {
        const char* what;
        bool present;
        int lockStatus;
    } cases[] = {{"auto lock off", true, 3}, {"locked by hand", true, 1}, {"never set", true, 0}, {"no file", false, 0}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        WriteConfig(c.lockStatus);
        if (!c.present) {
            ASSERT_EQ(0, ::unlink(ConfigPath("LockSchedule.xml").c_str()));
        }
        Open();
        ChangeSchedule();
        ChangePrograms();
        ClearLog();
        ASSERT_TRUE(Click(Button("OK")));
        EXPECT_EQ(nullptr, Top());
        EXPECT_TRUE(MessageBoxesSeen().empty());
        EXPECT_TRUE(ScheduleWritten());
        EXPECT_TRUE(TabNavWritten());
        EXPECT_TRUE(HasSequence({"CShellSettingCtrlForShellController::OnApply >>Start",
                                 "CShellSettingCtrlForShellController::OnApply <<End",
                                 "CShellSettingCtrlForShellController::OnClose >>Start",
                                 "CShellSettingCtrlForShellController::OnClose <<End"}));
        LibVEKData::CLockScheduleData schedule;
        ASSERT_EQ(0, schedule.LoadFromFile(ConfigPath("LockSchedule.xml")));
        EXPECT_TRUE(HasSection(schedule, 1, 10));
    }
}

TEST_F(ControllerVariantTest, ClosingAfterAChangeAsksWhetherToSave)
{
    struct Case {
        bool closeBox;
        int answer;
    } cases[] = {{false, GTK_RESPONSE_NO}, {false, GTK_RESPONSE_YES}, {true, GTK_RESPONSE_NO},
                 {true, GTK_RESPONSE_YES}};
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << (c.closeBox ? "close box" : "Cancel") << ", answer " << c.answer);
        WriteConfig();
        Open();
        size_t boxesBefore = MessageBoxesSeen().size();
        ChangePrograms();
        ExpectMessageBox(c.answer);
        if (c.closeBox)
            CloseByWindowManager(Top());
        else
            ASSERT_TRUE(Click(Button("Cancel")));
        ASSERT_EQ(boxesBefore + 1, MessageBoxesSeen().size());
        EXPECT_EQ("The shell settings have been changed. Do you want to save?", MessageBoxesSeen().back().text);
        EXPECT_EQ(GTK_MESSAGE_INFO, MessageBoxesSeen().back().type);
        EXPECT_EQ(nullptr, Top());
        EXPECT_EQ(c.answer == GTK_RESPONSE_YES, TabNavWritten());
        EXPECT_FALSE(ScheduleWritten());
    }
}

TEST_F(ControllerVariantTest, SaveQuestionIsTranslated)
{
    UseTestLanguage();
    Open();
    ChangeSchedule();
    ExpectMessageBox(GTK_RESPONSE_NO);
    ASSERT_TRUE(Click(Button(Marked("Cancel"))));
    ASSERT_EQ(1u, MessageBoxesSeen().size());
    EXPECT_EQ(Marked("The shell settings have been changed. Do you want to save?"), MessageBoxesSeen()[0].text);
    EXPECT_FALSE(ScheduleWritten());
}

TEST_F(ControllerVariantTest, NeverTouchesTheSystemSettingsNorTheStudentApi)
{
    Open();
    ChangeSchedule();
    ChangePrograms();
    ASSERT_TRUE(Click(Button("Apply")));
    ChangePrograms(); // shown again
    ExpectMessageBox(GTK_RESPONSE_YES);
    ASSERT_TRUE(Click(Button("Cancel")));
    EXPECT_EQ(nullptr, Top());

    EXPECT_EQ(kBrokenSystem, ReadFile(ConfigPath("VEKSystemSetting.xml")));
    for (const std::string& text : LogTexts())
        EXPECT_EQ(std::string::npos, text.find("VEKSystemSetting")) << text;
    EXPECT_TRUE(student->Calls().empty());
    EXPECT_TRUE(teacher->Calls().empty());
}

TEST_F(ControllerVariantTest, ProgramsFoundOnTheStudentsAreAdded)
{
    Open();
    GtkWidget* plus = FindByAccessibleName(Top(), "Add program");
    ASSERT_NE(nullptr, plus);
    ASSERT_TRUE(Click(plus));
    GtkWidget* addWindow = FindToplevelByTitle("Add Application");
    ASSERT_NE(nullptr, addWindow);

    // Search opens the remote dialog: no folder browsing on this machine
    ASSERT_TRUE(Click(FindByLabel(addWindow, "Search")));
    GtkWidget* search = FindToplevelByTitle("Search Program");
    ASSERT_NE(nullptr, search);
    EXPECT_EQ(nullptr, FindByLabel(search, "Browse..."));
    CloseByWindowManager(search);

    GtkWidget* list = FindByType(addWindow, GTK_TYPE_TREE_VIEW);
    ASSERT_NE(nullptr, list);
    SelectRow(list, 1);
    ASSERT_TRUE(Click(FindByLabel(addWindow, "OK")));
    EXPECT_EQ(nullptr, FindToplevelByTitle("Add Application"));
    ASSERT_EQ(3, RowCount(window->m_ProgramTreeView));
    EXPECT_EQ("Inkscape", CellText(window->m_ProgramTreeView, 2, 2));

    ASSERT_TRUE(Click(Button("OK")));
    EXPECT_TRUE(TabNavWritten());
    EXPECT_FALSE(ScheduleWritten());
    LibVEKData::CTabNavigationData tabNav;
    ASSERT_EQ(0, tabNav.LoadFromFile(ConfigPath("TabNavigation.xml")));
    const LibVEKData::ApplicationInfoList* programs = tabNav.GetPCategoryInfoList()->front()->GetPApplicationInfoList();
    ASSERT_EQ(3u, programs->size());
    EXPECT_EQ("/usr/bin/inkscape", programs->back()->GetPath());
}

} // namespace
