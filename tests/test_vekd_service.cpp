// vekd on a private bus with a polkit stand-in: allowed, refused and garbage
// saves, searches and their end signal, cancelling, several clients at once,
// and the Search Program dialog of the administration tool through the service.

#include <sched.h>
#include <LibVEKGUI/CSearchProgramForAdminTool.h>

#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>

#include <atomic>
#include <filesystem>
#include <map>
#include <memory>
#include <set>
#include <string>
#include <vector>

#include <ipcapi/IPCStudentAPI.h>
#include <vekdata/SearchResultData.h>
#include <vekdata/LockScheduleData.h>
#include <vekdata/TabNavigationData.h>
#include <vekdata/VEKSystemSettingData.h>

#include "support/SearchDialogProbe.h"
#include "support/VEKTestHarness.h"
#include "vekd/ServiceSandbox.h"

using namespace vektest;

namespace {

// Action ids that polkit is asked about. They are compared with the polkit log and used to decide
// which permissions a test grants, so they must match the ids vekd sends letter for letter.
const char kSavePolicy[] = "org.vek.student.save-policy";
const char kHardware[] = "org.vek.student.hardware";
const char kSearch[] = "org.vek.student.search";
// SetUp grants this whole list. The refusal test takes it minus one entry, so a new action belongs
// here too or it would be missing from both.
const std::vector<std::string> kAllActions = {kSavePolicy, kHardware, kSearch};

// Remote error names as they arrive in Reply::error. An empty string there stands for a call that
// succeeded, which is why the tests compare with "" first.
const char kNotAuthorized[] = "org.vek.Student1.Error.NotAuthorized";
const char kInvalidArgument[] = "org.vek.Student1.Error.InvalidArgument";
const char kUnknownOperation[] = "org.vek.Student1.Error.UnknownOperation";

// The category goes into the attribute as it is, without escaping, so callers must pass text free
// of quotes, ampersands and angle brackets. Two different categories give two different byte
// strings, which the tests use to tell whose save is in the file.
std::string TabNavText(const std::string& category)
{
    return "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<TabNavigation version=\"1\">\n  <Category name=\"" +
           category +
           "\" icon=\"\">\n    <Program name=\"Writer\" path=\"/usr/bin/lowriter\" icon=\"\" enable=\"1\" />\n"
           "  </Category>\n</TabNavigation>\n";
}

// autoLock is 1 here and 0 in the old file of PlaceOldFiles, so a save of this text cannot be
// mistaken for the earlier contents.
const char kSchedule[] = R"(<?xml version="1.0" encoding="UTF-8"?>
<LockSchedule version="1" autoLock="1" lockStatus="0" manualLock="0">
  <Section day="2" start="13" end="14" />
</LockSchedule>
)";

std::string SystemText(int usbEnabled)
{
    return "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<VEKSystemSetting version=\"1\" usbStorageEnabled=\"" +
           std::to_string(usbEnabled) + "\" newStudentConnectDialog=\"0\" />\n";
}

// The bytes the service will store for a text: libvek's own form of it.
template <typename Data>
std::string Canonical(const std::string& text)
{
    // Loading and saving again gives the form that can be compared byte for byte with the stored
    // file. A text that does not load marks the test as failed but the function still returns,
    // since EXPECT does not leave it.
    Data data;
    EXPECT_EQ(0, data.LoadFromString(text));
    std::string out;
    data.Save2String(out);
    return out;
}

// One saving method with the file it writes, a valid text in canonical form and the polkit action
// that guards it. The tests loop over these, so a further saving method needs one more row here.
struct SaveCase {
    const char* method;
    const char* file;
    std::string text;
    const char* action;
};

// Each text differs from what PlaceOldFiles writes: category Maths against Old, autoLock 1 against
// 0, USB storage 1 against 0. Without that difference a save that did nothing would pass.
std::vector<SaveCase> SaveCases()
{
    return {{"SaveTabNavPolicy", "TabNavigation.xml", Canonical<LibVEKData::CTabNavigationData>(TabNavText("Maths")),
             kSavePolicy},
            {"SaveSchedulePolicy", "LockSchedule.xml", Canonical<LibVEKData::CLockScheduleData>(kSchedule),
             kSavePolicy},
            {"HardWareControl", "VEKSystemSetting.xml", Canonical<LibVEKData::CVEKSystemSettingData>(SystemText(1)),
             kHardware}};
}

// Old contents that every case replaces, so a write shows.
void PlaceOldFiles()
{
    // A failed ASSERT leaves this helper but not the test that called it; the test is still
    // reported as failed. Tests call this again before every case, so no case sees the file left
    // by the one before.
    ASSERT_TRUE(WriteFile(ConfigPath("TabNavigation.xml"), TabNavText("Old")));
    ASSERT_TRUE(WriteFile(ConfigPath("LockSchedule.xml"),
                          "<?xml version=\"1.0\"?>\n<LockSchedule version=\"1\" autoLock=\"0\" lockStatus=\"0\" "
                          "manualLock=\"0\" />\n"));
    ASSERT_TRUE(WriteFile(ConfigPath("VEKSystemSetting.xml"), SystemText(0)));
}

ino_t Inode(const std::string& path)
{
    // A file that cannot be examined gives 0, so a file that vanished also compares as different
    // from its earlier inode.
    struct stat st;
    return stat(path.c_str(), &st) == 0 ? st.st_ino : 0;
}

