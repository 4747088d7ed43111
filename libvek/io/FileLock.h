#ifndef LIBVEK_DATA_FILELOCK_H
#define LIBVEK_DATA_FILELOCK_H

// Advisory lock that makes writers of one data file take turns across
// processes. Not part of the public headers; exported only so that
// libVEKGUI can guard its own per-user files the same way.

#include <string>
#include <sys/types.h>

namespace LibVEKData {
namespace detail {

// Holds an exclusive flock(2) on "<dataPath>.lock" for its lifetime. The
// constructor blocks until the lock is granted (or the wait limit below
// passes). The lock file is created (mode 0644) when missing and never
// removed, so every process locks the same inode. A thread that already
// holds the lock on the same file may take it again (the inner lock is a
// no-op), so a save can run inside a read-merge-write; another thread of the
// same process waits like another process would.
class FileLock {
public:
    explicit FileLock(const std::string& dataPath);
    ~FileLock();
    FileLock(const FileLock&) = delete;
    FileLock& operator=(const FileLock&) = delete;

    // False when the lock file could not be opened or locked; Error() says why.
    bool Held() const { return m_Held; }
    const std::string& Error() const { return m_Error; }
    // The errno behind Error(), 0 when none.
    int ErrorNumber() const { return m_Errno; }

    // Not held because another holder kept it past the wait limit (or waits were abandoned).
    bool LockedByOther() const { return m_LockedByOther; }

    // Process-wide: a lock held by someone else is waited for at most ms
    // milliseconds, then given up with "... is locked by another process".
    // Negative (the default) waits for as long as it takes. A service sets a
    // limit so that no call waits without end on another process.
    static void SetWaitLimit(int ms);
    // Every wait under a limit, now and later, gives up at once: for a
    // process that is shutting down.
    static void AbandonWaits();

    static std::string LockPathFor(const std::string& dataPath) { return dataPath + ".lock"; }

private:
    bool m_Held = false;
    bool m_LockedByOther = false;
    dev_t m_Dev = 0;
    ino_t m_Ino = 0;
    std::string m_Error;
    int m_Errno = 0;
};

} // namespace detail
} // namespace LibVEKData

#endif
