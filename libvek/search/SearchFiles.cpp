#include "search/SearchFiles.h"

#include <sys/stat.h>
#include <unistd.h>

#include <climits>
#include <cstring>

namespace IPCAPI {
namespace detail {

namespace {

// The name of fd in the folder descriptors (/proc/self/fd held open), or
// its whole path when that is -1.
std::string DescriptorLink(int fd, int descriptors)
{
    return (descriptors >= 0 ? std::string() : std::string("/proc/self/fd/")) + std::to_string(fd);
}

} // namespace

std::string Join(const std::string& dir, const char* name)
{
    std::string path;
    path.reserve(dir.size() + 1 + std::strlen(name));
    path = dir;
    if (path.empty() || path.back() != '/')
        path += '/';
    path += name;
    return path;
}

bool EndsWith(const char* text, size_t length, const char* suffix)
{
    size_t n = std::strlen(suffix);
    // Strictly longer, so "a.desktop" matches ".desktop" but a bare ".desktop" does not.
    return length > n && std::memcmp(text + length - n, suffix, n) == 0;
}

bool IsExecutableMode(mode_t mode) { return S_ISREG(mode) && (mode & (S_IXUSR | S_IXGRP | S_IXOTH)) != 0; }

std::string RealPath(int fd, int descriptors)
{
    char real[PATH_MAX + 1];
    ssize_t n = readlinkat(descriptors >= 0 ? descriptors : AT_FDCWD, DescriptorLink(fd, descriptors).c_str(), real,
                           sizeof real);
    // readlinkat adds no terminator and cuts silently, so a full buffer counts as unknown. Pipes
    // and sockets give names like "pipe:[5]", which the slash test rejects.
    if (n <= 0 || static_cast<size_t>(n) >= sizeof real || real[0] != '/')
        return std::string();
    return std::string(real, static_cast<size_t>(n));
}

RootBounds::RootBounds(int rootFd) : m_RootFd(rootFd) {}

void RootBounds::Find() const
{
    std::call_once(m_Found, [this] {
        m_Descriptors = open("/proc/self/fd", O_RDONLY | O_DIRECTORY | O_CLOEXEC);
        m_Prefix = RealPath(m_RootFd, m_Descriptors);
        if (!m_Prefix.empty() && m_Prefix.back() != '/')
            m_Prefix += '/';
    });
}

RootBounds::~RootBounds()
{
    if (m_Descriptors >= 0)
        close(m_Descriptors);
}

int RootBounds::OpenLinkedFile(int dirFd, const char* name) const
{
    Find();
    if (m_Prefix.empty())
        return -1; // the root's place is unknown: nothing can be shown to lie in it
    int target = openat(dirFd, name, O_PATH | O_CLOEXEC);
    if (target < 0)
        return -1;
    int fd = -1;
    struct stat st;
    if (fstat(target, &st) == 0 && S_ISREG(st.st_mode)) {
        std::string real = RealPath(target, m_Descriptors);
        if (real.compare(0, m_Prefix.size(), m_Prefix) == 0)
            fd = openat(m_Descriptors >= 0 ? m_Descriptors : AT_FDCWD, DescriptorLink(target, m_Descriptors).c_str(),
                        kFileFlags);
    }
    close(target);
    return fd;
}

} // namespace detail
} // namespace IPCAPI
