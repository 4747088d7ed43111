/*
 * Copies a file's bytes to a sibling path before the original is replaced. KeepBrokenCopy reads
 * the whole source into memory through ReadBytes, then hands the bytes to ReplaceFileContents, so
 * an older copy stays in place until the new one is complete.
 */
#include "io/BrokenFile.h"

#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include "io/SafeFile.h"
#include "vekdata/VEKLog.h"

namespace LibVEKData {
namespace detail {

namespace {

// The whole of a regular file, refused above the size any data file may have.
bool ReadBytes(const std::string& path, std::string& bytes, std::string& reason)
{
    // O_NONBLOCK keeps a FIFO from hanging the open, and O_NOFOLLOW makes a symlink at path fail
    // here.
    int fd = open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK | O_NOCTTY | O_NOFOLLOW);
    if (fd < 0) {
        reason = std::string("cannot open it: ") + std::strerror(errno);
        return false;
    }
    struct stat st;
    // Asked of the open descriptor, so the answer holds for the very file that is read below.
    if (fstat(fd, &st) != 0 || !S_ISREG(st.st_mode)) {
        reason = "not a regular file";
        close(fd);
        return false;
    }
    if (static_cast<unsigned long long>(st.st_size) > kMaxFileSize) {
        reason = "too large to keep";
        close(fd);
        return false;
    }
    bytes.clear();
    char buffer[65536];
    for (;;) {
        const ssize_t n = read(fd, buffer, sizeof buffer);
        if (n < 0 && errno == EINTR)
            continue;
        if (n < 0) {
            reason = std::string("cannot read it: ") + std::strerror(errno);
            close(fd);
            return false;
        }
        if (n == 0)
            break;
        bytes.append(buffer, static_cast<std::size_t>(n));
        // The file may grow after fstat, so the limit is checked again on what was really read.
        if (bytes.size() > kMaxFileSize) {
            reason = "too large to keep";
            close(fd);
            return false;
        }
    }
    close(fd);
    return true;
}

} // namespace

bool KeepBrokenCopy(const std::string& path, std::string& keptAt, std::string& reason)
{
    try {
        std::string bytes;
        if (!ReadBytes(path, bytes, reason))
            return false;
        const std::string copy = BrokenCopyPathFor(path);
        // 0600: the bytes may be anything, and only the administrator needs them
        if (!ReplaceFileContents(copy, bytes, reason, nullptr, 0600))
            return false;
        // Set only once the copy is in place, so a failure leaves keptAt as the caller passed it.
        keptAt = copy;
        CVEKLog::WriteLine("kept the unreadable \"" + path + "\" as \"" + copy + "\" before replacing it",
                           LOG_LEVEL_INFO, "", false);
        return true;
    } catch (...) {
        reason = "out of memory";
        return false;
    }
}

} // namespace detail
} // namespace LibVEKData
