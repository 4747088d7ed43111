// Local program search against find(1) on the same generated tree.
//
//   search_bench [--files N] [--reps N] [--dir PARENT] [--tree DIR] [--keep]
//   search_bench --count FOLDER [--copy FILE] [--seed FILE] [--clear 0|1]
//   search_bench --walk FOLDER
//
// Builds a tree of N files (default 100,000: executables, plain files, some
// .desktop entries, in nested folders) under PARENT (default /tmp), or takes
// the one --tree names (made there first when missing; --keep leaves a made
// tree in place), then times, in alternation, several times:
// `find DIR -type f -perm /111` and `fdfind -u -t x . DIR` (output to
// /dev/null; fdfind only when installed), bench/walk_floor (the least such a
// walk asks the kernel for, one thread), the walk alone (FindPrograms, what
// the search does before it stores anything) and our whole search, from the
// SearchLocalProgram call to its completion callback (the walk, the .desktop
// parsing and the result file). Then, in a child process each, the peak
// memory the walk and the whole search add to the process.
// It runs in a private mount namespace with a tmpfs on the configuration
// folder, so the machine's own search-result file is never touched.
//
// With --count it searches an existing folder once instead and tells how many
// programs it found, how many of them have an icon and how many lie under a
// lib or libexec folder; --copy keeps a copy of the result file it wrote.
// --seed makes FILE the stored results before that search, and --clear 0
// keeps them (merges the search into them; the default 1 replaces them).
// With --walk it only walks the folder once (for strace -c -f and perf).

#include <fcntl.h>
#include <sched.h>
#include <sys/mount.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <map>
#include <mutex>
#include <string>
#include <vector>

#include <ipcapi/IPCAPI.h>
#include <vekdata/VEKData.h>

#include "BenchSandbox.h"
#include "libvek/search/ProgramSearch.h"

namespace {

bool Write(const std::string& path, const std::string& text, mode_t mode)
{
    int fd = open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, mode);
    if (fd < 0)
        return false;
    bool ok = write(fd, text.data(), text.size()) == static_cast<ssize_t>(text.size());
    close(fd);
    return ok;
}

struct TreeCounts {
    int files = 0, executables = 0, desktop = 0, folders = 0;
};

// Folders three levels deep, 100 files per leaf folder: one in five is
// executable, one in a hundred a .desktop entry naming an executable nearby.
bool MakeTree(const std::string& root, int files, TreeCounts& counts)
{
    const int perFolder = 100;
    int leaves = (files + perFolder - 1) / perFolder;
    int made = 0;
    for (int leaf = 0; leaf < leaves && made < files; ++leaf) {
        std::string dir = root + "/l" + std::to_string(leaf / 100) + "/m" + std::to_string(leaf / 10 % 10) + "/n" +
                          std::to_string(leaf % 10);
        std::error_code error;
        std::filesystem::create_directories(dir, error);
        if (error)
            return false;
        for (int i = 0; i < perFolder && made < files; ++i, ++made) {
            std::string name = dir + "/f" + std::to_string(i);
            bool ok;
            if (i == 50) {
                std::string text = "[Desktop Entry]\nType=Application\nName=App " + std::to_string(leaf) +
                                   "\nExec=" + dir + "/f0 %F\nIcon=app-" + std::to_string(leaf % 20) + "\n";
                ok = Write(name + ".desktop", text, 0644);
                ++counts.desktop;
            } else if (i % 5 == 0) {
                ok = Write(name, "#!/bin/sh\n", 0755);
                ++counts.executables;
            } else {
                ok = Write(name + ".txt", "data\n", 0644);
            }
            if (!ok)
                return false;
            ++counts.files;
        }
    }
    for (auto it = std::filesystem::recursive_directory_iterator(root);
         it != std::filesystem::recursive_directory_iterator(); ++it)
        if (it->is_directory())
            ++counts.folders;
    return true;
}

double Seconds(std::chrono::steady_clock::duration d)
{
    return std::chrono::duration<double>(d).count();
}

