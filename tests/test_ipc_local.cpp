// The in-process student backend behind IPCStudentAPI: policy files and the
// local program search.

#include <linux/capability.h>
#include <sys/mount.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <atomic>
#include <cstdlib>
#include <filesystem>
#include <functional>
#include <map>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include <ipcapi/IPCAPI.h>
#include <vekdata/VEKData.h>

#include "libvek/ipc/SearchProgramsIn.h"
#include "libvek/wire/SearchEnd.h"

#include "support/LocalSearch.h"
#include "support/VEKTestHarness.h"
#include "libvek/ipc/ServiceBackend.h"

namespace {

using IPCAPI::IPCStudentAPI;
using LibVEKData::CApplicationInfo;
using LibVEKData::CSearchResultData;

// A receiver as the search dialog is one: registered, told when a search ends.
class SearchReceiver : public IPCAPI::CStudentAPICallbackBase {
public:
    // Registering in the constructor means a receiver misses any search that ended before it was
    // built, so the tests create it before they start the search they wait for.
    SearchReceiver() { m_pStudentAPI->RegisterCallBack(this); }

    // Runs on the thread that ended the search while the test thread polls the accessors, so all
    // the fields change under one lock. Only the latest text and thread are kept; the count is
    // what shows a doubled callback.
    void SearchLocalProgramCallBack(std::string text) override
    {
        std::lock_guard<std::mutex> lock(m_Mutex);
        ++m_Calls;
        m_Text = text;
        m_Thread = std::this_thread::get_id();
    }

    // Polled through WaitFor. The callback writes count, text and thread under the same lock, so
    // once this returns 1, Text() and Thread() already hold that call's values.
    int Calls()
    {
        std::lock_guard<std::mutex> lock(m_Mutex);
        return m_Calls;
    }
    std::thread::id Thread()
    {
        std::lock_guard<std::mutex> lock(m_Mutex);
        return m_Thread;
    }
    std::string Text()
    {
        std::lock_guard<std::mutex> lock(m_Mutex);
        return m_Text;
    }

private:
    // Guards the three fields below, which the callback writes and the test reads from different
    // threads.
    std::mutex m_Mutex;
    int m_Calls = 0;
    std::string m_Text;
    std::thread::id m_Thread;
};

// Takes away, on this thread only, the root privilege of reading any folder.
// Threads started meanwhile keep the reduced set: so a search started in this
// scope walks as a plain owner would, and a folder of mode 000 is closed to it.
class NoDacOverride {
public:
    // Reads the thread's capability sets and writes them back with two bits cleared. The process
    // id 0 in the header means the calling thread. If either system call fails, m_Active stays
    // false and the destructor changes nothing.
    NoDacOverride()
    {
        __user_cap_header_struct header = {_LINUX_CAPABILITY_VERSION_3, 0};
        if (syscall(SYS_capget, &header, m_Saved) != 0)
            return;
        // Works on a copy so that m_Saved keeps the full sets for the destructor.
        __user_cap_data_struct reduced[2] = {m_Saved[0], m_Saved[1]};
        // Only the effective set loses the bits. They stay in the permitted set, and that is what
        // lets the destructor raise them again without further privilege. Both capability numbers
        // (1 and 2) are below 32, so they lie in the first element, where the cleared mask is 2 |
        // 4 = 6.
        reduced[0].effective &= ~((1u << CAP_DAC_OVERRIDE) | (1u << CAP_DAC_READ_SEARCH));
        // Dropping bits the thread never had succeeds too, so Active() is also true for an
        // ordinary user, whom a folder of mode 000 stops anyway.
        m_Active = syscall(SYS_capset, &header, reduced) == 0;
    }
    // Has to run on the thread that built the object, since capabilities belong to a thread and
    // not to the process. A scoped local variable gives that.
    ~NoDacOverride()
    {
        if (!m_Active)
            return;
        __user_cap_header_struct header = {_LINUX_CAPABILITY_VERSION_3, 0};
        syscall(SYS_capset, &header, m_Saved);
    }
    bool Active() const { return m_Active; }

private:
    // Two elements because version 3 of the interface splits the 64 capability bits into two
    // 32-bit words; the kernel writes both.
    __user_cap_data_struct m_Saved[2] = {};
    bool m_Active = false;
};

using Record = vektest::SearchRecord;
using Records = vektest::SearchRecords;
using vektest::StoredRecords;

// Adds to the search fixture short helpers that build programs, links and closed folders by a path
// relative to the test's root, which P() turns into a full path. It remembers each closed folder
// so that tear-down can open it again.
class LocalBackendTest : public vektest::LocalSearchTest {
protected:
    void SetUp() override
    {
        LocalSearchTest::SetUp();
        m_Api = IPCStudentAPI::GetInstance();
    }

    void TearDown() override
    {
        // Opens the closed folders before the base class tears down, because without root's
        // privileges nothing below a folder of mode 000 can be reached or removed.
        for (const std::string& locked : m_Locked)
            chmod(locked.c_str(), 0755);
        LocalSearchTest::TearDown();
    }

    // The execute bits of the mode make the file a program to the search; the script is never run
    // here.
    void Exe(const std::string& relative) { File(relative, "#!/bin/sh\n", 0755); }
    // The target is stored as given and need not exist, so "." means the folder the link stands
    // in, and a dangling link can be made as well.
    void Link(const std::string& target, const std::string& relative)
    {
        // A failed ASSERT leaves only this helper, not the test that called it; the test goes on
        // with the failure recorded.
        ASSERT_EQ(0, symlink(target.c_str(), P(relative).c_str())) << relative;
    }
    void Lock(const std::string& relative)
    {
        // Noted before the chmod, since the ASSERT below may return early and tear-down must still
        // know the folder.
        m_Locked.push_back(P(relative));
        ASSERT_EQ(0, chmod(P(relative).c_str(), 0));
    }

