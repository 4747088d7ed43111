// libvek's service backend when vekd goes away: a search it was running ends
// once in the Search Program dialog, shown as failed (as is one whose results
// vekd cannot store); a restarted vekd serves the same process, an end a new
// owner sends for the old owner's id is ignored, and a bus that was not there
// at first, or went and came back, is used on the next call.

#include <LibVEKGUI/CSearchProgramForAdminTool.h>

#include <fcntl.h>
#include <signal.h>
#include <sys/file.h>
#include <sys/stat.h>

#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include <ipcapi/IPCStudentAPI.h>
#include <vekdata/VEKLog.h>

#include "support/SearchDialogProbe.h"
#include "support/VEKTestHarness.h"
#include "vekd/ServiceSandbox.h"

using namespace vektest;

namespace {

const char kCallbackLine[] = "CSearchProgramForAdminTool::SearchLocalProgramCallBack Local Search Return.";
const char kEndedLine[] = "SearchLocalProgram: the student service stopped before the search ended";
const char kDone[] = "Search program is done!";
const char kFailed[] = "Search program failed!";

// Holds "<result file>.lock", through which searches take turns on the result
// file: while it is held, a search cannot end.
class ResultFileLock {
public:
    ResultFileLock()
    {
        m_Fd = open(ConfigPath("SearchResult.xml.lock").c_str(), O_RDWR | O_CREAT | O_CLOEXEC, 0644);
        EXPECT_GE(m_Fd, 0);
        EXPECT_EQ(0, flock(m_Fd, LOCK_EX));
    }
    ~ResultFileLock() { Release(); }
    void Release()
    {
        if (m_Fd >= 0)
            close(m_Fd);
        m_Fd = -1;
    }

private:
    int m_Fd = -1;
};

// Each test starts vekd itself, at the point it needs it.
class VekdRestartTest : public VekdTest {
protected:
    void SetUp() override
    {
        VEKTest::SetUp();
        if (IsSkipped())
            return;
        ASSERT_NO_FATAL_FAILURE(
            UseSandboxAllowing({"org.vek.student.save-policy", "org.vek.student.hardware", "org.vek.student.search"}));
        char pattern[] = "/tmp/vekd-restart-XXXXXX";
        ASSERT_NE(nullptr, mkdtemp(pattern));
        root = pattern;
        std::filesystem::create_directories(root + "/bin");
        ASSERT_TRUE(WriteFile(root + "/bin/tool", "#!/bin/sh\n"));
        ASSERT_EQ(0, chmod((root + "/bin/tool").c_str(), 0755));
    }

    void TearDown() override
    {
        dialog.reset();
        IPCAPI::IPCStudentAPI::GetInstance()->SetTransport(nullptr);
        transport.reset();
        unsetenv("DBUS_SYSTEM_BUS_ADDRESS");
        standIn.Stop();
        VekdTest::TearDown();
        std::error_code ignored;
        if (!root.empty())
            std::filesystem::remove_all(root, ignored);
    }

    void UseService(const std::string& address)
    {
        setenv("DBUS_SYSTEM_BUS_ADDRESS", address.c_str(), 1);
        transport = IPCAPI::CreateServiceStudentTransport();
        ASSERT_NE(nullptr, transport);
        IPCAPI::IPCStudentAPI::GetInstance()->SetTransport(transport);
    }

    void Open()
    {
        dialog.reset(new LibVEKGUI::CSearchProgramForAdminTool(1));
        ASSERT_EQ(0, dialog->Init());
        dialog->Show();
        window = dialog->GetWindow();
        bar = FindByType(window, GTK_TYPE_PROGRESS_BAR);
        status = StatusLabel(window);
        ReplaceText(FindByType(window, GTK_TYPE_ENTRY), root + "/bin");
    }

    GtkWidget* Button() const
    {
        GtkWidget* button = FindByLabel(window, "Search");
        return button != NULL ? button : FindByLabel(window, "Cancel");
    }
    std::string ButtonLabel() const { return gtk_button_get_label(GTK_BUTTON(Button())); }
    std::string StatusText() const { return gtk_label_get_text(GTK_LABEL(status)); }

