// main() of every test program: private namespace, own catalogue folder,
// own Xvfb, GTK initialised through a window object, GDK lock held.

#include <dirent.h>
#include <fcntl.h>
#include <locale.h>
#include <sched.h>
#include <signal.h>
#include <sys/mount.h>
#include <sys/prctl.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <fstream>
#include <string>

#include <gtest/gtest.h>

#include <LibVEKGUI/CVEKWindowBase.h>

#include "testkit/PrivateNamespace.h"
#include "support/HarnessState.h"
#include "support/VEKTestHarness.h"

namespace vektest {

namespace {

// Narrowed step by step in main; once false, the fixtures skip their tests and report g_Error as
// the reason.
bool g_Ready = false;
std::string g_Error;
// Stays -1 unless a server was started here, so StopXvfb leaves a display supplied from outside
// alone.
pid_t g_Xvfb = -1;
std::string g_LogDir;

// Reads errno, so it must directly follow the failing call; returning false lets callers write
// return Fail(...).
bool Fail(const std::string& what)
{
    g_Error = what + ": " + strerror(errno);
    return false;
}

bool EnterNamespace()
{
    // Has to precede the mounts, so that they cover the real folders for this process and its
    // children only.
    if (!vektestkit::EnterPrivateNamespace(g_Error))
        return false;
    // The mount point must exist; it is the only trace left on the real disk.
    mkdir(CONFIG_MOUNT, 0755);
    if (mount("tmpfs", CONFIG_MOUNT, "tmpfs", 0, "mode=0755") != 0)
        return Fail("tmpfs on " CONFIG_MOUNT);
    if (mount("tmpfs", "/usr/share/locale", "tmpfs", 0, "mode=0755") != 0)
        return Fail("tmpfs on /usr/share/locale");
    return true;
}

void CopyFile(const std::string& from, const std::string& to)
{
    std::ifstream in(from, std::ios::binary);
    std::ofstream out(to, std::ios::binary);
    out << in.rdbuf();
}

// Copies <root>/<lang>/LC_MESSAGES/*.mo into the private locale folder.
void InstallCatalogues(const std::string& root)
{
    // A missing root is ignored. In main the second root is copied over the first, so a catalogue
    // with the same language and name is replaced.
    DIR* languages = opendir(root.c_str());
    if (languages == NULL)
        return;
    while (struct dirent* language = readdir(languages)) {
        if (language->d_name[0] == '.')
            continue;
        std::string from = root + "/" + language->d_name + "/LC_MESSAGES";
        DIR* files = opendir(from.c_str());
        if (files == NULL)
            continue;
        std::string to = std::string("/usr/share/locale/") + language->d_name;
        mkdir(to.c_str(), 0755);
        to += "/LC_MESSAGES";
        mkdir(to.c_str(), 0755);
        while (struct dirent* file = readdir(files)) {
            std::string name = file->d_name;
            // The size test keeps size() - 3 from wrapping on short names and skips a file called
            // just ".mo".
            if (name.size() > 3 && name.compare(name.size() - 3, 3, ".mo") == 0)
                CopyFile(from + "/" + name, to + "/" + name);
        }
        closedir(files);
    }
    closedir(languages);
}

// Runs at the end of main and again through atexit; resetting the pid turns the second call into a
// no-op.
void StopXvfb()
{
    if (g_Xvfb > 0) {
        kill(g_Xvfb, SIGTERM);
        waitpid(g_Xvfb, NULL, 0);
        g_Xvfb = -1;
    }
}

bool StartXvfb()
{
    if (getenv("VEK_TEST_USE_DISPLAY") != NULL && getenv("DISPLAY") != NULL)
        return true;
    int fds[2];
    if (pipe(fds) != 0)
        return Fail("pipe");
    pid_t pid = fork();
    if (pid < 0)
        return Fail("fork");
    if (pid == 0) {
        // Ends the server even when the test program crashes and never reaches StopXvfb.
        prctl(PR_SET_PDEATHSIG, SIGTERM);
        close(fds[0]);
        int null = open("/dev/null", O_WRONLY);
        if (null >= 0) {
            dup2(null, 1);
            dup2(null, 2);
        }
        std::string fd = std::to_string(fds[1]);
        execlp("Xvfb", "Xvfb", "-displayfd", fd.c_str(), "-screen", "0", "1280x1024x24", "-nolisten", "tcp",
               "-noreset", (char*)NULL);
        // Leaves without running the parent's atexit handlers; the exit also closes the pipe,
        // which tells the parent that the start failed.
        _exit(127);
    }
    // While the parent kept its own write end open, the read below would never see end of file
    // after a failed start.
    close(fds[1]);
    std::string number;
    char c;
    // Blocks until Xvfb reports its display number, so "99\n" becomes DISPLAY ":99" and the server
    // is ready to use.
    while (read(fds[0], &c, 1) == 1 && c != '\n')
        number += c;
    close(fds[0]);
    if (number.empty()) {
        // End of file sets no errno, so Fail needs one supplied here.
        errno = ENOENT;
        return Fail("starting Xvfb");
    }
    g_Xvfb = pid;
    atexit(StopXvfb);
    setenv("DISPLAY", (":" + number).c_str(), 1);
    return true;
}

// A window object constructed first installs the library's GDK lock.
class ProbeWindow : public LibVEKGUI::CVEKWindowBase {
public:
    int Init() override { return 0; }
};

} // namespace

bool HarnessSandboxReady()
{
    return g_Ready;
}

std::string HarnessSandboxError()
{
    return g_Error;
}

bool HarnessIsInternalWindow(GtkWidget*)
{
    return false;
}

} // namespace vektest

