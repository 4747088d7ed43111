#ifndef VEKD_USB_USBSTORAGE_H
#define VEKD_USB_USBSTORAGE_H

#include <functional>
#include <string>

namespace vekd {

// Where the policy is enforced; tests point these at a fake tree.
struct UsbPaths {
    std::string sysfsRoot = "/sys";
    std::string udevRulesDir = "/etc/udev/rules.d";
    std::string modprobeDir = "/etc/modprobe.d";
};

// Blocks (enabled == false) or allows USB mass storage: the authorized flag of
// every interface of class 08, a udev rule for later plugs and a modprobe
// blacklist. Keyboards, mice and hubs are never touched.
// Returns 0 on success, -1 with a reason in error.
// Best effort: goes on after a failure, so one broken interface leaves no
// other unblocked.
int ApplyUsbStoragePolicy(bool enabled, const UsbPaths& paths, std::string& error);

// What the machine is in: allowed (no rule, no blacklist, every storage
// interface authorised), blocked (both files, none authorised) or, after a
// failure that could not be undone, something between.
enum class UsbMachineState { Allowed, Blocked, Mixed };
const char* UsbStateName(UsbMachineState state);

struct UsbChange {
    bool done = false; // the machine is in the asked state
    bool restored = false; // not done, and put back as it was (or never changed)
    UsbMachineState now = UsbMachineState::Mixed; // what the machine is in after the call
    std::string error; // which part failed, and what became of the machine
};

// All or nothing, as far as the machine lets us: the asked state, or the
// state before put back. What can be checked first (folders, drivers_probe)
// is checked before anything changes. An interface that goes away meanwhile
// counts as unplugged. commit, when given, runs once the machine is in the
// asked state (the caller stores the setting there); when it fails (false,
// with a reason), the machine is put back as well.
UsbChange ChangeUsbStoragePolicy(bool enabled, const UsbPaths& paths,
                                 const std::function<bool(std::string&)>& commit = nullptr);

// The state the machine is in now; error names what could not be read.
UsbMachineState ReadUsbStorageState(const UsbPaths& paths, std::string& error);

// Removes the temporary files a kill during a change may have left in the
// udev and modprobe folders (only names of the form ".<file>.XXXXXX").
void RemoveStaleUsbTempFiles(const UsbPaths& paths);

} // namespace vekd

#endif
