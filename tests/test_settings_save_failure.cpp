// Apply with a store that fails: every variant goes through the same routine,
// so a failure is logged per part and shown once, naming each part and why,
// and every part not stored stays dirty (the change is kept). The tests'
// window refuses parts on request; the controller's own file writes fail on a
// folder where the file should be, a read-only and a full file system.

#include <LibVEKGUI/CShellSettingCtrlForShellController.h>

#include <sys/mount.h>
#include <sys/stat.h>

#include <functional>
#include <memory>
#include <set>
#include <string>
#include <vector>

#include <ipcapi/IPCTeacherAPI.h>
#include <vekdata/TabNavigationData.h>

#include "support/FakeTransports.h"
#include "support/HarnessState.h"
#include "support/ShellWindows.h"
#include "support/TestShellSetting.h"
#include "support/SettingsFiles.h"
#include "support/VEKTestHarness.h"

using namespace vektest;

namespace {

const char* const kTabNav = kOfficeTabNav;
const std::string kSchedule = MondayMorningSchedule(2);
const std::string kSystem = SystemSettings(1, 1);

const char kNotSaved[] = "The settings could not be saved.";

class SaveFailureTest : public VEKTest {
protected:
    void SetUp() override
    {
        VEKTest::SetUp();
        WriteConfig();
    }

    static void WriteConfig()
    {
        ASSERT_TRUE(WriteFile(ConfigPath("TabNavigation.xml"), kTabNav));
        ASSERT_TRUE(WriteFile(ConfigPath("LockSchedule.xml"), kSchedule));
        ASSERT_TRUE(WriteFile(ConfigPath("VEKSystemSetting.xml"), kSystem));
    }

    // Messages seen so far that say the settings were not saved.
    static int NotSavedMessages()
    {
        int count = 0;
        for (const MessageBoxSeen& seen : MessageBoxesSeen())
            if (seen.text.compare(0, sizeof kNotSaved - 1, kNotSaved) == 0 && seen.type == GTK_MESSAGE_ERROR)
                ++count;
        return count;
    }