    // Puts the group header in front, so a body starts with keys; texts that need another
    // beginning are written out by the tests.
    static std::string Desktop(const std::string& body) { return "[Desktop Entry]\n" + body; }

    std::vector<std::string> m_Locked;
    IPCStudentAPI* m_Api = nullptr;
};

// ---- policies -------------------------------------------------------------

std::string SystemText(int usb)
{
    // Made through the data class, so the text has the very form the backend parses; settings
    // other than the USB one stay as a new object has them.
    LibVEKData::CVEKSystemSettingData setting;
    setting.SetUSBStorageenabled(usb);
    std::string text;
    setting.Save2String(text);
    return text;
}

// Puts three policy files through the same steps: text A is stored, four bad texts are refused
// with the file left as it was, and text B then replaces A. The last step shows that a refusal
// does not block later saves.
TEST_F(LocalBackendTest, PoliciesStoreTheParsedTextAndRefuseWhatDoesNotParse)
{
    LibVEKData::CLockScheduleData scheduleA, scheduleB;
    scheduleA.SetAutoLock(1);
    scheduleA.GetPAutomaticLockTimeList()->push_back(new LibVEKData::CLockTimeSection(2, 8, 9));
    scheduleB.GetPAutomaticLockTimeList()->push_back(new LibVEKData::CLockTimeSection(6, 23, 24));

    LibVEKData::CTabNavigationData tabsA, tabsB;
    LibVEKData::CCategory* category = new LibVEKData::CCategory;
    category->SetName("Office");
    category->GetPApplicationInfoList()->push_back(new CApplicationInfo("Writer", "/usr/bin/writer", ""));
    tabsA.GetPCategoryInfoList()->push_back(category);

    LibVEKData::CVEKSystemSettingData systemA, systemB;
    systemA.SetUSBStorageenabled(0);
    systemB.SetNewStudentConnectDialogEnable(0);

    // A generic lambda, so one body serves three data classes that share only Save2String,
    // LoadFromFile and IsEqual. The call parameter hides which API function does the storing.
    auto check = [](const char* file, auto& a, auto& b, auto call) {
        SCOPED_TRACE(file);
        const std::string path = vektest::ConfigPath(file);
        // Loads the file into a new object and compares values, so the layout of the stored text
        // is free to differ. The reference has to be stripped because decltype of an auto&
        // parameter is a reference type, which could not be declared without an initialiser.
        auto stored = [&path](auto& expected) {
            typename std::remove_reference<decltype(expected)>::type fromFile;
            return fromFile.LoadFromFile(path) == 0 && fromFile.IsEqual(expected);
        };
        std::string textA, textB;
        a.Save2String(textA);
        b.Save2String(textB);

        // Starts at a value that is not success, so the 0 checked below must have been written by
        // the call.
        int out = -7;
        EXPECT_EQ(0, call(textA, out));
        EXPECT_EQ(0, out);
        EXPECT_TRUE(stored(a));

        // garbage, a cut-off text, and a well-formed text of another file
        const std::string before = vektest::ReadFile(path);
        // Picks a text that is valid for a different file: the system settings are offered tab
        // navigation, the other two are offered system settings. Well-formed XML alone must not be
        // enough.
        std::string otherText;
        if (std::string(file) == "VEKSystemSetting.xml")
            LibVEKData::CTabNavigationData().Save2String(otherText);
        else
            LibVEKData::CVEKSystemSettingData().Save2String(otherText);
        for (const std::string& bad : {std::string(), std::string("no xml at all"), textB.substr(0, textB.size() / 2),
                                       otherText}) {
            // Reset to 0 for each text, so a non-zero value proves that this call reported the
            // error through the parameter as well as through its return value.
            out = 0;
            EXPECT_NE(0, call(bad, out)) << bad;
            EXPECT_NE(0, out) << bad;
            // Compares the raw bytes, which is stricter than comparing values: a refused text may
            // not even cause the old policy to be written again.
            EXPECT_EQ(before, vektest::ReadFile(path)) << bad;
        }

        EXPECT_EQ(0, call(textB, out));
        EXPECT_TRUE(stored(b));
    };

    // A local copy for the lambdas to capture by value; naming m_Api inside them would need the
    // fixture's this pointer.
    IPCStudentAPI* api = m_Api;
    check("LockSchedule.xml", scheduleA, scheduleB,
          [api](const std::string& xml, int& out) { return api->SaveLocalSchedulePolicy(xml, out); });
    check("TabNavigation.xml", tabsA, tabsB,
          [api](const std::string& xml, int& out) { return api->SaveLocalTabNavPolicy(xml, out); });
    // the service's own backend stores the USB setting it has applied
    std::shared_ptr<IPCAPI::IStudentTransport> serviceBackend = IPCAPI::CreateServiceBackendTransport();
    check("VEKSystemSetting.xml", systemA, systemB,
          [serviceBackend](const std::string& xml, int& out) { return serviceBackend->HardWareControl(xml, out); });
}

// Without the service nothing would block USB storage: the in-process backend
// stores no USB setting and says why, so no file claims a policy not in force.
TEST_F(LocalBackendTest, UsbSettingIsNotStoredWithoutTheService)
{
    const std::string path = vektest::ConfigPath("VEKSystemSetting.xml");
    LibVEKData::CVEKSystemSettingData blocked;
    blocked.SetUSBStorageenabled(0);
    std::string text;
    blocked.Save2String(text);
    // The order matters: the first round needs the file to be absent and the second creates it.
    // The stored value is then 1 while the request asks for 0, so a store by mistake would change
    // the contents.
    for (const bool fileBefore : {false, true}) {
        SCOPED_TRACE(fileBefore ? "file there" : "no file");
        if (fileBefore) {
            ASSERT_TRUE(vektest::WriteFile(path, SystemText(1)));
        }
        const std::string before = vektest::ReadFile(path);
        int out = 0;
        EXPECT_EQ(IPCAPI::IPC_ERR_NOT_ENFORCED, m_Api->HardWareControl(text, out));
        EXPECT_EQ(IPCAPI::IPC_ERR_NOT_ENFORCED, out);
        EXPECT_EQ(before, vektest::ReadFile(path));
        EXPECT_TRUE(vektest::HasErrorLine("HardWareControl: the student service is not running; the USB setting was "
                                          "not stored, since nothing here would make it take effect"));
        // a text that does not parse is still refused as such
        EXPECT_EQ(IPCAPI::IPC_ERR_ARGUMENT, m_Api->HardWareControl("no xml", out));
    }
}

// ---- local search ---------------------------------------------------------

// Keeps $PATH pointing at one more folder for a scope.
class ExtraPath {
public:
    explicit ExtraPath(const std::string& dir)
    {
        const char* old = std::getenv("PATH");
        // Remembers whether the variable existed at all, since unset and empty are different
        // states and the destructor has to bring back the right one.
        m_Had = old != nullptr;
        // Copied at once, because the setenv below may invalidate the pointer that getenv
        // returned.
        m_Old = old ? old : "";
        setenv("PATH", (dir + ":" + m_Old).c_str(), 1);
    }
    ~ExtraPath()
    {
        if (m_Had)
            setenv("PATH", m_Old.c_str(), 1);
        else
            unsetenv("PATH");
    }

private:
    bool m_Had;
    std::string m_Old;
};

// Builds one tree holding every case and compares the complete result map, so a record too many
// fails the test just as a missing one does.
TEST_F(LocalBackendTest, SearchFindsExecutablesAndApplicationEntries)
{
    Exe("bin/tool");
    File("bin/readme.txt", "text", 0644);
    // Mode 0700 lets only the owner execute and 0610 only the group. Both are expected in the
    // results, so a single execute bit is enough, while readme.txt with 0644 has none and is left
    // out.
    File("bin/owner-only", "#!/bin/sh\n", 0700);
    File("bin/group-only", "#!/bin/sh\n", 0610);
    // The blank in the name forces the entry below to quote its Exec path; the program must be cut
    // out of the quotes and the arguments after them dropped.
    Exe("bin/my editor");
    Exe("deep/a/b/c/d/e/runme");
    Exe("pathbin/onlyhere");
    File("icons/good.png", "png", 0644);
    File("apps/good.desktop",
         Desktop("Name=Good Editor\nName[de]=Guter Editor\nExec=\"" + P("bin/my editor") + "\" --new %F\n"
                 "Icon=" + P("icons/good.png") + "\nType=Application\n"),
         0644);
    // Exec is a bare name, which resolves only through $PATH and so depends on the ExtraPath
    // below. The blanks around "=" are not part of the name, and an icon that cannot be found
    // leaves the icon empty instead of refusing the entry.
    File("apps/onpath.desktop",
        Desktop("Type=Application\nName = Only Here\nExec=onlyhere %u\nIcon=no-such-icon-anywhere\n"), 0644);
    // the executable itself is found too; its entry gives it a better name
    File("apps/tool.desktop", Desktop("Type=Application\nName=The Tool\nExec=" + P("bin/tool") + "\n"), 0644);
    // of two entries for one program, the first file by path wins
    File("apps/z-tool.desktop", Desktop("Type=Application\nName=Tool Again\nExec=" + P("bin/tool") + "\n"), 0644);
    // The name in the action group must not be taken for the application's, and the CRLF line ends
    // must leave no carriage return in the name or the path.
    File("apps/second-group.desktop",
         "# comment\n[Desktop Action x]\nName=Wrong\n\n[Desktop Entry]\r\nType=Application\r\nName=Crlf App\r\nExec=" +
             P("deep/a/b/c/d/e/runme") + "\r\n",
         0644);
    // entries that must not count; each names a program only they would add
    static const char kElfLike[] = "\x7f" "ELF\0\0\x01[Desktop Entry]\nType=Application\nName=Bin\nExec=sh\n";
    // Most of these run sh, which lies outside the searched root, so a wrongly accepted entry
    // shows up as an extra record. The binary text is built with its length because it contains
    // NUL bytes, at which a plain C string would end; sizeof less 1 drops only the terminator.
    const std::string refused[] = {
        Desktop("Type=Application\nName=Hidden\nExec=sh\nHidden=true\n"),
        Desktop("Type=Application\nName=NoDisplay\nExec=sh -c true\nNoDisplay=true\n"),
        Desktop("Type=Link\nName=A Link\nExec=sh\nURL=http://example.org/\n"),
        Desktop("Type=Application\nName=Gone\nExec=/no/such/program\n"),
        Desktop("Type=Application\nName=Relative\nExec=bin/tool\n"),
        Desktop("Type=Application\nName=Quote\nExec=\"sh\n"),
        Desktop("Type=Application\nExec=sh\n"),
        Desktop("Type=Application\nName=No Exec\n"),
        "Type=Application\nName=Loose\nExec=sh\n",
        "[Desktop Entry\nType=Application\nName=Broken Group\nExec=sh\n",
        std::string(kElfLike, sizeof kElfLike - 1),
        std::string(3000, '\xff'),
        "",
    };
    int n = 0;
    for (const std::string& text : refused) {
        // Every second entry is executable, for example number 1 with NoDisplay=true. None may
        // appear as a program in its own right, so the execute bit does not turn a .desktop file
        // into a result.
        File("apps/refused" + std::to_string(n) + ".desktop", text, n % 2 ? 0755 : 0644);
        ++n;
    }
    // Links to folders must not be entered: "loop" leads back to the root and could be followed
    // without end, and "bin-link" would list the programs of bin twice. The link to a file is
    // listed, and the dangling one is passed over.
    Link(".", "loop");
    Link(m_Root + "/bin", "bin-link");
    Link(m_Root + "/bin/tool", "tool-link");
    Link(m_Root + "/nowhere", "dangling");

    ExtraPath path(P("pathbin"));
    Records found = Search(m_Root, 1);

    // Records go by the path as found, not by the link's target. So tool-link keeps its own file
    // name, although an entry names bin/tool "The Tool".
    Records expected = {
        {P("bin/tool"), {"The Tool", ""}},
        {P("bin/owner-only"), {"owner-only", ""}},
        {P("bin/group-only"), {"group-only", ""}},
        {P("bin/my editor"), {"Good Editor", P("icons/good.png")}},
        {P("deep/a/b/c/d/e/runme"), {"Crlf App", ""}},
        {P("pathbin/onlyhere"), {"Only Here", ""}},
        {P("tool-link"), {"tool-link", ""}},
    };
    EXPECT_EQ(expected, found);
}

// Desktop entries are read by GLib's key-file reader: what it refuses or
// reads differently from a plain line reader, and the localised Name and Icon
// in the first of the asker's languages that has them.
TEST_F(LocalBackendTest, DesktopEntriesFollowTheDesktopsRulesAndTheAskersLanguage)
{
    // The program lies outside the folders that are searched, so a record can only come from the
    // case's entry, and a refused entry leaves the list empty.
    Exe("bin/prog");
    File("icons/en.png", "png", 0644);
    File("icons/de.png", "png", 0644);
    const std::string head = "[Desktop Entry]\nType=Application\nExec=" + P("bin/prog") + "\n";
    // Name and Icon are looked up separately. There is a Name[de_DE] but no Icon[de_DE], so German
    // in Germany gets the name of de_DE with the icon of de; French has a name only and keeps the
    // untranslated icon.
    const std::string localised = head +
        "Name=Editor\nName[de]=Editor (de)\nName[de_DE]=Editor (de_DE)\n"
        "Name[fr]=Éditeur\nIcon=" +
        P("icons/en.png") + "\nIcon[de]=" + P("icons/de.png") + "\n";
    // Ordered from the most specific to the most general, and the first one with a key wins. The
    // entry has no key for "de_DE.UTF-8", so the lookup moves on to "de_DE".
    const std::vector<std::string> none, german = {"de_DE.UTF-8", "de_DE", "de.UTF-8", "de"};
    struct Case {
        const char* what;
        std::string text;
        std::vector<std::string> languages;
        std::string name; // empty: refused
        std::string icon;
    } cases[] = {
        {"no language: untranslated", localised, none, "Editor", P("icons/en.png")},
        {"German in Germany", localised, german, "Editor (de_DE)", P("icons/de.png")},
        {"German in Austria", localised, {"de_AT", "de"}, "Editor (de)", P("icons/de.png")},
        {"Italian, then French", localised, {"it", "fr"}, "Éditeur", P("icons/en.png")},
        {"Italian only", localised, {"it_IT", "it"}, "Editor", P("icons/en.png")},
        {"escapes", head + "Name=Tom\\s\\sJerry\\\\\n", none, "Tom  Jerry\\", ""},
        // where GLib's rules differ from the plain line reader that was here before:
        {"the last of two keys wins", head + "Name=First\nName=Second\n", none, "Second", ""},
        {"a second group of the same name adds to the first",
         "[Desktop Entry]\nName=A\nExec=" + P("bin/prog") +
             "\n[Desktop Action x]\nName=X\n[Desktop Entry]\n"
             "Type=Application\nName=B\n",
         none, "B", ""},
        {"a line that is no key, group or comment refuses the file", head + "Name=Lost\njust words\n", none, "", ""},
        {"a key before any group refuses the file", "Name=Loose\n" + head, none, "", ""},
        {"a name that is no UTF-8 is none", head + "Name=Bad\xff\n", none, "", ""},
        {"Hidden=true", head + "Name=Gone\nHidden=true\n", none, "", ""},
    };
    int n = 0;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        const std::string folder = "case" + std::to_string(n++);
        File(folder + "/entry.desktop", c.text, 0644);
        // Calls the search function directly, without the student API, its worker thread or the
        // result file, so the languages can be passed per case. The cancel flag is required but
        // never set here.
        std::atomic<bool> cancel{false};
        std::list<CApplicationInfo> found;
        ASSERT_EQ(IPCAPI::IPC_OK, IPCAPI::SearchProgramsIn(P(folder), c.languages, cancel, found));
        if (c.name.empty()) {
            // The message is evaluated only when the check fails, that is when the list has an
            // element, so front() is valid there.
            EXPECT_TRUE(found.empty()) << found.front().GetName();
            continue;
        }
        // Has to be an ASSERT: front() on an empty list is undefined.
        ASSERT_EQ(1u, found.size());
        EXPECT_EQ(c.name, found.front().GetName());
        EXPECT_EQ(P("bin/prog"), found.front().GetPath());
        EXPECT_EQ(c.icon, found.front().GetCustomIcon());
    }

