// The Shell Settings window frame: layout of the window and its button row,
// what OK, Apply, Cancel and the close box run, the close question, the
// traces, and what the object owns.

#include <LibVEKGUI/CAddApplicationWindow.h>
#include <LibVEKGUI/CChangeIconDlg.h>

#include <vekdata/LockScheduleData.h>
#include <vekdata/TabNavigationData.h>
#include <vekdata/VEKSystemSettingData.h>

#include <functional>
#include <memory>

#include "support/ShellWindows.h"
#include "support/TestShellSetting.h"
#include "support/VEKTestHarness.h"

using namespace vektest;

namespace {

// Files that match what the pages give back untouched: nothing is dirty.
void WriteCleanSettings()
{
    // No lock time is added, so the stored list is empty. The close question test relies on this:
    // it expects 0 entries when nothing is saved and 1 after a single toggled cell is.
    LibVEKData::CLockScheduleData schedule;
    schedule.SetAutoLock(0);
    schedule.SetLockStatus(3);
    ASSERT_EQ(0, schedule.Save2File(ConfigPath("LockSchedule.xml")));
    LibVEKData::CVEKSystemSettingData system;
    system.SetUSBStorageenabled(1);
    ASSERT_EQ(0, system.Save2File(ConfigPath("VEKSystemSetting.xml")));
    LibVEKData::CTabNavigationData tabs;
    // A failed ASSERT in here ends only this helper, and the calling test goes on with whatever
    // files were written.
    ASSERT_EQ(0, tabs.Save2File(ConfigPath("TabNavigation.xml")));
}

class ShellFrameTest : public ShellWindowTest<TestShellSetting> {
protected:
    // Looked up from the current window at each call, because several tests delete the window and
    // open a new one within one body. It matches the caption as shown, so it works only while the
    // texts are untranslated.
    GtkWidget* Button(const std::string& caption) { return FindByLabel(window->GetWindow(), caption); }
};

TEST_F(ShellFrameTest, ModalFixedSizeWindowWithThreeTabsAndACancelApplyOkRow)
{
    WriteCleanSettings();
    Open();
    GtkWidget* top = window->GetWindow();
    ASSERT_NE(nullptr, top);
    EXPECT_STREQ("Shell Settings", gtk_window_get_title(GTK_WINDOW(top)));
    // GTK 2 has a setter but no getter for the window class, so the fields are read directly.
    EXPECT_STREQ("Shell Settings", GTK_WINDOW(top)->wmclass_name);
    EXPECT_STREQ("VEK", GTK_WINDOW(top)->wmclass_class);
    EXPECT_TRUE(gtk_window_get_modal(GTK_WINDOW(top)));
    EXPECT_FALSE(gtk_window_get_resizable(GTK_WINDOW(top)));
    int width = 0, height = 0;
    // This is the size the window asks for, not the one it was given, so fonts and themes do not
    // change the result.
    gtk_widget_get_size_request(top, &width, &height);
    EXPECT_EQ(525, width);
    EXPECT_EQ(350, height);

    GtkWidget* notebook = GTK_WIDGET(ShellNotebook(top));
    ASSERT_NE(nullptr, notebook);
    ASSERT_EQ(3, gtk_notebook_get_n_pages(GTK_NOTEBOOK(notebook)));
    EXPECT_EQ(8u, gtk_container_get_border_width(GTK_CONTAINER(notebook)));
    EXPECT_EQ(GTK_POS_TOP, gtk_notebook_get_tab_pos(GTK_NOTEBOOK(notebook)));
    const char* tabs[] = {"Shell Lock Settings", "Program Registration", "System Settings"};
    for (int page = 0; page < 3; ++page) {
        GtkWidget* tab =
            gtk_notebook_get_tab_label(GTK_NOTEBOOK(notebook), gtk_notebook_get_nth_page(GTK_NOTEBOOK(notebook), page));
        ASSERT_TRUE(GTK_IS_LABEL(tab));
        EXPECT_STREQ(tabs[page], gtk_label_get_text(GTK_LABEL(tab)));
        // GTK 2 style rules can select widgets by name, so the name is part of the look and is
        // checked like the text.
        EXPECT_STREQ("label-font", gtk_widget_get_name(tab));
    }

    GtkWidget* panel = FindByName(top, "button-panel.GtkEventBox");
    ASSERT_NE(nullptr, panel);
    // An event box has a window of its own and can be painted with a background, which a plain box
    // cannot.
    EXPECT_TRUE(GTK_IS_EVENT_BOX(panel));
    GtkWidget* row = gtk_bin_get_child(GTK_BIN(panel));
    ASSERT_NE(nullptr, row);
    EXPECT_STREQ("font-white", gtk_widget_get_name(row));
    EXPECT_EQ(3u, gtk_container_get_border_width(GTK_CONTAINER(row)));

    GtkWidget* ok = Button("OK");
    GtkWidget* apply = Button("Apply");
    GtkWidget* cancel = Button("Cancel");
    for (GtkWidget* button : {ok, apply, cancel}) {
        ASSERT_NE(nullptr, button);
        EXPECT_EQ(row, gtk_widget_get_parent(button));
        gtk_widget_get_size_request(button, &width, &height);
        EXPECT_EQ(95, width);
        EXPECT_EQ(32, height);
        // The getter returns a new copy of the text, which the caller has to free.
        gchar* tip = gtk_widget_get_tooltip_text(button);
        EXPECT_STREQ(gtk_button_get_label(GTK_BUTTON(button)), tip);
        g_free(tip);
        EXPECT_TRUE(gtk_widget_is_sensitive(button));
    }
    // left to right: Cancel, Apply, OK
    EXPECT_LT(cancel->allocation.x, apply->allocation.x);
    // Positions exist only once GTK has laid out the shown window. The comparison is strict, so
    // buttons that all sit at the same x, as before any layout, would fail.
    EXPECT_LT(apply->allocation.x, ok->allocation.x);
    // This is the widget that takes the keys whenever the window is active, so the check does not
    // need the window to hold the keyboard focus at this moment.
    EXPECT_EQ(ok, gtk_window_get_focus(GTK_WINDOW(top)));
}

TEST_F(ShellFrameTest, TextsAreTranslatedWhereTheyAreShown)
{
    // Has to come before Open, because the title, captions and tabs get their texts while the
    // window is being built.
    UseTestLanguage();
    WriteCleanSettings();
    Open();
    GtkWidget* top = window->GetWindow();
    EXPECT_EQ(Marked("Shell Settings"), gtk_window_get_title(GTK_WINDOW(top)));
    EXPECT_EQ(Marked("Shell Settings"), GTK_WINDOW(top)->wmclass_name);
    for (const char* caption : {"OK", "Apply", "Cancel"}) {
        GtkWidget* button = FindByLabel(top, Marked(caption));
        ASSERT_NE(nullptr, button) << caption;
        // Label and tooltip must lead to the same widget, so a button with only one of the two
        // translated fails.
        EXPECT_EQ(button, FindByTooltip(top, Marked(caption)));
    }
    EXPECT_EQ(Marked("Shell Lock Settings"), ShellTabText(top, 0));
}

// Each button runs exactly its hooks; only OK and Cancel close the window.
TEST_F(ShellFrameTest, ButtonsRunTheirHooks)
{
    struct Case {
        const char* caption;
        // The whole list since the window was made, which is why each one starts with the
        // LoadXMLData of opening.
        std::vector<std::string> hooks;
        bool closes;
        std::vector<std::string> traces;
    };
    const Case cases[] = {
        {"OK",
         {"LoadXMLData", "OnApply", "OnClose"},
         true,
         {"CShellSettingCtrl::OnOKBtnClicked >>Start", "CShellSettingCtrl::OnOK >>Start",
          "CShellSettingCtrl::OnOK <<End", "CShellSettingCtrl::OnOKBtnClicked <<End"}},
        {"Apply",
         {"LoadXMLData", "OnApply"},
         false,
         {"CShellSettingCtrl::OnApplyBtnClicked >>Start", "CShellSettingCtrl::OnApplyBtnClicked <<End"}},
        {"Cancel",
         {"LoadXMLData", "OnClose"},
         true,
         {"CShellSettingCtrl::OnCancelBtnClicked >>Start", "CShellSettingCtrl::OnCancel >>Start",
          "CShellSettingCtrl::OnCancel <<End", "CShellSettingCtrl::OnCancelBtnClicked <<End"}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.caption);
        // Written again for each case, so nothing an earlier OK or Apply stored can make Cancel
        // find a difference and ask.
        WriteCleanSettings();
        Open();
        // Drops the traces of opening but not the recorded hooks, so the traces below come from
        // the click alone.
        ClearLog();
        ASSERT_TRUE(Click(Button(c.caption)));
        EXPECT_EQ(c.hooks, window->hooks);
        // A null pointer shows that the object let go of its window, and the next check that
        // nothing stayed on screen.
        EXPECT_EQ(c.closes, window->GetWindow() == nullptr);
        EXPECT_EQ(c.closes, VisibleToplevels().empty());
        EXPECT_TRUE(HasSequence(c.traces));
        // Apply leaves its window open. Deleting the object takes it away, so the next case does
        // not count it among the visible ones.
        window.reset();
    }
}

// The variant decides: a window its OnClose keeps (the question dismissed, a
// failed save) stays on screen.
TEST_F(ShellFrameTest, CloseBoxRunsOnCloseAndTheWindowGoesOnlyWhenTheVariantClosesIt)
{
    for (bool destroyOnClose : {true, false}) {
        SCOPED_TRACE(destroyOnClose ? "variant destroys" : "variant keeps the window");
        WriteCleanSettings();
        // Built step by step instead of with Open, so that the flag is set before Init and Show
        // run.
        window.reset(new TestShellSetting());
        window->destroyOnClose = destroyOnClose;
        window->Init();
        window->Show();
        RunUntilIdle();
        ClearLog();
        CloseByWindowManager(window->GetWindow());
        // The extra parentheses keep the commas in the braces from being read as separate macro
        // arguments.
        EXPECT_EQ((std::vector<std::string>{"LoadXMLData", "OnClose"}), window->hooks);
        // GTK destroys a window whose close request no handler stops, so the kept case also proves
        // that the frame stops it.
        EXPECT_EQ(destroyOnClose, window->GetWindow() == nullptr);
        EXPECT_EQ(destroyOnClose, VisibleToplevels().empty());
        EXPECT_TRUE(HasSequence(
            {"CShellSettingCtrl::OnCloseBtnClicked >>Start", "CShellSettingCtrl::OnCloseBtnClicked <<End"}));
        window.reset();
    }
}

TEST_F(ShellFrameTest, CancelClosesAtOnceWhenNothingDiffersFromTheFiles)
{
    WriteCleanSettings();
    Open();
    ASSERT_TRUE(Click(Button("Cancel")));
    // an unexpected question would fail the test in TearDown
    EXPECT_TRUE(MessageBoxesSeen().empty());
    EXPECT_EQ(nullptr, window->GetWindow());
}

TEST_F(ShellFrameTest, CancelAsksWhenAPageDiffersFromItsFile)
{
    WriteCleanSettings();
    const std::string before = ReadFile(ConfigPath("LockSchedule.xml"));
    struct Case {
        int answer;
        bool saved;
        bool closed; // dismissing the question (Escape, its close box) goes back to editing
    };
    // The order matters, since the files are written only once: the two answers that save nothing
    // come first, and Yes, which changes the schedule file, comes last.
    const Case cases[] = {
        {GTK_RESPONSE_NO, false, true}, {GTK_RESPONSE_DELETE_EVENT, false, false}, {GTK_RESPONSE_YES, true, true}};
    // The list of seen messages grows through the whole test, so the expected size goes 1, 2, 3
    // over the cases.
    size_t asked = 0;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.answer);
        Open();
        SetToggle(LockCell(window->GetWindow(), 4, 9), true);
        // Set up before the click, because the question is both shown and answered while Click
        // runs.
        ExpectMessageBox(c.answer);
        ASSERT_TRUE(Click(Button("Cancel")));
        // An ASSERT, because the next lines take the last message and must not do so on an empty
        // list.
        ASSERT_EQ(++asked, MessageBoxesSeen().size());
        EXPECT_EQ("Are you sure you want to save?", MessageBoxesSeen().back().text);
        EXPECT_EQ(GTK_MESSAGE_INFO, MessageBoxesSeen().back().type);
        EXPECT_EQ(c.closed, window->GetWindow() == nullptr);
        if (!c.closed) {
            EXPECT_TRUE(IsActive(LockCell(window->GetWindow(), 4, 9))); // the change is still there
            EXPECT_TRUE(window->IsDataDirty());
        }

