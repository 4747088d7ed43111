// The walk of the program search: the folders below the root, read by a few
// threads, each file handed to the collector.

#include "search/ProgramSearch.h"

#include <dirent.h>
#include <fcntl.h>
#include <sched.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <condition_variable>
#include <cstdint>
#include <cstring>
#include <functional>
#include <memory>
#include <mutex>
#include <thread>
#include <utility>

#include "data/XmlSupport.h"
#include "search/ProgramCollector.h"
#include "search/SearchFiles.h"

namespace IPCAPI {
namespace detail {

namespace {

// Queued folders held open at most, and folders kept open for their queued
// subfolders; see FolderQueue.
const size_t kMaxOpenFolders = 128;
const size_t kMaxKeptFolders = 32;
// Walking threads at most, however many CPUs there are: beyond this the
// folders' locks in the kernel, not the CPUs, set the pace.
const unsigned kMaxWalkThreads = 64;
// getdents64 reads a folder in chunks of this size (glibc's readdir uses 32k).
const size_t kFolderBuffer = 64 * 1024;

bool IsDesktopFileName(const char* name)
{
    static const char kSuffix[] = ".desktop";
    const size_t n = sizeof kSuffix - 1;
    size_t length = std::strlen(name);
    return length > n && std::memcmp(name + length - n, kSuffix, n) == 0;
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

bool IsHelperFolderName(const char* name) { return std::strcmp(name, "lib") == 0 || std::strcmp(name, "libexec") == 0; }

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
    std::string name; // in the parent
    std::string path; // for the records
    dev_t dev; // the folder seen when it was queued
    ino_t ino;
    bool helperFolder; // a lib or libexec folder, or in one, below the root
};
typedef std::shared_ptr<const FolderNode> FolderRef;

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
    int fd; // -1: opened again when its turn comes,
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

