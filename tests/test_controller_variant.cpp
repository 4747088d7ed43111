// The shell controller's Shell Settings window: what it shares with the
// administration tool's, then what is its own: the lock status written as the
// page leaves it, and no use of the system-setting file or of the student-side
// API.

#include <LibVEKGUI/CShellSettingCtrlForShellController.h>

#include <string>

#include "support/ShellVariantTests.h"

using namespace vektest;

namespace {

// not a settings file at all: loading it would leave an error line naming it
const char kBrokenSystem[] = "not xml <<<";

struct ControllerVariant {
    using Window = LibVEKGUI::CShellSettingCtrlForShellController;
    static constexpr const char* kClass = "CShellSettingCtrlForShellController";
    static constexpr const char* kQuestion = "The shell settings have been changed. Do you want to save?";
    static constexpr const char* kProductImage = "shellcontroller_main.png";
    static constexpr int kPages = 2;
    static constexpr bool kLocalSearch = false;
    static const char* SystemFile() { return kBrokenSystem; }
};

} // namespace

namespace vektest {
INSTANTIATE_TYPED_TEST_SUITE_P(Controller, ShellVariantTest, ControllerVariant);
}

namespace {

using ControllerVariantTest = ShellVariantTest<ControllerVariant>;

TEST_F(ControllerVariantTest, ScheduleIsWrittenWithTheStatusThePageSets)
{
    // locked by hand in the file, automatic lock off: after a change the page
    // reads the unchecked box back as status 3, and nothing restores the loaded
    // status or clears the manual lock
    WriteConfig(VariantSchedule(0, 1, 1));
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
    EXPECT_TRUE(HasSection(schedule, 0, 8));
    EXPECT_TRUE(HasSection(schedule, 2, 13));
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

} // namespace