        LibVEKData::CLockScheduleData onDisk;
        ASSERT_EQ(0, onDisk.LoadFromFile(ConfigPath("LockSchedule.xml")));
        EXPECT_EQ(c.saved ? 1u : 0u, onDisk.GetPAutomaticLockTimeList()->size());
        if (!c.saved) {
            // Compares the bytes too, as a file written again with an equally empty list would
            // pass the count above.
            EXPECT_EQ(before, ReadFile(ConfigPath("LockSchedule.xml")));
        }
        // After a dismissed question this deletes a window that is still dirty. Doing so must not
        // ask again, or the message count of the next case would be one too high.
        window.reset();
    }
}

TEST_F(ShellFrameTest, EachPagesChangeMakesTheWindowDirty)
{
    // No files at all: every fetch would find a difference, but nothing has fetched yet.
    Open();
    EXPECT_FALSE(window->IsDataDirty());

    // each page's flag alone makes the window dirty
    const struct {
        const char* what;
        // The schedule and the USB setting are compared with their files only when fetched, so
        // those two changes call the fetch themselves. Adding a category marks the programs as
        // changed at once.
        std::function<void(TestShellSetting*)> change;
    } cases[] = {
        {"schedule",
         [](TestShellSetting* w) {
             SetToggle(LockCell(w->GetWindow(), 0, 0), true);
             w->FetchScheuleData();
         }},
        {"programs", [](TestShellSetting* w) { Click(FindByAccessibleName(w->GetWindow(), "Add category")); }},
        {"system settings",
         [](TestShellSetting* w) {
             // The clean file has USB storage enabled, so this box starts unticked and ticking it
             // makes a difference.
             SetToggle(FindByLabel(w->GetWindow(), "Disable USB Storage"), true);
             w->FetchUSBData();
         }},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        WriteCleanSettings();
        Open();
        // Proves the clean start, so that the dirty state below can only come from this one
        // change.
        ASSERT_FALSE(window->IsDataDirty());
        c.change(window.get());
        EXPECT_TRUE(window->IsDataDirty());
        window.reset();
    }
}

