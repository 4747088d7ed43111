#include "search/ProgramSearch.h"

#include <dirent.h>
#include <fcntl.h>
#include <sched.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <condition_variable>
#include <functional>
#include <iterator>
#include <memory>
#include <mutex>
#include <thread>
#include <cerrno>
#include <climits>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <unordered_map>
#include <utility>

#include <glib.h>

#include "data/XmlSupport.h"

namespace IPCAPI {
namespace detail {

namespace {

using LibVEKData::detail::IsOneLineText;

const size_t kMaxDesktopFileSize = 1024 * 1024;
// Queued folders held open at most, and folders kept open for their queued
// subfolders; see FolderQueue.
const size_t kMaxOpenFolders = 128;
const size_t kMaxKeptFolders = 32;
const unsigned kWalkThreads = 4;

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
    return length > n && std::memcmp(text + length - n, suffix, n) == 0;
}

bool IsDesktopFileName(const char* name)
{
    return EndsWith(name, std::strlen(name), ".desktop");
}

bool IsExecutableMode(mode_t mode)
{
    return S_ISREG(mode) && (mode & (S_IXUSR | S_IXGRP | S_IXOTH)) != 0;
}

// readdir's type of an entry, from its mode (for file systems that leave it unknown).
unsigned char EntryType(mode_t mode)
{
    if (S_ISDIR(mode))
        return DT_DIR;
    if (S_ISREG(mode))
        return DT_REG;
    if (S_ISLNK(mode))
        return DT_LNK;
    return DT_UNKNOWN;
}

bool IsExecutableFile(const std::string& path)
{
    struct stat st;
    return stat(path.c_str(), &st) == 0 && IsExecutableMode(st.st_mode);
}

bool IsRegularFile(const std::string& path)
{
    struct stat st;
    return stat(path.c_str(), &st) == 0 && S_ISREG(st.st_mode);
}

bool IsBlank(char c)
{
    return c == ' ' || c == '\t';
}

// The escapes of a desktop-entry string value.
std::string UnescapeValue(const std::string& value)
{
    std::string out;
    out.reserve(value.size());
    for (size_t i = 0; i < value.size(); ++i) {
        char c = value[i];
        if (c != '\\' || i + 1 == value.size()) {
            out += c;
            continue;
        }
        char next = value[++i];
        switch (next) {
        case 's': out += ' '; break;
        case 'n': out += '\n'; break;
        case 't': out += '\t'; break;
        case 'r': out += '\r'; break;
        case '\\': out += '\\'; break;
        default:
            out += '\\';
            out += next;
            break;
        }
    }
    return out;
}

// Removes field codes (%f, %U, ...) and turns %% into %.
std::string DropFieldCodes(const std::string& word)
{
    std::string out;
    out.reserve(word.size());
    for (size_t i = 0; i < word.size(); ++i) {
        if (word[i] != '%') {
            out += word[i];
        } else if (i + 1 < word.size()) {
            if (word[i + 1] == '%')
                out += '%';
            ++i;
        }
    }
    return out;
}

// The program of an Exec value: its first word, with the quoting rules of
// desktop entries. Empty when there is none or a quote is not closed.
std::string ProgramOfExec(const std::string& exec)
{
    std::string line = UnescapeValue(exec);
    size_t i = 0;
    while (i < line.size() && IsBlank(line[i]))
        ++i;
    std::string word;
    if (i < line.size() && line[i] == '"') {
        ++i;
        bool closed = false;
        while (i < line.size()) {
            char c = line[i++];
            if (c == '"') {
                closed = true;
                break;
            }
            if (c == '\\' && i < line.size())
                c = line[i++];
            word += c;
        }
        if (!closed)
            return std::string();
    } else {
        while (i < line.size() && !IsBlank(line[i]))
            word += line[i++];
    }
    return DropFieldCodes(word);
}

std::string Trimmed(const std::string& text)
{
    size_t b = 0, e = text.size();
    while (b < e && IsBlank(text[b]))
        ++b;
    while (e > b && IsBlank(text[e - 1]))
        --e;
    return text.substr(b, e - b);
}

// Preference of a hicolor size folder ("48x48", "scalable", ...): lower first.
int IconFolderRank(const std::string& size)
{
    int n = std::atoi(size.c_str());
    if (n == 48)
        return 0;
    if (n > 48)
        return 100 + n;   // larger ones scale down well
    if (n > 0)
        return 2000 - n;  // then the smaller, largest first
    if (size == "scalable")
        return 3000;
    return 4000;
}

bool IsHelperFolderName(const char* name)
{
    return std::strcmp(name, "lib") == 0 || std::strcmp(name, "libexec") == 0;
}

// The name of fd in the folder descriptors (/proc/self/fd held open), or
// its whole path when that is -1.
std::string DescriptorLink(int fd, int descriptors)
{
    return (descriptors >= 0 ? std::string() : std::string("/proc/self/fd/")) + std::to_string(fd);
}

// The path of what fd has open, as the kernel sees it; empty when unknown.
std::string RealPath(int fd, int descriptors = -1)
{
    char real[PATH_MAX + 1];
    ssize_t n = readlinkat(descriptors >= 0 ? descriptors : AT_FDCWD, DescriptorLink(fd, descriptors).c_str(), real,
                           sizeof real);
    if (n <= 0 || static_cast<size_t>(n) >= sizeof real || real[0] != '/')
        return std::string();
    return std::string(real, static_cast<size_t>(n));
}

// Whether the folder open as fd lies in (or is) a lib or libexec folder. Its
// real path decides, not the one typed: "/lib" may be a link to "/usr/lib".
bool InHelperFolder(int fd, const std::string& typedPath)
{
    std::string path = RealPath(fd);
    if (path.empty())
        path = typedPath;
    size_t start = 0;
    while (start < path.size()) {
        size_t end = path.find('/', start);
        if (end == std::string::npos)
            end = path.size();
        if (IsHelperFolderName(path.substr(start, end - start).c_str()))
            return true;
        start = end + 1;
    }
    return false;
}

// A folder of the walk. Each knows its parent and its name there, so that a
// folder queued without a descriptor can be reached again from the root one
// name at a time, each step relative to the one before and refusing
// symlinks: never through a path, where a folder swapped for a symlink
// meanwhile would lead outside the root.
struct FolderNode {
    std::shared_ptr<const FolderNode> parent; // null for the root
    std::string name;                         // in the parent
    std::string path;                         // for the records
    dev_t dev;                                // the folder seen when it was queued
    ino_t ino;
    bool helperFolder; // a lib or libexec folder, or in one, below the root
};
typedef std::shared_ptr<const FolderNode> FolderRef;

// Reads up to size bytes at offset; the count read, or -1.
ssize_t ReadAt(int fd, void* buffer, size_t size, off_t offset)
{
    size_t got = 0;
    while (got < size) {
        ssize_t n = pread(fd, static_cast<char*>(buffer) + got, size - got, offset + static_cast<off_t>(got));
        if (n < 0 && errno == EINTR)
            continue;
        if (n < 0)
            return got > 0 ? static_cast<ssize_t>(got) : -1;
        if (n == 0)
            break;
        got += static_cast<size_t>(n);
    }
    return static_cast<ssize_t>(got);
}

// Fields of an ELF file of either class and byte order.
class ElfReader {
public:
    ElfReader(bool is64, bool little) : m_Is64(is64), m_Little(little) {}
    uint64_t Get(const unsigned char* p, int size) const
    {
        uint64_t value = 0;
        for (int i = 0; i < size; ++i)
            value |= static_cast<uint64_t>(p[m_Little ? i : size - 1 - i]) << (8 * i);
        return value;
    }
    uint64_t Word(const unsigned char* p) const { return Get(p, m_Is64 ? 8 : 4); } // address or offset
    bool Is64() const { return m_Is64; }

private:
    bool m_Is64;
    bool m_Little;
};

// Longest program header table and dynamic section we read; real ones are
// far smaller.
const size_t kMaxElfTable = 64 * 1024;
const unsigned kEtExec = 2, kEtDyn = 3;
const uint32_t kPtDynamic = 2, kPtInterp = 3;
const uint64_t kDtSoname = 14, kDtFlags1 = 0x6ffffffb, kDf1Pie = 0x08000000;

// What the dynamic section of an ELF shared object says about it.
struct DynamicFacts {
    bool pie = false;    // linked as a position-independent executable
    bool soname = false; // has a library name
};

DynamicFacts ReadDynamic(int fd, const ElfReader& elf, uint64_t offset, uint64_t size)
{
    DynamicFacts facts;
    size_t entry = elf.Is64() ? 16 : 8;
    if (size == 0 || size > kMaxElfTable)
        return facts;
    std::vector<unsigned char> dynamic(static_cast<size_t>(size));
    ssize_t got = ReadAt(fd, dynamic.data(), dynamic.size(), static_cast<off_t>(offset));
    for (size_t at = 0; got > 0 && at + entry <= static_cast<size_t>(got); at += entry) {
        uint64_t tag = elf.Word(&dynamic[at]);
        if (tag == 0)
            break; // DT_NULL
        if (tag == kDtSoname)
            facts.soname = true;
        else if (tag == kDtFlags1)
            facts.pie = (elf.Word(&dynamic[at + entry / 2]) & kDf1Pie) != 0;
    }
    return facts;
}

const int kFileFlags = O_RDONLY | O_CLOEXEC | O_NONBLOCK | O_NOCTTY;

// Where the search root lies, so that a planted link cannot make us read a
// file outside it. The process's descriptor folder is held open: looking a
// descriptor up there costs a good deal less than through /proc/self/fd
// each time.
class RootBounds {
public:
    explicit RootBounds(int rootFd) : m_Descriptors(open("/proc/self/fd", O_RDONLY | O_DIRECTORY | O_CLOEXEC))
    {
        m_Prefix = RealPath(rootFd, m_Descriptors);
        if (!m_Prefix.empty() && m_Prefix.back() != '/')
            m_Prefix += '/';
    }
    ~RootBounds()
    {
        if (m_Descriptors >= 0)
            close(m_Descriptors);
    }
    RootBounds(const RootBounds&) = delete;
    RootBounds& operator=(const RootBounds&) = delete;

