// The API objects as dispatchers: registration, delivery under the dispatch
// lock, receivers that go away, and the transport seam.

#include <atomic>
#include <functional>
#include <list>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include <ipcapi/IPCAPI.h>

#include "support/FakeTransports.h"
#include "support/VEKTestHarness.h"

namespace {

using IPCAPI::IPCStudentAPI;
using IPCAPI::IPCTeacherAPI;

// The GDK lock is the dispatch lock here; worker threads of a test need it,
// so the test lets go of it while they run.
class GdkLockReleased {
public:
    // The calling thread must hold the GDK lock when one of these is made, and gets it back when
    // the scope ends, also on an early return.
    GdkLockReleased() { gdk_threads_leave(); }
    ~GdkLockReleased() { gdk_threads_enter(); }
};

// A transport that only hands out the sink it is attached to, so a test can
// deliver from threads of its own.
class SinkCatcher : public IPCAPI::IStudentTransport, public IPCAPI::ITeacherTransport {
public:
    // The two overloads differ only in the sink's type, so one object can be the transport of both
    // APIs at once, as in the race test.
    void Attach(IPCAPI::IStudentEventSink* sink) override { student = sink; }
    void Attach(IPCAPI::ITeacherEventSink* sink) override { teacher = sink; }
    // Each request fails with the transport error: tests using this class feed the sinks directly
    // and make no requests.
    int SearchLocalProgram(const std::string&, int&, int) override { return IPCAPI::IPC_ERR_TRANSPORT; }
    int CancelOperation(int, int&) override { return IPCAPI::IPC_ERR_TRANSPORT; }
    int SaveLocalSchedulePolicy(const std::string&, int&) override { return IPCAPI::IPC_ERR_TRANSPORT; }
    int SaveLocalTabNavPolicy(const std::string&, int&) override { return IPCAPI::IPC_ERR_TRANSPORT; }
    int HardWareControl(const std::string&, int&) override { return IPCAPI::IPC_ERR_TRANSPORT; }
    int GetStudentList(std::list<IPCAPI::tagStudent_t>&, int&) override { return IPCAPI::IPC_ERR_TRANSPORT; }
    int SearchProgram(const std::string&, int&, int) override { return IPCAPI::IPC_ERR_TRANSPORT; }

    // Atomic because delivering threads load them while Attach may store from another thread. They
    // are null until an API attaches its sink, which the race test asserts before it starts a
    // thread.
    std::atomic<IPCAPI::IStudentEventSink*> student{nullptr};
    std::atomic<IPCAPI::ITeacherEventSink*> teacher{nullptr};
};

// Counts its callbacks and notices a call that reaches it after its death.
std::atomic<int> g_CallsOnDeadReceivers{0};

// Records the text and the thread of each delivery. It does not register itself: the test does
// that, and if nobody unregisters it, the base class does so on destruction.
class CountingStudent : public IPCAPI::CStudentAPICallbackBase {
public:
    // With a total, several receivers add to one counter that outlives them; without one only the
    // object's own lists grow.
    explicit CountingStudent(std::atomic<int>* total = nullptr) : m_Total(total) {}
    // The member is volatile, so the compiler may not drop this write to an object that is about
    // to end.
    ~CountingStudent() override { m_Alive = 0; }

    void SearchLocalProgramCallBack(std::string text) override
    {
        // Tested before the mutex or the lists are touched, since in a destroyed object those are
        // gone as well.
        if (m_Alive != kAlive) {
            ++g_CallsOnDeadReceivers;
            return;
        }
        std::lock_guard<std::mutex> lock(m_Mutex);
        m_Texts.push_back(text);
        m_Threads.push_back(std::this_thread::get_id());
        if (m_Total)
            ++*m_Total;
        // Runs with m_Mutex still held, so the hook must not call Texts() or Threads() on this
        // receiver, nor delete it.
        if (m_OnCall)
            m_OnCall();
    }