    static int StoredEnable(const std::string& program)
    {
        LibVEKData::CTabNavigationData stored;
        EXPECT_EQ(0, stored.LoadFromFile(ConfigPath("TabNavigation.xml")));
        for (LibVEKData::CCategory* category : *stored.GetPCategoryInfoList())
            for (LibVEKData::CApplicationInfo* app : *category->GetPApplicationInfoList())
                if (app->GetName() == program)
                    return app->GetEnable();
        return -1;
    }
};

TEST_F(SaveFailureTest, RefusedPartsAreShownOnceAndStayDirty)
{
    struct Case {
        const char* name;
        std::set<std::string> refused;
        std::vector<std::string> stored;
        std::vector<std::string> errorLines;
        const char* message; // after the first sentence
        bool dirtyAfterApply;
    };
    const Case cases[] = {
        {"nothing refused", {}, {"LockSchedule.xml", "TabNavigation.xml", "VEKSystemSetting.xml"}, {}, "", false},
        {"schedule refused",
         {"LockSchedule.xml"},
         {"TabNavigation.xml", "VEKSystemSetting.xml"},
         {"Save Schedule Policy Failure!"},
         "\n\nShell Lock Settings: The file could not be written.",
         true},
        {"programs and system settings refused",
         {"TabNavigation.xml", "VEKSystemSetting.xml"},
         {"LockSchedule.xml"},
         {"Save TabNav Policy Failure!", "Save USB Policy Failure!"},
         "\n\nProgram Registration: The file could not be written.\nSystem Settings: The file could not be written.",
         true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        WriteConfig(); // as before any apply
        std::unique_ptr<TestShellSetting> window(new TestShellSetting());
        window->Init();
        window->Show();
        RunUntilIdle();
        SetToggle(window->m_ScheduleButtons[2][13], true);
        ToggleCell(window->m_ProgramTreeView, 0, 1); // hide "Calc"
        SetToggle(window->m_USBCheckBox, true);
        window->refused = c.refused;
        int seenBefore = NotSavedMessages();
        if (!c.errorLines.empty())
            ExpectMessageBox(GTK_RESPONSE_OK);
        ClearLog();

        EXPECT_EQ(0, window->OnApply());
        EXPECT_EQ(c.stored, window->stored);
        EXPECT_EQ(c.errorLines.empty() ? 0 : 1, NotSavedMessages() - seenBefore);
        if (!c.errorLines.empty()) {
            EXPECT_EQ(kNotSaved + std::string(c.message), MessageBoxesSeen().back().text);
        }
        for (const std::string& line : c.errorLines)
            EXPECT_EQ(1, CountErrorLines(line)) << line;
        EXPECT_EQ(c.dirtyAfterApply, window->IsDataDirty());
        if (c.dirtyAfterApply) {
            // closing finds the refused parts again and asks; No discards them
            window->refused.clear();
            ExpectMessageBox(GTK_RESPONSE_NO);
            window->OnClose();
            EXPECT_EQ("Are you sure you want to save?", MessageBoxesSeen().back().text);
            if (c.refused.count("VEKSystemSetting.xml") != 0) {
                EXPECT_EQ(std::string(kSystem), ReadFile(ConfigPath("VEKSystemSetting.xml")));
            }
            if (c.refused.count("LockSchedule.xml") != 0) {
                EXPECT_EQ(kSchedule, ReadFile(ConfigPath("LockSchedule.xml")));
            }
        }
    }
}

TEST_F(SaveFailureTest, ControllerReportsAFileItCouldNotWrite)
{
    auto teacher = std::make_shared<FakeTeacherTransport>();
    IPCAPI::IPCTeacherAPI::GetInstance()->SetTransport(teacher);
    // a folder where the schedule file should be: it cannot be replaced
    ASSERT_EQ(0, remove(ConfigPath("LockSchedule.xml").c_str()));
    ASSERT_EQ(0, mkdir(ConfigPath("LockSchedule.xml").c_str(), 0755));
    {
        LibVEKGUI::CShellSettingCtrlForShellController window;
        ASSERT_EQ(0, window.Init());
        ExpectMessageBox(GTK_RESPONSE_OK); // the folder cannot be read either
        window.Show();
        RunUntilIdle();
        EXPECT_EQ("Could not read LockSchedule.xml: is a folder, not a file; an empty week is shown.",
                  MessageBoxesSeen().back().text);
        GtkWidget* top = window.GetWindow();
        SetToggle(FindByAccessibleName(top, "Wed 13:00-14:00"), true);
        ToggleCell(FindByType(top, GTK_TYPE_TREE_VIEW, 1), 0, 1); // hide "Calc"
        ExpectMessageBox(GTK_RESPONSE_OK);
        ClearLog();

        EXPECT_EQ(0, window.OnApply());
        EXPECT_EQ(1, NotSavedMessages());
        EXPECT_FALSE(g_file_test(ConfigPath("LockSchedule.xml.broken").c_str(), G_FILE_TEST_EXISTS));
        EXPECT_EQ(1, CountErrorLines("Save Schedule Policy Failure!"));
        EXPECT_EQ(0, StoredEnable("Calc")); // the other file is written all the same
        EXPECT_EQ(kNotSaved + std::string("\n\nShell Lock Settings: The file could not be written."),
                  MessageBoxesSeen().back().text);
        // the schedule was not written: it is still changed
        EXPECT_TRUE(window.IsDataDirty());
        EXPECT_TRUE(IsActive(FindByAccessibleName(top, "Wed 13:00-14:00")));
    }
    IPCAPI::IPCTeacherAPI::GetInstance()->SetTransport(nullptr);
}

// The controller writes its files itself: what the file system says is what
// the user reads, the window stays open and the files stay as they were.
TEST_F(SaveFailureTest, ControllerNamesWhatTheFileSystemSaid)
{
    IPCAPI::IPCTeacherAPI::GetInstance()->SetTransport(std::make_shared<FakeTeacherTransport>());
    const struct {
        const char* name;
        std::function<void()> arrange;
        const char* reason;
    } cases[] = {
        {"read-only", [] { ASSERT_EQ(0, mount(nullptr, CONFIG_MOUNT, nullptr, MS_REMOUNT | MS_RDONLY, nullptr)); },
         "The file system that holds the settings is read-only."},
        {"full",
         [] {
             ASSERT_EQ(0, mount(nullptr, CONFIG_MOUNT, nullptr, MS_REMOUNT, "size=1m"));
             FILE* filler = fopen(CONFIG_MOUNT "filler", "w");
             ASSERT_NE(nullptr, filler);
             const std::string block(4096, 'x');
             while (fwrite(block.data(), 1, block.size(), filler) == block.size() && fflush(filler) == 0) {}
             fclose(filler);
         },
         "The file system that holds the settings is full."},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        ASSERT_EQ(0, mount(nullptr, CONFIG_MOUNT, nullptr, MS_REMOUNT, "size=50%"));
        remove(CONFIG_MOUNT "filler");
        WriteConfig();
        LibVEKGUI::CShellSettingCtrlForShellController window;
        ASSERT_EQ(0, window.Init());
        window.Show();
        RunUntilIdle();
        GtkWidget* top = window.GetWindow();
        SetToggle(FindByAccessibleName(top, "Wed 13:00-14:00"), true);
        ToggleCell(FindByType(top, GTK_TYPE_TREE_VIEW, 1), 0, 1); // hide "Calc"
        ASSERT_NO_FATAL_FAILURE(c.arrange());
        ExpectMessageBox(GTK_RESPONSE_OK);
        ASSERT_TRUE(Click(FindByLabel(top, "OK")));
        EXPECT_EQ(kNotSaved + std::string("\n\nShell Lock Settings: ") + c.reason +
                      "\nProgram Registration: " + c.reason,
                  MessageBoxesSeen().back().text);
        EXPECT_EQ(top, window.GetWindow()) << "OK closed the window";
        EXPECT_TRUE(window.IsDataDirty());
        EXPECT_EQ(kSchedule, ReadFile(ConfigPath("LockSchedule.xml")));
        EXPECT_EQ(std::string(kTabNav), ReadFile(ConfigPath("TabNavigation.xml")));
        // and Cancel with No still closes
        ASSERT_EQ(0, mount(nullptr, CONFIG_MOUNT, nullptr, MS_REMOUNT, "size=50%"));
        remove(CONFIG_MOUNT "filler");
        ExpectMessageBox(GTK_RESPONSE_NO);
        ASSERT_TRUE(Click(FindByLabel(top, "Cancel")));
        EXPECT_EQ(nullptr, window.GetWindow());
    }
    IPCAPI::IPCTeacherAPI::GetInstance()->SetTransport(nullptr);
}

} // namespace
