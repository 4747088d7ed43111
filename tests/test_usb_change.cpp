// A change of the USB storage policy is all or nothing: on a fake sysfs tree,
// each way a change can break leaves the machine either in the asked state or
// exactly as it was (files, rule, blacklist and every authorized flag), and the
// result says which. Interfaces that go away meanwhile count as unplugged, and
// temporary files a kill left behind are removed.

#include <fcntl.h>
#include <sys/mount.h>
#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>
#include <functional>
#include <map>
#include <set>
#include <string>
#include <thread>

#include <gtest/gtest.h>

#include <UsbStorage.h>

#include "support/FakeUsbTree.h"
#include "support/VEKTestHarness.h"

namespace {

using vektest::FakeUsbTree;
using vektest::ReadTextFile;

const std::string kRuleName = "10-vek-usb-storage.rules";
const std::string kBlacklistName = "vek-usb-storage.conf";
const char* const kStorage[] = {"1-2:1.0", "1-3:1.1", "1-4.1:1.0"};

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

// Everything of the machine a change may touch.
std::map<std::string, std::string> Machine(const FakeUsbTree& tree, const vekd::UsbPaths& paths)
{
    std::map<std::string, std::string> state = tree.Snapshot();
    // a command to the kernel, not a state: a rollback asks for a probe again
    state.erase("/bus/usb/drivers_probe");
    for (const std::string& dir : {paths.udevRulesDir, paths.modprobeDir})
        for (const std::string& name : Entries(dir))
            state[dir + "/" + name] = ReadTextFile(dir + "/" + name);
    return state;
}

class UsbChangeTest : public vektest::VEKTest {
public:
    void SetUp() override
    {
        vektest::VEKTest::SetUp();
        if (IsSkipped())
            return;
        tree.reset(new FakeUsbTree);
        ASSERT_TRUE(tree->Ok());
        paths.sysfsRoot = tree->Sys();
        paths.udevRulesDir = tree->Root() + "/rules.d";
        paths.modprobeDir = tree->Root() + "/modprobe.d";
        ASSERT_EQ(0, mkdir(paths.udevRulesDir.c_str(), 0755));
        ASSERT_EQ(0, mkdir(paths.modprobeDir.c_str(), 0755));
    }

    void TearDown() override
    {
        for (const std::string& mount : mounts)
            umount2(mount.c_str(), MNT_DETACH);
        tree.reset();
        vektest::VEKTest::TearDown();
    }

    bool Mount(const std::string& target, const char* type, unsigned long flags, const char* options)
    {
        if (mount(type == nullptr ? target.c_str() : type, target.c_str(), type, flags, options) != 0)
            return false;
        mounts.push_back(target);
        return true;
    }