    // what is no language name is refused before anything is searched
    std::atomic<bool> cancel{false};
    std::list<CApplicationInfo> found;
    // The folder exists and holds a good entry, so only the languages can cause the refusal. One
    // bad name after a good one is enough, and 33 names that are fine singly are refused for their
    // number.
    for (const std::vector<std::string>& bad :
         {std::vector<std::string>{""}, {"de", "../x"}, {"de de"}, std::vector<std::string>(33, "de")})
        EXPECT_EQ(IPCAPI::IPC_ERR_ARGUMENT, IPCAPI::SearchProgramsIn(P("case0"), bad, cancel, found));
}

// The in-process search of the student API takes the language of the process
// that asks, as $LANGUAGE (or LC_ALL, LC_MESSAGES, LANG) gives it.
TEST_F(LocalBackendTest, InProcessSearchShowsTheCallersLanguage)
{
    Exe("bin/prog");
    File("apps/prog.desktop",
         Desktop("Type=Application\nName=Text Editor\nName[de]=Texteditor\nExec=" + P("bin/prog") + "\n"), 0644);
    // Set before the search starts and put back to English before the second one. That search
    // passes the clear flag, so its record cannot be left over from the German run.
    vektest::UseLanguage("de");
    Records german = Search(m_Root, 1);
    vektest::UseEnglish();
    // Indexing the map with a missing path yields an empty record, so a program that was not found
    // fails the comparison instead of crashing.
    EXPECT_EQ("Texteditor", german[P("bin/prog")].name);
    EXPECT_EQ("Text Editor", Search(m_Root, 1)[P("bin/prog")].name);
}

