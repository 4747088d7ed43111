// The udev rule vekd installs, run by udev itself (`udevadm test`) over a fake
// sysfs tree. udevadm runs in a mount namespace of its own where the fake
// tree is /sys, a tmpfs is /run and the scratch rules folder is
// /etc/udev/rules.d, so nothing reaches the machine's udev or sysfs.

#include <unistd.h>

#include <map>
#include <sstream>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include <UsbStorage.h>

#include "support/FakeUsbTree.h"
#include "support/VEKTestHarness.h"

namespace {

using vektest::FakeUsbNodes;
using vektest::FakeUsbTree;

const std::string kRuleName = "10-vek-usb-storage.rules";

// Mount namespace of udevadm: $1 rules folder, $2 fake sys, then device paths.
const char kScript[] = R"SH(set -e
mount -t tmpfs tmpfs /run
mount --bind "$1" /etc/udev/rules.d
mount --rbind "$2" /sys
shift 2
for dev in "$@"; do
  echo "@@@ $dev"
  SYSTEMD_DEVICE_VERIFY_SYSFS=0 udevadm test --action=add "/sys$dev" 2>&1 || echo "@@@ failed $?"
done
)SH";

// Real root outside any user namespace: the mounts below need it.
bool IsRealRoot()
{
    if (geteuid() != 0)
        return false;
    std::istringstream map(vektest::ReadTextFile("/proc/self/uid_map"));
    unsigned long inside = 1, outside = 1, count = 0;
    map >> inside >> outside >> count;
    return inside == 0 && outside == 0 && count == 4294967295UL;
}

struct UdevRun {
    std::map<std::string, std::string> outputs; // device path under /sys -> udevadm's output
    std::string all;
};

UdevRun ParseRun(const std::string& text)
{
    UdevRun run;
    run.all = text;
    std::istringstream lines(text);
    std::string line, current;
    while (std::getline(lines, line)) {
        if (line.compare(0, 4, "@@@ ") == 0 && line.compare(0, 11, "@@@ failed ") != 0) {
            current = line.substr(4);
            continue;
        }
        run.outputs[current] += line + "\n";
    }
    return run;
}

// Every "ATTR '<file>' writing '<value>'" line: file -> value.
std::map<std::string, std::string> AttrWrites(const std::string& output)
{
    std::map<std::string, std::string> writes;
    const std::string key = "ATTR '";
    const std::string mid = "' writing '";
    std::istringstream lines(output);
    std::string line;
    while (std::getline(lines, line)) {
        std::size_t a = line.find(key);
        std::size_t m = line.find(mid);
        if (a == std::string::npos || m == std::string::npos || m < a)
            continue;
        std::size_t end = line.rfind('\'');
        writes[line.substr(a + key.size(), m - a - key.size())] = line.substr(m + mid.size(), end - m - mid.size());
    }
    return writes;
}

class UsbUdevTest : public vektest::VEKTest {};

TEST_F(UsbUdevTest, RuleDeauthorisesExactlyTheMassStorageInterfaces)
{
    if (!IsRealRoot())
        GTEST_SKIP() << "needs root for the mount namespace of udevadm";
    if (vektest::FindProgram("udevadm").empty() || vektest::FindProgram("unshare").empty())
        GTEST_SKIP() << "udevadm or unshare is not installed (packages udev, util-linux)";
    if (access("/etc/udev/rules.d", F_OK) != 0)
        GTEST_SKIP() << "no /etc/udev/rules.d to mount the rules over";

    FakeUsbTree tree;
    ASSERT_TRUE(tree.Ok());
    // Installed by vekd itself; a sysfs root without a USB bus leaves the fake tree to udev.
    const std::string bare = tree.Root() + "/bare-sys";
    vekd::UsbPaths paths;
    paths.sysfsRoot = bare;
    paths.udevRulesDir = tree.Root() + "/rules.d";
    paths.modprobeDir = tree.Root() + "/modprobe.d";
    for (const std::string& dir : {bare, paths.udevRulesDir, paths.modprobeDir})
        ASSERT_EQ(0, mkdir(dir.c_str(), 0755));
    std::string error;
    ASSERT_EQ(0, vekd::ApplyUsbStoragePolicy(false, paths, error)) << error;

    std::vector<std::string> argv = {"unshare", "-m", "--propagation", "private", "sh", "-c", kScript,
                                     "sh", paths.udevRulesDir, tree.Sys()};
    for (const vektest::FakeUsbNode& node : FakeUsbNodes())
        argv.push_back(tree.DevPath(node.name));
    vektest::ProgramResult result = vektest::RunProgram(argv, tree.Root());
    ASSERT_EQ(0, result.status) << result.out << result.err;
    UdevRun run = ParseRun(result.out);
    ASSERT_EQ(std::string::npos, run.all.find("@@@ failed")) << run.all;

    for (const vektest::FakeUsbNode& node : FakeUsbNodes()) {
        SCOPED_TRACE(node.name + " (" + node.what + ")");
        const std::string& output = run.outputs[tree.DevPath(node.name)];
        ASSERT_NE(std::string::npos, output.find("Reading rules file: /etc/udev/rules.d/" + kRuleName)) << output;
        // udev names our rule only to read it and for its one write; anything
        // else about it is a complaint (bad key, bad operator).
        std::istringstream lines(output);
        std::string line;
        while (std::getline(lines, line)) {
            if (line.find(kRuleName) != std::string::npos && line.find("Reading rules file") == std::string::npos) {
                EXPECT_NE(std::string::npos, line.find("/authorized' writing '0'")) << line;
            }
        }

        std::map<std::string, std::string> authorizedWrites;
        for (const auto& write : AttrWrites(output))
            if (write.first.find("authorized") != std::string::npos)
                authorizedWrites.insert(write);
        std::map<std::string, std::string> expected;
        const bool storage = node.isInterface && node.cls == "08";
        if (storage)
            expected["/sys" + tree.DevPath(node.name) + "/authorized"] = "0";
        EXPECT_EQ(expected, authorizedWrites) << output;
        // The write reached the fake tree, and only there ("0" over "1\n").
        EXPECT_EQ(storage ? "0\n" : "1\n", vektest::ReadTextFile(tree.PathOf(node.name) + "/authorized"));
    }
    EXPECT_EQ("1\n", vektest::ReadTextFile(tree.PathOf("usb1") + "/authorized_default"));
    EXPECT_EQ("1\n", vektest::ReadTextFile(tree.PathOf("usb1") + "/interface_authorized_default"));
}

} // namespace