// Runs a program with its output to /dev/null; its wall time.
double TimeProgram(const std::vector<std::string>& argv)
{
    std::vector<char*> args;
    for (const std::string& a : argv)
        args.push_back(const_cast<char*>(a.c_str()));
    args.push_back(nullptr);
    auto start = std::chrono::steady_clock::now();
    pid_t pid = fork();
    if (pid == 0) {
        int null = open("/dev/null", O_WRONLY);
        if (null >= 0)
            dup2(null, 1);
        execvp(args[0], args.data());
        _exit(127);
    }
    int status = 0;
    waitpid(pid, &status, 0);
    double t = Seconds(std::chrono::steady_clock::now() - start);
    if (!WIFEXITED(status) || WEXITSTATUS(status) != 0) {
        std::fprintf(stderr, "%s failed\n", args[0]);
        std::exit(1);
    }
    return t;
}

double TimeFind(const std::string& root) { return TimeProgram({"find", root, "-type", "f", "-perm", "/111"}); }

double TimeFd(const std::string& root) { return TimeProgram({"fdfind", "-u", "-t", "x", ".", root}); }

std::string g_Floor; // walk_floor beside this program

double TimeFloor(const std::string& root) { return TimeProgram({g_Floor, root}); }

bool HaveFd() { return system("fdfind --version >/dev/null 2>&1") == 0; }

// The walk alone, as the search runs it before storing anything.
double TimeWalk(const std::string& root, size_t& found)
{
    std::atomic<bool> cancel{false};
    std::vector<IPCAPI::detail::FoundProgram> programs;
    auto start = std::chrono::steady_clock::now();
    IPCAPI::detail::SearchEnvironment env = IPCAPI::detail::CurrentSearchEnvironment();
    int fd = IPCAPI::detail::OpenSearchRoot(root);
    if (fd < 0 || !IPCAPI::detail::FindPrograms(fd, root, env, cancel, programs)) {
        std::fprintf(stderr, "the walk of %s failed\n", root.c_str());
        std::exit(1);
    }
    found = programs.size();
    return Seconds(std::chrono::steady_clock::now() - start);
}

class DoneWaiter : public IPCAPI::CStudentAPICallbackBase {
public:
    DoneWaiter() { m_pStudentAPI->RegisterCallBack(this); }
    void SearchLocalProgramCallBack(std::string text) override
    {
        std::lock_guard<std::mutex> lock(m_Mutex);
        m_Text = text;
        ++m_Done;
        m_Cond.notify_all();
    }
    std::string Wait(int count)
    {
        std::unique_lock<std::mutex> lock(m_Mutex);
        m_Cond.wait(lock, [&] { return m_Done >= count; });
        return m_Text;
    }

private:
    std::mutex m_Mutex;
    std::condition_variable m_Cond;
    int m_Done = 0;
    std::string m_Text;
};

double TimeSearch(const std::string& root, DoneWaiter& waiter, int& done, std::string& summary, int clear = 1)
{
    IPCAPI::IPCStudentAPI* api = IPCAPI::IPCStudentAPI::GetInstance();
    auto start = std::chrono::steady_clock::now();
    int op = 0;
    if (api->SearchLocalProgram(root, op, clear) != 0) {
        std::fprintf(stderr, "SearchLocalProgram refused %s\n", root.c_str());
        std::exit(1);
    }
    summary = waiter.Wait(++done);
    return Seconds(std::chrono::steady_clock::now() - start);
}

double Median(std::vector<double> v)
{
    std::sort(v.begin(), v.end());
    size_t n = v.size();
    return n % 2 ? v[n / 2] : (v[n / 2 - 1] + v[n / 2]) / 2;
}

bool UnderHelperFolder(const std::string& path)
{
    return path.find("/lib/") != std::string::npos || path.find("/libexec/") != std::string::npos;
}

long MaxRssKb()
{
    struct rusage usage;
    getrusage(RUSAGE_SELF, &usage);
    return usage.ru_maxrss;
}

// The peak memory a walk (or a whole search) adds, measured in a child of its own.
long PeakKb(const std::string& root, bool whole)
{
    int pipeFds[2];
    if (pipe(pipeFds) != 0)
        return -1;
    pid_t pid = fork();
    if (pid == 0) {
        close(pipeFds[0]);
        long before = MaxRssKb();
        if (whole) {
            DoneWaiter waiter;
            int done = 0;
            std::string summary;
            TimeSearch(root, waiter, done, summary);
        } else {
            size_t found = 0;
            TimeWalk(root, found);
        }
        long added = MaxRssKb() - before;
        (void)!write(pipeFds[1], &added, sizeof added);
        _exit(0);
    }
    close(pipeFds[1]);
    long added = -1;
    if (read(pipeFds[0], &added, sizeof added) != static_cast<ssize_t>(sizeof added))
        added = -1;
    close(pipeFds[0]);
    waitpid(pid, nullptr, 0);
    return added;
}

