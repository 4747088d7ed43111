// The Classroom window with a room of students that all change state once a
// second: how long the main loop stalls at most (a 5 ms probe timer's longest
// gap beyond its period) and how the process's memory moves over the run.
// The students are a stand-in backend behind the teacher API that reports
// through the API's own delivery path (its sink, under the dispatch lock),
// as the broker backend does; the broker itself is measured by classroom_bench.
//
//   classroom_window_bench [students] [seconds] [burst|spread]
//
// burst: every student changes at the start of each second (the worst case);
// spread: one student after the other across the second.

#include <gtk/gtk.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <list>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include <LibVEKGUI/CClassroomWindow.h>
#include <ipcapi/IPCTeacherAPI.h>

#include "BenchSandbox.h"
#include "PerfSupport.h"

namespace {

using vekbench::Clock;

std::string Name(int n)
{
    char text[16];
    snprintf(text, sizeof text, "s%02d", n);
    return text;
}

// Students that only change state; everything else answers at once.
class ChangingRoom : public IPCAPI::ITeacherTransport {
public:
    ChangingRoom(int students, bool burst) : m_Count(students), m_Burst(burst) {}
    ~ChangingRoom() override { Stop(); }

    void Attach(IPCAPI::ITeacherEventSink* sink) override
    {
        std::lock_guard<std::mutex> lock(m_Mutex);
        m_Sink = sink;
    }
    int GetStudentList(std::list<IPCAPI::tagStudent_t>& students, int& result) override
    {
        students.clear();
        for (int n = 1; n <= m_Count; ++n) {
            IPCAPI::tagStudent_t s;
            s.strName = Name(n);
            s.strIP = "10.0.0." + std::to_string(n);
            s.strLoginName = "pupil" + std::to_string(n);
            s.strGroup = "7b";
            s.strStatus = "1";
            students.push_back(s);
        }
        result = IPCAPI::IPC_OK;
        return IPCAPI::IPC_OK;
    }
    int SearchProgram(const std::string&, int&, int) override { return IPCAPI::IPC_ERR_TRANSPORT; }
    int CancelOperation(int, int& result) override { return result = IPCAPI::IPC_ERR_STATE; }
    int GetStudentState(const std::string& student, std::map<std::string, std::string>& fields, int& result) override
    {
        fields = {{IPC_KEY_NAME, student}, {IPC_KEY_STATUS, "1"}};
        return result = IPCAPI::IPC_OK;
    }
    int GetRoomPolicies(std::map<std::string, std::string>& fields, int& result) override
    {
        fields.clear();
        return result = IPCAPI::IPC_OK;
    }

    // The changes come from a thread of ours, as the broker backend's do.
    void Start()
    {
        m_Thread = std::thread([this] { Run(); });
    }
    void Stop()
    {
        m_Stop = true;
        if (m_Thread.joinable())
            m_Thread.join();
    }
    long Changes() const { return m_Changes.load(); }

private:
    void Run()
    {
        static const int cycle[] = {IPCAPI::STUDENT_STATUS_LOCKED_BY_HAND, IPCAPI::STUDENT_STATUS_LOCKED_BY_SCHEDULE,
                                    IPCAPI::STUDENT_STATUS_OFFLINE, IPCAPI::STUDENT_STATUS_ONLINE};
        Clock::time_point second = Clock::now();
        for (int round = 0; !m_Stop; ++round) {
            for (int n = 1; n <= m_Count && !m_Stop; ++n) {
                if (!m_Burst)
                    std::this_thread::sleep_until(second + std::chrono::milliseconds(1000 * (n - 1) / m_Count));
                IPCAPI::ITeacherEventSink* sink;
                {
                    std::lock_guard<std::mutex> lock(m_Mutex);
                    sink = m_Sink;
                }
                if (sink != nullptr) {
                    sink->OnStudentStatusChanged(Name(n), cycle[(round + n) % 4]);
                    // the presence's fields move too: its digest after a deploy
                    if ((round + n) % 4 == 0)
                        sink->OnStudentInfoChanged(Name(n), IPC_KEY_TABNAV_DIGEST, std::to_string(round), true);
                    ++m_Changes;
                }
            }
            second += std::chrono::seconds(1);
            std::this_thread::sleep_until(second);
        }
    }

