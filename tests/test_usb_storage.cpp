// USB storage policy of vekd against a fake sysfs tree and scratch udev and
// modprobe folders: which files it writes, what it leaves alone, how it fails.

#include <sys/mount.h>
#include <sys/stat.h>
#include <unistd.h>

#include <functional>
#include <map>
#include <set>
#include <string>

#include <gtest/gtest.h>

#include <UsbStorage.h>

#include "support/FakeUsbTree.h"
#include "support/VEKTestHarness.h"

namespace {

using vektest::FakeUsbNodes;
using vektest::FakeUsbTree;
using vektest::ReadTextFile;

// Runs vekd::ApplyUsbStoragePolicy with its sysfs, udev and modprobe folders all pointed into a
// scratch tree, and compares the tree before and after. Blocking has to write 0 to the authorized
// file of class 08 interfaces and install a udev rule and a modprobe blacklist; allowing has to
// write 1, ask for a new probe and remove both files. Success is 0 with an empty error text,
// failure is -1 with the culprit named in that text. The fixture prepares one tree per test, while
// the table of write errors builds one per case because each case damages its own.
const std::string kRuleName = "10-vek-usb-storage.rules";
const std::string kBlacklistName = "vek-usb-storage.conf";

// A folder that cannot be opened gives an empty set, just like an empty folder. Hidden names are
// kept, so a leftover temporary file starting with a dot would show up.
std::set<std::string> Entries(const std::string& dir)
{
    std::set<std::string> names;
    if (DIR* d = opendir(dir.c_str())) {
        while (struct dirent* e = readdir(d))
            if (std::string(e->d_name) != "." && std::string(e->d_name) != "..")
                names.insert(e->d_name);
        closedir(d);
    }
    return names;
}

// Files whose content differs between two snapshots, or that only one holds.
std::map<std::string, std::string> Changed(const std::map<std::string, std::string>& before,
                                           const std::map<std::string, std::string>& after)
{
    // With before {a: 1, b: 2} and after {a: 1, c: 3} the result is {b: (gone), c: 3}. Equal
    // entries drop out, so comparing the result with an expected map also proves that nothing else
    // changed.
    std::map<std::string, std::string> changed;
    for (const auto& entry : after) {
        auto it = before.find(entry.first);
        if (it == before.end() || it->second != entry.second)
            changed[entry.first] = entry.second;
    }
    // The first loop walks only the later snapshot and cannot see files that vanished; this one
    // adds them.
    for (const auto& entry : before)
        if (after.count(entry.first) == 0)
            changed[entry.first] = "(gone)";
    return changed;
}

// A read-only bind mount over one file or folder: permission bits do not stop root.
class ReadOnlyMount {
public:
    explicit ReadOnlyMount(const std::string& path) : m_Path(path)
    {
        // Two calls are needed because Linux ignores the read-only flag on the first bind; only
        // the remount applies it. The first call binds the path onto itself, so the name under
        // test stays the same.
        m_Ok = mount(path.c_str(), path.c_str(), nullptr, MS_BIND, nullptr) == 0 &&
               mount(nullptr, path.c_str(), nullptr, MS_REMOUNT | MS_BIND | MS_RDONLY, nullptr) == 0;
    }
    // Runs even when Ok() is false, which also clears a bind whose remount failed. The lazy detach
    // works even if something still holds a file open below the path.
    ~ReadOnlyMount() { umount2(m_Path.c_str(), MNT_DETACH); }
    bool Ok() const { return m_Ok; }

private:
    std::string m_Path;
    bool m_Ok = false;
};

// Gives each test a fake tree, the paths pointing into it and the last error text. Tests that need
// other paths copy m_Paths and change the copy, or build a tree of their own.
class UsbStorageTest : public vektest::VEKTest {
protected:
    void SetUp() override
    {
        vektest::VEKTest::SetUp();
        // A skip inside the base SetUp only returns from that function, so it has to be checked
        // here before going on.
        if (IsSkipped())
            return;
        ASSERT_TRUE(m_Tree.Ok()) << "cannot build the fake sysfs tree";
        m_Paths.sysfsRoot = m_Tree.Sys();
        m_Paths.udevRulesDir = m_Tree.Root() + "/rules.d";
        m_Paths.modprobeDir = m_Tree.Root() + "/modprobe.d";
        // The policy does not create its folders: a missing one is an error, as the table of write
        // errors checks.
        ASSERT_EQ(0, mkdir(m_Paths.udevRulesDir.c_str(), 0755));
        ASSERT_EQ(0, mkdir(m_Paths.modprobeDir.c_str(), 0755));
    }