    // A stand-in for vekd (python3-dbusmock) owning the name: SearchLocalProgram
    // always answers operation 7, and an end comes only when the test asks for
    // it. The shipped bus policy lets us call nothing but org.vek.Student1, so
    // the request to send the end is a method there too.
    // On the sandbox's bus, or on another one given by its address and a connection to it.
    void StartStandIn(std::string address = "", GDBusConnection* connection = nullptr)
    {
        if (address.empty())
            address = sandbox->Bus().Address();
        standInBus = connection != nullptr ? connection : sandbox->Connection();
        const std::string tmpl = sandbox->Dir() + "/vekd_standin.py";
        const std::string code = R"py(BUS_NAME = 'org.vek.Student1'
MAIN_OBJ = '/org/vek/Student1'
MAIN_IFACE = 'org.vek.Student1'
SYSTEM_BUS = True

def load(mock, parameters):
    mock.AddMethods(MAIN_IFACE, [
        ('SearchLocalProgram', 'sb', 'i', 'ret = 7'),
        ('CancelOperation', 'i', '', ''),
        ('SendEnd', 'i', '', "self.EmitSignal('org.vek.Student1', 'SearchLocalProgramDone', 'is', "
                             "[args[0], 'id=%d found=1' % args[0]])"),
    ])
)py";
        ASSERT_TRUE(WriteFile(tmpl, code));
        ASSERT_TRUE(standIn.Start({PythonForDbusmock(), "-m", "dbusmock", "--template", tmpl},
                                  {{"DBUS_SYSTEM_BUS_ADDRESS", address}}, sandbox->Dir() + "/standin.out",
                                  sandbox->Dir() + "/standin.err"));
        ASSERT_TRUE(WaitFor([&] { return NameHasOwner(standInBus, "org.vek.Student1") || standIn.Exited(); }, 20000));
        ASSERT_FALSE(standIn.Exited()) << ReadFile(sandbox->Dir() + "/standin.err");
    }

    // The stand-in sends SearchLocalProgramDone(id, text) to everyone.
    void StandInEnds(int id)
    {
        Reply reply = CallOn(standInBus, "org.vek.Student1", "/org/vek/Student1", "org.vek.Student1", "SendEnd",
                             g_variant_new("(i)", id));
        ASSERT_EQ("", reply.error) << reply.message;
    }

    // A search whose service went away, or whose results were not stored, ends
    // as failed; one the service finished with its results as done.
    enum End { DONE, FAILED };
    void ExpectEndedOnce(int callbacks, End end)
    {
        const std::string shown = end == DONE ? kDone : kFailed;
        ASSERT_TRUE(WaitFor([&] { return StatusText() == shown; }, 20000)) << StatusText();
        EXPECT_EQ("Search", ButtonLabel());
        EXPECT_TRUE(gtk_widget_is_sensitive(Button()));
        EXPECT_DOUBLE_EQ(end == DONE ? 1.0 : 0.0, gtk_progress_bar_get_fraction(GTK_PROGRESS_BAR(bar)));
        EXPECT_EQ(end == DONE ? "black" : "red", Foreground(status));
        EXPECT_FALSE(WaitFor([&] { return CountLine(kCallbackLine) > callbacks; }, 300));
        EXPECT_EQ(callbacks, CountLine(kCallbackLine));
    }

    // The dialog's own level-2 lines for searches that ended without results.
    static int DialogFailureLines(const std::string& reason = "student service stopped")
    {
        return CountErrorLines("SearchLocalProgram ended without results: id=", " error=" + reason);
    }

    std::string root;
    ChildProcess standIn;
    GDBusConnection* standInBus = nullptr;
    std::shared_ptr<IPCAPI::IStudentTransport> transport;
    std::unique_ptr<LibVEKGUI::CSearchProgramForAdminTool> dialog;
    GtkWidget* window = nullptr;
    GtkWidget* bar = nullptr;
    GtkWidget* status = nullptr;
};

TEST_F(VekdRestartTest, SearchEndsOnceWhenVekdStopsAndARestartedVekdServesTheSameDialog)
{
    ASSERT_TRUE(sandbox->StartVekd()) << sandbox->Error();
    UseService(sandbox->Bus().Address());
    Open();
    struct Case {
        const char* how;
        int signal;
    } cases[] = {{"SIGTERM", SIGTERM}, {"SIGKILL", SIGKILL}};
    int callbacks = 0;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.how);
        ResultFileLock lock;
        ASSERT_TRUE(Click(Button()));
        ASSERT_EQ("Cancel", ButtonLabel());
        const int errors = CountErrorLines(kEndedLine);
        const int dialogErrors = DialogFailureLines();

        ASSERT_EQ(0, kill(sandbox->Vekd().Pid(), c.signal));
        ASSERT_TRUE(sandbox->Vekd().WaitExit(10000));
        sandbox->StopVekd(); // what a sanitizer found in it fails the test
        ExpectEndedOnce(++callbacks, FAILED);
        EXPECT_EQ(errors + 1, CountErrorLines(kEndedLine));
        EXPECT_EQ(dialogErrors + 1, DialogFailureLines());
        EXPECT_EQ(0, CountLine("CancelSearch Failure!"));
        EXPECT_FALSE(std::filesystem::exists(ConfigPath("SearchResult.xml")));

        // the same dialog, through the same process, to a new vekd
        lock.Release();
        ASSERT_TRUE(sandbox->StartVekd()) << sandbox->Error();
        ASSERT_TRUE(Click(Button()));
        ASSERT_TRUE(WaitFor([&] { return CountLine(kCallbackLine) == callbacks + 1; }, 20000));
        ++callbacks;
        EXPECT_EQ(kDone, StatusText());
        EXPECT_EQ("black", Foreground(status));
        EXPECT_EQ("Search", ButtonLabel());
        EXPECT_NE(std::string::npos, ReadFile(ConfigPath("SearchResult.xml")).find(root + "/bin/tool"));
        EXPECT_EQ(errors + 1, CountErrorLines(kEndedLine));
        EXPECT_EQ(dialogErrors + 1, DialogFailureLines());
        std::filesystem::remove(ConfigPath("SearchResult.xml"));
    }
}