int CountFound(const std::string& folder, const std::string& copy, const std::string& seed, int clear)
{
    std::string resultFile = std::string(VEK_CONFIG_DIR) + "SearchResult.xml";
    if (!seed.empty()) {
        std::error_code error;
        std::filesystem::copy_file(seed, resultFile, std::filesystem::copy_options::overwrite_existing, error);
        if (error) {
            std::fprintf(stderr, "cannot start from %s\n", seed.c_str());
            return 1;
        }
    }
    DoneWaiter waiter;
    int done = 0;
    std::string summary;
    double s = TimeSearch(folder, waiter, done, summary, clear);
    if (!copy.empty()) {
        std::error_code error;
        std::filesystem::copy_file(resultFile, copy, std::filesystem::copy_options::overwrite_existing, error);
        if (error) {
            std::fprintf(stderr, "cannot copy the results to %s\n", copy.c_str());
            return 1;
        }
    }
    LibVEKData::CSearchResultData results;
    if (results.LoadFromFile(resultFile) != 0) {
        std::fprintf(stderr, "cannot read the search results\n");
        return 1;
    }
    int total = 0, withIcon = 0, helpers = 0;
    std::map<std::string, int> byFolder; // first folder below the searched one
    for (const LibVEKData::CApplicationInfo* info : *results.GetPApplicationInfoList()) {
        ++total;
        withIcon += info->GetCustomIcon().empty() ? 0 : 1;
        helpers += UnderHelperFolder(info->GetPath()) ? 1 : 0;
        const std::string& path = info->GetPath();
        std::string first = "(elsewhere)";
        if (path.compare(0, folder.size(), folder) == 0) {
            size_t start = folder.size() + (folder.back() == '/' ? 0 : 1);
            size_t end = path.find('/', start);
            first = end == std::string::npos ? "(top)" : path.substr(start, end - start);
        }
        ++byFolder[first];
    }
    std::printf("%s: %d programs, %d with an icon, %d under lib or libexec (%.1f ms)\n", folder.c_str(), total,
                withIcon, helpers, s * 1000);
    for (const auto& entry : byFolder)
        std::printf("  %-16s %d\n", entry.first.c_str(), entry.second);
    return 0;
}

} // namespace

