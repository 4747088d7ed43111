// The System Settings page: the USB switch as the negation of its field, the
// notice switch, removing the USB switch, and a window without the page.

#include <vekdata/VEKSystemSettingData.h>

#include <memory>

#include "support/ShellWindows.h"
#include "support/TestShellSetting.h"
#include "support/VEKTestHarness.h"

using LibVEKData::CVEKSystemSettingData;
using namespace vektest;

namespace {

// Checks how the USB and notice settings travel between the XML file, the window's copy and the
// check buttons. WriteSystemSetting fills the file before Open builds the window; the Show calls
// carry the copy to the switches and the Fetch calls carry the switches back. Stored clicks Apply
// and reads the file afresh, so the tests look at dirtiness before they call it.
void WriteSystemSetting(int usb, int notice = 1)
{
    CVEKSystemSettingData data;
    data.SetUSBStorageenabled(usb);
    data.SetNewStudentConnectDialogEnable(notice);
    ASSERT_EQ(0, data.Save2File(ConfigPath("VEKSystemSetting.xml")));
}

class SystemPageTest : public ShellWindowTest<TestShellSetting> {
protected:
    TestShellSetting* Open(bool withSystemPage = true)
    {
        // The base class's Open has to be qualified because this Open hides it. The callback sets
        // the flag on the window it is handed.
        return ShellWindowTest::Open([&](TestShellSetting& w) { w.withSystemPage = withSystemPage; });
    }

    GtkWidget* Top() { return window->GetWindow(); }
    GtkWidget* Page() { return ShellPage(Top(), 2); }
    // Looked up by its English label on each call, so it gives null once the switch is removed or
    // when the texts are translated.
    GtkWidget* Usb() { return FindByLabel(Top(), "Disable USB Storage"); }
    GtkWidget* Notice() { return FindByLabel(Top(), "Show new student connect notify dialog"); }

    // New file contents, loaded again as the window loads them.
    void Reload(int usb, int notice)
    {
        WriteSystemSetting(usb, notice);
        window->LoadXMLData();
    }

    // The two fields as Apply leaves them in the file.
    std::pair<int, int> Stored()
    {
        // Calling this changes the file. The checks are EXPECT because ASSERT cannot be used in a
        // function that returns a value.
        EXPECT_TRUE(Click(FindByLabel(Top(), "Apply")));
        CVEKSystemSettingData stored;
        EXPECT_EQ(0, stored.LoadFromFile(ConfigPath("VEKSystemSetting.xml")));
        return {stored.GetUSBStorageenabled(), stored.GetNewStudentConnectDialogEnable()};
    }
};

TEST_F(SystemPageTest, PageHoldsTitleAndUSBSwitch)
{
    WriteSystemSetting(1);
    Open();
    GtkWidget* page = Page();
    ASSERT_NE(nullptr, page);
    EXPECT_EQ("System Settings", ShellTabText(Top(), 2));
    EXPECT_NE(nullptr, FindByLabel(page, "System Settings"));
    GtkWidget* usb = FindByLabel(page, "Disable USB Storage");
    ASSERT_TRUE(GTK_IS_CHECK_BUTTON(usb));
    // The notice switch is not part of the page as built; it appears once GTKShowDlgCheckBox is
    // called.
    EXPECT_EQ(nullptr, Notice());
    // title row first, switch row second
    GList* rows = gtk_container_get_children(GTK_CONTAINER(page));
    ASSERT_EQ(2u, g_list_length(rows));
    EXPECT_EQ(gtk_widget_get_parent(usb), g_list_nth_data(rows, 1));
    g_list_free(rows);
}

// The switch says "disable", the field says "enabled".
TEST_F(SystemPageTest, USBSwitchIsTheNegationOfItsField)
{
    struct Case {
        int field;
        bool shownOn;
        int fetched;
        bool dirty;
    };
    // Only 1 counts as enabled. With 2 the switch shows on, fetching turns that into 0, and the
    // window is dirty though nobody touched the switch. With 0 the round trip gives 0 again, so it
    // stays clean.
    const Case cases[] = {{1, false, 1, false}, {0, true, 0, false}, {2, true, 0, true}, {-1, true, 0, true}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.field);
        WriteSystemSetting(c.field);
        Open();
        EXPECT_EQ(c.shownOn, IsActive(Usb()));
        ClearLog();
        EXPECT_EQ(0, window->FetchUSBData());
        EXPECT_EQ(c.dirty, window->IsDataDirty());
        EXPECT_TRUE(HasSequence({"CShellSettingCtrl::FetchUSBData >>Start", "CShellSettingCtrl::FetchUSBData <<End"}));
        EXPECT_EQ(c.fetched, Stored().first);
        // Closes this window so that the next one is built from the next row's file.
        window.reset();
    }
}

TEST_F(SystemPageTest, DisablingUSBMakesTheWindowDirtyUntilUndone)
{
    WriteSystemSetting(1);
    Open();
    SetToggle(Usb(), true);
    window->FetchUSBData();
    EXPECT_TRUE(window->IsDataDirty());
    SetToggle(Usb(), false);
    window->FetchUSBData();
    // Dirtiness is a comparison, not a flag that sticks: fetching 0 over the file's 1 is dirty,
    // fetching 1 again is clean.
    EXPECT_FALSE(window->IsDataDirty());
    SetToggle(Usb(), true);
    // There is no fetch after the last toggle, so Apply has to read the switch itself for 0 to
    // reach the file.
    EXPECT_EQ(0, Stored().first);
}

TEST_F(SystemPageTest, AMissingFileComparesWithTheDefaults)
{
    // no file: the copy is the constructed default (USB allowed), so off and clean
    Open();
    EXPECT_FALSE(IsActive(Usb()));
    window->FetchUSBData();
    EXPECT_FALSE(window->IsDataDirty());
}