// 300 folders side by side and one chain of 201 nested folders. A walk with a limit on pending
// folders or on depth would lose records and fail the comparison of the full map.
TEST_F(LocalBackendTest, WideAndDeepTreesAreWalkedCompletely)
{
    Records expected;
    for (int i = 0; i < 300; ++i) {
        std::string program = "wide/d" + std::to_string(i) + "/p";
        Exe(program);
        expected[P(program)] = Record{"p", ""};
    }
    std::string deep = "deep";
    for (int i = 0; i < 200; ++i)
        deep += "/x";
    Exe(deep + "/bottom");
    expected[P(deep + "/bottom")] = Record{"bottom", ""};
    EXPECT_EQ(expected, Search(m_Root, 1));
}

TEST_F(LocalBackendTest, IconNamesResolveInTheIconFolders)
{
    // Private copies of the icon folders: the mount namespace is the test's own.
    const char* hicolor = "/usr/share/icons/hicolor";
    // Both folders are covered with an empty tmpfs further down, so the icons installed on the
    // machine can neither satisfy nor disturb a case.
    const char* pixmaps = "/usr/share/pixmaps";
    struct stat st;
    if (stat(hicolor, &st) != 0 || stat(pixmaps, &st) != 0)
        GTEST_SKIP() << "no icon folders on this machine";
    if (mount("tmpfs", hicolor, "tmpfs", 0, "mode=0755") != 0)
        GTEST_SKIP() << "cannot mount over " << hicolor;
    // Skipping leaves the test at once, so the first mount has to be undone here.
    if (mount("tmpfs", pixmaps, "tmpfs", 0, "mode=0755") != 0) {
        umount2(hicolor, MNT_DETACH);
        GTEST_SKIP() << "cannot mount over " << pixmaps;
    }
    // The content is no image, so the cases depend on the presence and name of the file alone.
    auto icon = [](const std::string& path) {
        std::filesystem::create_directories(std::filesystem::path(path).parent_path());
        vektest::WriteFile(path, "image");
    };
    // "both" exists three times; the 48x48 file is expected to win over the 16x16 one and over the
    // one in pixmaps.
    icon(std::string(hicolor) + "/16x16/apps/both.png");
    icon(std::string(hicolor) + "/48x48/apps/both.png");
    icon(std::string(hicolor) + "/scalable/apps/vector.svg");
    icon(std::string(pixmaps) + "/both.png");
    icon(std::string(pixmaps) + "/old.xpm");
    icon(std::string(pixmaps) + "/dotted.name.png");

    // An extension already given is accepted, yet the dot in "dotted.name" must not be taken for
    // one. The last name would lead to an existing file if appended to the pixmaps folder, so it
    // is refused for its form and not because nothing is there.
    const std::pair<const char*, std::string> cases[] = {
        {"both", std::string(hicolor) + "/48x48/apps/both.png"},
        {"vector", std::string(hicolor) + "/scalable/apps/vector.svg"},
        {"old", std::string(pixmaps) + "/old.xpm"},
        {"old.xpm", std::string(pixmaps) + "/old.xpm"},
        {"dotted.name", std::string(pixmaps) + "/dotted.name.png"},
        {"absent", ""},
        {"../pixmaps/old.xpm", ""},
    };
    Records expected;
    int n = 0;
    for (const auto& c : cases) {
        std::string program = "bin/p" + std::to_string(n);
        Exe(program);
        File("apps/e" + std::to_string(n) + ".desktop",
            Desktop("Type=Application\nName=App " + std::to_string(n) + "\nExec=" + P(program) + "\nIcon=" + c.first
                + "\n"),
            0644);
        expected[P(program)] = Record{"App " + std::to_string(n), c.second};
        ++n;
    }
    Records found = Search(m_Root, 1);
    // The results are already in memory, so the mounts go before the comparison and a failed check
    // leaves none behind. MNT_DETACH works even while something still uses the folder.
    umount2(pixmaps, MNT_DETACH);
    umount2(hicolor, MNT_DETACH);
    EXPECT_EQ(expected, found);
}