// Everything in the configuration folder except the lock files beside the data.
std::set<std::string> ConfigFiles()
{
    // The set is compared before and after a save, which makes a forgotten temporary file show up
    // by its name.
    std::set<std::string> names;
    for (const auto& entry : std::filesystem::directory_iterator(VEK_CONFIG_DIR)) {
        std::string name = entry.path().filename().string();
        // The size test comes first because size() - 5 would wrap around for a shorter name and
        // compare would throw. For "LockSchedule.xml.lock", 21 characters, the comparison starts
        // at 16 and finds ".lock", so the name is left out. Folders stay in the set whatever they
        // are called.
        if (entry.is_regular_file() && name.size() > 5 && name.compare(name.size() - 5, 5, ".lock") == 0)
            continue;
        names.insert(name);
    }
    return names;
}

// Signals SearchLocalProgramDone that reached one connection.
class SearchEnds {
public:
    explicit SearchEnds(GDBusConnection* connection) : m_Connection(connection)
    {
        // The object passes its own address as user data, so it must stay where it was built while
        // the subscription lasts. GLib calls OnSignal from the main context that was the thread's
        // default at this point, so nothing arrives until that context is run. The null sender and
        // null argument filter let the signal through from whichever sender.
        m_Id = g_dbus_connection_signal_subscribe(connection, nullptr, "org.vek.Student1", "SearchLocalProgramDone",
                                                  "/org/vek/Student1", nullptr, G_DBUS_SIGNAL_FLAGS_NONE, OnSignal,
                                                  this, nullptr);
    }
    ~SearchEnds() { g_dbus_connection_signal_unsubscribe(m_Connection, m_Id); }

    // Operation id and text of each signal in order of arrival. Repeats are kept, so the size
    // tells how many ends came in.
    std::vector<std::pair<int, std::string>> ends;

private:
    static void OnSignal(GDBusConnection*, const gchar*, const gchar*, const gchar*, const gchar*,
                         GVariant* parameters, gpointer self)
    {
        gint32 id = 0;
        const gchar* text = nullptr;
        // "&s" lends a pointer into the parameters instead of allocating a copy. The vector's
        // std::string takes its own copy before the parameters go away, so nothing has to be
        // freed.
        g_variant_get(parameters, "(i&s)", &id, &text);
        static_cast<SearchEnds*>(self)->ends.emplace_back(id, text);
    }
    GDBusConnection* m_Connection;
    guint m_Id;
};

// Name and icon of each record of the result file, by path.
std::map<std::string, std::pair<std::string, std::string>> StoredNames()
{
    std::map<std::string, std::pair<std::string, std::string>> names;
    LibVEKData::CSearchResultData data;
    // A missing or unreadable result file leaves the map empty. A test that then looks up a path
    // with [] gets two empty strings, which match no expected name. If a path is listed twice, the
    // later record wins.
    if (data.LoadFromFile(ConfigPath("SearchResult.xml")) == 0)
        for (const LibVEKData::CApplicationInfo* info : *data.GetPApplicationInfoList())
            names[info->GetPath()] = {info->GetName(), info->GetCustomIcon()};
    return names;
}

// Fixture with a running vekd that is allowed everything and a temporary folder for the programs
// to be searched. Tests that need a refusal narrow the permissions themselves through
// sandbox->Allow.
class VekdServiceTest : public VekdTest {
protected:
    void SetUp() override
    {
        // The qualified call goes straight to VEKTest, so a SetUp in VekdTest does not run; the
        // service is started below with this fixture's own list of actions.
        VEKTest::SetUp();
        // A skip in the base class returns from the base SetUp only, so it has to be checked here
        // before anything is started.
        if (IsSkipped())
            return;
        // An ASSERT inside the helper ends the helper alone. This wrapper also ends SetUp, so bus
        // is not taken from a sandbox that failed to start.
        ASSERT_NO_FATAL_FAILURE(StartVekdAllowing(kAllActions));
        bus = sandbox->Connection();
        // mkdtemp writes the chosen name over the X characters, so this has to be a writable array
        // and not a pointer to a literal.
        char pattern[] = "/tmp/vekd-search-XXXXXX";
        ASSERT_NE(nullptr, mkdtemp(pattern));
        // Set only once the folder exists. TearDown runs even when SetUp stopped early, and an
        // empty root tells it that there is nothing to delete.
        root = pattern;
    }

    void TearDown() override
    {
        // vekd first: it may still be walking the tree
        VekdTest::TearDown();
        // The overload with an error code does not throw, so a file that cannot be removed does
        // not disturb the result of the test.
        std::error_code ignored;
        if (!root.empty())
            std::filesystem::remove_all(root, ignored);
    }

    std::string P(const std::string& relative) const { return root + "/" + relative; }

    void Program(const std::string& relative)
    {
        std::filesystem::create_directories(std::filesystem::path(P(relative)).parent_path());
        ASSERT_TRUE(WriteFile(P(relative), "#!/bin/sh\n"));
        // An explicit chmod is not subject to the umask, so the execute bits are there on every
        // machine. Without them the file would not be a program to look for.
        ASSERT_EQ(0, chmod(P(relative).c_str(), 0755));
    }

    // bin/editor, named and drawn by apps/editor.desktop in English and German.
    void GermanEntry()
    {
        Program("bin/editor");
        for (const char* icon : {"icons/en.png", "icons/de.png"}) {
            std::filesystem::create_directories(std::filesystem::path(P(icon)).parent_path());
            ASSERT_TRUE(WriteFile(P(icon), "png"));
        }
        std::filesystem::create_directories(P("apps"));
        // Name and Icon both have a German variant, and the two icons are different files, so the
        // tests can tell which language was used for each. Exec names the very file made above,
        // which ties this entry to the record found under the path bin/editor.
        ASSERT_TRUE(WriteFile(
            P("apps/editor.desktop"),
            "[Desktop Entry]\nType=Application\nName=Text Editor\nName[de]=Texteditor\nExec=" + P("bin/editor") +
                " %F\nIcon=" + P("icons/en.png") + "\nIcon[de]=" + P("icons/de.png") + "\n"));
    }