    // Opens the file a link in dirFd leads to, if that is a regular file
    // whose real path lies below the root; -1 otherwise. The target is first
    // pinned with O_PATH, which opens nothing for reading, so the check and
    // the read are of the same file and a pipe or device is never opened.
    int OpenLinkedFile(int dirFd, const char* name) const
    {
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
                fd = openat(m_Descriptors >= 0 ? m_Descriptors : AT_FDCWD,
                            DescriptorLink(target, m_Descriptors).c_str(), kFileFlags);
        }
        close(target);
        return fd;
    }

private:
    const int m_Descriptors; // /proc/self/fd, or -1
    std::string m_Prefix;    // the root's real path with a trailing "/"; empty when unknown
};

// Collects what one walk finds; resolves Exec and Icon names with caches.
class Collector {
public:
    Collector(const SearchEnvironment& env, const RootBounds& bounds, std::vector<FoundProgram>& found)
        : m_Env(env), m_Bounds(bounds), m_Found(found)
    {
    }

    // An executable file: kept when it is a program a person would start.
    void Executable(int dirFd, const FolderNode& dir, const char* name, bool followLink)
    {
        int fd = OpenCandidate(dirFd, name, followLink);
        if (fd < 0)
            return; // unreadable, or a link leading outside: we cannot tell
        struct stat st;
        bool program = false;
        try {
            program = fstat(fd, &st) == 0 && IsExecutableMode(st.st_mode) && IsStartableProgram(fd);
        } catch (...) {
            close(fd);
            throw;
        }
        close(fd);
        if (program)
            Add(FoundProgram{name, Join(dir.path, name), std::string(), false, std::string(), dir.helperFolder});
    }

