// A host of libvek.so alone that asks the teacher API for its classroom, and
// says which libraries were mapped before and after: "before=<0|1>",
// "problem=<ConnectionProblem>", "after=<0|1>", 1 when libmosquitto or libssl
// is mapped.

#include <ipcapi/IPCTeacherAPI.h>

#include <cstdio>
#include <fstream>
#include <string>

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

int main()
{
    std::printf("before=%d\n", TlsMapped());
    std::string problem = IPCAPI::IPCTeacherAPI::GetInstance()->GetConnectionProblem();
    std::printf("problem=%s\n", problem.c_str());
    std::printf("after=%d\n", TlsMapped());
    return 0;
}
