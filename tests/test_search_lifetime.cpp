// Lifetime of the two Search Program dialogs: closing one cancels its search
// first; and under fire, searches are started, cancelled, closed and deleted
// at random moments while completions keep arriving from other threads. Run it under AddressSanitizer
// and ThreadSanitizer: a callback reaching a deleted dialog or a destroyed
// widget, or a race on the dialog's state, shows there. A watchdog turns a
// deadlock into a failure.

#include <LibVEKGUI/CSearchProgramForAdminTool.h>
#include <LibVEKGUI/CSearchProgramForShellController.h>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdio>
#include <cstdlib>
#include <functional>
#include <list>
#include <memory>
#include <mutex>
#include <random>
#include <string>
#include <thread>
#include <vector>

#include <ipcapi/IPCStudentAPI.h>
#include <ipcapi/IPCTeacherAPI.h>
#include <vekdata/VEKLog.h>

#include "support/FakeTransports.h"
#include "support/SearchDialogProbe.h"
#include "support/VEKTestHarness.h"

using namespace vektest;

namespace {

// Aborts the process when the scope is not left in time. Generous: a
// sanitizer build on a busy machine is many times slower than a plain one.
class Watchdog {
public:
    Watchdog(int seconds, const char* what)
        : m_Thread([this, seconds, what] {
              std::unique_lock<std::mutex> lock(m_Mutex);
              if (!m_Done.wait_for(lock, std::chrono::seconds(seconds), [this] { return m_Finished; })) {
                  std::fprintf(stderr, "watchdog: %s still running after %d s, taken for a deadlock\n", what, seconds);
                  std::abort();
              }
          })
    {
    }
    ~Watchdog()
    {
        {
            std::lock_guard<std::mutex> lock(m_Mutex);
            m_Finished = true;
        }
        m_Done.notify_all();
        m_Thread.join();
    }

private:
    std::mutex m_Mutex;
    std::condition_variable m_Done;
    bool m_Finished = false;
    std::thread m_Thread;
};

// Threads that deliver completions until stopped, as a busy backend would.
// Each rests between two deliveries for twice as long as the last one took
// (which includes waiting for the lock): the lock is not fair, and without
// the rest the main thread would hardly ever get it in a slow sanitizer build.
class Storm {
public:
    ~Storm() { Stop(); }

    void Start(int threads, const std::function<void(std::mt19937&)>& deliver)
    {
        m_Stop.store(false);
        for (int n = 0; n < threads; ++n) {
            m_Threads.emplace_back([this, n, deliver] {
                std::mt19937 random(1000 + n);
                while (!m_Stop.load()) {
                    auto start = std::chrono::steady_clock::now();
                    deliver(random);
                    m_Delivered.fetch_add(1);
                    auto took = std::chrono::steady_clock::now() - start;
                    std::this_thread::sleep_for(2 * took + std::chrono::microseconds(50 + random() % 450));
                }
            });
        }
    }

    // The deliveries need the GDK lock: call with it released.
    void Stop()
    {
        m_Stop.store(true);
        for (std::thread& t : m_Threads)
            t.join();
        m_Threads.clear();
    }

    long Delivered() const { return m_Delivered.load(); }

private:
    std::atomic<bool> m_Stop{false};
    std::atomic<long> m_Delivered{0};
    std::vector<std::thread> m_Threads;
};

// Backends that start every search and fail one cancel in four (so closed
// dialogs keep running searches whose completions still come).
class StormStudents : public IPCAPI::IStudentTransport {
public:
    void Attach(IPCAPI::IStudentEventSink* sink) override { m_Sink.store(sink); }
    int SearchLocalProgram(const std::string&, int& operationId, int) override
    {
        operationId = m_NextId.fetch_add(1);
        return 0;
    }
    int CancelOperation(int, int& result) override
    {
        if (m_Cancels.fetch_add(1) % 4 == 3) {
            result = static_cast<int>(m_Cancels.load() % 3) - 1; // -1, 0 or 1
            return 4;
        }
        result = 0;
        return 0;
    }
    int SaveLocalSchedulePolicy(const std::string&, int& result) override { return result = 0; }
    int SaveLocalTabNavPolicy(const std::string&, int& result) override { return result = 0; }
    int HardWareControl(const std::string&, int& result) override { return result = 0; }