int main(int argc, char** argv)
{
    using namespace vektest;
    ::testing::InitGoogleTest(&argc, argv);
    // Listing the tests needs neither namespace nor display, so it returns before any of that
    // setup.
    if (GTEST_FLAG_GET(list_tests))
        return RUN_ALL_TESTS();

    setenv("LC_ALL", "C.UTF-8", 1);
    unsetenv("LANGUAGE");
    unsetenv("GTK_MODULES");
    setenv("GTK2_RC_FILES", "/dev/null", 1);
    // The in-process student backend: no test may probe the machine's system
    // bus; the service tests pick their own bus and backend.
    setenv("VEK_STUDENT_BACKEND", "local", 1);
    char logDir[] = "/tmp/vektest-log-XXXXXX";
    if (mkdtemp(logDir) != NULL) {
        g_LogDir = logDir;
        setenv("VEK_LOG_FILE", (g_LogDir + "/vek.log").c_str(), 1);
    }

    // Before any thread exists: unshare refuses multi-threaded callers.
    g_Ready = EnterNamespace();
    if (g_Ready) {
        // Only allowed after EnterNamespace succeeded: the copies must land in the tmpfs, not in
        // the real locale folder.
        InstallCatalogues(VEK_TEST_LOCALE_DIR);
        InstallCatalogues(VEK_BINARY_DIR "/po/locale");
        g_Ready = StartXvfb();
    }
    setlocale(LC_ALL, "");

    delete new ProbeWindow();
    if (g_Ready && !gtk_init_check(&argc, &argv)) {
        g_Ready = false;
        g_Error = "cannot open the display";
    }
    // The run goes on regardless, so tests that do not need the sandbox still execute.
    if (!g_Ready)
        fprintf(stderr, "GUI and file tests will be skipped: %s\n", g_Error.c_str());

    // Held across all tests; WaitFor gives it up briefly so that other threads can enter GTK.
    gdk_threads_enter();
    int result = RUN_ALL_TESTS();
    gdk_threads_leave();
    StopXvfb();
    if (!g_LogDir.empty()) {
        // The file goes first because rmdir removes only an empty folder.
        unlink((g_LogDir + "/vek.log").c_str());
        rmdir(g_LogDir.c_str());
    }
    return result;
}
