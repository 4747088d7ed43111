#ifndef VEKBENCH_BENCHSANDBOX_H
#define VEKBENCH_BENCHSANDBOX_H

// The benchmarks write configuration files: they run in a private mount
// namespace with a fresh tmpfs on the configuration folder, so the machine's
// own one is never touched. Call before any thread exists.

#include <fcntl.h>
#include <sched.h>
#include <sys/mount.h>
#include <sys/stat.h>
#include <unistd.h>

#include <string>

namespace vekbench {

inline bool WriteProcFile(const char* path, const std::string& text)
{
    int fd = open(path, O_WRONLY);
    if (fd < 0)
        return false;
    bool ok = write(fd, text.data(), text.size()) == static_cast<ssize_t>(text.size());
    close(fd);
    return ok;
}

inline bool EnterPrivateConfig()
{
    if (geteuid() == 0) {
        if (unshare(CLONE_NEWNS) != 0)
            return false;
    } else {
        uid_t uid = geteuid();
        gid_t gid = getegid();
        if (unshare(CLONE_NEWUSER | CLONE_NEWNS) != 0)
            return false;
        WriteProcFile("/proc/self/setgroups", "deny");
        if (!WriteProcFile("/proc/self/uid_map", "0 " + std::to_string(uid) + " 1") ||
            !WriteProcFile("/proc/self/gid_map", "0 " + std::to_string(gid) + " 1"))
            return false;
    }
    if (mount(nullptr, "/", nullptr, MS_REC | MS_PRIVATE, nullptr) != 0)
        return false;
    mkdir(VEK_CONFIG_DIR, 0755);
    return mount("tmpfs", VEK_CONFIG_DIR, "tmpfs", 0, "mode=0755") == 0;
}

} // namespace vekbench

#endif
