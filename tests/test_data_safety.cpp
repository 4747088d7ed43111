// Saves that survive being killed, keep the file's owner and mode, refuse what
// the loader would refuse; the writers' lock; the log's symlink guard.

#include <fcntl.h>
#include <grp.h>
#include <pwd.h>
#include <signal.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdlib>
#include <functional>
#include <iostream>
#include <random>
#include <string>
#include <thread>
#include <vector>

#include <LibVEKGUI/CUtility.h>
#include <ipcapi/IPCStudentAPI.h>
#include <vekdata/VEKData.h>

#include "libvek/io/FileLock.h"
#include "libvek/io/SafeFile.h"
#include "libvek/data/XmlSupport.h"
#include "support/DataFiles.h"
#include "support/VEKTestHarness.h"

using namespace LibVEKData;
using LibVEKGUI::CUtility;

namespace {

// Every test below runs on this fixture, which supplies PathOf and m_Dir. Files that another user
// has to reach go through vektest::ConfigPath instead.
typedef vektest::DataFolderTest SafetyTest;
using vektest::ErrorLines;
using vektest::OneErrorWith;

// Entries of folder other than the file itself and its lock file.
std::vector<std::string> Leftovers(const std::string& folder, const std::string& file)
{
    // The lock file stays beside the data after a save, so it is not litter. A temporary file has
    // neither of the two excluded names and is therefore reported.
    std::vector<std::string> names = vektest::FolderEntries(folder);
    // remove_if only moves the kept names to the front; erase then cuts off the tail it leaves.
    names.erase(std::remove_if(names.begin(), names.end(),
                               [&](const std::string& name) { return name == file || name == file + ".lock"; }),
                names.end());
    return names;
}

std::string Utf8(gunichar c)
{
    // g_unichar_to_utf8 writes at most six bytes and no terminating NUL, so the string takes its
    // length from the return value. U+0080, for example, gives the two bytes C2 80.
    char buf[8];
    return std::string(buf, static_cast<std::size_t>(g_unichar_to_utf8(c, buf)));
}

// Waits for a child and tells whether it ended with exit code 0.
bool ChildSucceeded(pid_t pid)
{
    // A signal may interrupt waitpid before the child ends, so EINTR repeats the wait; another
    // error counts as failure.
    int status = 0;
    while (waitpid(pid, &status, 0) < 0)
        if (errno != EINTR)
            return false;
    // A child ended by a signal has no exit code, so WIFEXITED must be tested first; a crash then
    // counts as failure too.
    return WIFEXITED(status) && WEXITSTATUS(status) == 0;
}

// ---------------------------------------------------------------- writers' lock

TEST_F(SafetyTest, LockMakesProcessesTakeTurns)
{
    // Each child increments a counter by read, pause, write; without the lock
    // increments overlap and get lost.
    const std::string counter = PathOf("counter");
    // The counter must exist with a number in it before the first fork, because the children open
    // it without O_CREAT and parse what they read.
    ASSERT_TRUE(vektest::WriteFile(counter, "0"));
    const int children = 4;
    const int rounds = 150;
    pid_t pids[children];
    for (int c = 0; c < children; ++c) {
        pids[c] = fork();
        ASSERT_GE(pids[c], 0);
        if (pids[c] == 0) {
            // The lock is made anew in each round and let go at the end of the loop body, so the
            // children compete for it 150 times each. They leave with _exit, because a forked copy
            // must not go on into the rest of the test program; each exit code marks a different
            // failed step.
            for (int r = 0; r < rounds; ++r) {
                detail::FileLock lock(counter);
                if (!lock.Held())
                    _exit(2);
                // The buffer is zeroed and one byte is kept back from read, so stoi finds a
                // terminated string.
                char buf[32] = {};
                int fd = open(counter.c_str(), O_RDWR);
                if (fd < 0 || read(fd, buf, sizeof buf - 1) < 0)
                    _exit(3);
                const std::string next = std::to_string(std::stoi(buf) + 1);
                // Giving up the processor between read and write widens the gap in which another
                // child could read the same old number.
                sched_yield();
                // The read moved the file offset, so the write names offset 0 itself. The number
                // only grows, so the new text covers the old one and no truncation is needed.
                if (pwrite(fd, next.data(), next.size(), 0) != static_cast<ssize_t>(next.size()))
                    _exit(4);
                close(fd);
            }
            _exit(0);
        }
    }
    for (int c = 0; c < children; ++c)
        EXPECT_TRUE(ChildSucceeded(pids[c]));
    // 4 children times 150 rounds must give 600; one overlapping pair of increments would leave
    // 599 or less.
    EXPECT_EQ(std::to_string(children * rounds), vektest::ReadFile(counter));
    struct stat st;
    // The lock file is still there after the last holder is gone, and only its owner may open it.
    ASSERT_EQ(0, stat(detail::FileLock::LockPathFor(counter).c_str(), &st));
    EXPECT_EQ(0600u, st.st_mode & 07777u);
}

// flock works on a read-only descriptor, so a lock file that others could
// open would let any user hold every writer (the root service among them) off.
TEST_F(SafetyTest, OtherUsersCannotHoldTheWritersOff)
{
    // where the service's files are, which every user may reach
    const std::string path = vektest::ConfigPath("policy.xml");
    const std::string lockPath = detail::FileLock::LockPathFor(path);
    // a lock file as an earlier version left it
    const int old = open(lockPath.c_str(), O_RDWR | O_CREAT | O_EXCL, 0644);
    ASSERT_GE(old, 0);
    // The umask may have taken bits from the mode given to open, so the mode is set again to make
    // sure the file starts out readable by everyone.
    ASSERT_EQ(0, fchmod(old, 0644));
    close(old);
    {
        // Taking the lock once has to be enough to narrow the mode of a lock file that already
        // exists, here from 0644 to 0600.
        detail::FileLock lock(path);
        ASSERT_TRUE(lock.Held()) << lock.Error();
    }
    struct stat st;
    ASSERT_EQ(0, stat(lockPath.c_str(), &st));
    EXPECT_EQ(0600u, st.st_mode & 07777u);

    const struct passwd* nobody = getpwnam("nobody");
    // The mode check above holds for every user; only the attempt as another user, from here on,
    // needs root.
    if (geteuid() != 0 || nobody == nullptr)
        GTEST_SKIP() << "trying as another user needs root";
    const pid_t child = fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
        // The group goes first: once the user id is no longer root's, setgid would be refused.
        if (setgid(nobody->pw_gid) != 0 || setuid(nobody->pw_uid) != 0)
            _exit(3);
        // the folder itself is open to everyone: only the lock file's mode stops this
        if (access(vektest::ConfigPath("").c_str(), R_OK | X_OK) != 0)
            _exit(4);
        const int fd = open(lockPath.c_str(), O_RDONLY | O_NONBLOCK);
        // Only EACCES passes. A missing lock file would fail with ENOENT and must not be taken for
        // a refusal.
        _exit(fd < 0 && errno == EACCES ? 0 : 1);
    }
    EXPECT_TRUE(ChildSucceeded(child)) << "another user could open the lock file";
}

