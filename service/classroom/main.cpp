// The classroom agent on its own, without the system bus: for tests, the
// demo and machines that run no other part of vekd.
//
//   vekd-classroom [--config FILE] [--pretend-lock]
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

#include <ipcapi/IPCClassroom.h>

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
    if (!IPCAPI::LoadClassroomConfig(config, settings, error)) {
        fprintf(stderr, "vekd-classroom: %s\n", error.c_str());
        return 1;
    }
    std::unique_ptr<vekd::ClassroomMachine> machine = vekd::NewStandaloneMachine(pretendLock);
    vekd::ClassroomAgent agent(settings, machine.get());
    if (!agent.Start(error)) {
        fprintf(stderr, "vekd-classroom: %s\n", error.c_str());
        return 1;
    }
    bool told = false;
    timespec tick = {0, 20 * 1000 * 1000};
    for (;;) {
        int sig = sigtimedwait(&stop, nullptr, &tick);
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
