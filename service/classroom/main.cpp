// The classroom agent on its own, without the system bus: for tests, the
// demo and machines that run no other part of vekd.
//
//   vekd-classroom [--config FILE] [--pretend-lock] | --help | --version
//
// Deployed policies are stored in the configuration folder. There is no
// session manager here: lock requests are refused, unless --pretend-lock,
// which only keeps and reports the teacher's lock (for tests and benchmarks
// of the classroom, never on a real student machine).
// Runs until SIGTERM or SIGINT, then leaves the classroom. Prints "online"
// on stdout once connected, for scripts that wait for it.

#include <signal.h>
#include <unistd.h>

#include <cstdio>
#include <cstring>
#include <string>

#include "libvek/ipc/ClassroomLink.h"
#include <vekdata/VEKLog.h>

#include "ClassroomAgent.h"

int main(int argc, char** argv)
{
    std::string config = IPCAPI::ClassroomStudentConfigPath();
    bool pretendLock = false;
    for (int i = 1; i < argc; ++i) {
        if (std::strcmp(argv[i], "--config") == 0 && i + 1 < argc) {
            config = argv[++i];
        } else if (std::strcmp(argv[i], "--pretend-lock") == 0) {
            pretendLock = true;
        } else if (std::strcmp(argv[i], "--help") == 0 || std::strcmp(argv[i], "-h") == 0) {
            printf("usage: %s [--config FILE] [--pretend-lock]\n"
                   "The classroom agent of a student machine, without the system bus.\n"
                   "  --config FILE   classroom settings (default %s)\n"
                   "  --pretend-lock  answer the teacher's locks as done (for tests and demos only)\n"
                   "  --version       show the version and exit\n",
                   argv[0], IPCAPI::ClassroomStudentConfigPath().c_str());
            return 0;
        } else if (std::strcmp(argv[i], "--version") == 0) {
            printf("vekd-classroom " VEK_VERSION "\n");
            return 0;
        } else {
            fprintf(stderr, "usage: %s [--config FILE] [--pretend-lock]\n", argv[0]);
            return 2;
        }
    }

    sigset_t stop;
    sigemptyset(&stop);
    sigaddset(&stop, SIGTERM);
    sigaddset(&stop, SIGINT);
    // blocked before any thread exists, so only sigtimedwait below sees them
    pthread_sigmask(SIG_BLOCK, &stop, nullptr);

    IPCAPI::ClassroomConfig settings;
    std::string error;
    bool ok = IPCAPI::LoadClassroomConfig(config, settings, error);
    std::unique_ptr<vekd::ClassroomMachine> machine = vekd::NewStandaloneMachine(pretendLock);
    vekd::ClassroomAgent agent(settings, machine.get());
    if (ok)
        ok = agent.Start(error);
    if (!ok) {
        LibVEKData::CVEKLog::WriteLine("classroom agent not started", LibVEKData::LOG_LEVEL_ERROR, error, false);
        fprintf(stderr, "vekd-classroom: %s\n", error.c_str());
        return 1;
    }
    // until the first connection, look every 20 ms; then only a signal wakes us
    bool told = false;
    timespec tick = {0, 20 * 1000 * 1000};
    for (;;) {
        int sig = told ? sigwaitinfo(&stop, nullptr) : sigtimedwait(&stop, nullptr, &tick);
        if (sig == SIGTERM || sig == SIGINT)
            break;
        if (!told && agent.IsOnline()) {
            printf("online\n");
            fflush(stdout);
            told = true;
        }
    }
    agent.Stop();
    return 0;
}