    void DesktopFile(int dirFd, const std::string& dir, const char* name, bool followLink)
    {
        std::string text;
        if (!ReadSmallFile(dirFd, name, followLink, text))
            return;
        DesktopEntry entry;
        if (!ParseDesktopEntry(text, entry))
            return;
        std::string program = ResolveProgram(entry.program);
        if (program.empty())
            return; // nothing here can run it
        Add(FoundProgram{entry.name, std::move(program), ResolveIcon(entry.icon), true, Join(dir, name), false});
    }

private:
    // Opens a file of the folder dirFd for reading; a link only when it
    // leads to a file inside the root.
    int OpenCandidate(int dirFd, const char* name, bool followLink) const
    {
        if (followLink)
            return m_Bounds.OpenLinkedFile(dirFd, name);
        return openat(dirFd, name, kFileFlags | O_NOFOLLOW);
    }

    void Add(FoundProgram program)
    {
        // texts go into an XML file and onto GTK widgets
        if (IsOneLineText(program.name) && IsOneLineText(program.path) && IsOneLineText(program.icon))
            m_Found.push_back(std::move(program));
    }

    bool ReadSmallFile(int dirFd, const char* name, bool followLink, std::string& text) const
    {
        int fd = OpenCandidate(dirFd, name, followLink);
        if (fd < 0)
            return false;
        struct stat st;
        bool ok = fstat(fd, &st) == 0 && S_ISREG(st.st_mode) && static_cast<size_t>(st.st_size) <= kMaxDesktopFileSize;
        if (ok) {
            text.resize(static_cast<size_t>(st.st_size));
            size_t got = 0;
            while (got < text.size()) {
                ssize_t n = read(fd, &text[got], text.size() - got);
                if (n < 0 && errno == EINTR)
                    continue;
                if (n <= 0)
                    break;
                got += static_cast<size_t>(n);
            }
            text.resize(got);
        }
        close(fd);
        return ok;
    }