// A write the file system refuses says so: the windows tell the user why.
TEST_F(SafetyTest, SaveSaysWhatTheFileSystemRefused)
{
    const struct passwd* nobody = getpwnam("nobody");
    if (geteuid() != 0 || nobody == nullptr)
        GTEST_SKIP() << "a folder that refuses a writer needs another user";
    const std::string path = vektest::ConfigPath("TabNavigation.xml");
    // The file is written before the fork, by root, so the child meets an existing file and folder
    // that are not its own.
    ASSERT_TRUE(vektest::WriteFile(path, "old"));
    const pid_t child = fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
        if (setgid(nobody->pw_gid) != 0 || setuid(nobody->pw_uid) != 0)
            _exit(3);
        CTabNavigationData data;
        // The child's result can reach the parent only as an exit code, so the comparison with
        // SAVE_DENIED is made in the child.
        _exit(data.Save2File(path) == CVEKDataProvider::SAVE_DENIED ? 0 : 1);
    }
    EXPECT_TRUE(ChildSucceeded(child)) << "a refused permission is not SAVE_DENIED";
    EXPECT_EQ("old", vektest::ReadFile(path));
}

TEST_F(SafetyTest, LockIsReentrantInOneThreadOnlyAndRefusesSymlinks)
{
    const std::string path = PathOf("data.xml");
    // Atomic, because this thread polls the flag while the other one may be setting it.
    std::atomic<bool> otherHolds{false};
    std::thread other;
    {
        detail::FileLock outer(path);
        ASSERT_TRUE(outer.Held()) << outer.Error();
        {
            // Two separately opened flock descriptors exclude each other even within one process,
            // so a nested lock that simply locked again would hang here.
            detail::FileLock inner(path);
            EXPECT_TRUE(inner.Held()) << inner.Error();
        }
        // The inner lock is already gone when this thread starts, so its wait also shows that
        // releasing the inner lock did not release the outer one. The thread object lives outside
        // the block because joining it inside would wait for ever on the outer lock.
        other = std::thread([&] {
            detail::FileLock lock(path);
            otherHolds = lock.Held();
        });
        // The other thread must still be waiting while this one holds the lock.
        EXPECT_FALSE(vektest::WaitFor([&] { return otherHolds.load(); }, 200));
    }
    // The outer lock ended with the block above, so the thread can now get its turn and finish.
    other.join();
    EXPECT_TRUE(otherHolds);

    const std::string planted = PathOf("planted.xml");
    // The link points to a file that does not exist. Opening the lock through it with O_CREAT
    // would create that file, which the last check of this test rules out.
    ASSERT_EQ(0, symlink(PathOf("elsewhere").c_str(), detail::FileLock::LockPathFor(planted).c_str()));
    detail::FileLock refused(planted);
    EXPECT_FALSE(refused.Held());
    EXPECT_NE(std::string::npos, refused.Error().find(".lock")) << refused.Error();
    EXPECT_NE(0, access(PathOf("elsewhere").c_str(), F_OK));
}