    const int m_Count;
    const bool m_Burst;
    std::mutex m_Mutex;
    IPCAPI::ITeacherEventSink* m_Sink = nullptr;
    std::thread m_Thread;
    std::atomic<bool> m_Stop{false};
    std::atomic<long> m_Changes{0};
};

long ResidentKiB()
{
    std::ifstream status("/proc/self/status");
    std::string line;
    while (std::getline(status, line))
        if (line.compare(0, 6, "VmRSS:") == 0)
            return std::atol(line.c_str() + 6);
    return -1;
}

// The probe: how late each tick of a 5 ms timer comes, in 0.1 ms steps up
// to 100 ms (a fixed table: the probe must not grow the memory it measures).
struct Probe {
    static constexpr int kPeriodMs = 5;
    static constexpr int kSteps = 1000;
    Clock::time_point last = Clock::now();
    std::vector<long> counts = std::vector<long>(kSteps + 1, 0);
    double max = 0.0;
    long ticks = 0;
    static gboolean Tick(gpointer data)
    {
        Probe* self = static_cast<Probe*>(data);
        Clock::time_point now = Clock::now();
        const double late = std::max(0.0, vekbench::Ms(now - self->last) - kPeriodMs);
        self->last = now;
        self->max = std::max(self->max, late);
        ++self->counts[std::min(kSteps, static_cast<int>(late * 10))];
        ++self->ticks;
        return TRUE;
    }
    void Reset()
    {
        std::fill(counts.begin(), counts.end(), 0);
        max = 0.0;
        ticks = 0;
    }
    double Percentile(double fraction) const
    {
        long seen = 0;
        for (int step = 0; step <= kSteps; ++step)
            if ((seen += counts[step]) >= fraction * ticks)
                return step / 10.0;
        return kSteps / 10.0;
    }
};

} // namespace

int main(int argc, char** argv)
{
    const int students = argc > 1 ? std::atoi(argv[1]) : 60;
    const int seconds = argc > 2 ? std::atoi(argv[2]) : 60;
    const bool burst = argc > 3 ? std::string(argv[3]) != "spread" : true;
    if (students < 1 || seconds < 12) {
        std::fprintf(stderr, "usage: %s [students] [seconds >= 12] [burst|spread]\n", argv[0]);
        return 2;
    }
    if (!vekbench::EnterPrivateConfig()) {
        std::fprintf(stderr, "cannot set up a private %s\n", VEK_CONFIG_DIR);
        return 1;
    }
    std::ofstream(VEK_CONFIG_DIR "ClassroomTeacher.conf")
        << "[Classroom]\nBrokerHost=127.0.0.1\nRoom=room7\nName=teacher\nCAFile=/nowhere/ca.crt\n"
           "CertFile=/nowhere/t.crt\nKeyFile=/nowhere/t.key\n";

    auto room = std::make_shared<ChangingRoom>(students, burst);
    std::unique_ptr<LibVEKGUI::CClassroomWindow> window(new LibVEKGUI::CClassroomWindow());
    if (!gtk_init_check(&argc, &argv)) {
        std::fprintf(stderr, "no display (run under xvfb-run)\n");
        return 1;
    }
    gdk_threads_enter();
    IPCAPI::IPCTeacherAPI::GetInstance()->SetTransport(room);
    window->Init();
    window->Show();
    vekbench::RunUntilIdle();

    Probe probe;
    g_timeout_add(Probe::kPeriodMs, Probe::Tick, &probe);
    room->Start();
    const Clock::time_point start = Clock::now();
    long rssWarm = -1;
    std::vector<std::pair<int, long>> samples;
    int nextSample = 10;
    double warmMax = 0.0;
    while (Clock::now() - start < std::chrono::seconds(seconds)) {
        gdk_threads_leave();
        g_main_context_iteration(NULL, TRUE);
        gdk_threads_enter();
        const int elapsed =
            static_cast<int>(std::chrono::duration_cast<std::chrono::seconds>(Clock::now() - start).count());
        if (elapsed >= nextSample) {
            samples.emplace_back(elapsed, ResidentKiB());
            if (rssWarm < 0) {
                // the first seconds fill the list and its caches
                rssWarm = samples.back().second;
                warmMax = probe.max;
                probe.Reset();
            }
            nextSample += 10;
        }
    }
    gdk_threads_leave(); // the room's thread may be waiting for the dispatch lock
    room->Stop();
    gdk_threads_enter();
    const long rssEnd = ResidentKiB();

    const double maxStall = probe.max;
    const double p99 = probe.Percentile(0.99);
    std::printf("students %d, %s, %d s, %ld changes (%.0f per second)\n", students, burst ? "burst" : "spread", seconds,
                room->Changes(), room->Changes() / static_cast<double>(seconds));
    std::printf("main-loop stall beyond the 5 ms probe: max %.2f ms, p99 %.2f ms (first 10 s: max %.2f ms)\n", maxStall,
                p99, warmMax);
    std::printf("resident memory: %ld KiB after 10 s, %ld KiB at the end (%+ld KiB)\n", rssWarm, rssEnd,
                rssEnd - rssWarm);
    for (const auto& sample : samples)
        std::printf("  at %3d s: %ld KiB\n", sample.first, sample.second);

    window.reset();
    IPCAPI::IPCTeacherAPI::GetInstance()->SetTransport(nullptr);
    gdk_threads_leave();
    return 0;
}