// vekd that cannot store what it found (a folder stands where the result file
// goes) says so in its end, and the dialog shows the failure.
TEST_F(VekdRestartTest, ResultsVekdCannotStoreEndTheSearchAsFailed)
{
    ASSERT_TRUE(sandbox->StartVekd()) << sandbox->Error();
    UseService(sandbox->Bus().Address());
    ASSERT_TRUE(std::filesystem::create_directory(ConfigPath("SearchResult.xml")));
    Open();
    ASSERT_TRUE(Click(Button()));
    ExpectEndedOnce(1, FAILED);
    EXPECT_EQ(1, DialogFailureLines("results not stored"));
    EXPECT_EQ(0, CountErrorLines(kEndedLine));
    std::filesystem::remove(ConfigPath("SearchResult.xml"));
}

// A new owner of the name counts its operations afresh: the old one's id, sent
// by the new owner before it was asked for anything, is not the old search.
TEST_F(VekdRestartTest, EndFromANewOwnerForAnOperationOfTheOldOneIsIgnored)
{
    StartStandIn();
    UseService(sandbox->Bus().Address());
    Open();
    ASSERT_TRUE(Click(Button()));
    ASSERT_EQ("Cancel", ButtonLabel());

    standIn.Stop();
    ExpectEndedOnce(1, FAILED);
    EXPECT_EQ(1, CountErrorLines(kEndedLine));

    StartStandIn();
    StandInEnds(7);
    ASSERT_TRUE(WaitFor([&] { return CountLine("end of no search of ours ignored") == 1; }, 20000));
    EXPECT_EQ(1, CountLine(kCallbackLine));

    // operation 7 of the new owner is a search of ours again
    ASSERT_TRUE(Click(Button()));
    ASSERT_EQ("Cancel", ButtonLabel());
    StandInEnds(7);
    ExpectEndedOnce(2, DONE);
    EXPECT_EQ(1, CountErrorLines(kEndedLine));
}

TEST_F(VekdRestartTest, BusThatWasNotThereAtFirstIsTriedAgainOnTheNextCall)
{
    ASSERT_TRUE(sandbox->StartVekd()) << sandbox->Error();
    UseService("unix:path=" + sandbox->Dir() + "/no-bus-here");
    EXPECT_EQ(1, CountLine("student service not reached"));
    int op = 0;
    EXPECT_EQ(IPCAPI::IPC_ERR_TRANSPORT,
              IPCAPI::IPCStudentAPI::GetInstance()->SearchLocalProgram(root + "/bin", op, 1));

    setenv("DBUS_SYSTEM_BUS_ADDRESS", sandbox->Bus().Address().c_str(), 1);
    Open();
    ASSERT_TRUE(Click(Button()));
    ASSERT_TRUE(WaitFor([&] { return StatusText() == kDone; }, 20000)) << StatusText();
    EXPECT_EQ(1, CountLine(kCallbackLine));
    EXPECT_NE(std::string::npos, ReadFile(ConfigPath("SearchResult.xml")).find(root + "/bin/tool"));
}

// The bus itself goes and comes back (a new daemon on the same socket, which
// hands out the old unique names again): the running search ends, and the
// next call connects to the new bus.
TEST_F(VekdRestartTest, SearchEndsWhenTheBusGoesAndTheNextCallUsesTheNewBus)
{
    const std::string dir = sandbox->Dir() + "/other-bus";
    std::filesystem::create_directories(dir);
    PrivateBus bus;
    ASSERT_TRUE(bus.Start(dir, sandbox->Dir() + "/policy")) << bus.Errors();
    GDBusConnection* connection = bus.Connect();
    ASSERT_NE(nullptr, connection);
    StartStandIn(bus.Address(), connection);
    UseService(bus.Address());
    Open();
    ASSERT_TRUE(Click(Button()));
    ASSERT_EQ("Cancel", ButtonLabel());

    standIn.Stop();
    bus.Stop();
    g_object_unref(connection);
    ExpectEndedOnce(1, FAILED);
    EXPECT_EQ(1, CountErrorLines(kEndedLine));

    ASSERT_TRUE(bus.Start(dir, sandbox->Dir() + "/policy")) << bus.Errors();
    connection = bus.Connect();
    ASSERT_NE(nullptr, connection);
    StartStandIn(bus.Address(), connection);
    setenv("DBUS_SYSTEM_BUS_ADDRESS", bus.Address().c_str(), 1); // the new daemon's address has a new guid
    ASSERT_TRUE(Click(Button()));
    ASSERT_EQ("Cancel", ButtonLabel());
    EXPECT_EQ(1, CountLine("student service reached again"));
    StandInEnds(7);
    ExpectEndedOnce(2, DONE);
    EXPECT_EQ(1, CountErrorLines(kEndedLine));
    standIn.Stop();
    g_dbus_connection_close_sync(connection, nullptr, nullptr);
    g_object_unref(connection);
    bus.Stop();
}

} // namespace