// ---------------------------------------------------------------- kills during saves

// 200 kills per file in the test run; VEK_KILL_ROUNDS=1000 for a longer run by hand.
int KillRounds()
{
    const char* env = std::getenv("VEK_KILL_ROUNDS");
    // atoi gives 0 for text that is not a number, so an unset, zero, negative or unreadable value
    // falls back to 200 rounds.
    const int rounds = (env != nullptr) ? std::atoi(env) : 0;
    return rounds > 0 ? rounds : 200;
}

// Forks a child that calls save(0), save(1), save(0)... until it is killed at
// a random moment, rounds times. After each kill the file must hold one of
// the two versions whole and at most one temporary file may be there; one
// that is there must be gone after the next save.
void KillDuringSaves(const std::string& path, const std::function<void(int)>& save, const std::string versions[2])
{
    const std::size_t slash = path.rfind('/');
    const std::string folder = path.substr(0, slash), file = path.substr(slash + 1);
    // The temporary file lies in the same folder as the file itself, so cutting at the same slash
    // gives its bare name, the form in which Leftovers reports it.
    const std::string temp = detail::SaveTempPathFor(path).substr(slash + 1);
    // The first save creates the file, so the timed one after it replaces an existing file, as the
    // saves in the child do.
    save(0);
    const auto started = std::chrono::steady_clock::now();
    save(1);
    // A lower bound of 50 microseconds keeps the range of kill moments from shrinking with a very
    // quick save. A save of 1000 microseconds gives moments from 0 to 5000.
    const long saveMicros = std::max<long>(
        50, std::chrono::duration_cast<std::chrono::microseconds>(std::chrono::steady_clock::now() - started).count());
    const unsigned seed = std::random_device()();
    // The seed appears in every failure message below, so the sequence of chosen moments can be
    // repeated.
    SCOPED_TRACE("seed " + std::to_string(seed));
    std::mt19937 random(seed);
    // Up to three saves long, and the child's start-up on top.
    std::uniform_int_distribution<long> moment(0, 3 * saveMicros + 2000);
    const int rounds = KillRounds();
    int leftoversSeen = 0;
    for (int round = 0; round < rounds; ++round) {
        const pid_t pid = fork();
        ASSERT_GE(pid, 0);
        if (pid == 0) {
            // The loop has no end of its own: i goes 0, 1, 0, 1 and only the SIGKILL stops the
            // child, so it never returns into the test.
            for (int i = 0;; i = 1 - i)
                save(i);
        }
        // Not a wait for a condition: this is the random moment of the kill.
        std::this_thread::sleep_for(std::chrono::microseconds(moment(random)));
        kill(pid, SIGKILL);
        int status = 0;
        // Once the child is reaped it can write no more and the kernel has dropped its locks, so
        // the folder can be read and saved to from here on.
        ASSERT_EQ(pid, waitpid(pid, &status, 0));

        const std::vector<std::string> left = Leftovers(folder, file);
        ASSERT_LE(left.size(), 1u) << "round " << round;
        if (!left.empty()) {
            ASSERT_EQ(temp, left[0]) << "round " << round;
        }
        const std::string now = vektest::ReadFile(path);
        // Comparing with the complete texts catches an empty, cut or mixed file; only the size is
        // printed, since the content may be very large.
        ASSERT_TRUE(now == versions[0] || now == versions[1]) << "round " << round << ": " << now.size() << " bytes";
        if (!left.empty()) {
            ++leftoversSeen;
            // The round number picks the version, so both get to clean up after a kill.
            save(round % 2);
            ASSERT_TRUE(Leftovers(folder, file).empty()) << "round " << round;
        }
    }
    // The run always ends on version 0, which callers may rely on when they load the file
    // afterwards.
    save(0);
    EXPECT_TRUE(Leftovers(folder, file).empty());
    std::cout << "  " << rounds << " kills of saves of " << file << " (" << versions[0].size()
              << " bytes, a save about " << saveMicros << " us): " << leftoversSeen
              << " left their temporary file, each removed by the next save\n";
}