    // Big enough that a walk is still running while a few calls go back and
    // forth: vekd walks on one CPU here (its threads pinned, so a walk starts
    // no helpers), or on a machine of many CPUs the walk could beat the call.
    void BigTree()
    {
        // CPU 0 must be open to the process, otherwise sched_setaffinity fails and the test
        // reports it here rather than through a search that ended too early.
        cpu_set_t one;
        CPU_ZERO(&one);
        CPU_SET(0, &one);
        // On Linux sched_setaffinity works on a single thread, so each entry of the task folder is
        // pinned by its own id. Threads created later inherit the mask of the thread that creates
        // them. vekd must already be running, which SetUp sees to.
        const std::string tasks = "/proc/" + std::to_string(sandbox->Vekd().Pid()) + "/task";
        for (const auto& task : std::filesystem::directory_iterator(tasks))
            EXPECT_EQ(0, sched_setaffinity(std::stoi(task.path().filename().string()), sizeof one, &one));
        // 300 folders with 150 files each make 45000 files. Every third one, f = 0, 3, ... 147, is
        // executable: 50 in a folder and 15000 in the tree.
        for (int d = 0; d < 300; ++d) {
            std::string dir = P("tree/d" + std::to_string(d));
            std::filesystem::create_directories(dir);
            for (int f = 0; f < 150; ++f) {
                std::string path = dir + "/f" + std::to_string(f);
                ASSERT_TRUE(WriteFile(path, ""));
                chmod(path.c_str(), f % 3 == 0 ? 0755 : 0644);
            }
        }
    }

    // Returns the operation id, or 0 if the call gave no value. Callers check for an id above 0,
    // so they stop there instead of waiting for a signal that cannot come.
    int StartSearch(GDBusConnection* connection, const std::string& path, bool clear)
    {
        // The call returns as soon as vekd has answered with the id; the search goes on afterwards
        // and its end is a separate signal. The bool is promoted to int in the variable arguments,
        // which is what "b" reads.
        Reply reply = CallVekd(connection, "SearchLocalProgram", g_variant_new("(sb)", path.c_str(), clear));
        EXPECT_EQ("", reply.error) << reply.message;
        gint32 id = 0;
        if (reply.value != nullptr)
            g_variant_get(reply.value, "(i)", &id);
        return id;
    }

    // The level-2 line vekd writes for a refusal.
    bool LoggedRefusal(const std::string& method, const std::string& action)
    {
        const std::string log = sandbox->VekdLog();
        const std::string needle = "L2 ";
        // Each hit is cut at the end of its line, so the level mark and the refusal text must
        // stand on the same line, the mark first. On a last line without a newline find gives
        // npos, and substr then simply takes the rest. The uid 0 in the text means the tests
        // expect to run as root.
        for (size_t at = log.find(needle); at != std::string::npos; at = log.find(needle, at + 1)) {
            std::string line = log.substr(at, log.find('\n', at) - at);
            if (line.find("refused " + method + " to uid 0: " + action) != std::string::npos)
                return true;
        }
        return false;
    }

    GDBusConnection* bus = nullptr;
    std::string root;
};

// Success, the exact bytes, a changed inode and an unchanged list of files together show a
// complete new file put in place of the old one.
TEST_F(VekdServiceTest, AllowedSaveReplacesTheFileAtomically)
{
    for (const SaveCase& c : SaveCases()) {
        SCOPED_TRACE(c.method);
        PlaceOldFiles();
        const std::string path = ConfigPath(c.file);
        // Taken after PlaceOldFiles and before the call. A replacement is written while the old
        // file still exists, so it cannot have the same inode number; writing into the old file
        // would keep the number.
        const ino_t before = Inode(path);
        const std::set<std::string> files = ConfigFiles();

        Reply reply = CallVekd(bus, c.method, g_variant_new("(s)", c.text.c_str()));
        EXPECT_EQ("", reply.error) << reply.message;
        EXPECT_EQ(c.text, ReadFile(path));
        // a new file renamed over the old one, and no temporary left beside it
        EXPECT_NE(before, Inode(path));
        EXPECT_EQ(files, ConfigFiles());
        EXPECT_NE(std::string::npos, sandbox->PolkitLog().find("\"" + std::string(c.action) + "\""));
    }
    // polkit judged the caller by its bus name
    EXPECT_NE(std::string::npos, sandbox->PolkitLog().find("system-bus-name"));
}

