#include "io/SafeFile.h"

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include "io/FileLock.h"
#include "vekdata/VEKLog.h"

namespace LibVEKData {
namespace detail {

namespace {

std::string ErrnoText(const char* what, const std::string& path, int err)
{
    return std::string(what) + " \"" + path + "\": " + std::strerror(err);
}

// Only root may give a file away; others keep at least the group when they
// can. The save goes on either way, as the writer's own file, so what could
// not be kept is a notice, not a failure.
void KeepOwner(int fd, const std::string& path, const struct stat& old)
{
    if (fchown(fd, old.st_uid, old.st_gid) == 0)
        return;
    const int err = errno;
    gid_t group = getegid();
    if (old.st_gid != group && fchown(fd, static_cast<uid_t>(-1), old.st_gid) == 0)
        group = old.st_gid;
    CVEKLog::WriteLine("Saving \"" + path + "\" as " + std::to_string(geteuid()) + ":" + std::to_string(group) +
                           " instead of " + std::to_string(old.st_uid) + ":" + std::to_string(old.st_gid) + ": " +
                           std::strerror(err),
                       LOG_LEVEL_INFO, "", false);
}

// Gives a new file the owner, group and mode it will keep after the rename.
// Only root may give a file away; others keep at least the group when they can.
bool SetOwnerAndMode(int fd, const std::string& path, const struct stat* old, int forcedMode, std::string& err)
{
    mode_t mode = 0644;
    if (old != nullptr) {
        mode = old->st_mode & 0777;
        if (old->st_uid != geteuid() || old->st_gid != getegid())
            KeepOwner(fd, path, *old);
    }
    if (forcedMode >= 0)
        mode = static_cast<mode_t>(forcedMode) & 0777;
    // After fchown, which clears set-id bits; fchmod ignores the umask.
    if (fchmod(fd, mode) != 0) {
        err = std::strerror(errno);
        return false;
    }
    return true;
}

// Gives the unnamed file descriptor fd the name temp. /proc is the way for
// everyone; AT_EMPTY_PATH needs CAP_DAC_READ_SEARCH.
bool NameTmpFile(int fd, const std::string& temp)
{
    char proc[64];
    std::snprintf(proc, sizeof proc, "/proc/self/fd/%d", fd);
    if (linkat(AT_FDCWD, proc, AT_FDCWD, temp.c_str(), AT_SYMLINK_FOLLOW) == 0)
        return true;
    return linkat(fd, "", AT_FDCWD, temp.c_str(), AT_EMPTY_PATH) == 0;
}

} // namespace

bool WriteAll(int fd, const std::string& bytes)
{
    const char* p = bytes.data();
    std::size_t left = bytes.size();
    while (left > 0) {
        const ssize_t n = write(fd, p, left);
        if (n < 0) {
            if (errno == EINTR)
                continue;
            return false;
        }
        if (n == 0) { // no progress would loop forever
            errno = EIO;
            return false;
        }
        p += n;
        left -= static_cast<std::size_t>(n);
    }
    return true;
}

bool ReplaceFileContents(const std::string& path, const std::string& bytes, std::string& reason, int* errorNumber,
                         int mode)
{
    return ReplaceFileWith(
        path, [&bytes](int fd, std::string&) { return WriteAll(fd, bytes); }, reason, errorNumber, mode);
}

bool ReplaceFileWith(const std::string& path, const FileProducer& produce, std::string& reason, int* errorNumber,
                     int mode)
{
    int ignored = 0;
    int& failedWith = errorNumber != nullptr ? *errorNumber : ignored;
    failedWith = 0;
    if (path.empty() || path.back() == '/') {
        reason = "not a file name";
        return false;
    }
    struct stat old;
    // Before the lock, which would leave its file beside a folder.
    if (lstat(path.c_str(), &old) == 0 && S_ISDIR(old.st_mode)) {
        reason = "is a folder, not a file";
        return false;
    }
    // Writers take turns, so the one temporary name below is never another
    // writer's file in progress.
    FileLock lock(path);
    if (!lock.Held()) {
        failedWith = lock.ErrorNumber();
        reason = lock.Error();
        return false;
    }
    const std::size_t slash = path.rfind('/');
    const std::string folder = (slash == std::string::npos) ? "." : (slash == 0 ? "/" : path.substr(0, slash));
    const std::string temp = SaveTempPathFor(path);

    // Left by a save that was killed after naming its file.
    if (unlink(temp.c_str()) != 0 && errno != ENOENT) {
        failedWith = errno;
        reason = ErrnoText("cannot remove the leftover", temp, errno);
        return false;
    }
    const struct stat* keep = nullptr;
    if (lstat(path.c_str(), &old) == 0) {
        if (S_ISDIR(old.st_mode)) {
            reason = "is a folder, not a file";
            return false;
        }
        // A symlink or a device at path is replaced, not followed.
        if (S_ISREG(old.st_mode))
            keep = &old;
    }

    int dirFd = open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (dirFd < 0) {
        failedWith = errno;
        reason = ErrnoText("cannot open the folder", folder, errno);
        return false;
    }
    bool named = false; // whether temp exists and must go on failure
    // errno is taken before the clean-up below can change it
    auto fail = [&](int fd, const std::string& why) {
        failedWith = errno;
        if (fd >= 0)
            close(fd);
        if (named)
            unlink(temp.c_str());
        close(dirFd);
        reason = why;
        return false;
    };

    // A file without a name vanishes by itself when the process dies; where
    // the file system or a missing /proc cannot give it a name afterwards,
    // the text goes to temp directly.
    int fd = -1;
    for (bool unnamed : {true, false}) {
        if (unnamed) {
            fd = open(folder.c_str(), O_TMPFILE | O_WRONLY | O_CLOEXEC, 0600);
            if (fd < 0)
                continue;
        } else {
            fd = open(temp.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC | O_NOCTTY, 0600);
            if (fd < 0)
                return fail(-1, ErrnoText("cannot create", temp, errno));
            named = true;
        }
        const std::string shown = unnamed ? "a new file in " + folder : temp;
        std::string err;
        if (!SetOwnerAndMode(fd, path, keep, mode, err))
            return fail(fd, "cannot set the mode of " + shown + ": " + err);
        std::string refusal;
        errno = 0;
        bool produced = false;
        try {
            produced = produce(fd, refusal);
        } catch (...) {
            errno = ENOMEM; // whatever it held is freed; the file goes
        }
        if (!produced)
            return fail(fd, errno != 0 ? ErrnoText("cannot write", shown, errno) : refusal);
        if (fsync(fd) != 0)
            return fail(fd, ErrnoText("cannot sync", shown, errno));
        if (!unnamed)
            break;
        if (NameTmpFile(fd, temp)) {
            named = true;
            break;
        }
        close(fd);
        fd = -1;
    }
    if (close(fd) != 0)
        return fail(-1, ErrnoText("cannot close", temp, errno));
    if (rename(temp.c_str(), path.c_str()) != 0)
        return fail(-1, ErrnoText("cannot rename the new file over", path, errno));
    named = false;
    // The rename itself must reach the disk too. The new file is in place
    // whatever this answers, so it cannot fail the save any more.
    (void)fsync(dirFd);
    close(dirFd);
    return true;
}

} // namespace detail
} // namespace LibVEKData