TEST_F(SystemPageTest, HidingTheUSBSwitch)
{
    WriteSystemSetting(1);
    Open();
    GtkWidget* row = gtk_widget_get_parent(Usb());
    // The result is 1 when a switch was removed and 0 when there was none left.
    EXPECT_EQ(1, window->GTKHideUSBCheckBox());
    EXPECT_EQ(nullptr, Usb());
    EXPECT_EQ(nullptr, gtk_container_get_children(GTK_CONTAINER(row)));
    EXPECT_EQ(0, window->GTKHideUSBCheckBox());

    // without the switch, show and fetch change nothing
    Reload(5, 1);
    EXPECT_EQ(0, window->ShowUSBPolicy());
    EXPECT_EQ(0, window->FetchUSBData());
    EXPECT_FALSE(window->IsDataDirty());
    // A switch yields only 0 or 1, so a 5 that survives Apply shows that the field passed through
    // untouched.
    EXPECT_EQ(5, Stored().first);
}

TEST_F(SystemPageTest, NoticeSwitchTakesTheUSBSwitchPlaceWhenThatIsGone)
{
    WriteSystemSetting(1, 0);
    Open();
    GtkWidget* row = gtk_widget_get_parent(Usb());
    window->GTKHideUSBCheckBox();
    window->GTKShowDlgCheckBox();
    GtkWidget* notice = Notice();
    ASSERT_TRUE(GTK_IS_CHECK_BUTTON(notice));
    EXPECT_EQ(row, gtk_widget_get_parent(notice));
    EXPECT_TRUE(gtk_widget_get_visible(notice));
    int width = 0, height = 0;
    gtk_widget_get_size_request(notice, &width, &height);
    EXPECT_EQ(400, width);
    EXPECT_EQ(75, height);

    // shown on exactly when the field is 1
    struct Case {
        int field;
        bool shownOn;
    };
    // Unlike the USB switch, this one shows off for a value such as 2, because only 1 turns it on.
    for (const Case& c : {Case{1, true}, Case{0, false}, Case{2, false}}) {
        Reload(1, c.field);
        // Set to the opposite first, so the check fails if ShowTeacherPolicy leaves the switch
        // alone.
        SetToggle(notice, !c.shownOn);
        EXPECT_EQ(0, window->ShowTeacherPolicy());
        EXPECT_EQ(c.shownOn, IsActive(notice)) << c.field;
    }

    // the file holds 0: switching on makes the copy differ
    Reload(1, 0);
    SetToggle(notice, true);
    EXPECT_EQ(0, window->FetchTeacherPolicy());
    EXPECT_TRUE(window->IsDataDirty());
    SetToggle(notice, false);
    window->FetchTeacherPolicy();
    EXPECT_FALSE(window->IsDataDirty());
    SetToggle(notice, true);
    window->FetchTeacherPolicy();
    EXPECT_EQ(1, Stored().second);
}

TEST_F(SystemPageTest, NoticeSwitchStandsAfterTheUSBSwitch)
{
    WriteSystemSetting(1);
    Open();
    window->GTKShowDlgCheckBox();
    GList* children = gtk_container_get_children(GTK_CONTAINER(gtk_widget_get_parent(Usb())));
    ASSERT_EQ(2u, g_list_length(children));
    EXPECT_EQ(Usb(), g_list_nth_data(children, 0));
    EXPECT_EQ(Notice(), g_list_nth_data(children, 1));
    g_list_free(children);
}

TEST_F(SystemPageTest, NoticeSwitchOperationsDoNothingBeforeItExists)
{
    WriteSystemSetting(1, 0);
    Open();
    Reload(1, 7);
    EXPECT_EQ(0, window->ShowTeacherPolicy());
    EXPECT_EQ(0, window->FetchTeacherPolicy());
    EXPECT_FALSE(window->IsDataDirty());
    // No switch can produce a 7, so finding it after Apply shows that nothing wrote to the field
    // on the way.
    EXPECT_EQ(7, Stored().second);
}

// A variant that removes the page still loads, fetches and closes.
TEST_F(SystemPageTest, AWindowWithoutThePage)
{
    WriteSystemSetting(0);
    Open(false);
    EXPECT_EQ(2, ShellPageCount(Top()));
    EXPECT_EQ(nullptr, Usb());
    window->GTKShowDlgCheckBox();
    EXPECT_EQ(nullptr, Notice());
    EXPECT_EQ(0, window->GTKHideUSBCheckBox());
    window->FetchUSBData();
    EXPECT_FALSE(window->IsDataDirty());
    // A missing switch must not be read as one that is off: that would turn the stored 0 into 1
    // and allow USB storage again.
    EXPECT_EQ(0, Stored().first);
}

TEST_F(SystemPageTest, TextsAreTranslated)
{
    // The language has to be set before Open, since the page's labels are made while the window is
    // built.
    UseTestLanguage();
    WriteSystemSetting(1);
    Open();
    GtkWidget* page = Page();
    EXPECT_EQ(Marked("System Settings"), ShellTabText(Top(), 2));
    EXPECT_NE(nullptr, FindByLabel(page, Marked("System Settings")));
    EXPECT_TRUE(GTK_IS_CHECK_BUTTON(FindByLabel(page, Marked("Disable USB Storage"))));
    EXPECT_EQ(nullptr, Usb());
    window->GTKShowDlgCheckBox();
    EXPECT_TRUE(GTK_IS_CHECK_BUTTON(FindByLabel(page, Marked("Show new student connect notify dialog"))));
}

} // namespace