// Whether a folder's walk is sure to be short: few entries, no folder among
// them; the folder is rewound for the walk that follows.
TEST_F(LocalBackendTest, SmallFlatFoldersAreToldApart)
{
    // The field small is the expected answer for a limit of 8 entries: 8 files pass and 9 do not,
    // while one subfolder is enough to refuse whatever the count.
    struct Case {
        const char* what;
        int files;
        bool subfolder, folderLink;
        bool small;
    } cases[] = {
        {"empty", 0, false, false, true},
        {"as many files as allowed", 8, false, false, true},
        {"one file more", 9, false, false, false},
        {"a subfolder", 1, true, false, false},
        {"a link to a folder is not entered", 1, false, true, true},
    };
    int n = 0;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        const std::string folder = "flat" + std::to_string(n++);
        ASSERT_EQ(0, mkdir(P(folder).c_str(), 0755));
        for (int i = 0; i < c.files; ++i)
            Exe(folder + "/prog" + std::to_string(i));
        if (c.subfolder)
            Exe(folder + "/sub/inner");
        if (c.folderLink)
            Link(m_Root, folder + "/up");
        int fd = -1;
        std::string reason;
        ASSERT_EQ(IPCAPI::IPC_OK, IPCAPI::OpenProgramSearchRoot(P(folder), fd, reason));
        // Reads through the same descriptor that the search below goes on to use.
        EXPECT_EQ(c.small, IPCAPI::IsSmallFlatFolder(fd, 8));
        std::atomic<bool> cancel{false};
        std::vector<CApplicationInfo> found;
        ASSERT_EQ(IPCAPI::IPC_OK, IPCAPI::SearchProgramsInRoot(fd, P(folder), {}, cancel, found));
        // A complete count shows that the check left the descriptor at the start of the folder.
        // The subfolder case gives 1 + 1 = 2; the linked root would add many more if it were
        // entered.
        EXPECT_EQ(static_cast<size_t>(c.files + (c.subfolder ? 1 : 0)), found.size());
    }
}