// Opens the Add Application window as the variants' program "+" does.
class AddApplicationHost : public TestShellSetting {
public:
    int OnAddProgram() override
    {
        // Kept in the frame's own member, through which the frame's destructor finds the window
        // and deletes it.
        m_AddApplicationWindow = new LibVEKGUI::CAddApplicationWindow(false);
        m_AddApplicationWindow->Init();
        // Returns while the window is still up, so the test can go on after its click and delete
        // the frame with the dialog open.
        m_AddApplicationWindow->ShowModal(m_Window, nullptr, nullptr);
        return 0;
    }
};

TEST_F(ShellFrameTest, DeletingTheWindowDeletesItsDialogs)
{
    WriteCleanSettings();
    // Replaces the empty program file with one category, so that there is one to edit.
    WriteCategories("TabNavigation.xml", {{"Games", "", {}}});
    window.reset(new AddApplicationHost());
    window->Init();
    window->Show();
    RunUntilIdle();
    ASSERT_TRUE(Click(FindByAccessibleName(window->GetWindow(), "Edit category")));
    ASSERT_NE(nullptr, FindToplevelByTitle("Edit Category"));
    ASSERT_TRUE(Click(FindByAccessibleName(window->GetWindow(), "Add program")));
    ASSERT_NE(nullptr, FindToplevelByTitle("Add Application"));
    RunUntilIdle();
    // The frame and its two dialogs, all open at the same time when the frame is deleted.
    ASSERT_EQ(3u, VisibleToplevels().size());
    // From here on the log holds only the deletion. The base class trace is expected twice: first
    // from the name-and-icon dialog, deleted inside the frame's destructor, and last from the
    // frame itself, since C++ runs a base destructor after the derived one has ended.
    ClearLog();
    window.reset();
    RunUntilIdle();
    EXPECT_TRUE(VisibleToplevels().empty());
    // the dialogs go first (the name-and-icon dialog, then the Add Application window), the frame last
    EXPECT_TRUE(
        HasSequence({"CShellSettingCtrl::~CShellSettingCtrl >>Start", "CVEKWindowBase::~CVEKWindowBase >>Start",
                     "CAddApplicationWindow::~CAddApplicationWindow >>Start",
                     "CShellSettingCtrl::~CShellSettingCtrl <<End", "CVEKWindowBase::~CVEKWindowBase >>Start"}));
}

} // namespace