    void Complete()
    {
        if (IPCAPI::IStudentEventSink* sink = m_Sink.load())
            sink->OnSearchLocalProgramDone("storm");
    }

private:
    std::atomic<IPCAPI::IStudentEventSink*> m_Sink{nullptr};
    std::atomic<int> m_NextId{1};
    std::atomic<long> m_Cancels{0};
};

class StormTeachers : public IPCAPI::ITeacherTransport {
public:
    void Attach(IPCAPI::ITeacherEventSink* sink) override { m_Sink.store(sink); }
    int GetStudentList(std::list<IPCAPI::tagStudent_t>& students, int& result) override
    {
        students.clear();
        for (const char* name : {"anna", "ben", "cleo"}) {
            IPCAPI::tagStudent_t student;
            student.strName = name;
            students.push_back(student);
        }
        return result = 0;
    }
    int SearchProgram(const std::string&, int& operationId, int) override
    {
        operationId = m_NextId.fetch_add(1);
        return 0;
    }
    int CancelOperation(int, int& result) override
    {
        if (m_Cancels.fetch_add(1) % 4 == 3) {
            result = static_cast<int>(m_Cancels.load() % 3) - 1;
            return 4;
        }
        result = 0;
        return 0;
    }

    // One student's answer, now and then the end marker.
    void Answer(std::mt19937& random)
    {
        static const char* const names[] = {"anna", "ben", "cleo", ""};
        if (IPCAPI::ITeacherEventSink* sink = m_Sink.load())
            sink->OnSearchProgramResult(names[random() % 4], "storm");
    }

private:
    std::atomic<IPCAPI::ITeacherEventSink*> m_Sink{nullptr};
    std::atomic<int> m_NextId{1};
    std::atomic<long> m_Cancels{0};
};

// Lets the completion threads in for a random moment, as the main loop does
// between two events.
void Breathe(std::mt19937& random)
{
    gdk_threads_leave();
    std::this_thread::sleep_for(std::chrono::microseconds(random() % 300));
    gdk_threads_enter();
}

class SearchLifetimeTest : public VEKTest {
protected:
    void SetUp() override
    {
        VEKTest::SetUp();
        parent = gtk_window_new(GTK_WINDOW_TOPLEVEL);
        gtk_widget_show(parent);
        // thousands of dialogs write far more lines than a test wants to keep
        LibVEKData::CVEKLog::SetCapture(false);
        logFile = LibVEKData::CVEKLog::GetLogFile();
        LibVEKData::CVEKLog::SetLogFile("/dev/null");
    }

    void TearDown() override
    {
        LibVEKData::CVEKLog::SetLogFile(logFile);
        LibVEKData::CVEKLog::SetCapture(true);
        IPCAPI::IPCStudentAPI::GetInstance()->SetTransport(nullptr);
        IPCAPI::IPCTeacherAPI::GetInstance()->SetTransport(nullptr);
        if (parent != NULL)
            gtk_widget_destroy(parent);
        VEKTest::TearDown();
    }

    static void OnClosed(GtkWidget*, void* data) { ++*static_cast<int*>(data); }

    // Opens a dialog, starts a search, then ends the dialog's life one of
    // several ways while completions arrive. Returns whether a completion
    // was seen on the live window.
    template <typename Dialog> bool OneLife(std::mt19937& random, int& closed)
    {
        Dialog* dialog = new Dialog(static_cast<int>(random() % 2));
        dialog->Init();
        dialog->ShowModal(parent, G_CALLBACK(OnClosed), &closed);
        GtkWidget* window = dialog->GetWindow();
        gtk_entry_set_text(GTK_ENTRY(FindByType(window, GTK_TYPE_ENTRY)), "/opt/apps");
        GtkWidget* button = FindByLabel(window, "Search");
        gtk_button_clicked(GTK_BUTTON(button));

        bool seenDone = false;
        switch (random() % 6) {
        case 0: // deleted at once, search running, window open
            break;
        case 1: // deleted after completions had their chance
            Breathe(random);
            Breathe(random);
            seenDone = std::string(gtk_label_get_text(GTK_LABEL(StatusLabel(window)))) == "Search program is done!";
            break;
        case 2: // closed by the window manager (cancel first), then completions, then deleted
            Breathe(random);
            CloseByWindowManager(window);
            Breathe(random);
            break;
        case 3: // cancelled with a second click, then deleted
            Breathe(random);
            gtk_button_clicked(GTK_BUTTON(button));
            Breathe(random);
            break;
        case 4: // window destroyed by the program, completions, deleted
            dialog->Close();
            Breathe(random);
            break;
        default: // the main loop runs in between
            RunUntilIdle();
            break;
        }
        delete dialog;
        if (random() % 8 == 0)
            RunUntilIdle();
        return seenDone;
    }

    // Lives of one dialog kind while threads deliver completions the whole time.
    template <typename Dialog>
    void LiveUnderStorm(const char* what, unsigned seed, const std::function<void(std::mt19937&)>& deliver)
    {
        Watchdog watchdog(420, what);
        Storm storm;
        storm.Start(3, deliver);

        std::mt19937 random(seed);
        int closed = 0;
        int doneSeen = 0;
        for (int life = 0; life < kLives; ++life)
            doneSeen += OneLife<Dialog>(random, closed) ? 1 : 0;

        gdk_threads_leave();
        storm.Stop();
        gdk_threads_enter();
        // every dialog's window went, and the storm really reached live dialogs
        EXPECT_EQ(kLives, closed);
        EXPECT_GT(doneSeen, 0);
        EXPECT_GT(storm.Delivered(), static_cast<long>(kLives));
    }

