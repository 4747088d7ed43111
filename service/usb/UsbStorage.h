#ifndef VEKD_USB_USBSTORAGE_H
#define VEKD_USB_USBSTORAGE_H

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
int ApplyUsbStoragePolicy(bool enabled, const UsbPaths& paths, std::string& error);

} // namespace vekd

#endif