// Five calls, the three saves plus search and cancel, are each made with just their own action
// withheld. Success would mean that a method checks the wrong action or acts before asking.
TEST_F(VekdServiceTest, RefusedCallGetsTheErrorAndChangesNothing)
{
    // a mass-storage interface in the fake tree, to see that hardware stays as it was
    const std::string iface = sandbox->Usb().AddInterface("1-1:1.0", "08");
    Program("bin/tool");

    // The arguments differ in type between the methods, so each case brings a function that builds
    // them from its text. Lambdas without captures convert to this plain function pointer.
    struct Case {
        const char* method;
        std::string file;
        const char* action;
        GVariant* (*arguments)(const std::string& text);
        std::string text;
    };
    auto text = [](const std::string& t) { return g_variant_new("(s)", t.c_str()); };
    auto search = [](const std::string& path) { return g_variant_new("(sb)", path.c_str(), TRUE); };
    // No search has been started, so id 1 belongs to nothing. The expected answer is still
    // NotAuthorized and not UnknownOperation, so permission has to be judged before the id is
    // looked up.
    auto cancel = [](const std::string&) { return g_variant_new("(i)", 1); };
    std::vector<Case> cases;
    for (const SaveCase& c : SaveCases())
        cases.push_back({c.method, c.file, c.action, text, c.text});
    cases.push_back({"SearchLocalProgram", "SearchResult.xml", kSearch, search, P("bin")});
    cases.push_back({"CancelOperation", "SearchResult.xml", kSearch, cancel, ""});

    for (const Case& c : cases) {
        SCOPED_TRACE(c.method);
        PlaceOldFiles();
        ASSERT_TRUE(WriteFile(ConfigPath("SearchResult.xml"), "old results"));
        const std::string path = ConfigPath(c.file);
        const std::string bytes = ReadFile(path);
        const ino_t inode = Inode(path);
        // Everything but the case's own action stays allowed. For HardWareControl that is
        // save-policy and search, so the refusal can come from the hardware action alone.
        std::vector<std::string> others;
        for (const std::string& action : kAllActions)
            if (action != c.action)
                others.push_back(action);
        sandbox->Allow(others);

        Reply reply = CallVekd(bus, c.method, c.arguments(c.text));
        EXPECT_EQ(kNotAuthorized, reply.error) << reply.message;
        EXPECT_TRUE(LoggedRefusal(c.method, c.action));
        // nothing more to come from a refused search either
        EXPECT_FALSE(WaitFor([&] { return ReadFile(path) != bytes; }, 200));
        EXPECT_EQ(bytes, ReadFile(path));
        EXPECT_EQ(inode, Inode(path));
        EXPECT_EQ("old results", ReadFile(ConfigPath("SearchResult.xml")));
        EXPECT_EQ("1\n", ReadFile(iface + "/authorized"));
        EXPECT_TRUE(std::filesystem::is_empty(sandbox->Usb().udevRules));
        EXPECT_TRUE(std::filesystem::is_empty(sandbox->Usb().modprobe));
    }
}

TEST_F(VekdServiceTest, TextThatDoesNotParseGetsTheArgumentErrorAndLeavesTheFile)
{
    // Nothing at all, text that is no XML, well-formed XML with the wrong root element, and a
    // document that breaks off inside a tag.
    const std::vector<std::string> texts = {"", "not xml at all", "<?xml version=\"1.0\"?>\n<Other version=\"1\"/>\n",
                                            "<TabNavigation version=\"1\"><Category name=\"x\""};
    for (const SaveCase& c : SaveCases()) {
        std::vector<std::string> garbage = texts;
        // Half of a valid text begins correctly but lacks the end of its root element. With the
        // four fixed texts that makes five per method, 15 calls in all.
        garbage.push_back(c.text.substr(0, c.text.size() / 2)); // cut off
        for (const std::string& text : garbage) {
            SCOPED_TRACE(std::string(c.method) + " with \"" + text + "\"");
            PlaceOldFiles();
            const std::string path = ConfigPath(c.file);
            const std::string bytes = ReadFile(path);
            const ino_t inode = Inode(path);
            Reply reply = CallVekd(bus, c.method, g_variant_new("(s)", text.c_str()));
            EXPECT_EQ(kInvalidArgument, reply.error) << reply.message;
            EXPECT_EQ(bytes, ReadFile(path));
            EXPECT_EQ(inode, Inode(path));
            // For HardWareControl this shows that a bad text is turned away before the USB policy
            // is touched.
            EXPECT_TRUE(std::filesystem::is_empty(sandbox->Usb().udevRules));
        }
    }
}

// The machine first, then the file: a write error fails the call and keeps the old file.
TEST_F(VekdServiceTest, HardwareControlAppliesTheUsbPolicyBeforeStoringIt)
{
    const std::string storage = sandbox->Usb().AddInterface("1-1:1.0", "08");
    const std::string keyboard = sandbox->Usb().AddInterface("1-1:1.1", "03");
    // A null storageAuthorized marks a case whose call is meant to fail; the checks below choose
    // their branch by it.
    struct Case {
        const char* what;
        int usbEnabled;
        bool brokenAttribute;
        const char* error;
        const char* storageAuthorized;
    } cases[] = {
        {"block", 0, false, "", "0"},
        {"allow again", 1, false, "", "1"},
        {"block with a write error", 0, true, "org.vek.Student1.Error.HardwareFailed", nullptr},
    };
    // The order of the cases matters. "allow again" needs the blocked state left by "block", and
    // the broken attribute comes last because nothing restores it.
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        ASSERT_TRUE(WriteFile(ConfigPath("VEKSystemSetting.xml"), "old setting"));
        if (c.brokenAttribute) {
            // The file has to go first, since a folder cannot be created under a name that is
            // taken. Opening a folder for writing fails for root as well, which removing write
            // permission would not achieve.
            std::filesystem::remove(storage + "/authorized");
            std::filesystem::create_directory(storage + "/authorized"); // cannot be written
        }
        const std::string text = Canonical<LibVEKData::CVEKSystemSettingData>(SystemText(c.usbEnabled));
        Reply reply = CallVekd(bus, "HardWareControl", g_variant_new("(s)", text.c_str()));
        EXPECT_EQ(c.error, reply.error) << reply.message;
        if (c.storageAuthorized != nullptr) {
            EXPECT_EQ(text, ReadFile(ConfigPath("VEKSystemSetting.xml")));
            // Only the first character is compared, so it does not matter whether the attribute
            // was written with a newline.
            EXPECT_EQ(c.storageAuthorized, ReadFile(storage + "/authorized").substr(0, 1));
            // later plugs: a udev rule while blocked, none once allowed
            EXPECT_EQ(c.usbEnabled == 0, !std::filesystem::is_empty(sandbox->Usb().udevRules));
        } else {
            // The old setting survives although the text itself was valid. Had the file been
            // stored before the hardware was set, the new text would be here.
            EXPECT_EQ("old setting", ReadFile(ConfigPath("VEKSystemSetting.xml")));
            EXPECT_NE(std::string::npos, sandbox->VekdLog().find("vekd: cannot block USB storage"));
        }
        // The interface of the other class keeps its value in each case, the failing one included,
        // so the policy reaches storage and nothing else.
        EXPECT_EQ("1\n", ReadFile(keyboard + "/authorized"));
    }
}

