// Policy files at open: one that exists but cannot be read is named in a
// message once the window is shown, and its bytes are kept beside it before
// the first save replaces it; a missing one (a fresh machine) is no error.
// Both variants: the administration tool's store goes through the service's
// own backend, the shell controller writes the files itself.

#include <LibVEKGUI/CShellSettingCtrlForShellController.h>
#include <LibVEKGUI/CShellSettingForAdminTool.h>

#include <sys/stat.h>

#include <functional>
#include <memory>
#include <string>

#include <ipcapi/IPCStudentAPI.h>
#include <ipcapi/IPCTeacherAPI.h>
#include <vekdata/LockScheduleData.h>

#include "support/FakeTransports.h"
#include "support/HarnessState.h"
#include "support/SettingsFiles.h"
#include "support/ShellWindows.h"
#include "support/VEKTestHarness.h"
#include "libvek/ipc/ServiceBackend.h"

using namespace vektest;

namespace {

// Valid week written before each case, so the one file a case overwrites afterwards is the only
// schedule or program file that fails to load.
const std::string kSchedule = MondayMorningSchedule(2);

// Routes the two process-wide API singletons to test transports for the length of one test. The
// window is held by its base class, so both variants run through the same steps.
class PolicyFilesTest : public VEKTest {
protected:
    void SetUp() override
    {
        VEKTest::SetUp();
        // A skip raised in the base SetUp returns from that function alone, so it is tested again
        // here before the singletons are touched.
        if (IsSkipped())
            return;
        IPCAPI::IPCStudentAPI::GetInstance()->SetTransport(IPCAPI::CreateServiceBackendTransport());
        IPCAPI::IPCTeacherAPI::GetInstance()->SetTransport(std::make_shared<FakeTeacherTransport>());
    }

    void TearDown() override
    {
        // The window goes first, while the transports are still installed. The singletons outlive
        // the test, so they are then emptied and the next test starts without these transports.
        window.reset();
        IPCAPI::IPCStudentAPI::GetInstance()->SetTransport(nullptr);
        IPCAPI::IPCTeacherAPI::GetInstance()->SetTransport(nullptr);
        VEKTest::TearDown();
    }

    // A failed ASSERT in here leaves just this function, so callers wrap it in
    // ASSERT_NO_FATAL_FAILURE. A window still held from an earlier call is destroyed by the reset,
    // after the new one has been constructed.
    void Open(bool admin)
    {
        if (admin)
            window.reset(new LibVEKGUI::CShellSettingForAdminTool());
        else
            window.reset(new LibVEKGUI::CShellSettingCtrlForShellController());
        ASSERT_EQ(0, window->Init());
        window->Show();
        RunUntilIdle();
    }