    int Apply(bool enabled)
    {
        // A marker text, so that finding an empty m_Error after success proves the call cleared
        // it.
        m_Error = "unset";
        return vekd::ApplyUsbStoragePolicy(enabled, m_Paths, m_Error);
    }

    // The authorized file of every interface of class 08, as the snapshot names it.
    std::map<std::string, std::string> MassStorageAuthorized(const std::string& value) const
    {
        // The expected result is derived from the node table, so a storage interface added there
        // is expected to change without an edit here.
        std::map<std::string, std::string> files;
        for (const vektest::FakeUsbNode& node : FakeUsbNodes())
            if (node.isInterface && node.cls == "08")
                files[m_Tree.DevPath(node.name) + "/authorized"] = value;
        return files;
    }

    bool LoggedErrorNaming(const std::string& path) const
    {
        // Level and path must match in the same line; an error about another file does not count.
        return !vektest::LinesWhere([&](const LibVEKData::CVEKLogRecord& line) {
                    return line.level == LibVEKData::LOG_LEVEL_ERROR && line.text.find(path) != std::string::npos;
                }).empty();
    }

    FakeUsbTree m_Tree;
    vekd::UsbPaths m_Paths;
    std::string m_Error;
};

TEST_F(UsbStorageTest, BlockingDeauthorisesOnlyMassStorageInterfaces)
{
    const auto before = m_Tree.Snapshot();
    ASSERT_EQ(0, Apply(false)) << m_Error;
    EXPECT_EQ("", m_Error);
    // Keyboards, mice, hubs, the keyboard half of the composite device, every
    // device-level file and the bus-wide defaults keep their bytes.
    EXPECT_EQ(MassStorageAuthorized("0\n"), Changed(before, m_Tree.Snapshot()));

    // The installed texts are the shipped files, and nothing else is left in the folders.
    EXPECT_EQ(std::set<std::string>{kRuleName}, Entries(m_Paths.udevRulesDir));
    EXPECT_EQ(std::set<std::string>{kBlacklistName}, Entries(m_Paths.modprobeDir));
    // Compares with the file in the source tree, so editing the shipped text needs no change here,
    // but altering it during installation fails.
    EXPECT_EQ(ReadTextFile(VEK_SOURCE_DIR "/service/usb/" + kRuleName),
              ReadTextFile(m_Paths.udevRulesDir + "/" + kRuleName));
    EXPECT_EQ(ReadTextFile(VEK_SOURCE_DIR "/service/usb/" + kBlacklistName),
              ReadTextFile(m_Paths.modprobeDir + "/" + kBlacklistName));
    struct stat st;
    ASSERT_EQ(0, stat((m_Paths.udevRulesDir + "/" + kRuleName).c_str(), &st));
    // The mask strips the file type and keeps the permission bits: 0100644 becomes 0644.
    EXPECT_EQ(0644u, st.st_mode & 07777);

    // Again: same state, same success.
    const auto blocked = m_Tree.Snapshot();
    ASSERT_EQ(0, Apply(false)) << m_Error;
    // The snapshots must be equal, so a second block may neither alter a value nor write to
    // drivers_probe.
    EXPECT_EQ(blocked, m_Tree.Snapshot());
    EXPECT_EQ(std::set<std::string>{kRuleName}, Entries(m_Paths.udevRulesDir));
}

TEST_F(UsbStorageTest, AllowingAuthorisesAgainAndReprobes)
{
    // Taken while everything is still authorised, so after blocking and allowing again the
    // authorized files must drop out of the comparison.
    const auto before = m_Tree.Snapshot();
    ASSERT_EQ(0, Apply(false)) << m_Error;
    ASSERT_EQ(0, Apply(true)) << m_Error;
    EXPECT_EQ("", m_Error);

    // authorized is written as "1" over "0\n": the fake file reads "1\n" again.
    std::map<std::string, std::string> expected;
    // One name per line for each interface that was blocked; the keyboard interface 1-3:1.0 is not
    // in the list.
    expected["/bus/usb/drivers_probe"] = "1-2:1.0\n1-3:1.1\n1-4.1:1.0\n";
    EXPECT_EQ(expected, Changed(before, m_Tree.Snapshot()));
    EXPECT_TRUE(Entries(m_Paths.udevRulesDir).empty());
    EXPECT_TRUE(Entries(m_Paths.modprobeDir).empty());

    // Allowing what is allowed succeeds and only asks for another probe.
    ASSERT_EQ(0, Apply(true)) << m_Error;
    // The fake file keeps earlier writes, so the second run makes it six lines, the same three
    // names twice.
    expected["/bus/usb/drivers_probe"] += "1-2:1.0\n1-3:1.1\n1-4.1:1.0\n";
    EXPECT_EQ(expected, Changed(before, m_Tree.Snapshot()));
}

TEST_F(UsbStorageTest, OurFilesAreRestoredAndOthersLeftAlone)
{
    // Neighbours in both folders; they have to outlive blocking and allowing.
    ASSERT_TRUE(vektest::WriteTextFile(m_Paths.udevRulesDir + "/70-local.rules", "# local\n"));
    ASSERT_TRUE(vektest::WriteTextFile(m_Paths.modprobeDir + "/local.conf", "blacklist pcspkr\n"));
    ASSERT_EQ(0, Apply(false)) << m_Error;
    // Someone commented the rule out: blocking again puts it back.
    const std::string rule = m_Paths.udevRulesDir + "/" + kRuleName;
    const std::string shipped = ReadTextFile(rule);
    std::string edited = shipped;
    // Overwrites the A, leaving "#CTION". The length stays the same, so a check by size alone
    // would miss the edit.
    edited[edited.find("ACTION")] = '#';
    ASSERT_TRUE(vektest::WriteTextFile(rule, edited));
    ASSERT_EQ(0, Apply(false)) << m_Error;
    EXPECT_EQ(shipped, ReadTextFile(rule));
    ASSERT_EQ(0, Apply(true)) << m_Error;
    EXPECT_EQ(std::set<std::string>{"70-local.rules"}, Entries(m_Paths.udevRulesDir));
    EXPECT_EQ(std::set<std::string>{"local.conf"}, Entries(m_Paths.modprobeDir));
    EXPECT_EQ("blacklist pcspkr\n", ReadTextFile(m_Paths.modprobeDir + "/local.conf"));
}

TEST_F(UsbStorageTest, WriteErrorsFailTheCallAndNameTheFile)
{
    struct Case {
        const char* what;
        bool enabled;
        std::function<std::string(FakeUsbTree&, vekd::UsbPaths&)> breakIt; // returns the path to be named
        bool readOnly; // breakIt's path gets a read-only mount
    };
    // A case either makes its path read-only or removes it. The two that allow start from a
    // blocked tree, the others from an untouched one.
    const Case cases[] = {
        {"flash drive's authorized is read-only, blocking", false,
         [](FakeUsbTree& t, vekd::UsbPaths&) { return t.PathOf("1-2:1.0") + "/authorized"; }, true},
        {"flash drive's authorized is read-only, allowing", true,
         [](FakeUsbTree& t, vekd::UsbPaths&) { return t.PathOf("1-2:1.0") + "/authorized"; }, true},
        {"udev rules folder is read-only", false,
         [](FakeUsbTree&, vekd::UsbPaths& p) { return p.udevRulesDir; }, true},
        {"modprobe folder is read-only, blocking", false,
         [](FakeUsbTree&, vekd::UsbPaths& p) { return p.modprobeDir; }, true},
        {"udev rules folder is missing", false,
         [](FakeUsbTree&, vekd::UsbPaths& p) {
             // rmdir works only on an empty folder, which holds here because blocking cases have
             // nothing installed beforehand.
             rmdir(p.udevRulesDir.c_str());
             return p.udevRulesDir;
         },
         false},
        {"modprobe folder is missing", false,
         [](FakeUsbTree&, vekd::UsbPaths& p) {
             rmdir(p.modprobeDir.c_str());
             return p.modprobeDir;
         },
         false},
        {"drivers_probe is missing", true,
         [](FakeUsbTree& t, vekd::UsbPaths&) {
             const std::string probe = t.Sys() + "/bus/usb/drivers_probe";
             // Tested only while allowing, since blocking never writes to drivers_probe.
             unlink(probe.c_str());
             return probe;
         },
         false},
        {"authorized of the UAS disk is missing", false,
         [](FakeUsbTree& t, vekd::UsbPaths&) {
             const std::string file = t.PathOf("1-4.1:1.0") + "/authorized";
             unlink(file.c_str());
             return file;
         },
         false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        FakeUsbTree tree;
        ASSERT_TRUE(tree.Ok());
        vekd::UsbPaths paths;
        paths.sysfsRoot = tree.Sys();
        paths.udevRulesDir = tree.Root() + "/rules.d";
        paths.modprobeDir = tree.Root() + "/modprobe.d";
        ASSERT_EQ(0, mkdir(paths.udevRulesDir.c_str(), 0755));
        ASSERT_EQ(0, mkdir(paths.modprobeDir.c_str(), 0755));
        // Blocks first, so the authorized files hold 0 and a 1 found later must have come from the
        // call under test.
        if (c.enabled) {
            std::string error;
            ASSERT_EQ(0, vekd::ApplyUsbStoragePolicy(false, paths, error)) << error;
        }
        // Damage is done after the preparing call, which has to succeed, and before the call under
        // test.
        const std::string named = c.breakIt(tree, paths);
        // Declared after the tree and therefore destroyed before it, so the mount is gone by the
        // time the tree is torn down.
        std::unique_ptr<ReadOnlyMount> readOnly;
        if (c.readOnly) {
            readOnly.reset(new ReadOnlyMount(named));
            // Mounting needs privileges; without them the whole test ends as skipped at this case.
            if (!readOnly->Ok())
                GTEST_SKIP() << "cannot make a read-only bind mount here";
        }
        const std::set<std::string> rulesBefore = Entries(paths.udevRulesDir);
        // Drops lines from the preparation and from earlier cases, so the logged error must come
        // from this call.
        vektest::ClearLog();
        std::string error;
        EXPECT_EQ(-1, vekd::ApplyUsbStoragePolicy(c.enabled, paths, error));
        EXPECT_NE(std::string::npos, error.find(named)) << error;
        EXPECT_TRUE(LoggedErrorNaming(named));
        if (c.readOnly && named == paths.udevRulesDir) {
            EXPECT_EQ(rulesBefore, Entries(paths.udevRulesDir)) << "a temporary file was left behind";
        }

        // One failure does not stop the rest: the other storage interfaces
        // still change, and the keyboards never do.
        const std::string want = c.enabled ? "1" : "0";
        // The flash drive 1-2:1.0 is left out because two cases break exactly that one.
        for (const char* other : {"1-3:1.1", "1-4.1:1.0"}) {
            const std::string file = tree.PathOf(other) + "/authorized";
            // In the UAS case the named file is the one that was removed, so there is nothing to
            // read.
            if (file != named) {
                // Only the first character counts, so the check does not depend on what follows
                // the digit.
                EXPECT_EQ(want, ReadTextFile(file).substr(0, 1)) << other;
            }
        }
        // This is the keyboard half of the device whose other interface, 1-3:1.1, is storage; it
        // must stay at 1 whichever way the policy goes.
        EXPECT_EQ("1\n", ReadTextFile(tree.PathOf("1-3:1.0") + "/authorized"));
    }
}

TEST_F(UsbStorageTest, LinksLeavingTheDeviceTreeAreRefused)
{
    // A decoy with the files of a storage interface, outside sys/devices.
    const std::string decoy = m_Tree.Root() + "/1-9:1.0";
    ASSERT_EQ(0, mkdir(decoy.c_str(), 0755));
    ASSERT_TRUE(vektest::WriteTextFile(decoy + "/bInterfaceClass", "08\n"));
    ASSERT_TRUE(vektest::WriteTextFile(decoy + "/authorized", "1\n"));
    struct Case {
        const char* what;
        std::string name;
        std::string target;
    };
    // Targets are relative to bus/usb/devices: four steps up leave sysfs and reach the decoy
    // beside it, three stay inside. The second target is a real storage interface, but its folder
    // is called 1-2:1.0 while the link says 1-8:1.0, and that mismatch alone must be refused.
    const Case cases[] = {
        {"link out of sysfs", "1-9:1.0", "../../../../1-9:1.0"},
        {"link to a folder of another name", "1-8:1.0", "../../../devices/pci0000:00/0000:00:14.0/usb1/1-2/1-2:1.0"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        const std::string link = m_Tree.Sys() + "/bus/usb/devices/" + c.name;
        ASSERT_EQ(0, symlink(c.target.c_str(), link.c_str()));
        EXPECT_EQ(-1, Apply(false));
        EXPECT_NE(std::string::npos, m_Error.find("refusing " + link)) << m_Error;
        EXPECT_EQ("1\n", ReadTextFile(decoy + "/authorized"));
        // Removed so that the next case meets only its own link.
        unlink(link.c_str());
    }
    // The real interfaces were still blocked.
    EXPECT_EQ("0\n", ReadTextFile(m_Tree.PathOf("1-2:1.0") + "/authorized"));
}

// Only names of interfaces (1-6:1.0) are written, whatever a device folder holds.
TEST_F(UsbStorageTest, DeviceFoldersAreNeverWritten)
{
    // The name has no ":1.0" part, yet the folder claims class 08 and is linked like a real
    // device, so only the name can keep it from being written.
    const std::string device = m_Tree.PathOf("usb1") + "/1-6";
    ASSERT_EQ(0, mkdir(device.c_str(), 0755));
    ASSERT_TRUE(vektest::WriteTextFile(device + "/bInterfaceClass", "08\n"));
    ASSERT_TRUE(vektest::WriteTextFile(device + "/authorized", "1\n"));
    ASSERT_EQ(0, symlink(("../../.." + m_Tree.DevPath("usb1") + "/1-6").c_str(),
                         (m_Tree.Sys() + "/bus/usb/devices/1-6").c_str()));
    // Success is expected: such a folder is passed over, not refused as the bad links are.
    ASSERT_EQ(0, Apply(false)) << m_Error;
    EXPECT_EQ("1\n", ReadTextFile(device + "/authorized"));
    // Shows that the run did block the real storage, so the untouched folder above is not the
    // result of doing nothing.
    EXPECT_EQ("0\n", ReadTextFile(m_Tree.PathOf("1-2:1.0") + "/authorized"));
}

TEST_F(UsbStorageTest, SettingsAndMachinesWithoutUsb)
{
    // A kernel without USB support has no bus/usb: nothing to block, the rule still goes in.
    const std::string bare = m_Tree.Root() + "/bare-sys";
    ASSERT_EQ(0, mkdir(bare.c_str(), 0755));
    vekd::UsbPaths paths = m_Paths;
    paths.sysfsRoot = bare;
    std::string error;
    EXPECT_EQ(0, vekd::ApplyUsbStoragePolicy(false, paths, error)) << error;
    EXPECT_EQ(std::set<std::string>{kRuleName}, Entries(paths.udevRulesDir));
    EXPECT_EQ(0, vekd::ApplyUsbStoragePolicy(true, paths, error)) << error;
    EXPECT_TRUE(Entries(paths.udevRulesDir).empty());

    struct Case {
        const char* what;
        std::function<void(vekd::UsbPaths&)> change;
        // Text the error has to contain: part of a path, the bad value in quotes, or the name of
        // the setting when the value is empty.
        const char* named;
    };
    const Case cases[] = {
        {"sysfs root missing", [&](vekd::UsbPaths& p) { p.sysfsRoot = m_Tree.Root() + "/nothing"; }, "/nothing"},
        {"a USB bus that cannot be listed",
         [&](vekd::UsbPaths& p) {
             // Here bus/usb exists but has no devices folder. That is an error, unlike the bare
             // tree above, where a missing bus/usb simply means there is no USB.
             p.sysfsRoot = m_Tree.Root() + "/half-sys";
             mkdir(p.sysfsRoot.c_str(), 0755);
             mkdir((p.sysfsRoot + "/bus").c_str(), 0755);
             mkdir((p.sysfsRoot + "/bus/usb").c_str(), 0755);
         },
         "/half-sys/bus/usb/devices"},
        {"relative sysfs root", [](vekd::UsbPaths& p) { p.sysfsRoot = "sys"; }, "\"sys\""},
        {"empty rules folder", [](vekd::UsbPaths& p) { p.udevRulesDir = ""; }, "udev rules folder"},
        {"relative modprobe folder", [](vekd::UsbPaths& p) { p.modprobeDir = "modprobe.d"; }, "\"modprobe.d\""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        // Starts from working paths and breaks one, so the failure can only come from that
        // setting.
        vekd::UsbPaths broken = m_Paths;
        c.change(broken);
        // Bad paths must fail in both directions, also when allowing.
        for (bool enabled : {false, true}) {
            EXPECT_EQ(-1, vekd::ApplyUsbStoragePolicy(enabled, broken, error));
            EXPECT_NE(std::string::npos, error.find(c.named)) << error;
        }
    }
}

// kmod's own parser reads the blacklist as vekd installs it.
TEST_F(UsbStorageTest, ShippedBlacklistIsReadByModprobe)
{
    if (vektest::FindProgram("modprobe").empty())
        GTEST_SKIP() << "modprobe is not installed (package kmod)";
    ASSERT_EQ(0, Apply(false)) << m_Error;
    // -C makes modprobe read the scratch folder in place of the system's configuration, and
    // --showconfig only prints what it understood without loading a module.
    vektest::ProgramResult shown =
        vektest::RunProgram({"modprobe", "-C", m_Paths.modprobeDir, "--showconfig"}, m_Tree.Root());
    ASSERT_EQ(0, shown.status) << shown.err;
    EXPECT_EQ("", shown.err) << "kmod complained about the blacklist";
    std::set<std::string> blacklisted;
    std::stringstream lines(shown.out);
    std::string line;
    // The prefix with its space is 10 characters, so "blacklist uas" leaves "uas"; other
    // configuration lines are passed over.
    while (std::getline(lines, line))
        if (line.compare(0, 10, "blacklist ") == 0)
            blacklisted.insert(line.substr(10));
    // modprobe prints module names with underscores, whichever way the file spells them. A set
    // makes the order irrelevant, but an additional module would fail.
    EXPECT_EQ((std::set<std::string>{"usb_storage", "uas"}), blacklisted);
}

} // namespace
