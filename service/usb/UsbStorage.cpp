#include "UsbStorage.h"

namespace vekd {

int ApplyUsbStoragePolicy(bool enabled, const UsbPaths& paths, std::string& error)
{
    (void)enabled;
    (void)paths;
    error = "USB storage policy is not enforced yet";
    return -1;
}

} // namespace vekd