TEST_F(VekdServiceTest, ManyClientsSavingOneFileAreAllAnsweredAndOneTextWins)
{
    // Each client has a connection of its own and so its own bus name; calls over a single
    // connection would not look like several clients.
    const int clients = 8;
    std::vector<GDBusConnection*> connections;
    std::vector<std::string> texts;
    std::atomic<int> answered{0}, failed{0};
    for (int i = 0; i < clients; ++i) {
        connections.push_back(sandbox->Bus().Connect());
        texts.push_back(Canonical<LibVEKData::CTabNavigationData>(TabNavText("Client " + std::to_string(i))));
    }
    // The reply callback is a lambda without captures, as the C interface demands, so it reaches
    // the counters through this struct and the user data pointer.
    struct Done {
        std::atomic<int>* answered;
        std::atomic<int>* failed;
    } done{&answered, &failed};
    // The calls are sent without waiting for replies, so all eight can be under way together. One
    // blocking call after another would never make the saves meet.
    for (int i = 0; i < clients; ++i)
        g_dbus_connection_call(
            connections[i], "org.vek.Student1", "/org/vek/Student1", "org.vek.Student1", "SaveTabNavPolicy",
            g_variant_new("(s)", texts[i].c_str()), nullptr, G_DBUS_CALL_FLAGS_NONE, 20000, nullptr,
            [](GObject* source, GAsyncResult* res, gpointer data) {
                Done* d = static_cast<Done*>(data);
                GError* error = nullptr;
                // Finishing gives either a value or an error, and the callback owns whichever it
                // got and releases it. Failures count as answers too, so the wait below ends even
                // if some saves fail.
                GVariant* value = g_dbus_connection_call_finish(G_DBUS_CONNECTION(source), res, &error);
                if (value != nullptr)
                    g_variant_unref(value);
                else
                    g_error_free(error), ++*d->failed;
                ++*d->answered;
            },
            &done);
    EXPECT_TRUE(WaitFor([&] { return answered.load() == clients; }, 20000));
    EXPECT_EQ(0, failed.load());
    // Which client wins is left open, but the file must equal one text completely. A mixture of
    // two saves would match none of the eight.
    const std::string stored = ReadFile(ConfigPath("TabNavigation.xml"));
    EXPECT_NE(texts.end(), std::find(texts.begin(), texts.end(), stored)) << stored;
    // Besides the saved file only the folders icons and image may be present, so a temporary left
    // by one of the competing saves fails here.
    EXPECT_EQ(std::set<std::string>({"TabNavigation.xml", "icons", "image"}), ConfigFiles());
    for (GDBusConnection* c : connections) {
        g_dbus_connection_close_sync(c, nullptr, nullptr);
        g_object_unref(c);
    }
}

TEST_F(VekdServiceTest, SearchReturnsAnIdAndItsEndArrivesAsTheSignal)
{
    Program("bin/tool");
    Program("bin/sub/other");
    // Subscribed before the search starts; the end of a small search could otherwise pass unseen.
    SearchEnds ends(bus);
    const int id = StartSearch(bus, P("bin"), true);
    ASSERT_GT(id, 0);
    ASSERT_TRUE(WaitFor([&] { return !ends.ends.empty(); }, 20000));
    ASSERT_EQ(1u, ends.ends.size());
    EXPECT_EQ(id, ends.ends[0].first);
    // The text must begin with the id. The space after the number is part of the comparison, so id
    // 1 does not match a text that starts with "id=12 ".
    EXPECT_EQ(0u, ends.ends[0].second.find("id=" + std::to_string(id) + " ")) << ends.ends[0].second;
    const std::string results = ReadFile(ConfigPath("SearchResult.xml"));
    EXPECT_NE(std::string::npos, results.find(P("bin/tool")));
    EXPECT_NE(std::string::npos, results.find(P("bin/sub/other")));

    // a second search has a new id
    const int second = StartSearch(bus, P("bin/sub"), false);
    EXPECT_NE(id, second);
    ASSERT_TRUE(WaitFor([&] { return ends.ends.size() == 2; }, 20000));
    EXPECT_EQ(second, ends.ends[1].first);
}