    std::unique_ptr<LibVEKGUI::CVEKWindowBase> window;
};

TEST_F(PolicyFilesTest, UnreadableFileIsNamedAtOpenAndKeptBeforeTheFirstSave)
{
    // The 120 bytes kept have offsets 0 to 119, and the message expected below names byte 119.
    // Cutting elsewhere means changing that text too. The garbage file has 8 bytes and its message
    // names byte 8, its end.
    const std::string cut = std::string(kOfficeTabNav).substr(0, 120);
    // One damaged file, the full text of its message, and an edit to the data of that same file,
    // so that OK has something new to write over it.
    const struct Case {
        const char* name;
        const char* file;
        std::string bytes;
        const char* message;
        std::function<void(GtkWidget*)> change;
    } cases[] = {
        {"garbage schedule", "LockSchedule.xml", "garbage\n",
         "Could not read LockSchedule.xml: malformed XML at byte 8: No document element found; an empty week is "
         "shown. Its bytes are kept in " CONFIG_MOUNT "LockSchedule.xml.broken when the settings are saved.",
         [](GtkWidget* top) { SetToggle(LockCell(top, 1, 10), true); }},
        {"truncated programs", "TabNavigation.xml", cut,
         "Could not read TabNavigation.xml: malformed XML at byte 119: Error parsing element attribute; no "
         "categories are shown. Its bytes are kept in " CONFIG_MOUNT "TabNavigation.xml.broken when the settings "
         "are saved.",
         [](GtkWidget* top) { Click(FindByAccessibleName(top, "Add category")); }},
    };
    for (bool admin : {true, false}) {
        for (const Case& c : cases) {
            SCOPED_TRACE(std::string(admin ? "administration tool, " : "shell controller, ") + c.name);
            // Earlier rounds saved over these files, so good copies are written again first. The
            // damaged bytes must come last, or the good copy would replace them.
            ASSERT_TRUE(WriteFile(ConfigPath("TabNavigation.xml"), kOfficeTabNav));
            ASSERT_TRUE(WriteFile(ConfigPath("LockSchedule.xml"), kSchedule));
            ASSERT_TRUE(WriteFile(ConfigPath("VEKSystemSetting.xml"), SystemSettings(1, 1)));
            ASSERT_TRUE(WriteFile(ConfigPath(c.file), c.bytes));
            // The administration tool's round leaves a copy of the same name and bytes. Without
            // the removal the shell controller's round could pass on that old copy.
            remove(ConfigPath(std::string(c.file) + ".broken").c_str());
            ClearLog();
            ExpectMessageBox(GTK_RESPONSE_OK);
            // The list of seen boxes keeps growing over the rounds, so the checks count from here:
            // one more at open, and still just one more after the second open.
            const size_t seen = MessageBoxesSeen().size();
            ASSERT_NO_FATAL_FAILURE(Open(admin));
            ASSERT_TRUE(WaitFor([&] { return MessageBoxesSeen().size() == seen + 1; }));
            EXPECT_EQ(c.message, MessageBoxesSeen().back().text);
            EXPECT_EQ(GTK_MESSAGE_ERROR, MessageBoxesSeen().back().type);

            GtkWidget* top = window->GetWindow();
            c.change(top);
            ASSERT_TRUE(Click(FindByLabel(top, "OK")));
            // OK closes the window once the save went through, so a window that is still there
            // stands for a failed save.
            ASSERT_EQ(nullptr, window->GetWindow()) << "the save failed";
            const std::string kept = ConfigPath(std::string(c.file) + ".broken");
            EXPECT_EQ(c.bytes, ReadFile(kept));
            struct stat st;
            ASSERT_EQ(0, stat(kept.c_str(), &st));
            // The mask drops the file type bits. What remains must be read and write for the owner
            // and nothing for group or others.
            EXPECT_EQ(0600u, st.st_mode & 0777);
            EXPECT_NE(c.bytes, ReadFile(ConfigPath(c.file)));

            // the file loads now: the next save keeps no second copy
            ASSERT_TRUE(WriteFile(kept, "older copy"));
            ASSERT_NO_FATAL_FAILURE(Open(admin));
            // The second open reads the file saved above, so no further message may appear.
            EXPECT_EQ(seen + 1, MessageBoxesSeen().size());
            // Some change is needed for OK to save again. The window is a new one, so its top
            // widget is fetched anew and the old pointer is not used.
            SetToggle(LockCell(window->GetWindow(), 3, 3), true);
            ASSERT_TRUE(Click(FindByLabel(window->GetWindow(), "OK")));
            // The marker differs from the damaged bytes, so a second copy made by this save would
            // show here.
            EXPECT_EQ("older copy", ReadFile(kept));
            window.reset();
        }
    }
}

TEST_F(PolicyFilesTest, MissingFilesOnAFreshMachineAreNoError)
{
    for (bool admin : {true, false}) {
        SCOPED_TRACE(admin ? "administration tool" : "shell controller");
        for (const char* file : {"TabNavigation.xml", "LockSchedule.xml", "VEKSystemSetting.xml"})
            remove(ConfigPath(file).c_str());
        // Cleared after the files are gone and before the window opens, so the log lines counted
        // below belong to this variant's opening.
        ClearLog();
        ASSERT_NO_FATAL_FAILURE(Open(admin));
        EXPECT_TRUE(MessageBoxesSeen().empty());
        ASSERT_TRUE(Click(FindByLabel(window->GetWindow(), "Cancel")));
        EXPECT_EQ(nullptr, window->GetWindow());
        EXPECT_FALSE(HasErrorLine()) << "a missing file is no error";
        // Three files are missing, yet one such line is expected, at info level and naming the
        // schedule.
        const auto quiet = LinesWhere([](const LibVEKData::CVEKLogRecord& line) {
            return line.text.find("not written yet") != std::string::npos;
        });
        ASSERT_EQ(1u, quiet.size());
        EXPECT_EQ(LibVEKData::LOG_LEVEL_INFO, quiet[0].level);
        EXPECT_NE(std::string::npos, quiet[0].text.find("LockSchedule.xml")) << quiet[0].text;
    }
}

} // namespace
