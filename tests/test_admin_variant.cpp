// The administration tool's Shell Settings window: what it shares with the
// shell controller's, then what is its own: Apply handing only the changed
// parts to the local service in order, the lock-status rule and a refused
// system setting.

#include <LibVEKGUI/CShellSettingForAdminTool.h>

#include <string>
#include <vector>

#include <ipcapi/IPCStudentAPI.h>
#include <vekdata/VEKSystemSettingData.h>

#include "support/ShellVariantTests.h"

using namespace vektest;

namespace {

const char kSystem[] = R"(<?xml version="1.0" encoding="UTF-8"?>
<VEKSystemSetting version="1" usbStorageEnabled="1" newStudentConnectDialog="1" />
)";

struct AdminVariant {
    using Window = LibVEKGUI::CShellSettingForAdminTool;
    static constexpr const char* kClass = "CShellSettingForAdminTool";
    static constexpr const char* kQuestion = "Are you sure you want to save?";
    static constexpr const char* kProductImage = "admintool_main.png";
    static constexpr int kPages = 3;
    static constexpr bool kLocalSearch = true;
    static const char* SystemFile() { return kSystem; }
};

} // namespace

namespace vektest {
INSTANTIATE_TYPED_TEST_SUITE_P(Admin, ShellVariantTest, AdminVariant);
}

namespace {

class AdminVariantTest : public ShellVariantTest<AdminVariant> {
protected:
    std::string LastArg(const std::string& name)
    {
        std::vector<TransportCall> calls = student->CallsNamed(name);
        return calls.empty() || calls.back().args.empty() ? std::string() : calls.back().args[0];
    }

    void ChangeSystem() { SetToggle(FindByLabel(Top(), "Disable USB Storage"), true); }
};

TEST_F(AdminVariantTest, UsbBoxShowsTheSystemFile)
{
    Open();
    // USB storage is enabled in the file, so "Disable USB Storage" is off
    GtkWidget* usb = FindByLabel(Top(), "Disable USB Storage");
    ASSERT_NE(nullptr, usb);
    EXPECT_FALSE(IsActive(usb));
}

TEST_F(AdminVariantTest, ApplySendsOnlyChangedPartsInScheduleProgramsSystemOrder)
{
    struct Case {
        bool schedule, programs, system;
    } cases[] = {
        {true, false, false}, {false, true, false}, {false, false, true}, {false, true, true}, {true, true, true}};
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << "schedule " << c.schedule << ", programs " << c.programs << ", system "
                                        << c.system);
        WriteConfig(VariantSchedule(1, 2, 0));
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
            SavedTabNav sent(LastArg("SaveLocalTabNavPolicy"));
            ASSERT_TRUE(sent.loaded);
            ASSERT_NE(nullptr, sent.Program("Office", "Calc"));
            EXPECT_EQ(0, sent.Program("Office", "Calc")->GetEnable());
            EXPECT_EQ(1, sent.Program("Office", "Writer")->GetEnable());
        }
        if (c.system) {
            LibVEKData::CVEKSystemSettingData sent;
            ASSERT_EQ(0, sent.LoadFromString(LastArg("HardWareControl")));
            EXPECT_EQ(0, sent.GetUSBStorageenabled());
        }

        // the service stored the texts: a second Apply has nothing to send
        student->ClearCalls();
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
        WriteConfig(VariantSchedule(c.autoLock, 1, 1));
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
    student->FailCall("HardWareControl", IPCAPI::IPC_ERR_IO, 7);
    ChangeSystem();
    ExpectMessageBox(GTK_RESPONSE_OK);
    EXPECT_EQ(7, window->OnApply()); // the out value of the last call
    ASSERT_EQ(1u, MessageBoxesSeen().size());
    EXPECT_EQ("The settings could not be saved.\n\nSystem Settings: The file could not be written.",
              MessageBoxesSeen()[0].text);
    EXPECT_EQ(GTK_MESSAGE_ERROR, MessageBoxesSeen()[0].type);
    EXPECT_TRUE(window->IsDataDirty());
    EXPECT_EQ(1, student->CountCalls("HardWareControl"));
    EXPECT_TRUE(HasErrorLine("Save USB Policy Failure!"));
    EXPECT_EQ(std::string(kSystem), ReadFile(ConfigPath("VEKSystemSetting.xml")));

    // still dirty: closing asks, and Yes sends it again
    student->ClearFailure("HardWareControl");
    ExpectMessageBox(GTK_RESPONSE_YES);
    ASSERT_TRUE(Click(Button("Cancel")));
    ASSERT_EQ(2u, MessageBoxesSeen().size());
    EXPECT_EQ("Are you sure you want to save?", MessageBoxesSeen()[1].text);
    EXPECT_EQ(2, student->CountCalls("HardWareControl"));
    EXPECT_EQ(0, student->CountCalls("SaveLocalSchedulePolicy"));
    EXPECT_EQ(0, student->CountCalls("SaveLocalTabNavPolicy"));
    LibVEKData::CVEKSystemSettingData stored;
    ASSERT_EQ(0, stored.LoadFromFile(ConfigPath("VEKSystemSetting.xml")));
    EXPECT_EQ(0, stored.GetUSBStorageenabled());
    EXPECT_EQ(nullptr, Top());
}

// The student service is not running: the in-process backend cannot make the
// USB setting take effect, so it is not stored, the window says so and keeps it.
TEST_F(AdminVariantTest, UsbSettingWithoutTheServiceIsNotReportedAsStored)
{
    IPCAPI::IPCStudentAPI::GetInstance()->SetTransport(IPCAPI::CreateLocalStudentTransport());
    Open();
    ChangeSystem();
    ExpectMessageBox(GTK_RESPONSE_OK);
    ASSERT_TRUE(Click(Button("OK")));
    ASSERT_EQ(1u, MessageBoxesSeen().size());
    EXPECT_EQ("The settings could not be saved.\n\nSystem Settings: The student service is not running, so the USB "
              "setting cannot take effect.",
              MessageBoxesSeen()[0].text);
    EXPECT_EQ(std::string(kSystem), ReadFile(ConfigPath("VEKSystemSetting.xml")));
    ASSERT_NE(nullptr, Top()); // OK did not close it
    EXPECT_TRUE(IsActive(FindByLabel(Top(), "Disable USB Storage")));
    EXPECT_TRUE(window->IsDataDirty());
}

TEST_F(AdminVariantTest, OkAfterEveryKindOfChangeSendsAllThreeAndStoresThem)
{
    Open();
    ChangeSchedule();
    ChangePrograms();
    ChangeSystem();
    ASSERT_TRUE(Click(Button("OK")));
    EXPECT_EQ(nullptr, Top());
    EXPECT_TRUE(MessageBoxesSeen().empty());
    EXPECT_EQ(kSettingCalls, SettingCalls());
    LibVEKData::CVEKSystemSettingData system;
    ASSERT_EQ(0, system.LoadFromFile(ConfigPath("VEKSystemSetting.xml")));
    EXPECT_EQ(0, system.GetUSBStorageenabled());
}

} // namespace