    // Folders queued and not taken yet.
    bool HasPending()
    {
        std::lock_guard<std::mutex> lock(m_Mutex);
        return !m_Stopped && !m_Items.empty();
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

// The mode of an entry (its type and permissions), without following a link
// unless told. One fstatat: on this kernel it costs less than a statx asking
// for the mode alone (statx clears and copies a larger structure; about 5 ms
// over 100,000 files at one CPU).
bool EntryMode(int dirFd, const char* name, bool follow, mode_t& mode)
{
    struct stat st;
    if (fstatat(dirFd, name, &st, follow ? 0 : AT_SYMLINK_NOFOLLOW) != 0)
        return false;
    mode = st.st_mode;
    return true;
}

// What getdents64 returns: one record per entry.
struct LinuxDirent64 {
    ino64_t d_ino;
    off64_t d_off;
    unsigned short d_reclen;
    unsigned char d_type;
    char d_name[1];
};

// Reads one folder: files are looked at, subfolders queued. False when
// cancelled. The folder is read with getdents64 into buffer (kFolderBuffer
// bytes, one per thread), so an entry costs no system call of its own unless
// it is a file whose mode matters or a subfolder; fd is closed here.
bool ReadFolder(int fd, const FolderRef& folder, FolderQueue& queue, Collector& collector,
                const std::atomic<bool>& cancel, char* buffer)
{
    const std::string& path = folder->path;
    // A record's path must be a one-line text; the folder's part of it is
    // checked here once, the name with each file.
    const bool pathText = LibVEKData::detail::IsOneLineText(path);
    ParentFd kept; // for subfolders queued without a descriptor
    struct Closer {
        int fd;
        ~Closer() { close(fd); }
    } closer{fd};
    for (;;) {
        long got = syscall(SYS_getdents64, fd, buffer, kFolderBuffer);
        if (got < 0 && errno == EINTR)
            continue;
        if (got <= 0)
            return true; // the end, or a folder that cannot be read any further
        for (long at = 0; at < got;) {
            const LinuxDirent64* e = reinterpret_cast<const LinuxDirent64*>(buffer + at);
            at += e->d_reclen;
            if (cancel.load(std::memory_order_relaxed))
                return false;
            const char* name = e->d_name;
            if (name[0] == '.' && (name[1] == '\0' || (name[1] == '.' && name[2] == '\0')))
                continue;

            unsigned char type = e->d_type;
            mode_t mode = 0;
            bool haveMode = false;
            if (type == DT_UNKNOWN) {
                if (!EntryMode(fd, name, false, mode))
                    continue;
                haveMode = true;
                type = EntryType(mode);
            }

            switch (type) {
            case DT_DIR:
                queue.Push(fd, folder, name, kept);
                break;
            case DT_REG:
                if (IsDesktopFileName(name)) {
                    collector.DesktopFile(fd, path, name, false);
                } else {
                    if (!haveMode && !EntryMode(fd, name, false, mode))
                        break;
                    if (IsExecutableMode(mode) && pathText)
                        collector.Executable(fd, path, folder->helperFolder, name, false);
                }
                break;
            case DT_LNK:
                // links to files inside the root count as what they point at;
                // links to folders are never entered, which also rules out loops
                if (!EntryMode(fd, name, true, mode) || !S_ISREG(mode))
                    break;
                if (IsDesktopFileName(name))
                    collector.DesktopFile(fd, path, name, true);
                else if (IsExecutableMode(mode) && pathText)
                    collector.Executable(fd, path, folder->helperFolder, name, true);
                break;
            default:
                break; // devices, pipes, sockets
            }
        }
    }
}

// Reads queued folders until the walk is over, or maxFolders of them.
void WalkWorker(FolderQueue& queue, const SearchEnvironment& env, const RootBounds& bounds,
                const std::atomic<bool>& cancel, FoundRecords& found, std::atomic<bool>& cancelled,
                size_t maxFolders = SIZE_MAX)
{
    try {
        Collector collector(env, bounds, found);
        std::unique_ptr<char[]> buffer(new char[kFolderBuffer]);
        FolderRef folder;
        int fd = -1;
        for (; maxFolders > 0 && queue.Pop(folder, fd); --maxFolders) {
            bool goOn = true;
            try {
                goOn = fd < 0 || ReadFolder(fd, folder, queue, collector, cancel, buffer.get());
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

} // namespace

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

bool FindPrograms(int rootFd, const std::string& rootPath, const SearchEnvironment& env,
                  const std::atomic<bool>& cancel, std::vector<FoundProgram>& found)
{
    FolderQueue queue(rootFd, InHelperFolder(rootFd, rootPath));
    if (!queue.PushRoot(rootPath))
        return true; // nothing to read: nothing found
    RootBounds bounds(rootFd);
    std::vector<FoundRecords> parts(1);
    std::atomic<bool> cancelled{false};
    // The root alone first: a folder without subfolders (a classroom's search
    // of one folder, often) then costs no thread at all.
    WalkWorker(queue, env, bounds, cancel, parts[0], cancelled, 1);
    // Most of the time goes into one stat per file, which the kernel serves
    // in parallel: one thread per CPU we may use shares the folders.
    unsigned threads = queue.HasPending() ? std::max(1u, std::min(kMaxWalkThreads, UsableCpus())) : 1;
    parts.resize(threads);
    std::vector<std::thread> helpers;
    for (unsigned i = 1; i < threads && queue.HasPending(); ++i) {
        try {
            helpers.emplace_back(WalkWorker, std::ref(queue), std::cref(env), std::cref(bounds), std::cref(cancel),
                                 std::ref(parts[i]), std::ref(cancelled), SIZE_MAX);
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
        total += part.Size();
    found.reserve(found.size() + total);
    for (auto& part : parts)
        part.MoveInto(found);
    KeepOnePerPath(found);
    return true;
}

} // namespace detail
} // namespace IPCAPI
