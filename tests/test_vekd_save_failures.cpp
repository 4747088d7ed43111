// The administration tool's Shell Settings window against the real vekd on a
// private bus with its polkit stand-in, for every way a save can fail: each
// failure is named in the message part by part, OK leaves the window open with
// the change still on it, and the files stay as they were. Also the two
// ways the service can be missing.

#include <LibVEKGUI/CShellSettingForAdminTool.h>

#include <sys/mount.h>

#include <cstdlib>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include <ipcapi/IPCStudentAPI.h>
#include <vekdata/TabNavigationData.h>

#include "support/HarnessState.h"
#include "support/SettingsFiles.h"
#include "support/ShellWindows.h"
#include "support/VEKTestHarness.h"
#include "vekd/ServiceSandbox.h"

using namespace vektest;

namespace {

const char kSavePolicy[] = "org.vek.student.save-policy";
const char kHardware[] = "org.vek.student.hardware";

const char* const kTabNav = kOfficeTabNav;
const std::string kSchedule = MondayMorningSchedule(0);
const std::string kSystem = SystemSettings(1, 0);

const char kNotSaved[] = "The settings could not be saved.";
const char kDenied[] = "You are not allowed to change these settings.";
const char kReadOnly[] = "The file system that holds the settings is read-only.";
const char kFull[] = "The file system that holds the settings is full.";
const char kNoService[] = "The student service is not running.";
const char kNotEnforced[] = "The student service is not running, so the USB setting cannot take effect.";

// Starts vekd on a private bus with both polkit actions allowed and writes known texts into the
// three settings files. No transport is set here: the first test picks one for each case, and the
// second needs none.
class VekdSaveFailureTest : public VekdTest {
protected:
    void SetUp() override
    {
        VEKTest::SetUp();
        // A skip in the base SetUp only returns from that function, so without this check the rest
        // would run on a harness that is not set up.
        if (IsSkipped())
            return;
        ASSERT_NO_FATAL_FAILURE(StartVekdAllowing({kSavePolicy, kHardware}));
        sandbox->Usb().AddInterface("1-1:1.0", "08");
        ASSERT_TRUE(WriteFile(ConfigPath("TabNavigation.xml"), kTabNav));
        ASSERT_TRUE(WriteFile(ConfigPath("LockSchedule.xml"), kSchedule));
        ASSERT_TRUE(WriteFile(ConfigPath("VEKSystemSetting.xml"), kSystem));
        setenv("DBUS_SYSTEM_BUS_ADDRESS", sandbox->Bus().Address().c_str(), 1);
    }

    void TearDown() override
    {
        // The window goes first, while the transport and the bus address it may use are still in
        // place.
        window.reset();
        IPCAPI::IPCStudentAPI::GetInstance()->SetTransport(nullptr);
        unsetenv("DBUS_SYSTEM_BUS_ADDRESS");
        // the harness mounts a fresh folder for the next test
        mount(nullptr, CONFIG_MOUNT, nullptr, MS_REMOUNT, "size=50%");
        VekdTest::TearDown();
    }

