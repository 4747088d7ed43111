// The local search under attack and under load: folders swapped for symlinks
// and links to files swapped between targets inside and outside its root
// while it walks must not lead it outside that root, and searches of two
// processes merging into the one result file at once must keep every record.

#include <fcntl.h>
#include <signal.h>
#include <sys/resource.h>
#include <spawn.h>
#include <stdio.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <atomic>
#include <filesystem>
#include <functional>
#include <map>
#include <mutex>
#include <set>
#include <string>
#include <thread>
#include <vector>

#include <ipcapi/IPCAPI.h>
#include <vekdata/VEKData.h>

#include "support/LocalSearch.h"
#include "support/VEKTestHarness.h"

extern char** environ;

namespace {

using LibVEKData::CApplicationInfo;
using LibVEKData::CSearchResultData;

// path -> name of each record
std::map<std::string, std::string> Names(const vektest::SearchRecords& records)
{
    std::map<std::string, std::string> names;
    for (const auto& record : records)
        names[record.first] = record.second.name;
    return names;
}

void Script(const std::string& path)
{
    vektest::WriteFileWithMode(path, "#!/bin/sh\n", 0755);
}

struct SwapRuns {
    long exchanges = 0; // swaps done meanwhile
    int leaks = 0;      // runs that stored a record leaked() picks
    std::string firstLeak;
};

class SearchRaceTest : public vektest::LocalSearchTest {
protected:
    // Searches root runs times while another thread exchanges each pair of
    // paths, again and again.
    SwapRuns SearchWhileSwapping(const std::string& root, const std::vector<std::pair<std::string, std::string>>& swaps,
                                 int runs, const std::function<bool(const std::string&, const std::string&)>& leaked)
    {
        SwapRuns result;
        std::atomic<bool> stop{false};
        std::atomic<long> exchanges{0};
        std::thread swapper([&] {
            while (!stop.load()) {
                for (const auto& swap : swaps) {
                    if (renameat2(AT_FDCWD, swap.first.c_str(), AT_FDCWD, swap.second.c_str(), RENAME_EXCHANGE) == 0)
                        exchanges.fetch_add(1);
                }
            }
        });
        for (int run = 0; run < runs && !HasFailure(); ++run) {
            for (const auto& record : Search(root, 1, 60000)) {
                if (leaked(record.first, record.second.name)) {
                    if (result.leaks++ == 0)
                        result.firstLeak = "run " + std::to_string(run) + ": " + record.first + " " + record.second.name;
                    break;
                }
            }
        }
        stop.store(true);
        swapper.join();
        result.exchanges = exchanges.load();
        return result;
    }
};

// Descriptors this process has open.
int OpenDescriptors()
{
    int count = 0;
    for (const auto& entry : std::filesystem::directory_iterator("/proc/self/fd")) {
        (void)entry;
        ++count;
    }
    return count;
}

// Lowers the limit of open descriptors for a scope; 0 leaves it alone.
class DescriptorLimit {
public:
    explicit DescriptorLimit(rlim_t limit)
    {
        m_Set = limit > 0 && getrlimit(RLIMIT_NOFILE, &m_Old) == 0;
        if (m_Set) {
            struct rlimit lowered = m_Old;
            lowered.rlim_cur = limit;
            m_Set = setrlimit(RLIMIT_NOFILE, &lowered) == 0;
        }
    }
    ~DescriptorLimit()
    {
        if (m_Set)
            setrlimit(RLIMIT_NOFILE, &m_Old);
    }

private:
    struct rlimit m_Old;
    bool m_Set;
};

// Folders below the root swapped, again and again while the search runs, with
// symlinks to a private folder outside it. More folders are queued than the
// walk keeps open, so most are reached again later by name: every step of
// that way must refuse a symlink, not only the last one. With few
// descriptors left the walk keeps still fewer open and reaches more folders
// from the root.
TEST_F(SearchRaceTest, SymlinkSwapsNeverLeadOutsideTheRoot)
{
    const int kFolders = 300, kSwapped = 200, kRuns = 200;
    const std::string root = m_Root + "/root", outside = m_Root + "/outside";
    const char* const levels[] = {"", "/a", "/a/b", "/a/b/c", "/a/b/c/d"};
    std::set<std::string> inside;
    for (int i = 0; i < kFolders; ++i) {
        std::string folder = root + "/d" + std::to_string(i);
        for (const char* level : levels) {
            Script(folder + level + "/inside");
            inside.insert(folder + level + "/inside");
        }
    }
    for (const char* level : levels)
        Script(outside + level + "/outside-secret");
    ASSERT_EQ(0, chmod(outside.c_str(), 0700));
    // the symlinks that take turns with the real folders
    std::vector<std::pair<std::string, std::string>> swaps;
    for (int i = kFolders - kSwapped; i < kFolders; ++i) {
        std::string link = root + "/.swap" + std::to_string(i);
        ASSERT_EQ(0, symlink(outside.c_str(), link.c_str()));
        swaps.emplace_back(root + "/d" + std::to_string(i), link);
    }

    struct Case {
        const char* what;
        int spareDescriptors; // 0: no lower limit
    };
    const Case cases[] = {{"more folders queued than held open", 0}, {"descriptors run short", 40}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        DescriptorLimit limit(c.spareDescriptors > 0 ? OpenDescriptors() + c.spareDescriptors : 0);

        // undisturbed, the walk finds every program of the tree
        std::set<std::string> paths;
        for (const auto& record : Search(root, 1, 60000))
            paths.insert(record.first);
        ASSERT_EQ(inside, paths);

        const SwapRuns runs = SearchWhileSwapping(root, swaps, kRuns, [](const std::string& path, const std::string& name) {
            return name == "outside-secret" || path.find("outside-secret") != std::string::npos;
        });
        // every folder back in its place for the next case
        for (const auto& swap : swaps) {
            struct stat st;
            if (lstat(swap.first.c_str(), &st) == 0 && S_ISLNK(st.st_mode)) {
                ASSERT_EQ(0, renameat2(AT_FDCWD, swap.first.c_str(), AT_FDCWD, swap.second.c_str(), RENAME_EXCHANGE));
            }
        }
        ASSERT_GT(runs.exchanges, 0) << "the folders were never swapped";
        EXPECT_EQ(0, runs.leaks) << "runs that stored a program from outside the root, first " << runs.firstLeak;
    }
}

// Links to files swapped, while searches run, between a target inside the
// root and one outside it: a program or an entry outside must never be read.
// Inside, the program's link leads to a file that does not run and the entry's
// to one naming the program "Inside", so any trace of the outside is a leak.
TEST_F(SearchRaceTest, FileLinkSwapsNeverLeadOutsideTheRoot)
{
    const int kRuns = 200;
    const std::string root = m_Root + "/root", outside = m_Root + "/outside", spare = m_Root + "/spare";
    auto write = vektest::WriteFileWithMode;
    auto entry = [&](const char* name) {
        return std::string("[Desktop Entry]\nType=Application\nName=") + name + "\nExec=" + root + "/real/prog\n";
    };
    Script(root + "/real/prog");
    write(root + "/real/notes", "echo hi\n", 0755);
    write(root + "/real/entry.txt", entry("Inside"), 0644);
    Script(outside + "/secret");
    write(outside + "/secret.desktop", entry("Outside Secret"), 0644);
    std::filesystem::create_directories(root + "/bin");
    std::filesystem::create_directories(root + "/apps");
    std::filesystem::create_directories(spare);
    const std::pair<std::string, std::string> links[] = {
        {root + "/bin/run", "../real/notes"},
        {spare + "/run", outside + "/secret"},
        {root + "/apps/x.desktop", "../real/entry.txt"},
        {spare + "/x.desktop", outside + "/secret.desktop"},
    };
    for (const auto& link : links)
        ASSERT_EQ(0, symlink(link.second.c_str(), link.first.c_str())) << link.first;
    const std::vector<std::pair<std::string, std::string>> swaps = {{root + "/bin/run", spare + "/run"},
                                                                    {root + "/apps/x.desktop", spare + "/x.desktop"}};

    const std::map<std::string, std::string> undisturbed = {{root + "/real/prog", "Inside"}};
    ASSERT_EQ(undisturbed, Names(Search(root, 1, 60000)));

    const SwapRuns runs = SearchWhileSwapping(root, swaps, kRuns, [&](const std::string& path, const std::string& name) {
        return path == root + "/bin/run" || name == "Outside Secret";
    });
    ASSERT_GT(runs.exchanges, 0) << "the links were never swapped";
    EXPECT_EQ(0, runs.leaks) << "runs that stored what a file outside the root holds, first " << runs.firstLeak;
}

// Starts the search client; it searches once a byte arrives on the pipe.
pid_t StartClient(const std::string& folder, int& goPipe)
{
    int fds[2];
    if (pipe2(fds, O_CLOEXEC) != 0)
        return -1;
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_adddup2(&actions, fds[0], 0);
    std::string program = VEK_SEARCH_CLIENT;
    char* argv[] = {&program[0], const_cast<char*>(folder.c_str()), const_cast<char*>("0"), nullptr};
    pid_t pid = -1;
    if (posix_spawn(&pid, program.c_str(), &actions, nullptr, argv, environ) != 0)
        pid = -1;
    posix_spawn_file_actions_destroy(&actions);
    close(fds[0]);
    goPipe = fds[1];
    return pid;
}

// Two processes search at once and merge into the result file (clear flag 0),
// starting from a file that holds an older record: every run keeps it and
// both sets of new records.
TEST_F(SearchRaceTest, TwoProcessesMergingAtOnceKeepAllRecords)
{
    const int kPrograms = 300, kRuns = 50;
    const std::string folders[] = {m_Root + "/first", m_Root + "/second"};
    std::set<std::string> expected = {"/opt/older/program"};
    for (const std::string& folder : folders) {
        for (int i = 0; i < kPrograms; ++i) {
            std::string path = folder + "/p" + std::to_string(i);
            Script(path);
            expected.insert(path);
        }
    }
    const std::string file = vektest::ConfigPath("SearchResult.xml");

    int badRuns = 0;
    std::string firstBad;
    for (int run = 0; run < kRuns; ++run) {
        CSearchResultData older;
        older.GetPApplicationInfoList()->push_back(new CApplicationInfo("older", "/opt/older/program", ""));
        ASSERT_EQ(0, older.Save2File(file));

        pid_t pids[2];
        int pipes[2];
        for (int c = 0; c < 2; ++c) {
            pids[c] = StartClient(folders[c], pipes[c]);
            ASSERT_GT(pids[c], 0) << "cannot start " << VEK_SEARCH_CLIENT;
        }
        // both go at the same moment
        for (int c = 0; c < 2; ++c) {
            EXPECT_EQ(1, write(pipes[c], "g", 1));
            close(pipes[c]);
        }
        for (int c = 0; c < 2; ++c) {
            int status = 0;
            ASSERT_EQ(pids[c], waitpid(pids[c], &status, 0));
            ASSERT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << "client " << c << " status " << status;
        }

        std::set<std::string> stored;
        for (const auto& record : vektest::StoredRecords())
            stored.insert(record.first);
        if (stored != expected && badRuns++ == 0)
            firstBad = "run " + std::to_string(run) + " kept " + std::to_string(stored.size()) + " of " +
                       std::to_string(expected.size());
    }
    EXPECT_EQ(0, badRuns) << "runs that lost records, first " << firstBad;
}

} // namespace