    // Hands out a copy made under the mutex, as deliveries may append from another thread while
    // the test compares.
    std::vector<std::string> Texts()
    {
        std::lock_guard<std::mutex> lock(m_Mutex);
        return m_Texts;
    }
    std::vector<std::thread::id> Threads()
    {
        std::lock_guard<std::mutex> lock(m_Mutex);
        return m_Threads;
    }

    // Assigned without a lock, so a test sets it before it registers the receiver.
    std::function<void()> m_OnCall;

private:
    // A pattern instead of a plain flag: memory that was freed and reused is unlikely to hold it
    // by chance.
    static const int kAlive = 0x5eed;
    volatile int m_Alive = kAlive;
    std::atomic<int>* m_Total;
    std::mutex m_Mutex;
    std::vector<std::string> m_Texts;
    std::vector<std::thread::id> m_Threads;
};

class CountingTeacher : public IPCAPI::CTeacherAPICallbackBase {
public:
    explicit CountingTeacher(std::atomic<int>* total = nullptr) : m_Total(total) {}
    ~CountingTeacher() override { m_Alive = 0; }

    void SearchProgramCallBack(std::string student, std::string result) override
    {
        if (m_Alive != kAlive) {
            ++g_CallsOnDeadReceivers;
            return;
        }
        std::lock_guard<std::mutex> lock(m_Mutex);
        // Name and result become one string, "ann" and "r" giving "ann|r"; two empty ones still
        // leave "|", so even an empty answer is counted.
        m_Answers.push_back(student + "|" + result);
        if (m_Total)
            ++*m_Total;
    }

