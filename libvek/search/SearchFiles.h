#ifndef LIBVEK_SEARCH_SEARCHFILES_H
#define LIBVEK_SEARCH_SEARCHFILES_H

// File helpers of the program search, shared by the walk and the collector.

#include <fcntl.h>
#include <sys/types.h>

#include <cstddef>
#include <mutex>
#include <string>

namespace IPCAPI {
namespace detail {

// How candidate files are opened: for reading, and never waiting on a pipe
// or taking a terminal.
const int kFileFlags = O_RDONLY | O_CLOEXEC | O_NONBLOCK | O_NOCTTY;

// dir + "/" + name, with one "/" between them.
std::string Join(const std::string& dir, const char* name);

// Whether the text of the given length ends in suffix and holds more than it.
bool EndsWith(const char* text, size_t length, const char* suffix);

// A regular file that someone may execute.
bool IsExecutableMode(mode_t mode);

// The path of what fd has open, as the kernel sees it; empty when unknown.
// descriptors: /proc/self/fd held open, or -1.
std::string RealPath(int fd, int descriptors = -1);

// Where the search root lies, so that a planted link cannot make us read a
// file outside it. The process's descriptor folder is held open: looking a
// descriptor up there costs a good deal less than through /proc/self/fd
// each time. Both are found at the first link (most folders have none);
// rootFd must stay open as long as this.
class RootBounds {
public:
    explicit RootBounds(int rootFd);
    ~RootBounds();
    RootBounds(const RootBounds&) = delete;
    RootBounds& operator=(const RootBounds&) = delete;

    // Opens the file a link in dirFd leads to, if that is a regular file
    // whose real path lies below the root; -1 otherwise. The target is first
    // pinned with O_PATH, which opens nothing for reading, so the check and
    // the read are of the same file and a pipe or device is never opened.
    int OpenLinkedFile(int dirFd, const char* name) const;

private:
    void Find() const;

    const int m_RootFd;
    mutable std::once_flag m_Found;
    mutable int m_Descriptors = -1; // /proc/self/fd, or -1
    mutable std::string m_Prefix; // the root's real path with a trailing "/"; empty when unknown
};

} // namespace detail
} // namespace IPCAPI

#endif