int main(int argc, char** argv)
{
    int files = 100000, reps = 7, clear = 1;
    bool keep = false;
    std::string parent = "/tmp", countFolder, copy, tree, walkFolder, seed;
    for (int i = 1; i < argc; ++i) {
        std::string arg = argv[i];
        bool more = i + 1 < argc;
        if (arg == "--keep")
            keep = true;
        else if (arg == "--files" && more)
            files = std::atoi(argv[++i]);
        else if (arg == "--reps" && more)
            reps = std::atoi(argv[++i]);
        else if (arg == "--dir" && more)
            parent = argv[++i];
        else if (arg == "--tree" && more)
            tree = argv[++i];
        else if (arg == "--count" && more)
            countFolder = argv[++i];
        else if (arg == "--walk" && more)
            walkFolder = argv[++i];
        else if (arg == "--copy" && more)
            copy = argv[++i];
        else if (arg == "--seed" && more)
            seed = argv[++i];
        else if (arg == "--clear" && more)
            clear = std::atoi(argv[++i]);
        else
            files = 0;
    }
    if (files <= 0 || reps <= 0) {
        std::fprintf(stderr,
                     "usage: %s [--files N] [--reps N] [--dir PARENT] [--tree DIR] [--keep] | --count FOLDER "
                     "[--copy FILE] [--seed FILE] [--clear 0|1] | --walk FOLDER\n",
                     argv[0]);
        return 2;
    }
    if (!vekbench::EnterPrivateConfig()) {
        std::fprintf(stderr, "cannot set up a private %s: %s\n", VEK_CONFIG_DIR, std::strerror(errno));
        return 1;
    }
    if (!countFolder.empty())
        return CountFound(countFolder, copy, seed, clear);
    if (!walkFolder.empty()) {
        size_t found = 0;
        double t = TimeWalk(walkFolder, found);
        std::printf("%s: %zu programs (%.1f ms)\n", walkFolder.c_str(), found, t * 1000);
        return 0;
    }

    std::string root = tree;
    bool made = false;
    if (root.empty()) {
        std::string pattern = parent + "/vek-search-bench-XXXXXX";
        std::vector<char> buffer(pattern.begin(), pattern.end());
        buffer.push_back('\0');
        if (!mkdtemp(buffer.data())) {
            std::perror("mkdtemp");
            return 1;
        }
        root = buffer.data();
        made = true;
    }
    TreeCounts counts;
    struct stat st;
    if (made || stat(root.c_str(), &st) != 0) {
        std::printf("generating %d files under %s ...\n", files, root.c_str());
        if (!MakeTree(root, files, counts)) {
            std::perror("generating the tree");
            return 1;
        }
        std::printf("tree: %d files (%d executable, %d .desktop), %d folders\n", counts.files, counts.executables,
                    counts.desktop, counts.folders);
    } else {
        std::printf("tree: %s as it is\n", root.c_str());
    }

    cpu_set_t cpus;
    CPU_ZERO(&cpus);
    sched_getaffinity(0, sizeof cpus, &cpus);
    std::printf("CPUs this process may use: %d\n", CPU_COUNT(&cpus));

    // first, while this process has not grown: a child inherits its parent's peak
    long walkPeak = PeakKb(root, false), searchPeak = PeakKb(root, true);
    bool fd = HaveFd();
    std::string self = argv[0];
    g_Floor = (self.find('/') == std::string::npos ? std::string(".") : self.substr(0, self.rfind('/'))) +
        "/walk_floor";
    DoneWaiter waiter;
    int done = 0;
    std::string summary;
    size_t walked = 0;
    // warm the caches for all
    TimeFind(root);
    if (fd)
        TimeFd(root);
    TimeFloor(root);
    TimeWalk(root, walked);
    TimeSearch(root, waiter, done, summary);

    std::vector<double> finds, fds, floors, walks, searches;
    for (int r = 0; r < reps; ++r) {
        double f = TimeFind(root);
        double d = fd ? TimeFd(root) : 0;
        double b = TimeFloor(root);
        floors.push_back(b);
        double w = TimeWalk(root, walked);
        double s = TimeSearch(root, waiter, done, summary);
        finds.push_back(f);
        fds.push_back(d);
        walks.push_back(w);
        searches.push_back(s);
        std::printf("rep %d: find %.1f ms, fdfind %.1f ms, floor %.1f ms, walk %.1f ms (%zu), search %.1f ms (%s)\n",
                    r + 1, f * 1000, d * 1000, b * 1000, w * 1000, walked, s * 1000, summary.c_str());
    }
    auto spread = [](std::vector<double> v) {
        std::sort(v.begin(), v.end());
        return std::to_string(v.front() * 1000).substr(0, 6) + "-" + std::to_string(v.back() * 1000).substr(0, 6);
    };
    double mf = Median(finds), md = Median(fds), mb = Median(floors), mw = Median(walks), ms = Median(searches);
    std::printf("median: find %.1f ms (%s), fdfind %.1f ms (%s), floor %.1f ms (%s), walk %.1f ms (%s), search %.1f "
                "ms (%s)\n",
                mf * 1000, spread(finds).c_str(), md * 1000, spread(fds).c_str(), mb * 1000, spread(floors).c_str(),
                mw * 1000, spread(walks).c_str(), ms * 1000, spread(searches).c_str());
    std::printf("ratios: walk/find %.2f, walk/fdfind %.2f, walk/floor %.2f, floor/find %.2f, search/find %.2f, "
                "search/fdfind %.2f\n",
                mw / mf, fd ? mw / md : 0, mw / mb, mb / mf, ms / mf, fd ? ms / md : 0);
    std::printf("peak memory added: walk %ld kB, whole search %ld kB\n", walkPeak, searchPeak);

    if (made && !keep) {
        std::error_code ignored;
        std::filesystem::remove_all(root, ignored);
    }
    return 0;
}
