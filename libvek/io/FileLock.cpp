#include "io/FileLock.h"

#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <thread>
#include <vector>

namespace LibVEKData {
namespace detail {

namespace {

struct HeldLock {
    dev_t dev;
    ino_t ino;
    int fd;
    int depth;
};

// Locks this thread holds; flock itself would make a second descriptor of
// the same thread wait for the first forever.
thread_local std::vector<HeldLock> t_held;

std::atomic<int> g_waitLimitMs{-1};
std::atomic<bool> g_abandoned{false};

// 0, or the errno; EWOULDBLOCK when the limit passed first.
int TakeLock(int fd)
{
    const int limit = g_waitLimitMs.load();
    int rc;
    if (limit < 0) {
        do {
            rc = flock(fd, LOCK_EX);
        } while (rc != 0 && errno == EINTR);
        return rc == 0 ? 0 : errno;
    }
    // flock has no time-out of its own: try, and back off a little each time
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(limit);
    auto pause = std::chrono::milliseconds(1);
    for (;;) {
        rc = flock(fd, LOCK_EX | LOCK_NB);
        if (rc == 0)
            return 0;
        if (errno == EINTR)
            continue;
        if (errno != EWOULDBLOCK)
            return errno;
        if (g_abandoned.load() || std::chrono::steady_clock::now() >= deadline)
            return EWOULDBLOCK;
        std::this_thread::sleep_for(pause);
        pause = std::min(pause * 2, std::chrono::milliseconds(50));
    }
}

HeldLock* FindHeld(dev_t dev, ino_t ino)
{
    for (HeldLock& held : t_held)
        if (held.dev == dev && held.ino == ino)
            return &held;
    return nullptr;
}

int OpenLockFile(const std::string& lockPath, std::string& error, int& errorNumber)
{
    int fd = -1;
    do {
        fd = open(lockPath.c_str(), O_RDWR | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC | O_NOCTTY, 0600);
    } while (fd < 0 && errno == EINTR);
    if (fd >= 0) {
        // flock works on any descriptor, even a read-only one: a lock file that
        // others may open would let any user hold every writer off for good.
        (void)fchmod(fd, 0600);
        return fd;
    }
    if (errno != EEXIST) {
        errorNumber = errno;
        error = "cannot create lock file \"" + lockPath + "\": " + std::strerror(errno);
        return -1;
    }
    // Non-blocking so that a FIFO cannot hang us.
    do {
        fd = open(lockPath.c_str(), O_RDWR | O_NOFOLLOW | O_CLOEXEC | O_NOCTTY | O_NONBLOCK);
    } while (fd < 0 && errno == EINTR);
    if (fd < 0) {
        errorNumber = errno;
        error = "cannot open lock file \"" + lockPath + "\": " + std::strerror(errno);
        return -1;
    }
    // Lock files of earlier versions were 0644: close them to others.
    struct stat st;
    if (fstat(fd, &st) == 0 && S_ISREG(st.st_mode) && st.st_uid == geteuid() && (st.st_mode & 077) != 0)
        (void)fchmod(fd, st.st_mode & 0600);
    return fd;
}

} // namespace

FileLock::FileLock(const std::string& dataPath)
{
    const std::string lockPath = LockPathFor(dataPath);
    // Someone may replace the lock file between open and flock; lock again then.
    for (int attempt = 0; attempt < 100; ++attempt) {
        int fd = OpenLockFile(lockPath, m_Error, m_Errno);
        if (fd < 0)
            return;
        struct stat st;
        if (fstat(fd, &st) != 0 || !S_ISREG(st.st_mode)) {
            m_Error = "lock file \"" + lockPath + "\" is not a regular file";
            close(fd);
            return;
        }
        if (HeldLock* held = FindHeld(st.st_dev, st.st_ino)) {
            close(fd);
            ++held->depth;
            m_Dev = st.st_dev;
            m_Ino = st.st_ino;
            m_Held = true;
            return;
        }
        const int err = TakeLock(fd);
        if (err == EWOULDBLOCK) {
            m_Errno = err;
            m_Error = "\"" + dataPath + "\" is locked by another process";
            m_LockedByOther = true;
            close(fd);
            return;
        }
        if (err != 0) {
            m_Errno = err;
            m_Error = "cannot lock \"" + lockPath + "\": " + std::strerror(err);
            close(fd);
            return;
        }
        struct stat now;
        if (lstat(lockPath.c_str(), &now) == 0 && now.st_dev == st.st_dev && now.st_ino == st.st_ino) {
            t_held.push_back(HeldLock{st.st_dev, st.st_ino, fd, 1});
            m_Dev = st.st_dev;
            m_Ino = st.st_ino;
            m_Held = true;
            return;
        }
        close(fd);
    }
    m_Error = "lock file \"" + lockPath + "\" keeps being replaced";
}

void FileLock::SetWaitLimit(int ms) { g_waitLimitMs.store(ms); }

void FileLock::AbandonWaits() { g_abandoned.store(true); }

FileLock::~FileLock()
{
    if (!m_Held)
        return;
    for (auto it = t_held.begin(); it != t_held.end(); ++it) {
        if (it->dev == m_Dev && it->ino == m_Ino) {
            if (--it->depth == 0) {
                close(it->fd); // releases the flock
                t_held.erase(it);
            }
            return;
        }
    }
}

} // namespace detail
} // namespace LibVEKData
