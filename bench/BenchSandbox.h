#ifndef VEKBENCH_BENCHSANDBOX_H
#define VEKBENCH_BENCHSANDBOX_H

// The benchmarks write configuration files: they run in a private mount
// namespace with a fresh tmpfs on the configuration folder, so the machine's
// own one is never touched. Call before any thread exists.

#include <sys/mount.h>
#include <sys/stat.h>

#include <string>

#include "testkit/PrivateNamespace.h"

namespace vekbench {

inline bool EnterPrivateConfig()
{
    std::string error;
    if (!vektestkit::EnterPrivateNamespace(error))
        return false;
    mkdir(VEK_CONFIG_DIR, 0755);
    return mount("tmpfs", VEK_CONFIG_DIR, "tmpfs", 0, "mode=0755") == 0;
}

} // namespace vekbench

#endif