    std::string ResolveProgram(const std::string& program)
    {
        auto cached = m_Programs.find(program);
        if (cached != m_Programs.end())
            return cached->second;
        std::string resolved;
        if (program[0] == '/') {
            if (IsExecutableFile(program))
                resolved = program;
        } else if (program.find('/') == std::string::npos) {
            for (const std::string& dir : m_Env.pathDirs) {
                std::string candidate = Join(dir, program.c_str());
                if (IsExecutableFile(candidate)) {
                    resolved = candidate;
                    break;
                }
            }
        } // a relative path with a slash has no meaning for a launcher
        m_Programs.emplace(program, resolved);
        return resolved;
    }

    std::string ResolveIcon(const std::string& icon)
    {
        if (icon.empty())
            return std::string();
        auto cached = m_Icons.find(icon);
        if (cached != m_Icons.end())
            return cached->second;
        std::string resolved;
        if (icon[0] == '/') {
            if (IsRegularFile(icon))
                resolved = icon;
        } else if (icon.find('/') == std::string::npos) {
            std::vector<std::string> names;
            size_t n = icon.size();
            if (EndsWith(icon.c_str(), n, ".png") || EndsWith(icon.c_str(), n, ".svg")
                || EndsWith(icon.c_str(), n, ".xpm"))
                names.push_back(icon);
            else
                names = {icon + ".png", icon + ".svg", icon + ".xpm"};
            for (size_t d = 0; d < m_Env.iconDirs.size() && resolved.empty(); ++d) {
                for (const std::string& name : names) {
                    std::string candidate = Join(m_Env.iconDirs[d], name.c_str());
                    if (IsRegularFile(candidate)) {
                        resolved = candidate;
                        break;
                    }
                }
            }
        }
        m_Icons.emplace(icon, resolved);
        return resolved;
    }