TEST_F(LocalBackendTest, FoldersTheWalkCannotOpenAreSkipped)
{
    Exe("open/visible");
    Exe("locked/secret");
    Exe("locked/inner/deeper");
    // Closed last, since nothing could be created below it afterwards without root's privileges.
    Lock("locked");

    // Root may read a folder of any mode, so without this the locked programs would be found. It
    // follows the set-up so that only the search runs with fewer rights.
    NoDacOverride asPlainOwner;
    if (!asPlainOwner.Active())
        GTEST_SKIP() << "cannot drop the capability to read any folder";
    // the worker thread starts inside this scope and keeps the reduced rights
    Records found = Search(m_Root, 1);
    Records expected = {{P("open/visible"), {"visible", ""}}};
    EXPECT_EQ(expected, found);

    // a root the walk cannot open is refused at once
    int op = 0;
    // The root itself is checked in the call, unlike a closed folder further down, which is merely
    // skipped. The id stays 0 because no search was started.
    EXPECT_NE(0, m_Api->SearchLocalProgram(P("locked"), op, 1));
    EXPECT_EQ(0, op);
}

TEST_F(LocalBackendTest, PathsThatAreNoReadableFolderAreRefusedAtOnce)
{
    File("plain-file", "x", 0755);
    // Registered before the first call, so a callback for a refused search would be counted.
    SearchReceiver receiver;
    const std::string paths[] = {"", P("missing"), P("missing/deeper"), P("plain-file"), "/dev/null"};
    for (const std::string& path : paths) {
        int op = 0;
        EXPECT_NE(0, m_Api->SearchLocalProgram(path, op, 1)) << path;
        EXPECT_EQ(0, op) << path;
    }
    // This wait is expected to run out. A refusal is reported by the return value alone, with no
    // callback after it.
    EXPECT_FALSE(vektest::WaitFor([&] { return receiver.Calls() > 0; }, 200));
    // The calls pass the clear flag, yet a refused search must not create or clear the result
    // file.
    EXPECT_FALSE(LibVEKData::CVEKDataTools::FileExist(vektest::ConfigPath("SearchResult.xml")));
}

