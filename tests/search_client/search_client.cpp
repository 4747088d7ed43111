// A second process for the search tests: waits for one byte on stdin, then
// runs one local search of FOLDER with the clear flag CLEAR into the result
// file it sees (the test's private configuration folder, inherited with its
// mount namespace) and exits 0 once the search has ended.
//
//   vek_search_client FOLDER CLEAR

#include <unistd.h>

#include <chrono>
#include <condition_variable>
#include <cstdio>
#include <cstdlib>
#include <mutex>
#include <string>

#include <ipcapi/IPCAPI.h>

namespace {

class DoneWaiter : public IPCAPI::CStudentAPICallbackBase {
public:
    DoneWaiter() { m_pStudentAPI->RegisterCallBack(this); }
    void SearchLocalProgramCallBack(std::string) override
    {
        std::lock_guard<std::mutex> lock(m_Mutex);
        m_Done = true;
        m_Cond.notify_all();
    }
    bool Wait(int seconds)
    {
        std::unique_lock<std::mutex> lock(m_Mutex);
        return m_Cond.wait_for(lock, std::chrono::seconds(seconds), [this] { return m_Done; });
    }

private:
    std::mutex m_Mutex;
    std::condition_variable m_Cond;
    bool m_Done = false;
};

} // namespace

int main(int argc, char** argv)
{
    if (argc != 3) {
        std::fprintf(stderr, "usage: %s FOLDER CLEAR\n", argv[0]);
        return 2;
    }
    DoneWaiter waiter;
    char go = 0;
    if (read(0, &go, 1) != 1)
        return 3;
    int op = 0;
    if (IPCAPI::IPCStudentAPI::GetInstance()->SearchLocalProgram(argv[1], op, std::atoi(argv[2])) != 0) {
        std::fprintf(stderr, "SearchLocalProgram refused %s\n", argv[1]);
        return 4;
    }
    if (!waiter.Wait(120)) {
        std::fprintf(stderr, "no completion for %s\n", argv[1]);
        return 5;
    }
    return 0;
}
