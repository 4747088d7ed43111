// Where the trace lines are what a caller sees: operations whose lines (or
// whose missing exit line, on an early return) the log readers of the shell
// rely on. One table; each row runs as a user or host would and names the
// lines that must follow one another and the texts that must not appear.

#include <LibVEKGUI/CVEKWindowBase.h>

#include <vekdata/VEKSystemSettingData.h>

#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "support/ShellWindows.h"
#include "support/TestShellSetting.h"
#include "support/VEKTestHarness.h"

using namespace vektest;

namespace {

// Runs window operations from a table and compares the trace lines they write with the expected
// ones. SimpleWindow gives the base class a bare GTK window, so its life cycle can run without the
// settings pages. Each row starts with no fixture window and an empty log; its function acts and
// may make checks of its own, then the loop looks for the row's lines in order, for forbidden
// texts and at the level of every record.
class SimpleWindow : public LibVEKGUI::CVEKWindowBase {
public:
    int Init() override
    {
        m_Window = gtk_window_new(GTK_WINDOW_TOPLEVEL);
        m_IsInitialized = true;
        return 0;
    }
};

// The rows are lambdas that reach the fixture through a TraceTest reference, so Open and window
// have to be public names here.
class TraceTest : public ShellWindowTest<TestShellSetting> {
public:
    using ShellWindowTest::Open;
    using ShellWindowTest::window;
};

TEST_F(TraceTest, OperationsWriteTheirLines)
{
    // Made before the table because the first row captures the pointer, and destroyed after the
    // loop. Nothing here shows it, so it does not disturb the row that expects no visible
    // top-level window.
    GtkWidget* parent = gtk_window_new(GTK_WINDOW_TOPLEVEL);
    struct Row {
        const char* what;
        std::function<void(TraceTest&)> run;
        std::vector<std::string> sequence;
        // Matched as substrings of each log text, so "initWindow" rules out its entry line and its
        // exit line alike.
        std::vector<std::string> absent;
    };
    const Row rows[] = {
        {"the window base's life cycle",
         [parent](TraceTest&) {
             // Local to the row, so the destructor runs before the log is checked and its two
             // lines end the sequence.
             SimpleWindow window;
             window.Init();
             window.Show();
             window.Hidden();
             window.ShowModal(parent, nullptr, nullptr);
             // Close destroys the window within itself, so the DestoryWindow pair stands between
             // Close's own entry and exit lines.
             window.Close();
         },
         {"CVEKWindowBase::CVEKWindowBase >>Start", "CVEKWindowBase::CVEKWindowBase <<End",
          "CVEKWindowBase::Show >>Start", "CVEKWindowBase::Show <<End", "CVEKWindowBase::Hidden >>Start",
          "CVEKWindowBase::Hidden <<End", "CVEKWindowBase::ShowModal >>Start", "CVEKWindowBase::ShowModal <<End",
          "CVEKWindowBase::Close >>Start", "CVEKWindowBase::DestoryWindow >>Start",
          "CVEKWindowBase::DestoryWindow <<End", "CVEKWindowBase::Close <<End",
          "CVEKWindowBase::~CVEKWindowBase >>Start", "CVEKWindowBase::~CVEKWindowBase <<End"},
         {}},
        {"a settings window made and deleted without being built",
         [](TraceTest&) {
             // The base is constructed first and destroyed last, which gives the order of the
             // lines below.
             TestShellSetting bare;
             EXPECT_EQ(nullptr, bare.GetWindow());
             EXPECT_FALSE(bare.IsDataDirty());
             EXPECT_TRUE(bare.hooks.empty());
         },
         {"CVEKWindowBase::CVEKWindowBase >>Start", "CVEKWindowBase::CVEKWindowBase <<End",
          "CShellSettingCtrl::CShellSettingCtrl >>Start", "CShellSettingCtrl::CShellSettingCtrl <<End",
          "CShellSettingCtrl::~CShellSettingCtrl >>Start", "CShellSettingCtrl::~CShellSettingCtrl <<End",
          "CVEKWindowBase::~CVEKWindowBase >>Start", "CVEKWindowBase::~CVEKWindowBase <<End"},
         {"initWindow"}},
        {"attaching no handler gives up before building",
         [](TraceTest&) {
             TestShellSetting bare;
             // A null handler makes the call return -1 after its entry line; the missing exit line
             // is how the log shows the early return.
             EXPECT_EQ(-1, bare.AttachBaseClassGTKHandler(nullptr));
             EXPECT_EQ(nullptr, bare.GetWindow());
             EXPECT_TRUE(VisibleToplevels().empty());
         },
         {"CShellSettingCtrl::AttachBaseClassGTKHandler >>Start"},
         {"CShellSettingCtrl::AttachBaseClassGTKHandler <<End", "initWindow", "initShellLockSetting"}},
        {"the dirty check writes its entry line only",
         [](TraceTest& t) {
             t.Open();
             // Opening the window writes lines of its own, which would otherwise be searched too.
             ClearLog();
             t.window->IsDataDirty();
         },
         {"CShellSettingCtrl::IsDataDirty >>Start"},
         {"CShellSettingCtrl::IsDataDirty <<End"}},
        {"button handlers whose window is gone",
         [](TraceTest& t) {
             t.Open();
             ClearLog();
             LibVEKGUI::CShellSettingCtrl::OnOKBtnClicked(nullptr, nullptr);
             LibVEKGUI::CShellSettingCtrl::OnApplyBtnClicked(nullptr, nullptr);
             LibVEKGUI::CShellSettingCtrl::OnCancelBtnClicked(nullptr, nullptr);
             EXPECT_FALSE(LibVEKGUI::CShellSettingCtrl::OnCloseBtnClicked(nullptr, nullptr, nullptr));
             // nothing but the lines: the window is still there, nothing was saved
             EXPECT_NE(nullptr, t.window->GetWindow());
             // ClearLog leaves the window's hook list alone, so the entry from opening is still
             // there.
             EXPECT_EQ(std::vector<std::string>{"LoadXMLData"}, t.window->hooks);
         },
         {"CShellSettingCtrl::OnOKBtnClicked >>Start", "CShellSettingCtrl::OnOKBtnClicked <<End",
          "CShellSettingCtrl::OnApplyBtnClicked >>Start", "CShellSettingCtrl::OnApplyBtnClicked <<End",
          "CShellSettingCtrl::OnCancelBtnClicked >>Start", "CShellSettingCtrl::OnCancelBtnClicked <<End",
          "CShellSettingCtrl::OnCloseBtnClicked >>Start", "CShellSettingCtrl::OnCloseBtnClicked <<End"},
         {}},
        {"the System Settings page",
         [](TraceTest& t) {
             LibVEKData::CVEKSystemSettingData data;
             data.SetUSBStorageenabled(1);
             // A failing ASSERT leaves only this lambda; the loop still goes on to the sequence
             // check.
             ASSERT_EQ(0, data.Save2File(ConfigPath("VEKSystemSetting.xml")));
             t.Open();
             ClearLog();
             t.window->ShowUSBPolicy();
             // There is no notice switch yet, as GTKShowDlgCheckBox comes later, and still both
             // teacher calls write their entry and exit lines.
             t.window->ShowTeacherPolicy();
             t.window->FetchTeacherPolicy();
             t.window->IsSystemSettingDirty();
             t.window->GTKShowDlgCheckBox();
             t.window->GTKHideUSBCheckBox();
         },
         {"CShellSettingCtrl::ShowUSBPolicy >>Start", "CShellSettingCtrl::ShowUSBPolicy <<End",
          "CShellSettingCtrl::ShowTeacherPolicy >>Start", "CShellSettingCtrl::ShowTeacherPolicy <<End",
          "CShellSettingCtrl::FetchTeacherPolicy >>Start", "CShellSettingCtrl::FetchTeacherPolicy <<End"},
         {"IsSystemSettingDirty", "GTKShowDlgCheckBox", "GTKHideUSBCheckBox"}},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.what);
        // The window goes before the log is cleared; in the other order the destructor lines of
        // the previous row's window would land in this row's log.
        window.reset();
        ClearLog();
        row.run(*this);
        EXPECT_TRUE(HasSequence(row.sequence));
        for (const std::string& text : LogTexts()) {
            for (const std::string& absent : row.absent)
                EXPECT_EQ(std::string::npos, text.find(absent)) << text;
        }
        // trace lines are level 0, and the rows write nothing else
        for (const LibVEKData::CVEKLogRecord& record : LogLines())
            EXPECT_EQ(0, record.level) << record.text;
    }
    gtk_widget_destroy(parent);
}

} // namespace