    // Enough lives to hit the narrow moments (a completion between the cancel
    // and the destroy, one right before the delete) many times over.
    static constexpr int kLives = 1500;

    GtkWidget* parent = NULL;
    std::string logFile;
};

TEST_F(SearchLifetimeTest, LocalDialogsLiveAndDieUnderCompletions)
{
    auto students = std::make_shared<StormStudents>();
    IPCAPI::IPCStudentAPI::GetInstance()->SetTransport(students);
    LiveUnderStorm<LibVEKGUI::CSearchProgramForAdminTool>("the local search storm", 20240611,
                                                          [students](std::mt19937&) { students->Complete(); });
}

TEST_F(SearchLifetimeTest, RemoteDialogsLiveAndDieUnderAnswers)
{
    auto teachers = std::make_shared<StormTeachers>();
    IPCAPI::IPCTeacherAPI::GetInstance()->SetTransport(teachers);
    LiveUnderStorm<LibVEKGUI::CSearchProgramForShellController>(
        "the remote search storm", 20240612, [teachers](std::mt19937& random) { teachers->Answer(random); });
}

// The two dialogs close alike; what differs is the backend behind them.
struct LocalSide {
    typedef LibVEKGUI::CSearchProgramForAdminTool Dialog;
    std::shared_ptr<RecordingStudentTransport> transport = std::make_shared<RecordingStudentTransport>();
    const char* cancelTrace = "CSearchProgramForAdminTool::CancelSearch Call API";

    void Install()
    {
        transport->HoldSearches(true);
        IPCAPI::IPCStudentAPI::GetInstance()->SetTransport(transport);
    }
    void Remove() { IPCAPI::IPCStudentAPI::GetInstance()->SetTransport(nullptr); }
    std::vector<int> Running() const { return transport->HeldSearches(); }
};

struct RemoteSide {
    typedef LibVEKGUI::CSearchProgramForShellController Dialog;
    std::shared_ptr<FakeTeacherTransport> transport =
        std::make_shared<FakeTeacherTransport>(std::vector<std::string>{"anna", "ben", "cleo"});
    const char* cancelTrace = "CSearchProgramForShellController::CancelSearch Cancel Remote Search";

    void Install() { IPCAPI::IPCTeacherAPI::GetInstance()->SetTransport(transport); }
    void Remove() { IPCAPI::IPCTeacherAPI::GetInstance()->SetTransport(nullptr); }
    std::vector<int> Running() const { return transport->RunningSearches(); }
};

template <class Side> class SearchClosingTest : public SearchDialogTest<typename Side::Dialog> {
protected:
    void SetUp() override
    {
        SearchDialogTest<typename Side::Dialog>::SetUp();
        side.Install();
    }
    void TearDown() override
    {
        WaitFor([this] { return side.transport->PendingDeliveries() == 0; });
        this->dialog.reset();
        side.Remove();
        SearchDialogTest<typename Side::Dialog>::TearDown();
    }

    Side side;
};

typedef ::testing::Types<LocalSide, RemoteSide> BothSides;
TYPED_TEST_SUITE(SearchClosingTest, BothSides);

TYPED_TEST(SearchClosingTest, ClosingDuringASearchCancelsItFirst)
{
    this->Open();
    TypeText(this->entry, "/opt/apps");
    Click(this->Button());
    ASSERT_EQ(1u, this->side.Running().size());
    const int op = this->side.Running()[0];
    ClearLog();
    CloseByWindowManager(this->window);
    ASSERT_EQ(1, this->side.transport->CountCalls("CancelOperation"));
    EXPECT_EQ(std::to_string(op), this->side.transport->CallsNamed("CancelOperation")[0].args[0]);
    EXPECT_TRUE(this->side.Running().empty());
    EXPECT_EQ(nullptr, this->dialog->GetWindow());
    EXPECT_EQ(1, this->closedCalls);
    const std::string cancel = this->side.cancelTrace;
    EXPECT_TRUE(HasSequence({"CSearchProgramBase::GtkOnCloseBtnClicked >>Start", cancel + " >>Start", cancel + " <<End",
                             "CVEKWindowBase::Close >>Start", "CSearchProgramBase::GtkOnCloseBtnClicked <<End"}));
}

TYPED_TEST(SearchClosingTest, ClosingWhileIdleCancelsNothing)
{
    this->Open();
    CloseByWindowManager(this->window);
    EXPECT_EQ(0, this->side.transport->CountCalls("CancelOperation"));
    EXPECT_EQ(nullptr, this->dialog->GetWindow());
    EXPECT_EQ(1, this->closedCalls);
}

} // namespace