    std::unique_ptr<FakeUsbTree> tree;
    vekd::UsbPaths paths;
    std::vector<std::string> mounts;
};

TEST_F(UsbChangeTest, AFailedChangeLeavesTheMachineAsItWas)
{
    struct Case {
        const char* what;
        bool allow; // the asked state; the machine starts in the other one
        std::function<bool(UsbChangeTest&)> breakIt;
        const char* named; // in the error
    };
    const Case cases[] = {
        {"allowing without drivers_probe", true,
         [](UsbChangeTest& t) { return unlink((t.tree->Sys() + "/bus/usb/drivers_probe").c_str()) == 0; },
         "drivers_probe"},
        {"blocking without a udev folder", false,
         [](UsbChangeTest& t) { return rmdir(t.paths.udevRulesDir.c_str()) == 0; }, "rules.d"},
        {"blocking with one interface that cannot be written", false,
         [](UsbChangeTest& t) {
             // read-only, as a stuck attribute would be; the others must not stay blocked
             const std::string file = t.tree->PathOf("1-3:1.1") + "/authorized";
             return t.Mount(file, nullptr, MS_BIND, nullptr) &&
                 mount(nullptr, file.c_str(), nullptr, MS_REMOUNT | MS_BIND | MS_RDONLY, nullptr) == 0;
         },
         "1-3:1.1/authorized"},
        {"blocking on a full disk", false,
         [](UsbChangeTest& t) {
             // the blacklist fits, the rule does not
             if (!t.Mount(t.paths.udevRulesDir, "tmpfs", 0, "size=4k,nr_inodes=16"))
                 return false;
             int fd = open((t.paths.udevRulesDir + "/filler").c_str(), O_WRONLY | O_CREAT, 0644);
             std::string block(4096, 'x');
             bool full = fd >= 0 && write(fd, block.data(), block.size()) > 0;
             close(fd);
             return full;
         },
         "10-vek-usb-storage.rules"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        TearDown();
        SetUp();
        if (c.allow) {
            vekd::UsbChange first = vekd::ChangeUsbStoragePolicy(false, paths);
            ASSERT_TRUE(first.done) << first.error;
        }
        if (!c.breakIt(*this))
            GTEST_SKIP() << "cannot set up: " << c.what << " (needs root and mounts)";
        const auto before = Machine(*tree, paths);
        vekd::UsbChange change = vekd::ChangeUsbStoragePolicy(c.allow, paths);
        EXPECT_FALSE(change.done);
        EXPECT_TRUE(change.restored) << change.error;
        EXPECT_NE(std::string::npos, change.error.find(c.named)) << change.error;
        EXPECT_EQ(before, Machine(*tree, paths));
        EXPECT_EQ(c.allow ? vekd::UsbMachineState::Blocked : vekd::UsbMachineState::Allowed, change.now);
    }
}

TEST_F(UsbChangeTest, AStoreThatFailsPutsTheMachineBack)
{
    const auto before = Machine(*tree, paths);
    vekd::UsbChange change = vekd::ChangeUsbStoragePolicy(false, paths, [](std::string& why) {
        why = "the setting could not be stored";
        return false;
    });
    EXPECT_FALSE(change.done);
    EXPECT_TRUE(change.restored) << change.error;
    EXPECT_NE(std::string::npos, change.error.find("could not be stored")) << change.error;
    EXPECT_EQ(before, Machine(*tree, paths));

    bool committed = false;
    change = vekd::ChangeUsbStoragePolicy(false, paths, [&](std::string&) { return committed = true; });
    EXPECT_TRUE(change.done && committed) << change.error;
    EXPECT_EQ(vekd::UsbMachineState::Blocked, change.now);
    std::string error;
    EXPECT_EQ(vekd::UsbMachineState::Blocked, vekd::ReadUsbStorageState(paths, error)) << error;
}

// The class file of one stick is a pipe, so the change waits on it while the
// test pulls the stick out, then lets it go on.
TEST_F(UsbChangeTest, AnInterfaceThatVanishesCountsAsUnplugged)
{
    const std::string stick = tree->PathOf("1-4.1:1.0");
    const std::string classFile = stick + "/bInterfaceClass";
    ASSERT_EQ(0, unlink(classFile.c_str()));
    ASSERT_EQ(0, mkfifo(classFile.c_str(), 0644));
    vekd::UsbChange change;
    std::thread blocking([&] { change = vekd::ChangeUsbStoragePolicy(false, paths); });
    int fifo = open(classFile.c_str(), O_WRONLY); // waits for the change to read it
    ASSERT_GE(fifo, 0);
    // unplugged: the link and the folder go away
    unlink((tree->Sys() + "/bus/usb/devices/1-4.1:1.0").c_str());
    std::filesystem::remove_all(stick);
    ASSERT_EQ(3, write(fifo, "08\n", 3));
    close(fifo);
    // the snapshot reads it as well
    blocking.join();
    EXPECT_TRUE(change.done) << change.error;
    EXPECT_EQ("0\n", ReadTextFile(tree->PathOf("1-2:1.0") + "/authorized"));
    EXPECT_EQ("0\n", ReadTextFile(tree->PathOf("1-3:1.1") + "/authorized"));
}

// What cannot be undone is said: the blacklist's folder turns read-only while
// the change runs, so neither blocking nor putting back can finish. The class
// files of two sticks are pipes, read one after the other in each look at
// the machine, so the test knows where the change is.
TEST_F(UsbChangeTest, AFailureThatCannotBeUndoneReportsTheStateTheMachineIsIn)
{
    std::string pipes[2];
    int i = 0;
    for (const char* name : {"1-2:1.0", "1-4.1:1.0"}) {
        pipes[i] = tree->PathOf(name) + "/bInterfaceClass";
        ASSERT_EQ(0, unlink(pipes[i].c_str()));
        ASSERT_EQ(0, mkfifo(pipes[i].c_str(), 0644));
        ++i;
    }
    vekd::UsbChange change;
    std::thread blocking([&] { change = vekd::ChangeUsbStoragePolicy(false, paths); });
    // one look at the machine: both pipes answered, meanwhile() run once the first is open
    auto look = [&](const std::function<bool()>& meanwhile) {
        bool ok = true;
        for (const std::string& pipe : pipes) {
            int fd = open(pipe.c_str(), O_WRONLY); // waits for the change to read it
            ok = ok && fd >= 0 && (&pipe != &pipes[0] || meanwhile()) && write(fd, "08\n", 3) == 3;
            close(fd);
        }
        return ok;
    };
    const std::string stuck = tree->PathOf("1-3:1.1") + "/authorized";
    auto readOnly = [this](const std::string& path) {
        return Mount(path, nullptr, MS_BIND, nullptr) &&
            mount(nullptr, path.c_str(), nullptr, MS_REMOUNT | MS_BIND | MS_RDONLY, nullptr) == 0;
    };
    bool broken = look([] { return true; }) && // before the change
        look([&] { return readOnly(stuck) && readOnly(paths.modprobeDir); }) && // blacklist and rule are in
        look([] { return true; }); // after putting back
    blocking.join();
    if (!broken)
        GTEST_SKIP() << "needs root and bind mounts";
    EXPECT_FALSE(change.done);
    EXPECT_FALSE(change.restored);
    EXPECT_EQ(vekd::UsbMachineState::Mixed, change.now);
    EXPECT_NE(std::string::npos, change.error.find("putting the machine back failed too")) << change.error;
    EXPECT_NE(std::string::npos, change.error.find("USB storage is now partly blocked")) << change.error;
    // and that is the machine: the blacklist stays, the rule went, the other sticks are authorised again
    EXPECT_EQ(std::set<std::string>{kBlacklistName}, Entries(paths.modprobeDir));
    EXPECT_TRUE(Entries(paths.udevRulesDir).empty());
    EXPECT_EQ("1\n", ReadTextFile(tree->PathOf("1-2:1.0") + "/authorized"));
    EXPECT_EQ("1\n", ReadTextFile(tree->PathOf("1-4.1:1.0") + "/authorized"));
}

TEST_F(UsbChangeTest, TemporaryFilesOfAKilledChangeAreRemoved)
{
    const std::string kept[] = {paths.udevRulesDir + "/.10-vek-usb-storage.rules.keep", // not six characters
                                paths.udevRulesDir + "/.10-vek-usb-storage.rules.AbC1-3", // not of mkostemp
                                paths.udevRulesDir + "/.other.rules.AbC123", paths.modprobeDir + "/keep.conf"};
    const std::string stale[] = {paths.udevRulesDir + "/.10-vek-usb-storage.rules.AbC123",
                                 paths.modprobeDir + "/.vek-usb-storage.conf.x9Y8z7"};
    for (const std::string& file : kept)
        ASSERT_TRUE(vektest::WriteTextFile(file, "x"));
    for (const std::string& file : stale)
        ASSERT_TRUE(vektest::WriteTextFile(file, "half"));
    vekd::RemoveStaleUsbTempFiles(paths);
    for (const std::string& file : stale)
        EXPECT_NE(0, access(file.c_str(), F_OK)) << file;
    for (const std::string& file : kept)
        EXPECT_EQ(0, access(file.c_str(), F_OK)) << file;
}

} // namespace