    const SearchEnvironment& m_Env;
    const RootBounds& m_Bounds;
    std::vector<FoundProgram>& m_Found;
    std::unordered_map<std::string, std::string> m_Programs;
    std::unordered_map<std::string, std::string> m_Icons;
};

// A folder's descriptor kept for its subfolders queued without one, closed
// with the last of them.
class SharedFolderFd {
public:
    SharedFolderFd(int fd, std::atomic<size_t>& count) : m_Fd(fd), m_Count(count) { m_Count.fetch_add(1); }
    ~SharedFolderFd()
    {
        close(m_Fd);
        m_Count.fetch_sub(1);
    }
    SharedFolderFd(const SharedFolderFd&) = delete;
    SharedFolderFd& operator=(const SharedFolderFd&) = delete;
    int Fd() const { return m_Fd; }

private:
    int m_Fd;
    std::atomic<size_t>& m_Count;
};
typedef std::shared_ptr<const SharedFolderFd> ParentFd;

struct PendingFolder {
    FolderRef folder;
    int fd;          // -1: opened again when its turn comes,
    ParentFd parent; // through its parent when that is kept open, else from the root
};

const int kFolderFlags = O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC;

bool SameFolder(int fd, const FolderNode& folder)
{
    struct stat st;
    return fstat(fd, &st) == 0 && st.st_dev == folder.dev && st.st_ino == folder.ino;
}

// Opens name in the folder open as dirFd, if it is still the folder queued.
int OpenSameFolder(int dirFd, const FolderNode& folder)
{
    int fd = openat(dirFd, folder.name.c_str(), kFolderFlags);
    if (fd >= 0 && !SameFolder(fd, folder)) {
        close(fd);
        fd = -1;
    }
    return fd;
}

// Opens a folder queued without a descriptor from the root down. A step that
// is no folder any more, or another folder than the one queued, ends it: the
// folder is then skipped.
int ReopenFolder(int rootFd, const FolderNode& folder)
{
    std::vector<const FolderNode*> chain;
    for (const FolderNode* node = &folder; node->parent; node = node->parent.get())
        chain.push_back(node);
    int fd = openat(rootFd, ".", O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    for (auto step = chain.rbegin(); fd >= 0 && step != chain.rend(); ++step) {
        int next = OpenSameFolder(fd, **step);
        close(fd);
        fd = next;
    }
    return fd;
}

// Folders waiting to be read, shared by the walking threads. An entry holds
// its folder open (opened through its parent, without following links) while
// there are few; beyond that, or when descriptors run out, it is opened when
// its turn comes, through its parent's descriptor, which a few folders keep
// for their queued subfolders, or else from the root. So a wide tree cannot
// run us out of descriptors.
class FolderQueue {
public:
    // rootFd stays ours until the queue is gone: every reopening starts there.
    // helpersCount: the root lies in a lib or libexec folder, so nothing
    // below it counts as a helper folder.
    FolderQueue(int rootFd, bool helpersCount) : m_RootFd(rootFd), m_HelpersCount(helpersCount)
    {
        // a small share of what the process may open, the rest is for the
        // service around us and for reading the folders and files
        struct rlimit limit;
        if (getrlimit(RLIMIT_NOFILE, &limit) == 0 && limit.rlim_cur != RLIM_INFINITY) {
            m_MaxOpen = std::min<size_t>(m_MaxOpen, limit.rlim_cur / 8);
            m_MaxKept = std::min<size_t>(m_MaxKept, limit.rlim_cur / 32);
        }
    }

    bool PushRoot(const std::string& path)
    {
        struct stat st;
        if (fstat(m_RootFd, &st) != 0)
            return false;
        FolderRef root =
            std::make_shared<const FolderNode>(FolderNode{nullptr, std::string(), path, st.st_dev, st.st_ino, false});
        std::lock_guard<std::mutex> lock(m_Mutex);
        m_Items.push_back(PendingFolder{root, -1, nullptr});
        return true;
    }

    // Queues the subfolder name of parent, which is open as parentFd.
    // kept is parent's descriptor for its subfolders, made here when needed.
    void Push(int parentFd, const FolderRef& parent, const char* name, ParentFd& kept)
    {
        struct stat st;
        int fd = -1;
        if (m_OpenCount.load(std::memory_order_relaxed) < m_MaxOpen.load(std::memory_order_relaxed)) {
            fd = openat(parentFd, name, kFolderFlags);
            if (fd < 0 && (errno == EMFILE || errno == ENFILE))
                m_MaxOpen.store(0); // descriptors ran short: hold no more for the queue
            else if (fd < 0)
                return; // cannot be read (or no folder any more): skipped
        }
        if (fd >= 0 ? fstat(fd, &st) != 0
                    : fstatat(parentFd, name, &st, AT_SYMLINK_NOFOLLOW) != 0 || !S_ISDIR(st.st_mode)) {
            if (fd >= 0)
                close(fd);
            return;
        }
        PendingFolder item{nullptr, fd, nullptr};
        try {
            bool helper = parent->helperFolder || (!m_HelpersCount && IsHelperFolderName(name));
            item.folder = std::make_shared<const FolderNode>(
                FolderNode{parent, name, Join(parent->path, name), st.st_dev, st.st_ino, helper});
            if (fd < 0 && !kept && m_KeptCount.load() < m_MaxKept.load()) {
                int copy = fcntl(parentFd, F_DUPFD_CLOEXEC, 0);
                if (copy < 0) {
                    m_MaxKept.store(0);
                } else {
                    try {
                        kept = std::make_shared<const SharedFolderFd>(copy, m_KeptCount);
                    } catch (...) {
                        close(copy);
                        throw;
                    }
                }
            }
            item.parent = fd < 0 ? kept : nullptr;
        } catch (...) {
            if (fd >= 0)
                close(fd);
            throw;
        }
        if (fd >= 0)
            m_OpenCount.fetch_add(1, std::memory_order_relaxed);
        std::lock_guard<std::mutex> lock(m_Mutex);
        try {
            m_Items.push_back(std::move(item));
        } catch (...) {
            Release(item);
            throw;
        }
        m_Wake.notify_one();
    }

    // Next folder to read, with fd its descriptor (-1 when it cannot be
    // reached again); false when the walk is over (nothing queued and nobody
    // reading who could queue more) or stopped.
    bool Pop(FolderRef& folder, int& fd)
    {
        PendingFolder item{nullptr, -1, nullptr};
        {
            std::unique_lock<std::mutex> lock(m_Mutex);
            m_Wake.wait(lock, [this] { return m_Stopped || !m_Items.empty() || m_Busy == 0; });
            if (m_Stopped || m_Items.empty()) {
                m_Wake.notify_all();
                return false;
            }
            item = std::move(m_Items.back()); // depth first keeps the queue short
            m_Items.pop_back();
            ++m_Busy;
        }
        if (item.fd >= 0)
            m_OpenCount.fetch_sub(1, std::memory_order_relaxed);
        folder = std::move(item.folder);
        if (item.fd >= 0)
            fd = item.fd;
        else if (item.parent)
            fd = OpenSameFolder(item.parent->Fd(), *folder);
        else
            fd = ReopenFolder(m_RootFd, *folder);
        return true;
    }

    void Done()
    {
        std::lock_guard<std::mutex> lock(m_Mutex);
        if (--m_Busy == 0 && m_Items.empty())
            m_Wake.notify_all();
    }

    void Stop()
    {
        std::lock_guard<std::mutex> lock(m_Mutex);
        m_Stopped = true;
        m_Wake.notify_all();
    }

    ~FolderQueue()
    {
        for (PendingFolder& item : m_Items)
            Release(item);
        m_Items.clear(); // kept descriptors count themselves off in m_KeptCount
        close(m_RootFd);
    }

private:
    void Release(PendingFolder& item)
    {
        if (item.fd >= 0) {
            close(item.fd);
            item.fd = -1;
            m_OpenCount.fetch_sub(1, std::memory_order_relaxed);
        }
    }

    const int m_RootFd;
    const bool m_HelpersCount;
    std::mutex m_Mutex;
    std::condition_variable m_Wake;
    std::vector<PendingFolder> m_Items;
    std::atomic<size_t> m_OpenCount{0};
    std::atomic<size_t> m_KeptCount{0};
    std::atomic<size_t> m_MaxOpen{kMaxOpenFolders};
    std::atomic<size_t> m_MaxKept{kMaxKeptFolders};
    int m_Busy = 0;
    bool m_Stopped = false;
};

// CPUs this thread may run on (fewer than the machine has under taskset or a
// container's CPU set); extra walkers on a single CPU would only cost.
unsigned UsableCpus()
{
    cpu_set_t set;
    CPU_ZERO(&set);
    if (sched_getaffinity(0, sizeof set, &set) == 0)
        return static_cast<unsigned>(CPU_COUNT(&set));
    return std::thread::hardware_concurrency();
}

// Reads one folder: files are looked at, subfolders queued. False when cancelled.
bool ReadFolder(int fd, const FolderRef& folder, FolderQueue& queue, Collector& collector,
                const std::atomic<bool>& cancel)
{
    const std::string& path = folder->path;
    ParentFd kept; // for subfolders queued without a descriptor
    std::unique_ptr<DIR, int (*)(DIR*)> dir(fdopendir(fd), closedir);
    if (!dir) {
        close(fd);
        return true;
    }
    while (struct dirent* e = readdir(dir.get())) {
        if (cancel.load(std::memory_order_relaxed))
            return false;
        const char* name = e->d_name;
        if (name[0] == '.' && (name[1] == '\0' || (name[1] == '.' && name[2] == '\0')))
            continue;

        unsigned char type = e->d_type;
        struct stat st;
        bool haveStat = false;
        if (type == DT_UNKNOWN) {
            if (fstatat(fd, name, &st, AT_SYMLINK_NOFOLLOW) != 0)
                continue;
            haveStat = true;
            type = EntryType(st.st_mode);
        }

        switch (type) {
        case DT_DIR:
            queue.Push(fd, folder, name, kept);
            break;
        case DT_REG:
            if (IsDesktopFileName(name)) {
                collector.DesktopFile(fd, path, name, false);
            } else {
                if (!haveStat && fstatat(fd, name, &st, AT_SYMLINK_NOFOLLOW) != 0)
                    break;
                if (IsExecutableMode(st.st_mode))
                    collector.Executable(fd, *folder, name, false);
            }
            break;
        case DT_LNK:
            // links to files inside the root count as what they point at;
            // links to folders are never entered, which also rules out loops
            if (fstatat(fd, name, &st, 0) != 0 || !S_ISREG(st.st_mode))
                break;
            if (IsDesktopFileName(name))
                collector.DesktopFile(fd, path, name, true);
            else if (IsExecutableMode(st.st_mode))
                collector.Executable(fd, *folder, name, true);
            break;
        default:
            break; // devices, pipes, sockets
        }
    }
    return true;
}

void WalkWorker(FolderQueue& queue, const SearchEnvironment& env, const RootBounds& bounds,
                const std::atomic<bool>& cancel, std::vector<FoundProgram>& found, std::atomic<bool>& cancelled)
{
    try {
        Collector collector(env, bounds, found);
        FolderRef folder;
        int fd = -1;
        while (queue.Pop(folder, fd)) {
            bool goOn = true;
            try {
                goOn = fd < 0 || ReadFolder(fd, folder, queue, collector, cancel);
            } catch (...) {
                queue.Done();
                throw;
            }
            queue.Done();
            if (!goOn) {
                cancelled.store(true);
                queue.Stop();
            }
        }
    } catch (...) {
        // out of memory: the walk ends as a cancelled one does
        cancelled.store(true);
        queue.Stop();
    }
}

// One record per path. A desktop entry names a program better than its file
// name; of two entries for one program the one in the first file (by path)
// wins, so the result does not depend on which thread saw what first. Helpers
// stay only when an entry names them, and then under the entry's name.
void KeepOnePerPath(std::vector<FoundProgram>& found)
{
    found.erase(std::remove_if(found.begin(), found.end(), [](const FoundProgram& p) { return p.helper; }),
                found.end());
    auto better = [](const FoundProgram& a, const FoundProgram& b) {
        if (a.fromDesktopEntry != b.fromDesktopEntry)
            return a.fromDesktopEntry;
        return a.source < b.source;
    };
    std::sort(found.begin(), found.end(), [&better](const FoundProgram& a, const FoundProgram& b) {
        return a.path != b.path ? a.path < b.path : better(a, b);
    });
    found.erase(std::unique(found.begin(), found.end(),
                            [](const FoundProgram& a, const FoundProgram& b) { return a.path == b.path; }),
                found.end());
}

} // namespace

SearchEnvironment CurrentSearchEnvironment()
{
    SearchEnvironment env;
    const char* path = std::getenv("PATH");
    std::string dirs = path && *path ? path : "/usr/local/bin:/usr/bin:/bin";
    size_t start = 0;
    while (start <= dirs.size()) {
        size_t end = dirs.find(':', start);
        if (end == std::string::npos)
            end = dirs.size();
        std::string dir = dirs.substr(start, end - start);
        if (!dir.empty() && dir[0] == '/')
            env.pathDirs.push_back(dir); // relative entries would depend on our working folder
        start = end + 1;
    }

    const std::string hicolor = "/usr/share/icons/hicolor";
    std::vector<std::pair<int, std::string>> ranked;
    if (DIR* dir = opendir(hicolor.c_str())) {
        while (struct dirent* e = readdir(dir)) {
            if (e->d_name[0] == '.')
                continue;
            std::string apps = hicolor + "/" + e->d_name + "/apps";
            struct stat st;
            if (stat(apps.c_str(), &st) == 0 && S_ISDIR(st.st_mode))
                ranked.emplace_back(IconFolderRank(e->d_name), apps);
        }
        closedir(dir);
    }
    std::sort(ranked.begin(), ranked.end());
    for (auto& r : ranked)
        env.iconDirs.push_back(r.second);
    env.iconDirs.push_back("/usr/share/pixmaps");
    return env;
}

bool ParseDesktopEntry(const std::string& text, DesktopEntry& entry)
{
    if (text.find('\0') != std::string::npos)
        return false;
    bool inEntry = false, seenEntry = false;
    bool haveType = false, haveName = false, haveExec = false, haveIcon = false;
    bool haveHidden = false, haveNoDisplay = false;
    std::string type, name, exec, icon, hidden, noDisplay;

    size_t pos = 0;
    while (pos < text.size()) {
        size_t end = text.find('\n', pos);
        if (end == std::string::npos)
            end = text.size();
        std::string line = text.substr(pos, end - pos);
        pos = end + 1;
        if (!line.empty() && line.back() == '\r')
            line.pop_back();
        if (line.empty() || line[0] == '#')
            continue;
        if (line[0] == '[') {
            // a second [Desktop Entry] group is not read either
            inEntry = !seenEntry && line == "[Desktop Entry]";
            seenEntry = seenEntry || inEntry;
            continue;
        }
        if (!inEntry)
            continue;
        size_t eq = line.find('=');
        if (eq == std::string::npos)
            continue;
        std::string key = Trimmed(line.substr(0, eq));
        std::string value = line.substr(eq + 1);
        size_t v = 0;
        while (v < value.size() && IsBlank(value[v]))
            ++v;
        value.erase(0, v);
        // first occurrence wins; localised keys (Name[de]) are not ours
        auto take = [&](const char* wanted, bool& have, std::string& into) {
            if (!have && key == wanted) {
                have = true;
                into = value;
            }
        };
        take("Type", haveType, type);
        take("Name", haveName, name);
        take("Exec", haveExec, exec);
        take("Icon", haveIcon, icon);
        take("Hidden", haveHidden, hidden);
        take("NoDisplay", haveNoDisplay, noDisplay);
    }

    if (!seenEntry || Trimmed(type) != "Application")
        return false;
    if (Trimmed(hidden) == "true" || Trimmed(noDisplay) == "true")
        return false;
    std::string shownName = Trimmed(UnescapeValue(name));
    std::string program = ProgramOfExec(exec);
    if (shownName.empty() || program.empty())
        return false;
    entry.name = shownName;
    entry.program = program;
    entry.icon = Trimmed(UnescapeValue(icon));
    return true;
}

int OpenSearchRoot(const std::string& root)
{
    if (root.empty())
        return -1;
    int fd = open(root.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (fd < 0)
        return -1;
    // read and search permission, as the walk needs both
    if (faccessat(fd, ".", R_OK | X_OK, 0) != 0) {
        close(fd);
        return -1;
    }
    return fd;
}

bool IsStartableProgram(int fd)
{
    unsigned char head[64];
    ssize_t n = ReadAt(fd, head, sizeof head, 0);
    if (n >= 2 && head[0] == '#' && head[1] == '!')
        return true;
    if (n < 52 || std::memcmp(head, "\x7f" "ELF", 4) != 0)
        return false;
    if ((head[4] != 1 && head[4] != 2) || (head[5] != 1 && head[5] != 2))
        return false; // unknown class or byte order
    ElfReader elf(head[4] == 2, head[5] == 1);
    if (elf.Is64() && n < 64)
        return false;
    uint64_t type = elf.Get(head + 16, 2);
    if (type != kEtExec && type != kEtDyn)
        return false; // relocatable objects, core files
    uint64_t tableOffset = elf.Word(head + (elf.Is64() ? 32 : 28));
    size_t entrySize = static_cast<size_t>(elf.Get(head + (elf.Is64() ? 54 : 42), 2));
    size_t entries = static_cast<size_t>(elf.Get(head + (elf.Is64() ? 56 : 44), 2));
    size_t minEntry = elf.Is64() ? 56 : 32;
    if (entries == 0 || entrySize < minEntry || entries * entrySize > kMaxElfTable)
        return false; // nothing a loader could start
    std::vector<unsigned char> table(entries * entrySize);
    if (ReadAt(fd, table.data(), table.size(), static_cast<off_t>(tableOffset)) != static_cast<ssize_t>(table.size()))
        return false;
    bool interp = false, haveDynamic = false;
    uint64_t dynamicOffset = 0, dynamicSize = 0;
    for (size_t i = 0; i < entries; ++i) {
        const unsigned char* entry = &table[i * entrySize];
        uint64_t kind = elf.Get(entry, 4);
        if (kind == kPtInterp) {
            interp = true;
        } else if (kind == kPtDynamic && !haveDynamic) {
            haveDynamic = true;
            dynamicOffset = elf.Word(entry + (elf.Is64() ? 8 : 4));
            dynamicSize = elf.Word(entry + (elf.Is64() ? 32 : 16));
        }
    }
    if (type == kEtExec)
        return true; // dynamic through its interpreter, or static
    DynamicFacts facts;
    if (haveDynamic)
        facts = ReadDynamic(fd, elf, dynamicOffset, dynamicSize);
    if (facts.pie)
        return true; // a PIE executable, or static-pie without interpreter
    // Without the PIE flag, one with an interpreter is an executable unless it
    // names itself a library (libc.so.6 can be run, but is a library).
    return interp && !facts.soname;
}

bool FindPrograms(int rootFd, const std::string& rootPath, const SearchEnvironment& env,
                  const std::atomic<bool>& cancel, std::vector<FoundProgram>& found)
{
    // Most of the time goes into one stat per file, which the kernel serves
    // in parallel: a few threads share the folders.
    unsigned threads = std::max(1u, std::min(kWalkThreads, UsableCpus()));
    FolderQueue queue(rootFd, InHelperFolder(rootFd, rootPath));
    if (!queue.PushRoot(rootPath))
        return true; // nothing to read: nothing found
    RootBounds bounds(rootFd);
    std::vector<std::vector<FoundProgram>> parts(threads);
    std::atomic<bool> cancelled{false};
    std::vector<std::thread> helpers;
    for (unsigned i = 1; i < threads; ++i) {
        try {
            helpers.emplace_back(WalkWorker, std::ref(queue), std::cref(env), std::cref(bounds), std::cref(cancel),
                                 std::ref(parts[i]), std::ref(cancelled));
        } catch (...) {
            break; // fewer helpers then
        }
    }
    WalkWorker(queue, env, bounds, cancel, parts[0], cancelled);
    for (std::thread& helper : helpers)
        helper.join();
    if (cancelled.load() || cancel.load())
        return false;

    size_t total = 0;
    for (const auto& part : parts)
        total += part.size();
    found.reserve(found.size() + total);
    for (auto& part : parts)
        std::move(part.begin(), part.end(), std::back_inserter(found));
    KeepOnePerPath(found);
    return true;
}

} // namespace detail
} // namespace IPCAPI