TEST_F(LocalBackendTest, CallbackComesOnceOnAnotherThreadAndTheIdIsThenFinished)
{
    Exe("bin/tool");
    SearchReceiver receiver;
    int op = 0;
    ASSERT_EQ(0, m_Api->SearchLocalProgram(m_Root + "/", op, 1)); // trailing slash as a chooser may give it
    ASSERT_NE(0, op);
    // Waits for exactly one call; the second wait below then gives a doubled callback time to show
    // itself.
    ASSERT_TRUE(vektest::WaitFor([&] { return receiver.Calls() == 1; }, 20000));
    EXPECT_NE(std::this_thread::get_id(), receiver.Thread());
    EXPECT_FALSE(vektest::WaitFor([&] { return receiver.Calls() > 1; }, 300));

    // The root was given with a trailing slash, so an exact match of the path also shows that no
    // double slash gets into the records.
    Records expected = {{P("bin/tool"), {"tool", ""}}};
    EXPECT_EQ(expected, StoredRecords());

    int result = 0;
    EXPECT_NE(0, m_Api->CancelOperation(op, result)); // finished
    EXPECT_NE(0, result);
    result = 0;
    EXPECT_NE(0, m_Api->CancelOperation(op + 1000, result)); // never started
    EXPECT_NE(0, result);

    // every search gets a new id
    int second = 0;
    ASSERT_EQ(0, m_Api->SearchLocalProgram(m_Root, second, 0));
    EXPECT_NE(op, second);
    // The receiver counts over both searches, hence 2. Waiting here also keeps it alive until the
    // last callback has come.
    EXPECT_TRUE(vektest::WaitFor([&] { return receiver.Calls() == 2; }, 20000));
}

TEST(SearchEndText, OnlyTheErrorFormIsAFailure)
{
    struct Case {
        const char* text;
        bool failed;
    };
    // The failure form is strict: "id=" with digits, one blank, "error=" and a reason that is not
    // empty. A second blank, a leading one, a minus sign or capitals make the text something other
    // than a failure.
    const Case cases[] = {
        {"id=12 error=results not stored", true},
        {"id=1 error=student service stopped", true},
        {"id=7 error=x", true},
        {"id=12 found=3", false},
        {"id=12 found=0", false},
        {"", false},
        {"id=12 error=", false}, // no reason
        {"id= error=results not stored", false},
        {"id=-3 error=results not stored", false},
        {"id=12  error=results not stored", false},
        {" id=12 error=results not stored", false},
        {"ID=12 error=results not stored", false},
        {"error=results not stored", false},
        {"id=12 found=3 error=late", false},
        {"id=12 ended: the student service stopped", false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.text);
        EXPECT_EQ(c.failed, IPCAPI::IsFailedSearchEnd(c.text));
    }
}

// What the backend writes, vekd passes on and the API reads back is the same
// text; anything else is not a search end.
TEST(SearchEndText, WrittenAndReadAlike)
{
    using IPCAPI::detail::SearchEnd;
    // Covers both kinds of end, with a count of 0 and a reason containing a blank, since these are
    // where writer and reader could most easily disagree.
    for (const SearchEnd& end : {SearchEnd::Done(12, 3), SearchEnd::Done(1, 0), SearchEnd::Failure(7, "x y")}) {
        SearchEnd read;
        ASSERT_TRUE(SearchEnd::Parse(end.Format(), read)) << end.Format();
        EXPECT_EQ(end.id, read.id);
        EXPECT_EQ(end.kind, read.kind);
        EXPECT_EQ(end.found, read.found);
        EXPECT_EQ(end.reason, read.reason);
        EXPECT_EQ(end.id, SearchEnd::IdOf(end.Format()));
    }
    SearchEnd read;
    // A count needs digits and nothing after them, and an id alone says nothing about the end.
    // 99999999999 is beyond 2147483647, the largest 32-bit int, and must be refused rather than
    // wrapped round.
    for (const char* text : {"id=12 found=3x", "id=12 found=", "id=12 found=-1", "id=99999999999 found=1", "id=12"})
        EXPECT_FALSE(SearchEnd::Parse(text, read)) << text;
}

// A result file that cannot be saved (a folder stands in its place) turns the
// end into the failure form, so no caller takes the lost results for found.
TEST_F(LocalBackendTest, EndTextTellsWhetherTheResultsWereStored)
{
    Exe("bin/tool");
    SearchReceiver receiver;
    int op = 0;
    ASSERT_EQ(0, m_Api->SearchLocalProgram(P("bin"), op, 1));
    ASSERT_TRUE(vektest::WaitFor([&] { return receiver.Calls() == 1; }, 20000));
    EXPECT_EQ("id=" + std::to_string(op) + " found=1", receiver.Text());

    const std::string file = vektest::ConfigPath("SearchResult.xml");
    // The file has to go before a folder can take its name; the ASSERT also shows that the first
    // search did write it.
    ASSERT_TRUE(std::filesystem::remove(file));
    ASSERT_TRUE(std::filesystem::create_directory(file));
    // Emptied so that the count of 1 below covers the second search alone.
    vektest::ClearLog();
    ASSERT_EQ(0, m_Api->SearchLocalProgram(P("bin"), op, 1));
    ASSERT_TRUE(vektest::WaitFor([&] { return receiver.Calls() == 2; }, 20000));
    EXPECT_EQ("id=" + std::to_string(op) + " error=results not stored", receiver.Text());
    EXPECT_TRUE(IPCAPI::IsFailedSearchEnd(receiver.Text()));
    EXPECT_EQ(1, vektest::CountLine("SearchLocalProgram: cannot store the results in " + file));
    // Takes the empty folder away again, so that it cannot block a later save to the same path.
    std::filesystem::remove(file);
}