    std::unique_ptr<LibVEKGUI::CShellSettingForAdminTool> window;
};

TEST_F(VekdSaveFailureTest, EveryKindOfFailureIsNamedAndTheChangeStaysOnTheWindow)
{
    // One way for a save to fail: how to bring it about, which backend the window saves through,
    // and what the message must then say for each part.
    struct Case {
        const char* name;
        std::function<void(ServiceSandbox*)> arrange;
        // A function, not a ready transport, so that each case gets one created after its own vekd
        // has started.
        std::function<std::shared_ptr<IPCAPI::IStudentTransport>()> backend;
        // the reason given for the schedule, the programs and the USB setting; empty: stored
        const char* reasons[3];
    };
    auto service = [] { return IPCAPI::CreateServiceStudentTransport(); };
    const Case cases[] = {
        {"polkit refuses", [](ServiceSandbox* s) { s->Allow({}); }, service, {kDenied, kDenied, kDenied}},
        {"polkit refuses the USB setting only",
         [](ServiceSandbox* s) { s->Allow({kSavePolicy}); },
         service,
         {"", "", kDenied}},
        {"read-only file system",
         [](ServiceSandbox*) { ASSERT_EQ(0, mount(nullptr, CONFIG_MOUNT, nullptr, MS_REMOUNT | MS_RDONLY, nullptr)); },
         service,
         {kReadOnly, kReadOnly, kReadOnly}},
        {"full file system",
         [](ServiceSandbox*) {
             // A small limit keeps the filling short: 1 MiB takes at most 256 blocks of 4096
             // bytes.
             ASSERT_EQ(0, mount(nullptr, CONFIG_MOUNT, nullptr, MS_REMOUNT, "size=1m"));
             // filled to the last block: even a small policy does not fit
             FILE* filler = fopen(CONFIG_MOUNT "filler", "w");
             ASSERT_NE(nullptr, filler);
             const std::string block(4096, 'x');
             // fwrite may only fill the stdio buffer, so each block is flushed to make a full file
             // system show at once; the loop ends at the first short write or failed flush.
             while (fwrite(block.data(), 1, block.size(), filler) == block.size() && fflush(filler) == 0) {}
             fclose(filler);
         },
         service,
         {kFull, kFull, kFull}},
        {"service gone, still asked",
         [](ServiceSandbox* s) { s->StopVekd(); },
         service,
         {kNoService, kNoService, kNoService}},
        {"service not running, in-process backend",
         [](ServiceSandbox* s) { s->StopVekd(); },
         [] { return IPCAPI::CreateLocalStudentTransport(); },
         {"", "", kNotEnforced}},
    };
    // Both name arrays and the original texts share the index of Case::reasons: 0 is the schedule,
    // 1 the programs, 2 the USB setting.
    const char* const pages[3] = {"Shell Lock Settings", "Program Registration", "System Settings"};
    const char* const files[3] = {"LockSchedule.xml", "TabNavigation.xml", "VEKSystemSetting.xml"};
    const std::string original[3] = {kSchedule, kTabNav, kSystem};

    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // every case starts from the same files and a running vekd
        ASSERT_EQ(0, mount(nullptr, CONFIG_MOUNT, nullptr, MS_REMOUNT, "size=50%"));
        // This has to follow the remount, since nothing can be removed while the file system is
        // read-only. Usually there is no filler, so the result is not checked.
        remove(CONFIG_MOUNT "filler");
        for (int part = 0; part < 3; ++part)
            ASSERT_TRUE(WriteFile(ConfigPath(files[part]), original[part]));
        // Stopped and started in every case, because some cases leave vekd stopped; the files are
        // rewritten before it starts again.
        sandbox->StopVekd();
        ASSERT_TRUE(sandbox->StartVekd()) << sandbox->Error();
        // Undoes the narrower permissions of the polkit cases.
        sandbox->Allow({kSavePolicy, kHardware});
        IPCAPI::IPCStudentAPI::GetInstance()->SetTransport(c.backend());

        window.reset(new LibVEKGUI::CShellSettingForAdminTool());
        ASSERT_EQ(0, window->Init());
        window->Show();
        RunUntilIdle();
        GtkWidget* top = window->GetWindow();
        // One change for each of the three parts. A part left unchanged could keep its old text
        // even when stored, and the comparison of the files below would then fail.
        SetToggle(LockCell(top, 2, 13), true);
        ToggleCell(ProgramList(top), 0, 1); // hide "Calc"
        SetToggle(FindByLabel(top, "Disable USB Storage"), true);
        // The failure is arranged only after the window has loaded and been edited, so it can hit
        // nothing but the save. An ASSERT inside the lambda leaves only the lambda, hence the
        // check around the call.
        ASSERT_NO_FATAL_FAILURE(c.arrange(sandbox));

        // Builds the whole message, skipping stored parts. When only the USB setting is refused,
        // it is the kNotSaved sentence, a blank line, then "System Settings: You are not allowed
        // to change these settings."; further failed parts would follow on lines of their own.
        std::string expected = kNotSaved;
        bool first = true;
        for (int part = 0; part < 3; ++part) {
            if (c.reasons[part][0] == '\0')
                continue;
            expected += std::string(first ? "\n\n" : "\n") + pages[part] + ": " + c.reasons[part];
            first = false;
        }
        // The answer is set up before the click because the message box opens and closes while the
        // click is being handled.
        ExpectMessageBox(GTK_RESPONSE_OK);
        // Boxes from earlier cases stay in the list, so the count is compared with this one;
        // exactly one more means that all failed parts share a single message.
        const size_t seen = MessageBoxesSeen().size();
        ASSERT_TRUE(Click(FindByLabel(top, "OK")));
        ASSERT_EQ(seen + 1, MessageBoxesSeen().size());
        EXPECT_EQ(expected, MessageBoxesSeen().back().text);
        EXPECT_EQ(GTK_MESSAGE_ERROR, MessageBoxesSeen().back().type);

        // still open, the changes still on it, and nothing asked again
        ASSERT_EQ(top, window->GetWindow());
        EXPECT_TRUE(IsActive(LockCell(top, 2, 13)));
        EXPECT_TRUE(IsActive(FindByLabel(top, "Disable USB Storage")));
        // Still dirty even where two of the three parts were stored, as one failed part is enough.
        EXPECT_TRUE(window->IsDataDirty());
        for (int part = 0; part < 3; ++part) {
            if (c.reasons[part][0] != '\0') {
                EXPECT_EQ(original[part], ReadFile(ConfigPath(files[part]))) << files[part];
            } else {
                // Stored parts reach their files although another part failed; with the in-process
                // backend this happens while vekd is stopped.
                EXPECT_NE(original[part], ReadFile(ConfigPath(files[part]))) << files[part];
            }
        }
        mount(nullptr, CONFIG_MOUNT, nullptr, MS_REMOUNT, "size=50%");
        remove(CONFIG_MOUNT "filler");
        window.reset();
        RunUntilIdle();
    }
}

