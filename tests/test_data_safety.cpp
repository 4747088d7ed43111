// Saves that survive being killed, keep the file's owner and mode, refuse what
// the loader would refuse; the writers' lock; the log's symlink guard.

#include <fcntl.h>
#include <signal.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <atomic>
#include <string>
#include <thread>

#include <vekdata/VEKData.h>

#include "data/FileLock.h"
#include "support/VEKTestHarness.h"

using namespace LibVEKData;

namespace {

class SafetyTest : public vektest::VEKTest {
protected:
    void SetUp() override
    {
        vektest::VEKTest::SetUp();
        if (IsSkipped() || HasFatalFailure())
            return;
        m_Dir = vektest::HomeDir() + "/data";
        ASSERT_EQ(0, mkdir(m_Dir.c_str(), 0755));
    }

    std::string PathOf(const std::string& name) const { return m_Dir + "/" + name; }

    std::string m_Dir;
};

// Waits for a child and tells whether it ended with exit code 0.
bool ChildSucceeded(pid_t pid)
{
    int status = 0;
    while (waitpid(pid, &status, 0) < 0)
        if (errno != EINTR)
            return false;
    return WIFEXITED(status) && WEXITSTATUS(status) == 0;
}

// ---------------------------------------------------------------- writers' lock

TEST_F(SafetyTest, LockMakesProcessesTakeTurns)
{
    // Each child increments a counter by read, pause, write; without the lock
    // increments overlap and get lost.
    const std::string counter = PathOf("counter");
    ASSERT_TRUE(vektest::WriteFile(counter, "0"));
    const int children = 4;
    const int rounds = 150;
    pid_t pids[children];
    for (int c = 0; c < children; ++c) {
        pids[c] = fork();
        ASSERT_GE(pids[c], 0);
        if (pids[c] == 0) {
            for (int r = 0; r < rounds; ++r) {
                detail::FileLock lock(counter);
                if (!lock.Held())
                    _exit(2);
                char buf[32] = {};
                int fd = open(counter.c_str(), O_RDWR);
                if (fd < 0 || read(fd, buf, sizeof buf - 1) < 0)
                    _exit(3);
                const std::string next = std::to_string(std::stoi(buf) + 1);
                sched_yield();
                if (pwrite(fd, next.data(), next.size(), 0) != static_cast<ssize_t>(next.size()))
                    _exit(4);
                close(fd);
            }
            _exit(0);
        }
    }
    for (int c = 0; c < children; ++c)
        EXPECT_TRUE(ChildSucceeded(pids[c]));
    EXPECT_EQ(std::to_string(children * rounds), vektest::ReadFile(counter));
    struct stat st;
    ASSERT_EQ(0, stat(detail::FileLock::LockPathFor(counter).c_str(), &st));
    EXPECT_EQ(0644u, st.st_mode & 07777u);
}

TEST_F(SafetyTest, LockIsReentrantInOneThreadOnlyAndRefusesSymlinks)
{
    const std::string path = PathOf("data.xml");
    std::atomic<bool> otherHolds{false};
    std::thread other;
    {
        detail::FileLock outer(path);
        ASSERT_TRUE(outer.Held()) << outer.Error();
        {
            detail::FileLock inner(path);
            EXPECT_TRUE(inner.Held()) << inner.Error();
        }
        other = std::thread([&] {
            detail::FileLock lock(path);
            otherHolds = lock.Held();
        });
        // The other thread must still be waiting while this one holds the lock.
        EXPECT_FALSE(vektest::WaitFor([&] { return otherHolds.load(); }, 200));
    }
    other.join();
    EXPECT_TRUE(otherHolds);

    const std::string planted = PathOf("planted.xml");
    ASSERT_EQ(0, symlink(PathOf("elsewhere").c_str(), detail::FileLock::LockPathFor(planted).c_str()));
    detail::FileLock refused(planted);
    EXPECT_FALSE(refused.Held());
    EXPECT_NE(std::string::npos, refused.Error().find(".lock")) << refused.Error();
    EXPECT_NE(0, access(PathOf("elsewhere").c_str(), F_OK));
}

} // namespace