// The last argument of a search decides what happens to the stored records: 1 drops them and 0
// merges by path. The steps build on each other: a, then a and b, then a renamed, then c alone.
TEST_F(LocalBackendTest, ClearFlagReplacesOldResultsAndZeroMergesOneRecordPerPath)
{
    Exe("a/one");
    File("a/one.desktop", Desktop("Type=Application\nName=First Name\nExec=" + P("a/one") + "\n"), 0644);
    Exe("b/two");
    Exe("c/three");

    EXPECT_EQ(Records({{P("a/one"), {"First Name", ""}}}), Search(P("a"), 1));
    EXPECT_EQ(Records({{P("a/one"), {"First Name", ""}}, {P("b/two"), {"two", ""}}}), Search(P("b"), 0));

    // found again under a new name: the record is replaced, not doubled
    File("a/one.desktop", Desktop("Type=Application\nName=Second Name\nExec=" + P("a/one") + "\n"), 0644);
    EXPECT_EQ(Records({{P("a/one"), {"Second Name", ""}}, {P("b/two"), {"two", ""}}}), Search(P("a"), 0));

    EXPECT_EQ(Records({{P("c/three"), {"three", ""}}}), Search(P("c"), 1));

    // two searches at once both land in the file
    SearchReceiver receiver;
    // Both searches merge, so each has to read the file, add its record and write it back as one
    // step; otherwise the later writer would drop the other's record. With c/three from before,
    // three records must remain.
    int opA = 0, opB = 0;
    ASSERT_EQ(0, m_Api->SearchLocalProgram(P("a"), opA, 0));
    ASSERT_EQ(0, m_Api->SearchLocalProgram(P("b"), opB, 0));
    EXPECT_NE(opA, opB);
    ASSERT_TRUE(vektest::WaitFor([&] { return receiver.Calls() == 2; }, 20000));
    EXPECT_EQ(Records({{P("a/one"), {"Second Name", ""}}, {P("b/two"), {"two", ""}}, {P("c/three"), {"three", ""}}}),
              StoredRecords());
}

TEST_F(LocalBackendTest, LargeAndDamagedResultFilesAreHandled)
{
    Exe("bin/tool");
    Exe("bin/other");
    const std::string file = vektest::ConfigPath("SearchResult.xml");

    // 10,000 old records, one of them for a path the search finds again
    CSearchResultData big;
    Records expected;
    for (int i = 0; i < 10000; ++i) {
        std::string path = "/opt/old/program" + std::to_string(i);
        // Puts the path of a real program into the middle of the old records. The merge must
        // replace "old 5000" and its icon there and add bin/other, which makes 10,001 records in
        // all.
        if (i == 5000)
            path = P("bin/tool");
        big.GetPApplicationInfoList()->push_back(new CApplicationInfo("old " + std::to_string(i), path, "/i.png"));
        expected[path] = Record{"old " + std::to_string(i), "/i.png"};
    }
    ASSERT_EQ(0, big.Save2File(file));
    expected[P("bin/tool")] = Record{"tool", ""};
    expected[P("bin/other")] = Record{"other", ""};
    EXPECT_EQ(expected, Search(P("bin"), 0));

    // a cut-off file cannot be merged with: the new results replace it
    const std::string whole = vektest::ReadFile(file);
    // Half a file does not parse, so even with the merge flag only the two new records are
    // expected.
    ASSERT_TRUE(vektest::WriteFile(file, whole.substr(0, whole.size() / 2)));
    EXPECT_EQ(Records({{P("bin/tool"), {"tool", ""}}, {P("bin/other"), {"other", ""}}}), Search(P("bin"), 0));
}

TEST_F(LocalBackendTest, CancelStopsTheWalkWithoutResultsOrCallback)
{
    // big enough that the walk is still running when the cancel comes
    for (int d = 0; d < 200; ++d) {
        std::string dir = P("tree/d" + std::to_string(d));
        std::filesystem::create_directories(dir);
        for (int f = 0; f < 150; ++f) {
            std::string path = dir + "/f" + std::to_string(f);
            ASSERT_TRUE(vektest::WriteFile(path, ""));
            // Every third file is a program: 50 of the 150 in each folder, 10,000 of 30,000 in
            // all. A walk that went on to its end would therefore have plenty to store.
            chmod(path.c_str(), f % 3 == 0 ? 0755 : 0644);
        }
    }
    const std::string file = vektest::ConfigPath("SearchResult.xml");
    // Not a valid result file on purpose: any write by the cancelled search, even of an empty
    // list, would change this text.
    ASSERT_TRUE(vektest::WriteFile(file, "old contents"));

    SearchReceiver receiver;
    vektest::ClearLog();
    int op = 0;
    ASSERT_EQ(0, m_Api->SearchLocalProgram(P("tree"), op, 1));
    int result = -1;
    // Called straight after the start, with no wait between, so that it reaches a walk still under
    // way. It only asks the worker to stop and does not show that it has.
    EXPECT_EQ(0, m_Api->CancelOperation(op, result));
    EXPECT_EQ(0, result);
    // the worker ends by itself; then nothing may have been written or sent
    EXPECT_TRUE(vektest::WaitFor([] { return vektest::CountLine("SearchLocalProgram cancelled") == 1; }, 20000));
    // Checked after the log line, which is the only sign of the worker's end, since a cancelled
    // search sends no callback.
    EXPECT_FALSE(vektest::WaitFor([&] { return receiver.Calls() > 0; }, 300));
    EXPECT_EQ("old contents", vektest::ReadFile(file));

    result = 0;
    // A cancel uses up the id, so the second one is refused just as for a search that has
    // finished.
    EXPECT_NE(0, m_Api->CancelOperation(op, result)); // cancelled already
    EXPECT_NE(0, result);
}

} // namespace