TEST_F(SafetyTest, SavesKilledAtRandomLeaveTheOldOrTheNewFileAndNoLitter)
{
    // A large launcher policy, so that kills land inside the write.
    CTabNavigationData data[2];
    // Two policies of 600 categories with 25 programs each, 15000 programs in all. They differ
    // only in the endings " old" and " new", which are equally long, so a file mixed from both
    // would have the right size and only a comparison of content tells it apart.
    for (int v = 0; v < 2; ++v) {
        for (int c = 0; c < 600; ++c) {
            CCategory* category = new CCategory;
            category->SetName("Category " + std::to_string(c) + (v ? " new" : " old"));
            for (int p = 0; p < 25; ++p)
                category->GetPApplicationInfoList()->push_back(new CApplicationInfo(
                    "Program " + std::to_string(p), "/opt/program/" + std::to_string(c) + "/" + std::to_string(p),
                    "/etc/VEK/icons/program.png", p % 2));
            // The list owns the category from here on, as the category's own list owns its
            // programs; data frees them.
            data[v].GetPCategoryInfoList()->push_back(category);
        }
    }
    std::string versions[2];
    // The expected text comes from Save2String, so Save2File must write exactly the same bytes.
    for (int v = 0; v < 2; ++v)
        ASSERT_EQ(0, data[v].Save2String(versions[v]));
    const std::string path = PathOf("TabNavigation.xml");
    KillDuringSaves(path, [&](int v) { data[v].Save2File(path); }, versions);
    CTabNavigationData loaded;
    ASSERT_EQ(0, loaded.LoadFromFile(path));
    // KillDuringSaves finishes with save(0), hence the comparison with the first policy.
    EXPECT_TRUE(loaded.IsEqual(data[0]));
}

TEST_F(SafetyTest, RcFileSavesKilledAtRandomLeaveTheOldOrTheNewFileAndNoLitter)
{
    // These are static members that other tests share, so the old values are kept here and put
    // back at the end.
    const std::string savedPath = CUtility::m_RCFilePath, savedFont = CUtility::m_Font;
    const std::string savedTheme = CUtility::m_ThemePath;
    CUtility::m_RCFilePath = PathOf(".vek/gtkrc-2.0");
    CUtility::m_ThemePath = "/etc/VEK/theme/Blue/gtkrc";
    const char* fonts[2] = {"Sans 10", "Serif 12"};
    std::string versions[2];
    // The expected texts are taken from real, undisturbed writes, one for each font, before the
    // killing starts.
    for (int v = 0; v < 2; ++v) {
        CUtility::m_Font = fonts[v];
        ASSERT_EQ(0, CUtility::WriteRCFile());
        versions[v] = vektest::ReadFile(CUtility::m_RCFilePath);
    }
    ASSERT_NE(versions[0], versions[1]);
    KillDuringSaves(
        CUtility::m_RCFilePath,
        [&](int v) {
            // The font is set before each write because it is what selects the version. The forked
            // child changes its own copy, so the parent's value is not affected by where the child
            // was killed.
            CUtility::m_Font = fonts[v];
            CUtility::WriteRCFile();
        },
        versions);
    CUtility::m_RCFilePath = savedPath;
    CUtility::m_Font = savedFont;
    CUtility::m_ThemePath = savedTheme;
}

TEST_F(SafetyTest, LeftoverOfAKilledSaveIsRemovedByTheNextSave)
{
    const std::string path = PathOf("VEKSystemSetting.xml");
    // Putting a file at the temporary path by hand gives the state after a kill without needing
    // one, so this case does not depend on timing.
    ASSERT_TRUE(vektest::WriteFile(detail::SaveTempPathFor(path), "half a file"));
    CVEKSystemSettingData data;
    ASSERT_EQ(0, data.Save2File(path));
    EXPECT_TRUE(Leftovers(m_Dir, "VEKSystemSetting.xml").empty());
    // A symlink left there is removed, not followed.
    const std::string victim = PathOf("victim");
    ASSERT_TRUE(vektest::WriteFile(victim, "keep"));
    ASSERT_EQ(0, symlink(victim.c_str(), detail::SaveTempPathFor(path).c_str()));
    ASSERT_EQ(0, data.Save2File(path));
    EXPECT_EQ("keep", vektest::ReadFile(victim));
    // The link itself is gone, and the victim is listed only because it lies in the same folder.
    EXPECT_EQ((std::vector<std::string>{"victim"}), Leftovers(m_Dir, "VEKSystemSetting.xml"));
}

// ---------------------------------------------------------------- owner and mode

