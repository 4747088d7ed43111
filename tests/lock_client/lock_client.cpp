// A student shell's stand-in for the lock tests: a separate process on
// libvek.so's student API that prints, one line each, what its callbacks
// receive, and runs until it is stopped.
//
//   ready locked=<0|1> result=<n>   once registered (GetLockStatus's answer)
//   lock <0|1>                      NotifyLockStatusChanged
//   tabnav / schedule               NotifyTabNavPolicyChanged / NotifySchedulePolicyChanged
//   teacher <name> <status>         NotifyTeacherStatusChanged

#include <unistd.h>

#include <cstdio>
#include <string>

#include <ipcapi/IPCAPI.h>

namespace {

void Print(const std::string& line)
{
    std::printf("%s\n", line.c_str());
    std::fflush(stdout);
}

class Printer : public IPCAPI::CStudentAPICallbackBase {
public:
    void NotifyLockStatusChanged(bool locked) override { Print(std::string("lock ") + (locked ? "1" : "0")); }
    void NotifyTabNavPolicyChanged() override { Print("tabnav"); }
    void NotifySchedulePolicyChanged() override { Print("schedule"); }
    void NotifyTeacherStatusChanged(std::string teacher, int status) override
    {
        Print("teacher " + teacher + " " + std::to_string(status));
    }
};

} // namespace

int main()
{
    Printer printer;
    printer.m_pStudentAPI->RegisterCallBack(&printer);
    bool locked = false;
    int result = -1;
    printer.m_pStudentAPI->GetLockStatus(locked, result);
    Print(std::string("ready locked=") + (locked ? "1" : "0") + " result=" + std::to_string(result));
    for (;;)
        pause(); // SIGTERM ends it
}
