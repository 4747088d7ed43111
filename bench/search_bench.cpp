// Local program search against find(1) on the same generated tree.
//
//   search_bench [--files N] [--reps N] [--dir PARENT]
//   search_bench --count FOLDER
//
// Builds a tree of N files (default 100,000: executables, plain files, some
// .desktop entries, in nested folders) under PARENT (default /tmp), then times
// `find DIR -type f -perm /111` (output to /dev/null) and our search, from
// the SearchLocalProgram call to its completion callback (the walk, the
// .desktop parsing and the result file), in alternation, several times.
// It runs in a private mount namespace with a tmpfs on the configuration
// folder, so the machine's own search-result file is never touched.
//
// With --count it searches an existing folder once instead and tells how many
// programs it found, how many of them have an icon and how many lie under a
// lib or libexec folder.

#include <fcntl.h>
#include <sched.h>
#include <sys/mount.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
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

double TimeFind(const std::string& root)
{
    auto start = std::chrono::steady_clock::now();
    pid_t pid = fork();
    if (pid == 0) {
        int null = open("/dev/null", O_WRONLY);
        if (null >= 0)
            dup2(null, 1);
        execlp("find", "find", root.c_str(), "-type", "f", "-perm", "/111", static_cast<char*>(nullptr));
        _exit(127);
    }
    int status = 0;
    waitpid(pid, &status, 0);
    double t = Seconds(std::chrono::steady_clock::now() - start);
    if (!WIFEXITED(status) || WEXITSTATUS(status) != 0) {
        std::fprintf(stderr, "find failed\n");
        std::exit(1);
    }
    return t;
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

double TimeSearch(const std::string& root, DoneWaiter& waiter, int& done, std::string& summary)
{
    IPCAPI::IPCStudentAPI* api = IPCAPI::IPCStudentAPI::GetInstance();
    auto start = std::chrono::steady_clock::now();
    int op = 0;
    if (api->SearchLocalProgram(root, op, 1) != 0) {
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

int CountFound(const std::string& folder)
{
    DoneWaiter waiter;
    int done = 0;
    std::string summary;
    double s = TimeSearch(folder, waiter, done, summary);
    LibVEKData::CSearchResultData results;
    if (results.LoadFromFile(std::string(VEK_CONFIG_DIR) + "SearchResult.xml") != 0) {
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
    int files = 100000, reps = 7;
    std::string parent = "/tmp", countFolder;
    for (int i = 1; i + 1 < argc; i += 2) {
        if (!std::strcmp(argv[i], "--files"))
            files = std::atoi(argv[i + 1]);
        else if (!std::strcmp(argv[i], "--reps"))
            reps = std::atoi(argv[i + 1]);
        else if (!std::strcmp(argv[i], "--dir"))
            parent = argv[i + 1];
        else if (!std::strcmp(argv[i], "--count"))
            countFolder = argv[i + 1];
    }
    if (files <= 0 || reps <= 0) {
        std::fprintf(stderr, "usage: %s [--files N] [--reps N] [--dir PARENT] | --count FOLDER\n", argv[0]);
        return 2;
    }
    if (!vekbench::EnterPrivateConfig()) {
        std::fprintf(stderr, "cannot set up a private %s: %s\n", VEK_CONFIG_DIR, std::strerror(errno));
        return 1;
    }
    if (!countFolder.empty())
        return CountFound(countFolder);

    std::string pattern = parent + "/vek-search-bench-XXXXXX";
    std::vector<char> buffer(pattern.begin(), pattern.end());
    buffer.push_back('\0');
    if (!mkdtemp(buffer.data())) {
        std::perror("mkdtemp");
        return 1;
    }
    std::string root = buffer.data();
    TreeCounts counts;
    std::printf("generating %d files under %s ...\n", files, root.c_str());
    if (!MakeTree(root, files, counts)) {
        std::perror("generating the tree");
        return 1;
    }
    std::printf("tree: %d files (%d executable, %d .desktop), %d folders\n", counts.files, counts.executables,
                counts.desktop, counts.folders);

    DoneWaiter waiter;
    int done = 0;
    std::string summary;
    // warm the caches for both
    TimeFind(root);
    TimeSearch(root, waiter, done, summary);

    std::vector<double> finds, searches;
    for (int r = 0; r < reps; ++r) {
        double f = TimeFind(root);
        double s = TimeSearch(root, waiter, done, summary);
        finds.push_back(f);
        searches.push_back(s);
        std::printf("rep %d: find %.1f ms, search %.1f ms (%s)\n", r + 1, f * 1000, s * 1000, summary.c_str());
    }
    double mf = Median(finds), ms = Median(searches);
    std::printf("median: find %.1f ms, search %.1f ms, ratio search/find %.2f (goal <= 1.20)\n", mf * 1000, ms * 1000,
                ms / mf);

    std::error_code ignored;
    std::filesystem::remove_all(root, ignored);
    return 0;
}
