#include "search/ProgramCollector.h"

#include <dirent.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdlib>
#include <mutex>
#include <utility>

#include "data/XmlSupport.h"

namespace IPCAPI {
namespace detail {

namespace {

using LibVEKData::detail::IsOneLineText;

// Bounds the memory one file can claim; a file of exactly this size is still read.
const size_t kMaxDesktopFileSize = 1024 * 1024;

// stat follows links, so a symlinked program in a PATH folder is accepted. An error counts as no.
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

// Preference of a hicolor size folder ("48x48", "scalable", ...): lower first.
int IconFolderRank(const std::string& size)
{
    // atoi reads the leading digits and gives 0 when there are none. Resulting ranks: 48x48 is 0,
    // 64x64 is 164, 256x256 is 356, 32x32 is 1968, 16x16 is 1984, scalable is 3000.
    int n = std::atoi(size.c_str());
    if (n == 48)
        return 0;
    if (n > 48)
        return 100 + n; // larger ones scale down well
    if (n > 0)
        return 2000 - n; // then the smaller, largest first
    if (size == "scalable")
        return 3000;
    return 4000;
}

// The file names an Icon= name may stand for.
std::vector<std::string> IconFileNames(const std::string& icon)
{
    size_t n = icon.size();
    // A name that already has an image ending is taken as it is. Other dots do not count: app.1 is
    // tried as app.1.png, then app.1.svg, then app.1.xpm.
    if (EndsWith(icon.c_str(), n, ".png") || EndsWith(icon.c_str(), n, ".svg") || EndsWith(icon.c_str(), n, ".xpm"))
        return {icon};
    return {icon + ".png", icon + ".svg", icon + ".xpm"};
}

// What a name of a desktop entry stands for: an absolute one itself, a bare
// one the first dir/file that accept takes (dirs in order, then files in
// order); empty when none does. A relative path with a slash has no meaning
// for a launcher.
std::string Resolve(const std::string& name, const std::vector<std::string>& dirs,
                    const std::vector<std::string>& files, bool (*accept)(const std::string&))
{
    if (!name.empty() && name[0] == '/')
        return accept(name) ? name : std::string();
    if (name.find('/') != std::string::npos)
        return std::string();
    // The folder outranks the file type: an .xpm in the first folder wins over a .png in the
    // second.
    for (const std::string& dir : dirs) {
        for (const std::string& file : files) {
            std::string candidate = Join(dir, file.c_str());
            if (accept(candidate))
                return candidate;
        }
    }
    return std::string();
}

// Remembers failures too, as empty strings, so a name that resolves to nothing is not searched
// again in all folders. There is no lock: each walking thread has its own Collector and thus its
// own caches.
template <typename Lookup>
std::string Cached(std::unordered_map<std::string, std::string>& cache, const std::string& name, Lookup lookup)
{
    auto cached = cache.find(name);
    if (cached != cache.end())
        return cached->second;
    std::string resolved = lookup(name);
    cache.emplace(name, resolved);
    return resolved;
}

} // namespace

Collector::Collector(const SearchEnvironment& env, const RootBounds& bounds, FoundRecords& found)
    : m_Env(env), m_Bounds(bounds), m_Found(found)
{
}

void Collector::Executable(int dirFd, const std::string& dirPath, bool helperFolder, const char* name, bool followLink)
{
    std::string shown(name);
    if (!IsOneLineText(shown))
        return; // no record could hold it
    int fd = OpenCandidate(dirFd, name, followLink);
    if (fd < 0)
        return; // unreadable, or a link leading outside: we cannot tell
    struct stat st;
    bool program = false;
    try {
        // a plain file's mode came from the walk's statx of it: no second stat
        program = (!followLink || (fstat(fd, &st) == 0 && IsExecutableMode(st.st_mode))) && IsStartableProgram(fd);
    } catch (...) {
        close(fd);
        throw;
    }
    close(fd);
    // the folder's path and the name are one-line texts, so is the path
    if (program)
        m_Found.Add(
            FoundProgram{std::move(shown), Join(dirPath, name), std::string(), false, std::string(), helperFolder});
}

void Collector::DesktopFile(int dirFd, const std::string& dirPath, const char* name, bool followLink)
{
    std::string text;
    if (!ReadSmallFile(dirFd, name, followLink, text))
        return;
    DesktopEntry entry;
    if (!ParseDesktopEntry(text, m_Env.languages, entry))
        return;
    std::string program = ResolveProgram(entry.program);
    if (program.empty())
        return; // nothing here can run it
    Add(FoundProgram{entry.name, std::move(program), ResolveIcon(entry.icon), true, Join(dirPath, name), false});
}

// Opens a file of the folder dirFd for reading; a link only when it leads to
// a file inside the root.
int Collector::OpenCandidate(int dirFd, const char* name, bool followLink) const
{
    if (followLink)
        return m_Bounds.OpenLinkedFile(dirFd, name);
    // O_NOFOLLOW makes the open fail if a link has taken the file's place since the walk saw it.
    return openat(dirFd, name, kFileFlags | O_NOFOLLOW);
}

void Collector::Add(FoundProgram program)
{
    // texts go into an XML file and onto GTK widgets
    if (IsOneLineText(program.name) && IsOneLineText(program.path) && IsOneLineText(program.icon))
        m_Found.Add(std::move(program));
}

bool Collector::ReadSmallFile(int dirFd, const char* name, bool followLink, std::string& text) const
{
    int fd = OpenCandidate(dirFd, name, followLink);
    if (fd < 0)
        return false;
    struct stat st;
    // Type and size come from the open descriptor, so they describe the file that is read below.
    // Checking for a regular file also keeps pipes and devices out.
    bool ok = fstat(fd, &st) == 0 && S_ISREG(st.st_mode) && static_cast<size_t>(st.st_size) <= kMaxDesktopFileSize;
    if (ok) {
        text.resize(static_cast<size_t>(st.st_size));
        size_t got = 0;
        while (got < text.size()) {
            ssize_t n = read(fd, &text[got], text.size() - got);
            // A signal can interrupt a read before it delivers data; that is no end of file, so
            // the read is repeated.
            if (n < 0 && errno == EINTR)
                continue;
            if (n <= 0)
                break;
            got += static_cast<size_t>(n);
        }
        // If the file shrank after fstat, read returns 0 early and the unread zero bytes are cut
        // off here. They would otherwise make ParseDesktopEntry refuse the text.
        text.resize(got);
    }
    close(fd);
    return ok;
}

std::string Collector::ResolveProgram(const std::string& program)
{
    return Cached(m_Programs, program,
                  [this](const std::string& name) { return Resolve(name, m_Env.pathDirs, {name}, IsExecutableFile); });
}

std::string Collector::ResolveIcon(const std::string& icon)
{
    if (icon.empty())
        return std::string();
    return Cached(m_Icons, icon, [this](const std::string& name) {
        return Resolve(name, m_Env.IconDirs(), IconFileNames(name), IsRegularFile);
    });
}

void KeepOnePerPath(std::vector<FoundProgram>& found)
{
    found.erase(std::remove_if(found.begin(), found.end(), [](const FoundProgram& p) { return p.helper; }),
                found.end());
    // The records are large (four texts): sorting their positions and then
    // moving each record once to its place costs a fraction of swapping the
    // records themselves a dozen times over.
    auto before = [&found](size_t i, size_t j) {
        const FoundProgram& a = found[i];
        const FoundProgram& b = found[j];
        int order = a.path.compare(b.path);
        if (order != 0)
            return order < 0;
        if (a.fromDesktopEntry != b.fromDesktopEntry)
            return a.fromDesktopEntry;
        return a.source < b.source;
    };
    std::vector<size_t> order(found.size());
    for (size_t i = 0; i < order.size(); ++i)
        order[i] = i;
    std::sort(order.begin(), order.end(), before);
    // order[k] is the record that belongs at k: follow each cycle once.
    for (size_t start = 0; start < order.size(); ++start) {
        if (order[start] == start)
            continue;
        FoundProgram held = std::move(found[start]);
        size_t at = start;
        while (order[at] != start) {
            size_t from = order[at];
            found[at] = std::move(found[from]);
            order[at] = at;
            at = from;
        }
        found[at] = std::move(held);
        order[at] = at;
    }
    found.erase(std::unique(found.begin(), found.end(),
                            [](const FoundProgram& a, const FoundProgram& b) { return a.path == b.path; }),
                found.end());
}

struct SearchEnvironment::LazyIconDirs {
    std::once_flag once;
    std::vector<std::string> dirs;
};

namespace {

std::vector<std::string> MachineIconDirs()
{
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
    std::vector<std::string> dirs;
    for (auto& r : ranked)
        dirs.push_back(r.second);
    dirs.push_back("/usr/share/pixmaps");
    return dirs;
}

} // namespace

const std::vector<std::string>& SearchEnvironment::IconDirs() const
{
    static const std::vector<std::string> none;
    if (!iconDirs)
        return none;
    std::call_once(iconDirs->once, [this] { iconDirs->dirs = MachineIconDirs(); });
    return iconDirs->dirs;
}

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
    env.iconDirs = std::make_shared<SearchEnvironment::LazyIconDirs>();
    return env;
}

} // namespace detail
} // namespace IPCAPI