    std::vector<std::string> Answers()
    {
        std::lock_guard<std::mutex> lock(m_Mutex);
        return m_Answers;
    }

private:
    static const int kAlive = 0x7eac;
    volatile int m_Alive = kAlive;
    std::atomic<int>* m_Total;
    std::mutex m_Mutex;
    std::vector<std::string> m_Answers;
};

// The API objects are singletons and the dispatch lock is global, so whatever a test sets there
// would last into the next one. TearDown puts the defaults back, also after an ASSERT has ended
// the test early.
class DispatchTest : public vektest::VEKTest {
protected:
    void SetUp() override
    {
        VEKTest::SetUp();
        // The counter is shared by all tests here; a failure in one must not carry over to the
        // next.
        g_CallsOnDeadReceivers = 0;
    }
    void TearDown() override
    {
        IPCAPI::SetDispatchLock(gdk_threads_enter, gdk_threads_leave);
        IPCStudentAPI::GetInstance()->SetTransport(nullptr);
        IPCTeacherAPI::GetInstance()->SetTransport(nullptr);
        // A stray call is only counted where it happens, possibly on another thread; here it
        // becomes a failure of the test that caused it.
        EXPECT_EQ(0, g_CallsOnDeadReceivers.load());
        VEKTest::TearDown();
    }
};

TEST_F(DispatchTest, CallsReachTheTransportAndCompletionsTheRegisteredReceivers)
{
    IPCStudentAPI* api = IPCStudentAPI::GetInstance();
    auto fake = std::make_shared<vektest::RecordingStudentTransport>();
    api->SetTransport(fake);
    EXPECT_EQ(fake, api->GetTransport());
    // The search stays open until CompleteSearch below ends it, so the test picks both the moment
    // and the text.
    fake->HoldSearches(true);

    // Three fates of a registration before the delivery comes: kept, taken back by a call, and
    // ended by deleting the receiver. Only the first may hear of the search.
    CountingStudent kept, unregistered;
    auto* deleted = new CountingStudent;
    EXPECT_EQ(api, kept.m_pStudentAPI);
    EXPECT_EQ(0, api->RegisterCallBack(&kept));
    EXPECT_EQ(0, api->RegisterCallBack(&unregistered));
    EXPECT_EQ(0, api->RegisterCallBack(deleted));
    EXPECT_NE(0, api->RegisterCallBack(nullptr));
    EXPECT_EQ(0, api->UnRegisterCallBack(&unregistered));
    // The receiver is no longer known after the first call, so taking it back again is an error,
    // just as registering null is.
    EXPECT_NE(0, api->UnRegisterCallBack(&unregistered));
    delete deleted; // no unregistering call: the base does it

    int op = 0;
    ASSERT_EQ(0, api->SearchLocalProgram("/some/folder", op, 1));
    ASSERT_EQ(1u, fake->CallsNamed("SearchLocalProgram").size());
    // The recorded arguments are texts: the path first, then the flag 1 as "1".
    EXPECT_EQ((std::vector<std::string>{"/some/folder", "1"}), fake->CallsNamed("SearchLocalProgram")[0].args);
    ASSERT_TRUE(fake->CompleteSearch(op, "finished"));
    // Both conditions are needed. The text shows up while the delivery is still under way, and
    // only when nothing is pending does an empty list in the unregistered receiver prove anything.
    ASSERT_TRUE(vektest::WaitFor([&] { return kept.Texts().size() == 1 && fake->PendingDeliveries() == 0; }));
    EXPECT_EQ("finished", kept.Texts()[0]);
    EXPECT_NE(std::this_thread::get_id(), kept.Threads()[0]);
    EXPECT_TRUE(unregistered.Texts().empty());

    // failures and out values come back as the transport gave them
    fake->FailCall("CancelOperation", 5, 5);
    fake->FailCall("HardWareControl", 1, 1);
    int out = 0;
    EXPECT_EQ(5, api->CancelOperation(op, out));
    EXPECT_EQ(5, out);
    // Set back to 0, so the 1 checked below can only have been written by this call.
    out = 0;
    EXPECT_EQ(1, api->HardWareControl("<x/>", out));
    EXPECT_EQ(1, out);
    EXPECT_EQ((std::vector<std::string>{"<x/>"}), fake->CallsNamed("HardWareControl")[0].args);

    // back to the real backend, which refuses an empty path; the fake hears nothing more
    api->SetTransport(nullptr);
    std::shared_ptr<IPCAPI::IStudentTransport> local = api->GetTransport();
    EXPECT_NE(fake, local);
    api->SetTransport(nullptr);
    EXPECT_EQ(local, api->GetTransport()); // one in-process backend, kept
    // Cleared so that an empty list afterwards speaks only of the search made since the backend
    // was changed.
    fake->ClearCalls();
    op = 0;
    EXPECT_NE(0, api->SearchLocalProgram("", op, 1));
    EXPECT_TRUE(fake->Calls().empty());
    // The base would unregister it too, but a base destructor runs only after the members of the
    // derived class are gone.
    api->UnRegisterCallBack(&kept);
}

TEST_F(DispatchTest, TeacherAnswersArriveOncePerStudentOnAnotherThread)
{
    IPCTeacherAPI* api = IPCTeacherAPI::GetInstance();

    // the in-process backend knows no students
    std::list<IPCAPI::tagStudent_t> students(2);
    int result = -1;
    // The list goes in with two blank entries and the result with -1, so an empty list and a 0
    // show that the call wrote both.
    EXPECT_EQ(0, api->GetStudentList(students, result));
    EXPECT_EQ(0, result);
    EXPECT_TRUE(students.empty());
    int op = 0;
    EXPECT_NE(0, api->SearchProgram("/usr/bin", op, 1));
    result = 0;
    EXPECT_NE(0, api->CancelOperation(12345, result));
    EXPECT_NE(0, result);

    auto fake = std::make_shared<vektest::FakeTeacherTransport>(std::vector<std::string>{"ann", "bob", "cy"});
    api->SetTransport(fake);
    CountingTeacher receiver;
    EXPECT_EQ(api, receiver.m_pTeacherAPI);
    api->RegisterCallBack(&receiver);
    {
        // Registered and destroyed at once. Were it still in the list, the answers below would
        // reach a dead receiver.
        CountingTeacher gone;
        api->RegisterCallBack(&gone);
    }
    ASSERT_EQ(0, api->GetStudentList(students, result));
    EXPECT_EQ(3u, students.size());
    ASSERT_EQ(0, api->SearchProgram("/usr/bin", op, 0));
    fake->AnswerAll("r");
    // Waiting for the queue to drain fixes the order: the empty answer can only come after those
    // of the three students.
    ASSERT_TRUE(vektest::WaitFor([&] { return fake->PendingDeliveries() == 0; }));
    fake->Answer("", "");
    ASSERT_TRUE(vektest::WaitFor([&] { return receiver.Answers().size() == 4 && fake->PendingDeliveries() == 0; }));
    EXPECT_EQ((std::vector<std::string>{"ann|r", "bob|r", "cy|r", "|"}), receiver.Answers());
    // The search is still open, so the first cancel succeeds and uses up the id; the second finds
    // nothing to cancel.
    EXPECT_EQ(0, api->CancelOperation(op, result));
    EXPECT_NE(0, api->CancelOperation(op, result));
    api->UnRegisterCallBack(&receiver);
}

TEST_F(DispatchTest, DeliveriesHoldTheDispatchLockAndLeaveThroughTheFunctionTheyEntered)
{
    // a lock of our own that knows who holds it
    static std::recursive_mutex mutex;
    // One depth per thread, so a callback reads how often its own thread has entered the lock.
    // Static, because the functions of a local struct cannot use the test's automatic variables.
    static thread_local int depth = 0;
    static std::atomic<int> enters{0}, leaves{0};
    struct Own {
        static void Enter() { mutex.lock(); ++depth; ++enters; }
        static void Leave() { --depth; ++leaves; mutex.unlock(); }
    };
    IPCAPI::SetDispatchLock(Own::Enter, Own::Leave);

    auto catcher = std::make_shared<SinkCatcher>();
    IPCStudentAPI* api = IPCStudentAPI::GetInstance();
    api->SetTransport(catcher);
    CountingStudent receiver;
    // Starts at -1 to tell "never called" from 0, "called without the lock".
    std::atomic<int> depthInCall{-1};
    receiver.m_OnCall = [&] { depthInCall = depth; };
    api->RegisterCallBack(&receiver);
    // The new thread enters no lock itself, so a depth of 1 is the API's doing. The join does not
    // block although the test keeps the GDK lock, since deliveries now take the lock set above.
    std::thread([&] { catcher->student.load()->OnSearchLocalProgramDone("x"); }).join();
    EXPECT_EQ(1, depthInCall.load());

    // entered with ours, the GDK lock put back meanwhile: the leave still goes to ours
    int leavesBefore = leaves;
    IPCAPI::DispatchLockEnter();
    IPCAPI::SetDispatchLock(gdk_threads_enter, gdk_threads_leave);
    // Had the leave used the function set last, our mutex would stay locked and the GDK lock,
    // which the test still needs, would be let go instead.
    IPCAPI::DispatchLockLeave();
    EXPECT_EQ(leavesBefore + 1, leaves.load());
    EXPECT_EQ(0, depth);
    // Totals over the whole test and both threads: each enter has met its leave.
    EXPECT_EQ(enters.load(), leaves.load());
    // Unregistered before the locals go: depthInCall, which the hook writes, is declared after the
    // receiver and so destroyed before it.
    api->UnRegisterCallBack(&receiver);
}

TEST_F(DispatchTest, ACallbackMayDeleteOtherReceivers)
{
    IPCStudentAPI* api = IPCStudentAPI::GetInstance();
    auto fake = std::make_shared<vektest::RecordingStudentTransport>(nullptr);
    api->SetTransport(fake);

    // whichever is called first deletes all the others
    std::atomic<int> total{0};
    std::vector<CountingStudent*> receivers;
    for (int i = 0; i < 8; ++i)
        receivers.push_back(new CountingStudent(&total));
    for (CountingStudent* r : receivers) {
        // The hook holds r by value, as the loop variable moves on, but the vector by reference,
        // so all hooks work on the same slots. It spares r because that receiver's callback is
        // still running.
        r->m_OnCall = [&receivers, r] {
            for (CountingStudent*& other : receivers)
                if (other && other != r) {
                    // This happens in the middle of a delivery, while the other seven may still be
                    // waiting for their turn; none of them may be called afterwards.
                    delete other;
                    // The reference makes this clear the slot in the vector, so the clean-up at
                    // the end does not delete the receiver twice.
                    other = nullptr;
                }
        };
        api->RegisterCallBack(r);
    }
    fake->SendDone("once");
    ASSERT_TRUE(vektest::WaitFor([&] { return fake->PendingDeliveries() == 0; }));
    // Eight were registered but only one was called; the rest were gone before their turn.
    EXPECT_EQ(1, total.load());
    for (CountingStudent* r : receivers)
        delete r;
}

// Receivers come and go on several threads while others deliver: no call may
// reach a receiver after its destructor, and nothing may race (run under TSan).
TEST_F(DispatchTest, RegisterDeliverUnregisterRaces)
{
    IPCStudentAPI* student = IPCStudentAPI::GetInstance();
    IPCTeacherAPI* teacher = IPCTeacherAPI::GetInstance();
    auto catcher = std::make_shared<SinkCatcher>();
    student->SetTransport(catcher);
    teacher->SetTransport(catcher);
    // The sinks must be there before the senders start, as those use the pointers without a check.
    ASSERT_NE(nullptr, catcher->student.load());
    ASSERT_NE(nullptr, catcher->teacher.load());

    const int kRounds = 3000;
    std::atomic<int> delivered{0};
    std::atomic<bool> stop{false};
    std::atomic<int> deliveries{0};
    {
        // Held until all threads are joined. The workers and the senders need the GDK lock as
        // dispatch lock, so joining them with it held would never end.
        GdkLockReleased released;
        std::vector<std::thread> threads;
        for (int t = 0; t < 3; ++t) {
            threads.emplace_back([&, t] {
                for (int i = 0; i < kRounds; ++i) {
                    // a derived receiver is deleted under the dispatch lock, as
                    // the GUI deletes its dialogs under the GDK lock
                    auto* s = new CountingStudent(&delivered);
                    auto* c = new CountingTeacher(&delivered);
                    student->RegisterCallBack(s);
                    teacher->RegisterCallBack(c);
                    // a bare base unregisters without any help
                    auto* bare = new IPCAPI::CStudentAPICallbackBase;
                    student->RegisterCallBack(bare);
                    // The offset t spreads the pauses: thread 0 yields in rounds 0, 7, 14 and
                    // thread 1 in rounds 6, 13, 20, which gives senders a chance to meet live
                    // receivers.
                    if ((i + t) % 7 == 0)
                        std::this_thread::yield();
                    if (i % 3 == 0)
                        student->UnRegisterCallBack(s);
                    // Deliveries run under this lock, so none can fall between the end of the
                    // derived part and the unregistering in the base destructor.
                    IPCAPI::DispatchLockEnter();
                    delete s;
                    delete c;
                    IPCAPI::DispatchLockLeave();
                    // Needs no dispatch lock around it, as there is no derived part that would be
                    // gone before the base unregisters.
                    delete bare;
                }
            });
        }
        std::vector<std::thread> senders;
        for (int t = 0; t < 3; ++t) {
            senders.emplace_back([&, t] {
                while (!stop.load()) {
                    // Senders 0 and 1 serve the student side, sender 2 the teacher side.
                    if (t == 2)
                        catcher->teacher.load()->OnSearchProgramResult("s", "r");
                    else
                        catcher->student.load()->OnSearchLocalProgramDone("d");
                    ++deliveries;
                }
            });
        }
        // The receivers' threads are joined first and the senders stopped after that, so
        // deliveries go on for as long as receivers come and go.
        for (std::thread& t : threads)
            t.join();
        stop = true;
        for (std::thread& t : senders)
            t.join();
    }
    EXPECT_GT(deliveries.load(), 0);
    EXPECT_GT(delivered.load(), 0) << "no delivery met a live receiver: the race was not exercised";

    // all gone: a delivery now reaches nobody
    int before = delivered;
    {
        // These deliveries run on the test thread and enter the GDK lock themselves; by default it
        // is not recursive, so the thread would wait for itself.
        GdkLockReleased released;
        catcher->student.load()->OnSearchLocalProgramDone("late");
        catcher->teacher.load()->OnSearchProgramResult("late", "");
    }
    EXPECT_EQ(before, delivered.load());
}

} // namespace