TEST_F(SafetyTest, SavesKeepOwnerGroupAndModeAndNewFilesGet0644)
{
    if (geteuid() != 0)
        GTEST_SKIP() << "giving files away needs root";
    const struct passwd* nobody = getpwnam("nobody");
    const struct group* nogroup = getgrnam("nogroup");
    ASSERT_NE(nullptr, nobody);
    ASSERT_NE(nullptr, nogroup);
    // The ids are copied out because the records belong to the C library and a later lookup may
    // overwrite them.
    const uid_t nobodyUid = nobody->pw_uid;
    const gid_t nogroupGid = nogroup->gr_gid;
    struct Case {
        const char* what;
        bool exists;
        uid_t uid;
        gid_t gid;
        mode_t mode;
        mode_t expected;
    };
    // Each row gives the owner, group and mode before the save and the mode expected after it.
    // 06755 comes back as 0755, while 0444 stays as it is although it has no write bit.
    const Case cases[] = {
        {"nobody:nogroup 0600", true, nobodyUid, nogroupGid, 0600, 0600},
        {"root group nogroup 0640", true, 0, nogroupGid, 0640, 0640},
        {"nobody 0444", true, nobodyUid, 0, 0444, 0444},
        {"set-id bits are dropped", true, 0, 0, 06755, 0755},
        {"new file", false, 0, 0, 0, 0644},
    };
    // With this umask a new file created plainly as 0644 would end up as 0600, so the expected
    // modes show that the save sets them whatever the umask is.
    const mode_t oldMask = umask(077);
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        const std::string path = PathOf("VEKSystemSetting.xml");
        // The previous case's file must go first, or its owner and mode would carry over, and the
        // "new file" case would not start without a file.
        unlink(path.c_str());
        if (c.exists) {
            ASSERT_TRUE(vektest::WriteFile(path, "old"));
            // The owner is set before the mode, since a chown can clear the set-id bits that one
            // of the cases needs.
            ASSERT_EQ(0, chown(path.c_str(), c.uid, c.gid));
            ASSERT_EQ(0, chmod(path.c_str(), c.mode));
        }
        CVEKSystemSettingData data;
        data.SetUSBStorageenabled(0);
        ASSERT_EQ(0, data.Save2File(path));
        struct stat st;
        ASSERT_EQ(0, lstat(path.c_str(), &st));
        EXPECT_EQ(c.exists ? c.uid : 0u, st.st_uid);
        EXPECT_EQ(c.exists ? c.gid : 0u, st.st_gid);
        EXPECT_EQ(static_cast<unsigned>(c.expected), st.st_mode & 07777u);
        CVEKSystemSettingData loaded;
        EXPECT_EQ(0, loaded.LoadFromFile(path));
        EXPECT_EQ(0, loaded.GetUSBStorageenabled());
    }
    // A symlink at the path is replaced by a new file; its target stays.
    const std::string target = PathOf("target"), link = PathOf("LockSchedule.xml");
    ASSERT_TRUE(vektest::WriteFile(target, "target"));
    // The target's mode differs from the 0644 expected of the new file, so a mode taken over
    // through the link would show.
    ASSERT_EQ(0, chmod(target.c_str(), 0600));
    ASSERT_EQ(0, symlink(target.c_str(), link.c_str()));
    CLockScheduleData schedule;
    ASSERT_EQ(0, schedule.Save2File(link));
    // The umask is restored only now, because the save over the symlink has to give 0644 under the
    // strict umask as well.
    umask(oldMask);
    struct stat st;
    // lstat looks at the path itself; stat would follow a link left in place and report a regular
    // file.
    ASSERT_EQ(0, lstat(link.c_str(), &st));
    EXPECT_TRUE(S_ISREG(st.st_mode));
    EXPECT_EQ(0644u, st.st_mode & 07777u);
    EXPECT_EQ("target", vektest::ReadFile(target));
}