// A fresh machine: vekd writes the launcher's file from the factory
// categories once, and never replaces a file that is there, readable or not.
TEST_F(VekdSaveFailureTest, FirstStartWritesTheProgramsFromTheDefaults)
{
    const std::string defaults = ReadFile(VEK_SOURCE_DIR "/data/DefaultConfig.xml");
    ASSERT_TRUE(WriteFile(ConfigPath("DefaultConfig.xml"), defaults));
    LibVEKData::CDefaultConfigData factory;
    ASSERT_EQ(0, factory.LoadFromFile(ConfigPath("DefaultConfig.xml")));
    // With no factory categories, an empty seeded file would equal the expected data and the test
    // would prove nothing.
    ASSERT_FALSE(factory.GetPCategoryInfoList()->empty());

    const struct {
        const char* name;
        bool present;
        std::string bytes;
    } cases[] = {{"missing", false, ""}, {"unreadable", true, "garbage"}, {"readable", true, kTabNav}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // SetUp has already started vekd, and the file is seeded only at a start, so it must be
        // put in place while vekd is stopped.
        sandbox->StopVekd();
        remove(ConfigPath("TabNavigation.xml").c_str());
        if (c.present) {
            ASSERT_TRUE(WriteFile(ConfigPath("TabNavigation.xml"), c.bytes));
        }
        ASSERT_TRUE(sandbox->StartVekd()) << sandbox->Error();
        if (c.present) {
            // Compared byte for byte: even garbage has to survive the start untouched.
            EXPECT_EQ(c.bytes, ReadFile(ConfigPath("TabNavigation.xml")));
            continue;
        }
        LibVEKData::CTabNavigationData seeded;
        ASSERT_EQ(0, seeded.LoadFromFile(ConfigPath("TabNavigation.xml")));
        LibVEKData::CTabNavigationData expected;
        // A clone, so that the two data objects do not share one list.
        expected.SetPCategoryInfoList(factory.CloneCategoryInfoList());
        // The parsed categories are compared, not the bytes, because the two files are different
        // kinds of document.
        EXPECT_TRUE(seeded.IsEqual(expected));
        EXPECT_NE(std::string::npos, sandbox->VekdLog().find("from DefaultConfig.xml (first start)"));
    }
}

} // namespace