// vekd shows the names in the caller's languages, not in its own; a caller of
// the method without languages gets the untranslated names as before.
TEST_F(VekdServiceTest, SearchNamesFollowTheCallersLanguages)
{
    ASSERT_NO_FATAL_FAILURE(GermanEntry());
    // The builder returns a floating variant, and "@as" in the calls below inserts it as it is. An
    // empty list works because the element type is given at the start instead of being derived
    // from the items.
    auto languages = [](std::vector<const char*> names) {
        GVariantBuilder builder;
        g_variant_builder_init(&builder, G_VARIANT_TYPE("as"));
        for (const char* name : names)
            g_variant_builder_add(&builder, "s", name);
        return g_variant_builder_end(&builder);
    };
    // The arguments of all cases are built here in advance, and each variant serves for a single
    // call. The entry knows plain "de" only, so the longer German names and the Italian ones must
    // be passed over until "de" is reached; with none left, the untranslated name stands.
    struct Case {
        const char* what;
        const char* method;
        GVariant* arguments;
        const char* name;
        const char* icon;
    } cases[] = {
        {"old method", "SearchLocalProgram", g_variant_new("(sb)", root.c_str(), TRUE), "Text Editor", "icons/en.png"},
        {"no language", "SearchLocalProgramInLanguages", g_variant_new("(sb@as)", root.c_str(), TRUE, languages({})),
         "Text Editor", "icons/en.png"},
        {"German", "SearchLocalProgramInLanguages",
         g_variant_new("(sb@as)", root.c_str(), TRUE, languages({"de_DE.UTF-8", "de_DE", "de.UTF-8", "de"})),
         "Texteditor", "icons/de.png"},
        {"Italian, then German", "SearchLocalProgramInLanguages",
         g_variant_new("(sb@as)", root.c_str(), TRUE, languages({"it_IT", "it", "de"})), "Texteditor", "icons/de.png"},
        {"Italian only", "SearchLocalProgramInLanguages",
         g_variant_new("(sb@as)", root.c_str(), TRUE, languages({"it"})), "Text Editor", "icons/en.png"},
    };
    SearchEnds ends(bus);
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        // Without this, results of the previous case could satisfy the check if the new search
        // wrote nothing.
        std::filesystem::remove(ConfigPath("SearchResult.xml"));
        const size_t before = ends.ends.size();
        Reply reply = CallVekd(bus, c.method, c.arguments);
        ASSERT_EQ("", reply.error) << reply.message;
        ASSERT_TRUE(WaitFor([&] { return ends.ends.size() == before + 1; }, 20000));
        auto stored = StoredNames();
        // Name and icon are compared as a pair, so a German name with the English icon fails.
        EXPECT_EQ(std::make_pair(std::string(c.name), P(c.icon)), stored[P("bin/editor")]);
    }

    // what is no language name is refused, and nothing is searched
    std::filesystem::remove(ConfigPath("SearchResult.xml"));
    // The empty name, one with path characters and one with a space each come after a valid "de",
    // so a single bad item has to refuse the whole list.
    for (const char* bad : {"", "de/../x", "de de"}) {
        SCOPED_TRACE(std::string("\"") + bad + "\"");
        Reply reply = CallVekd(bus, "SearchLocalProgramInLanguages",
                               g_variant_new("(sb@as)", root.c_str(), TRUE, languages({"de", bad})));
        EXPECT_EQ(kInvalidArgument, reply.error) << reply.message;
    }
    EXPECT_FALSE(std::filesystem::exists(ConfigPath("SearchResult.xml")));
}

TEST_F(VekdServiceTest, SearchOfNoFolderIsAnArgumentError)
{
    Program("bin/tool");
    // An empty path, a relative one, a folder that does not exist and a file. "bin" does exist
    // below root, so it is refused for not being absolute.
    const std::vector<std::string> paths = {"", "bin", P("missing"), P("bin/tool")};
    for (const std::string& path : paths) {
        SCOPED_TRACE("\"" + path + "\"");
        Reply reply = CallVekd(bus, "SearchLocalProgram", g_variant_new("(sb)", path.c_str(), TRUE));
        EXPECT_EQ(kInvalidArgument, reply.error) << reply.message;
    }
    EXPECT_FALSE(std::filesystem::exists(ConfigPath("SearchResult.xml")));
}

// Relies on BigTree to keep the walk busy, so that the cancel call finds the search still running.
TEST_F(VekdServiceTest, CancelStopsTheSearchWithoutResultsOrSignal)
{
    BigTree();
    ASSERT_TRUE(WriteFile(ConfigPath("SearchResult.xml"), "old results"));
    SearchEnds ends(bus);
    // The search is started with clear set, yet the old results must outlast it, so nothing may be
    // cleared before the search has succeeded.
    const int id = StartSearch(bus, P("tree"), true);
    ASSERT_GT(id, 0);
    Reply cancel = CallVekd(bus, "CancelOperation", g_variant_new("(i)", id));
    EXPECT_EQ("", cancel.error) << cancel.message;
    // The reply to the cancel can come before the walk has really stopped, so the test waits for
    // the log line before it checks that nothing follows.
    EXPECT_TRUE(WaitFor([&] { return sandbox->VekdLog().find("SearchLocalProgram cancelled") != std::string::npos; },
                        20000));
    EXPECT_FALSE(WaitFor([&] { return !ends.ends.empty(); }, 300));
    EXPECT_EQ("old results", ReadFile(ConfigPath("SearchResult.xml")));

    // A cancelled id is forgotten, so a second cancel gets the same answer as an id that never
    // existed.
    Reply again = CallVekd(bus, "CancelOperation", g_variant_new("(i)", id));
    EXPECT_EQ(kUnknownOperation, again.error);
}