// A writer that may not give the file back to its owner or group still
// saves it, as its own file, and says so in a notice.
TEST_F(SafetyTest, WriterThatCannotKeepOwnerOrGroupSavesAsItselfWithANotice)
{
    const struct passwd* nobody = getpwnam("nobody");
    if (geteuid() != 0 || nobody == nullptr)
        GTEST_SKIP() << "trying as another user needs root";
    const uid_t uid = nobody->pw_uid;
    const gid_t gid = nobody->pw_gid;
    // where every user may reach (the test's home is its own)
    const std::string folder = vektest::ConfigPath("owner-test");
    ASSERT_EQ(0, mkdir(folder.c_str(), 0777));
    // mkdir's mode is cut by the umask, so it is set again; the other user must be able to create
    // files in this folder.
    ASSERT_EQ(0, chmod(folder.c_str(), 0777));
    struct Case {
        const char* what;
        uid_t owner;
        gid_t group;
    } cases[] = {
        {"another owner and group", 0, 0},
        {"own file, a group the writer is not in", uid, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        const std::string path = folder + "/VEKSystemSetting.xml";
        ASSERT_TRUE(vektest::WriteFile(path, "old"));
        ASSERT_EQ(0, chown(path.c_str(), c.owner, c.group));
        // Writable for everyone, so the writer is hindered only in keeping owner and group. The
        // mode itself must survive the save.
        ASSERT_EQ(0, chmod(path.c_str(), 0666));
        const pid_t child = fork();
        ASSERT_GE(child, 0);
        if (child == 0) {
            // The order matters: all three calls need root, so setuid comes last. Without
            // setgroups the child would keep root's extra groups and might still be allowed to
            // give the file to group 0.
            if (setgroups(0, nullptr) != 0 || setgid(gid) != 0 || setuid(uid) != 0)
                _exit(3);
            // The child captures its own log and judges it itself, because its memory is not
            // visible to the parent.
            CVEKLog::SetCapture(true);
            CVEKSystemSettingData data;
            data.SetUSBStorageenabled(1);
            if (data.Save2File(path) != 0)
                _exit(4);
            int notices = 0;
            for (const CVEKLogRecord& r : CVEKLog::GetCaptured()) {
                // An error line fails the case even though the save worked: losing the owner is
                // worth a notice, not an error.
                if (r.level == LOG_LEVEL_ERROR)
                    _exit(5);
                if (r.level == LOG_LEVEL_INFO && r.text.find("Saving \"" + path + "\" as ") == 0 &&
                    r.text.find("instead of " + std::to_string(c.owner) + ":" + std::to_string(c.group)) !=
                        std::string::npos)
                    ++notices;
            }
            // Exactly one notice must name both the path and the old owner and group, for example
            // "instead of 0:0" in the first case.
            _exit(notices == 1 ? 0 : 6);
        }
        EXPECT_TRUE(ChildSucceeded(child));
        struct stat st;
        ASSERT_EQ(0, lstat(path.c_str(), &st));
        EXPECT_EQ(uid, st.st_uid);
        EXPECT_EQ(gid, st.st_gid);
        EXPECT_EQ(0666u, st.st_mode & 07777u);
        CVEKSystemSettingData loaded;
        EXPECT_EQ(0, loaded.LoadFromFile(path));
        EXPECT_EQ(1, loaded.GetUSBStorageenabled());
    }
}

// ---------------------------------------------------------------- control characters

TEST_F(SafetyTest, ControlCharactersInNamesAndPathsRefuseTheFile)
{
    // Every text field of the launcher file, each holding each bad value.
    const std::vector<std::string> values = {"ab&#0;cd", "&#x0;", "&#00;", "a&#1;", "&#10;", "&#13;", "&#x1F;",
                                             "&#127;", "&#x7f;", "a\x01z", "a\x7fz", "/bin/true&#0;/evil"};
    // Runs parallel to values: entry v is the code point that the message for values[v] must name,
    // whether the character was written as a decimal or hexadecimal reference or as a raw byte. A
    // value added above needs its code here.
    const std::vector<std::string> codes = {"0000", "0000", "0000", "0001", "000A", "000D", "001F",
                                            "007F", "007F", "0001", "007F", "0000"};
    const char* fields[][2] = {{"Category", "name"}, {"Category", "icon"}, {"Program", "name"},
                               {"Program", "path"},  {"Program", "icon"}};
    CTabNavigationData data;
    CCategory* kept = new CCategory;
    kept->SetName("Kept");
    data.GetPCategoryInfoList()->push_back(kept);
    // A copy of the data before the loads, to show that a refused file leaves the object as it
    // was.
    const CTabNavigationData before(data);
    const std::string path = PathOf("TabNavigation.xml");
    for (const auto& field : fields) {
        for (std::size_t v = 0; v < values.size(); ++v) {
            SCOPED_TRACE(std::string(field[0]) + " " + field[1] + " = " + values[v]);
            std::string category = "name=\"C\" icon=\"\"", program = "name=\"P\" path=\"/p\" icon=\"\"";
            std::string& target = (std::string(field[0]) == "Category") ? category : program;
            const std::string attribute = std::string(field[1]) + "=\"";
            // The position just behind the opening quote. The bad value goes in front of what is
            // there, so "a&#1;" turns name="C" into name="a&#1;C" and the other attributes stay
            // valid.
            const std::size_t at = target.find(attribute) + attribute.size();
            target.insert(at, values[v]);
            ASSERT_TRUE(vektest::WriteFile(path, "<TabNavigation version=\"1\"><Category " + category +
                                                     "><Program " + program + "/></Category></TabNavigation>"));
            // Emptied for each value, since OneErrorWith expects a single error, the one from this
            // load.
            vektest::ClearLog();
            EXPECT_NE(0, data.LoadFromFile(path));
            EXPECT_TRUE(OneErrorWith({"\"" + path + "\"", "<" + std::string(field[0]) + ">",
                                      "attribute \"" + std::string(field[1]) + "\"", "control character U+" + codes[v]}));
            EXPECT_TRUE(data.IsEqual(before));
        }
    }
    // The search results are read by the same rules.
    CSearchResultData results;
    vektest::ClearLog();
    EXPECT_NE(0, results.LoadFromString("<SearchResult version=\"1\"><Program name=\"x\" path=\"/bin/true&#0;/evil\"/>"
                                        "</SearchResult>"));
    EXPECT_TRUE(OneErrorWith({"<string>", "attribute \"path\"", "U+0000"}));
}

TEST_F(SafetyTest, LoaderRefusesOnlyWhatTheEditorRefusesToo)
{
    // The editor (IsInputValid) is stricter, never more lenient: every name
    // the loader refuses is one the editor refuses as well.
    for (gunichar c = 0; c <= 0xA0; ++c) {
        SCOPED_TRACE("U+" + std::to_string(c));
        // A numeric reference can carry every code in the range, also those with a meaning in XML:
        // 38 loads as the name "a&b" and 60 as "a<b".
        const std::string reference = "&#" + std::to_string(c) + ";";
        CTabNavigationData data;
        const bool loaded = data.LoadFromString("<TabNavigation version=\"1\"><Category name=\"a" + reference +
                                                "b\"/></TabNavigation>") == 0;
        // The tab is the one character below U+0020 that loads. The range runs past U+007F to show
        // that U+0080 to U+00A0 are accepted too.
        const bool control = (c < 0x20 && c != '\t') || c == 0x7F;
        EXPECT_EQ(!control, loaded);
        std::string error;
        // A negative result means the editor refuses the name. The NUL is built with an explicit
        // length, because a plain C string would end in front of it.
        if (!loaded)
            EXPECT_GT(0, CVEKDataTools::IsInputValid("a" + (c == 0 ? std::string(1, '\0') : Utf8(c)) + "b", error));
        else
            EXPECT_EQ("a" + Utf8(c) + "b", data.GetPCategoryInfoList()->front()->GetName());
    }
}

TEST_F(SafetyTest, SaveRefusesWhatTheLoaderWouldRefuseAndWritesNothing)
{
    // spoil damages one of two copies, schedule tells which of them is saved, and reason lists the
    // pieces the error line must contain.
    struct Case {
        const char* what;
        std::function<void(CTabNavigationData&, CLockScheduleData&)> spoil;
        bool schedule;
        std::vector<std::string> reason;
    };
    // The last program of the last category, which the messages count from one as "category 2,
    // program 1".
    auto program = [](CTabNavigationData& d) { return d.GetPCategoryInfoList()->back()->GetPApplicationInfoList()->back(); };
    // The path with the NUL is given its length, 15, which is 9 characters, the NUL and 5 more;
    // without it the string would stop at "/bin/true" and be valid.
    const std::vector<Case> cases = {
        {"line break in a category name",
         [](CTabNavigationData& d, CLockScheduleData&) { d.GetPCategoryInfoList()->back()->SetName("a\nb"); }, false,
         {"category 2", "attribute \"name\"", "U+000A"}},
        {"NUL inside a path",
         [&](CTabNavigationData& d, CLockScheduleData&) { program(d)->SetPath(std::string("/bin/true\0/evil", 15)); },
         false, {"category 2, program 1", "attribute \"path\"", "U+0000"}},
        {"DEL in an icon", [&](CTabNavigationData& d, CLockScheduleData&) { program(d)->SetCustomIcon("a\x7f"); },
         false, {"attribute \"icon\"", "U+007F"}},
        {"invalid UTF-8 in a name", [&](CTabNavigationData& d, CLockScheduleData&) { program(d)->SetName("\xff"); },
         false, {"attribute \"name\"", "not valid UTF-8"}},
        {"lock section outside the week",
         [](CTabNavigationData&, CLockScheduleData& s) {
             // Day 7 lies just past the last day that fits. The valid section added for every case
             // comes first, so this one is reported as section 2.
             s.GetPAutomaticLockTimeList()->push_back(new CLockTimeSection(7, 8, 9));
         },
         true, {"section 2", "does not fit the week"}},
        {"lock section ending before it starts",
         [](CTabNavigationData&, CLockScheduleData& s) {
             // Start and end are both 9, so the section is empty; the end has to be later than the
             // start.
             s.GetPAutomaticLockTimeList()->push_back(new CLockTimeSection(1, 9, 9));
         },
         true, {"section 2", "does not fit the week"}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        CTabNavigationData tabs;
        for (const char* name : {"First", "Second"}) {
            CCategory* category = new CCategory;
            category->SetName(name);
            category->GetPApplicationInfoList()->push_back(new CApplicationInfo("P", "/p", "", 1));
            tabs.GetPCategoryInfoList()->push_back(category);
        }
        CLockScheduleData schedule;
        schedule.GetPAutomaticLockTimeList()->push_back(new CLockTimeSection(0, 8, 9));
        // The cast gives both branches the common base type, so the reference binds to the object
        // itself and one call serves both kinds of data.
        CVEKDataProvider& saved = c.schedule ? static_cast<CVEKDataProvider&>(schedule) : tabs;
        const std::string path = PathOf(c.schedule ? "LockSchedule.xml" : "TabNavigation.xml");
        // Each case runs once without a file, where none may appear, and once over a valid one,
        // which must stay as it is.
        for (bool existing : {false, true}) {
            unlink(path.c_str());
            if (existing) {
                ASSERT_EQ(0, saved.Save2File(path));
            }
            const std::string old = vektest::ReadFile(path);
            // The damage is done to fresh copies, so the originals stay valid for the save at the
            // start of the next pass.
            CTabNavigationData spoiledTabs(tabs);
            CLockScheduleData spoiledSchedule(schedule);
            c.spoil(spoiledTabs, spoiledSchedule);
            CVEKDataProvider& spoiled =
                c.schedule ? static_cast<CVEKDataProvider&>(spoiledSchedule) : spoiledTabs;
            vektest::ClearLog();
            EXPECT_EQ(CVEKDataProvider::SAVE_REFUSED, spoiled.Save2File(path));
            std::vector<std::string> parts = c.reason;
            parts.push_back("Can not save \"" + path + "\"");
            EXPECT_TRUE(OneErrorWith(parts));
            EXPECT_EQ(existing, access(path.c_str(), F_OK) == 0);
            EXPECT_EQ(old, vektest::ReadFile(path));
            // The refusal must not leave a temporary file behind either.
            EXPECT_NE(0, access(detail::SaveTempPathFor(path).c_str(), F_OK));
        }
    }
}

// ---------------------------------------------------------------- size limit

// A launcher policy whose saved text is limit + delta bytes: its category name
// is made of quotes, each of which the writer turns into six bytes, so that
// the text sent is far below the limit while the saved one reaches it.
std::string PolicyThatSavesTo(std::size_t size, CTabNavigationData& data)
{
    CCategory* category = new CCategory;
    data.GetPCategoryInfoList()->push_back(category);
    std::string overhead;
    // Saved once with an empty name, the policy shows how many bytes everything around the name
    // takes.
    data.Save2String(overhead);
    const std::size_t room = size - overhead.size();
    // Quotes fill the room in steps of six bytes and plain letters make up the rest. A room of 20
    // gives 3 quotes and 2 letters, 18 + 2 bytes.
    category->SetName(std::string(room / 6, '"') + std::string(room % 6, 'a'));
    std::string text;
    data.Save2String(text);
    EXPECT_EQ(size, text.size());
    // The policy as sent: the same name in single quotes, quotes unescaped.
    return "<TabNavigation version=\"1\"><Category name='" + category->GetName() + "'/></TabNavigation>";
}

TEST_F(SafetyTest, PoliciesThatWouldSaveAboveTheLoadLimitAreRefused)
{
    IPCAPI::IPCStudentAPI* api = IPCAPI::IPCStudentAPI::GetInstance();
    api->SetTransport(nullptr);
    const std::string path = vektest::ConfigPath("TabNavigation.xml");
    CTabNavigationData small;
    ASSERT_EQ(0, small.Save2File(path));
    const std::string old = vektest::ReadFile(path);
    // One byte below the limit, exactly at it and one above; the limit itself still fits.
    for (const std::size_t size : {detail::kMaxDataSize - 1, detail::kMaxDataSize, detail::kMaxDataSize + 1}) {
        SCOPED_TRACE("saved size " + std::to_string(size));
        const bool fits = size <= detail::kMaxDataSize;
        CTabNavigationData data;
        const std::string policy = PolicyThatSavesTo(size, data);
        // The text sent must be far smaller than the limit, so that a refusal can only come from
        // the size of the text to be saved.
        ASSERT_LT(policy.size(), detail::kMaxDataSize / 5);

        // Directly.
        const std::string direct = PathOf("TabNavigation.xml");
        vektest::ClearLog();
        EXPECT_EQ(fits ? 0 : CVEKDataProvider::SAVE_REFUSED, data.Save2File(direct));
        if (fits) {
            CTabNavigationData loaded;
            // What was saved at the very limit must also load again, so the writer and the loader
            // have to agree on the last size allowed.
            EXPECT_EQ(0, loaded.LoadFromFile(direct));
            EXPECT_TRUE(loaded.IsEqual(data));
        } else {
            EXPECT_TRUE(OneErrorWith({"Can not save \"" + direct + "\"", std::to_string(size) + " bytes"}));
            EXPECT_NE(0, access(direct.c_str(), F_OK));
        }
        // Removed so that the next size starts without a file; the refused case checks that none
        // was created.
        unlink(direct.c_str());

        // Through the inter-process API, as the teacher's tool sends it.
        vektest::ClearLog();
        // Starts at a value other than 0, so the 0 expected after a success must have been written
        // by the call.
        int out = -7;
        const int rc = api->SaveLocalTabNavPolicy(policy, out);
        if (fits) {
            EXPECT_EQ(0, rc);
            EXPECT_EQ(0, out);
            EXPECT_EQ(size, vektest::ReadFile(path).size());
            // Puts the small policy back, because the refused size that follows compares the file
            // with old.
            ASSERT_EQ(0, small.Save2File(path));
        } else {
            EXPECT_NE(0, rc);
            // The return value only says that the call failed; the reason, an argument error,
            // arrives in out.
            EXPECT_EQ(IPCAPI::IPC_ERR_ARGUMENT, out);
            EXPECT_TRUE(OneErrorWith({"Can not save", "TabNavigation.xml", "above the limit"}));
            EXPECT_EQ(old, vektest::ReadFile(path));
        }
        EXPECT_NE(0, access(detail::SaveTempPathFor(path).c_str(), F_OK));
    }
}

} // namespace
