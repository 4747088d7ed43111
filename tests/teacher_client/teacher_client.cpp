// A host of libvek.so alone that asks the teacher API for its classroom, and
// says which libraries were mapped before and after: "before=<0|1>",
// "problem=<ConnectionProblem>" (waited for up to 10 s while it is empty),
// "after=<0|1>" (right after the first call), 1 when libmosquitto or libssl
// is mapped. With --exit-at-once it ends through the normal exit right after
// the first call, while the classroom link may still be making its TLS context.

#include <ipcapi/IPCTeacherAPI.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <string>
#include <thread>

namespace {

int TlsMapped()
{
    std::ifstream maps("/proc/self/maps");
    std::string line;
    while (std::getline(maps, line))
        if (line.find("libmosquitto.so") != std::string::npos || line.find("libssl.so") != std::string::npos)
            return 1;
    return 0;
}

} // namespace

int main(int argc, char** argv)
{
    const bool atOnce = argc > 1 && std::string(argv[1]) == "--exit-at-once";
    std::setvbuf(stdout, nullptr, _IONBF, 0); // what was said survives a crash
    std::printf("before=%d\n", TlsMapped());
    IPCAPI::IPCTeacherAPI* api = IPCAPI::IPCTeacherAPI::GetInstance();
    std::string problem = api->GetConnectionProblem();
    const int after = TlsMapped();
    if (atOnce)
        return 0;
    // the broker's backend says why it is not connected once its link runs
    for (int i = 0; problem.empty() && i < 1000; ++i) {
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
        problem = api->GetConnectionProblem();
    }
    std::printf("problem=%s\n", problem.c_str());
    std::printf("after=%d\n", after);
    return 0;
}