TEST_F(VekdServiceTest, ClientThatLeavesTakesItsSearchWithIt)
{
    BigTree();
    ASSERT_TRUE(WriteFile(ConfigPath("SearchResult.xml"), "old results"));
    GDBusConnection* leaving = sandbox->Bus().Connect();
    const int id = StartSearch(leaving, P("tree"), true);
    ASSERT_GT(id, 0);
    // Closing takes the client's unique name off the bus without any CancelOperation call. The old
    // results and the id in the log then show that this very search was dropped.
    g_dbus_connection_close_sync(leaving, nullptr, nullptr);
    g_object_unref(leaving);
    EXPECT_TRUE(WaitFor([&] { return sandbox->VekdLog().find("SearchLocalProgram cancelled") != std::string::npos; },
                        20000));
    EXPECT_NE(std::string::npos, sandbox->VekdLog().find("vekd: search of a client that left cancelled | id=" +
                                                         std::to_string(id)));
    EXPECT_EQ("old results", ReadFile(ConfigPath("SearchResult.xml")));
}

TEST_F(VekdServiceTest, SecondClientIsAnsweredWhileASearchRunsAndCannotCancelIt)
{
    Program("bin/tool");
    // Searches take turns on the result file through the flock of "<file>.lock":
    // while we hold it, the search cannot end.
    const std::string lockPath = ConfigPath("SearchResult.xml.lock");
    // An flock belongs to the open file description, so this descriptor shuts out vekd, which
    // opens the file itself. It is taken before the search starts; the test then decides when the
    // search may finish and needs no big tree.
    int lock = open(lockPath.c_str(), O_RDWR | O_CREAT | O_CLOEXEC, 0644);
    ASSERT_GE(lock, 0);
    ASSERT_EQ(0, flock(lock, LOCK_EX));
    GDBusConnection* other = sandbox->Bus().Connect();
    SearchEnds ends(bus);
    SearchEnds othersEnds(other);
    const int id = StartSearch(bus, P("bin"), true);
    ASSERT_GT(id, 0);

    // The other client is allowed the search action, so it is not refused for lack of permission.
    // The id is simply unknown to it, since a search can be cancelled only by the client that
    // started it.
    Reply cancel = CallVekd(other, "CancelOperation", g_variant_new("(i)", id));
    EXPECT_EQ(kUnknownOperation, cancel.error);
    const std::string text = Canonical<LibVEKData::CTabNavigationData>(TabNavText("Second"));
    // Goes through although SearchResult.xml.lock is held, so a waiting search must block neither
    // the service nor saves to another file.
    Reply save = CallVekd(other, "SaveTabNavPolicy", g_variant_new("(s)", text.c_str()));
    EXPECT_EQ("", save.error) << save.message;
    EXPECT_EQ(text, ReadFile(ConfigPath("TabNavigation.xml")));
    // Signals are delivered only when the main context runs. Draining it first makes the empty
    // list mean that none was sent, not that none was read.
    RunUntilIdle();
    EXPECT_TRUE(ends.ends.empty());
    EXPECT_EQ(std::string::npos, sandbox->VekdLog().find("SearchLocalProgram done"));

    // This is the only descriptor for that open file, so closing it releases the lock and lets the
    // search write its results.
    close(lock);
    ASSERT_TRUE(WaitFor([&] { return !ends.ends.empty(); }, 30000));
    EXPECT_EQ(id, ends.ends[0].first);
    EXPECT_NE(std::string::npos, ReadFile(ConfigPath("SearchResult.xml")).find(P("bin/tool")));
    // the end went to the caller only
    RunUntilIdle();
    EXPECT_TRUE(othersEnds.ends.empty());
    g_dbus_connection_close_sync(other, nullptr, nullptr);
    g_object_unref(other);
}

// The Search Program dialog with libvek's service backend: the signal comes in
// on libvek's thread and reaches SearchLocalProgramCallBack as before.
class VekdDialogTest : public VekdServiceTest {
protected:
    void SetUp() override
    {
        VekdServiceTest::SetUp();
        // Stops here if the service did not start, because the lines below use its bus address.
        if (HasFatalFailure() || IsSkipped())
            return;
        // GIO takes the address of the system bus from this variable, so it is set before the
        // transport is created and libvek meets the private bus instead of the machine's own.
        setenv("DBUS_SYSTEM_BUS_ADDRESS", sandbox->Bus().Address().c_str(), 1);
        transport = IPCAPI::CreateServiceStudentTransport();
        // The API object is shared by the whole process, so TearDown has to take the transport out
        // again or later tests would inherit it.
        IPCAPI::IPCStudentAPI::GetInstance()->SetTransport(transport);
    }

    void TearDown() override
    {
        // The dialog goes first because it uses the API, then the API lets go of the transport,
        // then the test drops its own reference. Only after that does the base class stop vekd.
        dialog.reset();
        IPCAPI::IPCStudentAPI::GetInstance()->SetTransport(nullptr);
        transport.reset();
        unsetenv("DBUS_SYSTEM_BUS_ADDRESS");
        VekdServiceTest::TearDown();
    }

    void Open()
    {
        // May be called again within a test: the new dialog is built first and then the old one is
        // deleted. The widget pointers below must be fetched anew each time, as the earlier ones
        // belong to the deleted window.
        dialog.reset(new LibVEKGUI::CSearchProgramForAdminTool(1));
        ASSERT_EQ(0, dialog->Init());
        dialog->Show();
        window = dialog->GetWindow();
        entry = FindByType(window, GTK_TYPE_ENTRY);
        bar = FindByType(window, GTK_TYPE_PROGRESS_BAR);
        status = StatusLabel(window);
        ASSERT_NE(nullptr, entry);
    }

    // One button changes its label between Search and Cancel, so it is looked up at each use under
    // both names. That works only while the dialog is in English.
    GtkWidget* Button() const
    {
        GtkWidget* button = FindByLabel(window, "Search");
        return button != NULL ? button : FindByLabel(window, "Cancel");
    }
    std::string ButtonLabel() const { return gtk_button_get_label(GTK_BUTTON(Button())); }
    std::string StatusText() const { return gtk_label_get_text(GTK_LABEL(status)); }

