#ifndef VEKTESTKIT_PRIVATENAMESPACE_H
#define VEKTESTKIT_PRIVATENAMESPACE_H

// Shared by the tests and the benchmarks: a private mount namespace (inside
// a user namespace when not root), so the tmpfs each then mounts over the
// configuration or locale folder is seen by this process and its children
// only. Call before any thread exists: unshare refuses multi-threaded callers.

#include <fcntl.h>
#include <sched.h>
#include <sys/mount.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <string>

namespace vektestkit {

inline bool WriteProcFile(const char* path, const std::string& content)
{
    int fd = open(path, O_WRONLY | O_CLOEXEC);
    if (fd < 0)
        return false;
    bool ok = write(fd, content.data(), content.size()) == static_cast<ssize_t>(content.size());
    close(fd);
    return ok;
}

// False with error set ("what: why") when the namespace cannot be had.
inline bool EnterPrivateNamespace(std::string& error)
{
    auto fail = [&error](const char* what) {
        error = std::string(what) + ": " + std::strerror(errno);
        return false;
    };
    if (geteuid() == 0) {
        if (unshare(CLONE_NEWNS) != 0)
            return fail("unshare(CLONE_NEWNS)");
    } else {
        uid_t uid = geteuid();
        gid_t gid = getegid();
        if (unshare(CLONE_NEWUSER | CLONE_NEWNS) != 0)
            return fail("unshare(CLONE_NEWUSER|CLONE_NEWNS)");
        WriteProcFile("/proc/self/setgroups", "deny");
        if (!WriteProcFile("/proc/self/uid_map", "0 " + std::to_string(uid) + " 1") ||
            !WriteProcFile("/proc/self/gid_map", "0 " + std::to_string(gid) + " 1"))
            return fail("uid/gid map");
    }
    if (mount(nullptr, "/", nullptr, MS_REC | MS_PRIVATE, nullptr) != 0)
        return fail("making / private");
    return true;
}

} // namespace vektestkit

#endif