    std::shared_ptr<IPCAPI::IStudentTransport> transport;
    std::unique_ptr<LibVEKGUI::CSearchProgramForAdminTool> dialog;
    GtkWidget* window = nullptr;
    GtkWidget* entry = nullptr;
    GtkWidget* bar = nullptr;
    GtkWidget* status = nullptr;
};

TEST_F(VekdDialogTest, SearchEndsInTheDialogThroughTheService)
{
    Program("bin/tool");
    Open();
    ReplaceText(entry, P("bin"));
    ASSERT_TRUE(Click(Button()));
    ASSERT_TRUE(WaitFor([&] { return StatusText() == "Search program is done!"; }, 20000)) << StatusText();
    EXPECT_EQ("Search", ButtonLabel());
    EXPECT_DOUBLE_EQ(1.0, gtk_progress_bar_get_fraction(GTK_PROGRESS_BAR(bar)));
    // Exactly one line: the callback must run once for the search, not once per program found.
    EXPECT_EQ(1, CountLine("CSearchProgramForAdminTool::SearchLocalProgramCallBack Local Search Return."));
    EXPECT_NE(std::string::npos, ReadFile(ConfigPath("SearchResult.xml")).find(P("bin/tool")));
    EXPECT_NE(std::string::npos, sandbox->VekdLog().find("vekd: SearchLocalProgram"));
    // libvek lets polkit ask for a password (flags 1); the test's own raw calls do not
    EXPECT_NE(std::string::npos, sandbox->PolkitLog().find("\"org.vek.student.search\" {} 1 "))
        << sandbox->PolkitLog();
}

// A German administrator's search through vekd gives the German names, one
// without a language the untranslated ones: the tool's languages travel with
// its call (vekd itself runs without any).
TEST_F(VekdDialogTest, SearchThroughTheServiceShowsTheAdministratorsLanguage)
{
    ASSERT_NO_FATAL_FAILURE(GermanEntry());
    struct Case {
        const char* language;
        const char* name;
    } cases[] = {{"de", "Texteditor"}, {"", "Text Editor"}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.language);
        // The log keeps the lines of earlier rounds, so the test waits for one more than the count
        // at this point.
        const int ends = CountLine("CSearchProgramForAdminTool::SearchLocalProgramCallBack Local Search Return.");
        Open(); // in English, so that the test finds its buttons
        ReplaceText(entry, root);
        // The language is switched after the dialog is open and before the click, because the call
        // is made by the click and takes the language along. An empty entry leaves the setting
        // alone.
        if (*c.language)
            UseLanguage(c.language);
        ASSERT_TRUE(Click(Button()));
        ASSERT_TRUE(WaitFor(
            [&] {
                return CountLine("CSearchProgramForAdminTool::SearchLocalProgramCallBack Local "
                                 "Search Return.") == ends + 1;
            },
            20000));
        // Back to English before the next round opens its dialog, whose buttons are found by their
        // English labels.
        UseEnglish();
        EXPECT_EQ(c.name, StoredNames()[P("bin/editor")].first);
    }
    EXPECT_NE(std::string::npos, sandbox->VekdLog().find("vekd: SearchLocalProgramInLanguages"));
}

TEST_F(VekdDialogTest, CancelFromTheDialogStopsTheServiceSearch)
{
    BigTree();
    Open();
    ReplaceText(entry, P("tree"));
    ASSERT_TRUE(Click(Button()));
    // The label changes within the click itself, so the second click lands on the same button in
    // its new role and cancels the search.
    ASSERT_EQ("Cancel", ButtonLabel());
    ASSERT_TRUE(Click(Button()));
    EXPECT_EQ("Search", ButtonLabel());
    EXPECT_EQ(0, CountLine("CancelSearch Failure!"));
    EXPECT_TRUE(WaitFor([&] { return sandbox->VekdLog().find("SearchLocalProgram cancelled") != std::string::npos; },
                        20000));
    // Waits the full 300 ms for a callback that must not come; after a cancel the dialog may not
    // be told of an end.
    EXPECT_FALSE(WaitFor([&] { return CountLine("CSearchProgramForAdminTool::SearchLocalProgramCallBack Local "
                                                "Search Return.") > 0; },
                         300));
    // No result file was placed beforehand, so its absence shows that the cancelled search wrote
    // nothing.
    EXPECT_FALSE(std::filesystem::exists(ConfigPath("SearchResult.xml")));
}

TEST_F(VekdDialogTest, RefusedSearchIsReportedAsAFailedStart)
{
    Program("bin/tool");
    // Search is the one action left out, while vekd itself is running and can be reached. The
    // failure is therefore a refusal and not a lost connection.
    sandbox->Allow({kSavePolicy, kHardware});
    Open();
    ReplaceText(entry, P("bin"));
    ASSERT_TRUE(Click(Button()));
    // The button is back at Search as soon as the click returns, so the user can try again without
    // cancelling first.
    EXPECT_EQ("Search", ButtonLabel());
    EXPECT_EQ(1, CountLine("SearchLocalProgram Failure!"));
    int op = 0;
    // The dialog only logs a failed start. The direct call shows that the refusal reaches libvek's
    // callers as an error code of its own.
    EXPECT_EQ(IPCAPI::IPC_ERR_DENIED, IPCAPI::IPCStudentAPI::GetInstance()->SearchLocalProgram(P("bin"), op, 1));
    EXPECT_FALSE(std::filesystem::exists(ConfigPath("SearchResult.xml")));
}

} // namespace
