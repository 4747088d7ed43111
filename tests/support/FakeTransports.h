#ifndef VEKTEST_FAKETRANSPORTS_H
#define VEKTEST_FAKETRANSPORTS_H

// Transports for tests, put behind the API objects with SetTransport:
//
//   auto fake = std::make_shared<vektest::RecordingStudentTransport>();
//   IPCAPI::IPCStudentAPI::GetInstance()->SetTransport(fake);
//   ...
//   IPCAPI::IPCStudentAPI::GetInstance()->SetTransport(nullptr); // back to the real backend
//
// Completions are delivered through the attached sink on a thread of their
// own, as the real backends do. The API object delivers them under the
// dispatch lock, which in a GUI test is the GDK lock the test holds: so wait
// for them with vektest::WaitFor (it releases the lock), never with a plain
// join or sleep while holding it.

#include <atomic>
#include <cstdio>
#include <list>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include <ipcapi/IPCTransport.h>
#include <ipcapi/IPCTypes.h>
#include "libvek/ipc/ServiceBackend.h"

namespace vektest {

// One call that reached a fake: its name and its arguments as text.
struct TransportCall {
    std::string name;
    std::vector<std::string> args;
};

namespace detail {

// The bookkeeping both fakes share: the call record, configured failures, a
// sink and a count of deliveries still on their way.
class FakeBase {
public:
    struct Failure {
        int ret;
        bool setOut;
        int out;
    };

    // Calls made so far, oldest first.
    std::vector<TransportCall> Calls() const
    {
        std::lock_guard<std::mutex> lock(m_Mutex);
        return m_Calls;
    }
    std::vector<TransportCall> CallsNamed(const std::string& name) const
    {
        std::lock_guard<std::mutex> lock(m_Mutex);
        std::vector<TransportCall> out;
        for (const TransportCall& c : m_Calls)
            if (c.name == name)
                out.push_back(c);
        return out;
    }
    int CountCalls(const std::string& name) const { return static_cast<int>(CallsNamed(name).size()); }
    void ClearCalls()
    {
        std::lock_guard<std::mutex> lock(m_Mutex);
        m_Calls.clear();
    }

    // From now on the named call returns ret instead of doing its work; with
    // setOut its int out-parameter receives out (for SearchLocalProgram and
    // SearchProgram that is the operation id).
    void FailCall(const std::string& name, int ret)
    {
        std::lock_guard<std::mutex> lock(m_Mutex);
        m_Failures[name] = Failure{ret, false, 0};
    }
    void FailCall(const std::string& name, int ret, int out)
    {
        std::lock_guard<std::mutex> lock(m_Mutex);
        m_Failures[name] = Failure{ret, true, out};
    }
    void ClearFailure(const std::string& name)
    {
        std::lock_guard<std::mutex> lock(m_Mutex);
        m_Failures.erase(name);
    }

    // Deliveries started but not yet returned from the sink.
    int PendingDeliveries() const { return m_Shared->pending.load(); }

protected:
    // Shared with the delivery threads, which may outlive the fake.
    struct Shared {
        std::atomic<int> pending{0};
    };

    FakeBase() : m_Shared(std::make_shared<Shared>()) {}

    // Records the call; true (and ret/out filled in) when it is to fail.
    bool Record(const std::string& name, std::vector<std::string> args, int& ret, int* out)
    {
        std::lock_guard<std::mutex> lock(m_Mutex);
        m_Calls.push_back(TransportCall{name, std::move(args)});
        auto it = m_Failures.find(name);
        if (it == m_Failures.end())
            return false;
        ret = it->second.ret;
        if (out && it->second.setOut)
            *out = it->second.out;
        return true;
    }

    // Runs fn on a new, detached thread. Detached because the receiver takes
    // the dispatch lock, which the caller may hold; PendingDeliveries tells
    // when it is done.
    template <typename Fn>
    void DeliverAsync(Fn fn)
    {
        std::shared_ptr<Shared> shared = m_Shared;
        shared->pending.fetch_add(1);
        std::thread([shared, fn]() {
            fn();
            shared->pending.fetch_sub(1);
        }).detach();
    }

    // Runs fn on a new thread and waits for it. The caller must not hold the
    // dispatch lock (in GUI tests: the GDK lock), or this never returns.
    template <typename Fn>
    void DeliverAndJoin(Fn fn)
    {
        std::thread t(fn);
        t.join();
    }

    int NewOperationId()
    {
        std::lock_guard<std::mutex> lock(m_Mutex);
        return m_NextId++;
    }

    mutable std::mutex m_Mutex;
    std::vector<TransportCall> m_Calls;
    std::map<std::string, Failure> m_Failures;
    std::shared_ptr<Shared> m_Shared;
    int m_NextId = 9001; // apart from the real backend's ids
};

} // namespace detail

// Student side: forwards to a real backend (by default the one the service
// stores through, so it stands for a service that stores all three) and
// records every call. A call can be made to fail, and searches can be held:
// a held search is not forwarded, returns 0 with a new id, and completes only
// when the test says so (CompleteSearch), from another thread.
class RecordingStudentTransport : public IPCAPI::IStudentTransport, public detail::FakeBase {
public:
    explicit RecordingStudentTransport(
        std::shared_ptr<IPCAPI::IStudentTransport> inner = IPCAPI::CreateServiceBackendTransport())
        : m_Inner(std::move(inner))
    {
    }

    void Attach(IPCAPI::IStudentEventSink* sink) override
    {
        {
            std::lock_guard<std::mutex> lock(m_Mutex);
            m_Sink = sink;
        }
        if (m_Inner)
            m_Inner->Attach(sink);
    }

    int SearchLocalProgram(const std::string& path, int& operationId, int clearOld) override
    {
        int ret = 0;
        if (Record("SearchLocalProgram", {path, std::to_string(clearOld)}, ret, &operationId))
            return ret;
        if (m_Hold.load()) {
            operationId = NewOperationId();
            std::lock_guard<std::mutex> lock(m_Mutex);
            m_Held.push_back(operationId);
            return IPCAPI::IPC_OK;
        }
        return m_Inner ? m_Inner->SearchLocalProgram(path, operationId, clearOld) : IPCAPI::IPC_ERR_TRANSPORT;
    }

    int CancelOperation(int operationId, int& result) override
    {
        int ret = 0;
        if (Record("CancelOperation", {std::to_string(operationId)}, ret, &result))
            return ret;
        {
            std::lock_guard<std::mutex> lock(m_Mutex);
            for (auto it = m_Held.begin(); it != m_Held.end(); ++it) {
                if (*it == operationId) {
                    m_Held.erase(it);
                    result = 0;
                    return IPCAPI::IPC_OK;
                }
            }
        }
        return m_Inner ? m_Inner->CancelOperation(operationId, result) : IPCAPI::IPC_ERR_TRANSPORT;
    }

    int SaveLocalSchedulePolicy(const std::string& xml, int& result) override
    {
        int ret = 0;
        if (Record("SaveLocalSchedulePolicy", {xml}, ret, &result))
            return ret;
        return m_Inner ? m_Inner->SaveLocalSchedulePolicy(xml, result) : IPCAPI::IPC_ERR_TRANSPORT;
    }

    int SaveLocalTabNavPolicy(const std::string& xml, int& result) override
    {
        int ret = 0;
        if (Record("SaveLocalTabNavPolicy", {xml}, ret, &result))
            return ret;
        return m_Inner ? m_Inner->SaveLocalTabNavPolicy(xml, result) : IPCAPI::IPC_ERR_TRANSPORT;
    }

    int HardWareControl(const std::string& xml, int& result) override
    {
        int ret = 0;
        if (Record("HardWareControl", {xml}, ret, &result))
            return ret;
        return m_Inner ? m_Inner->HardWareControl(xml, result) : IPCAPI::IPC_ERR_TRANSPORT;
    }

    // While on, searches are held instead of forwarded.
    void HoldSearches(bool hold) { m_Hold.store(hold); }

    // Ids of the held searches not yet completed or cancelled, oldest first.
    std::vector<int> HeldSearches() const
    {
        std::lock_guard<std::mutex> lock(m_Mutex);
        return std::vector<int>(m_Held.begin(), m_Held.end());
    }

    // Completes a held search: the sink gets OnSearchLocalProgramDone(text) on
    // a new thread; returns at once. False when the id is not held (the
    // delivery is then not made). Wait with WaitFor(PendingDeliveries() == 0).
    bool CompleteSearch(int operationId, const std::string& text = std::string())
    {
        if (!TakeHeld(operationId))
            return false;
        SendDone(text);
        return true;
    }

    // A completion nobody asked for (for example after a cancel), sent the same way.
    void SendDone(const std::string& text = std::string())
    {
        IPCAPI::IStudentEventSink* sink = CurrentSink();
        if (!sink)
            return;
        DeliverAsync([sink, text]() { sink->OnSearchLocalProgramDone(text); });
    }

    // The same, waiting for the delivery: call only with the dispatch lock
    // (the GDK lock in GUI tests) released.
    void SendDoneAndWait(const std::string& text = std::string())
    {
        IPCAPI::IStudentEventSink* sink = CurrentSink();
        if (!sink)
            return;
        DeliverAndJoin([sink, text]() { sink->OnSearchLocalProgramDone(text); });
    }

    std::shared_ptr<IPCAPI::IStudentTransport> Inner() const { return m_Inner; }

private:
    IPCAPI::IStudentEventSink* CurrentSink() const
    {
        std::lock_guard<std::mutex> lock(m_Mutex);
        return m_Sink;
    }

    bool TakeHeld(int operationId)
    {
        std::lock_guard<std::mutex> lock(m_Mutex);
        for (auto it = m_Held.begin(); it != m_Held.end(); ++it) {
            if (*it == operationId) {
                m_Held.erase(it);
                return true;
            }
        }
        return false;
    }

    std::shared_ptr<IPCAPI::IStudentTransport> m_Inner;
    IPCAPI::IStudentEventSink* m_Sink = nullptr;
    std::atomic<bool> m_Hold{false};
    std::list<int> m_Held;
};

// Teacher side: a list of simulated online students. SearchProgram returns 0
// with a new id unless told to fail; the students answer only when the test
// says so (Answer, AnswerAll), through the sink from another thread.
class FakeTeacherTransport : public IPCAPI::ITeacherTransport, public detail::FakeBase {
public:
    FakeTeacherTransport() = default;
    explicit FakeTeacherTransport(const std::vector<std::string>& studentNames) { SetStudents(studentNames); }

    // Students named name0, name1, ... with made-up addresses.
    void SetStudents(const std::vector<std::string>& names)
    {
        std::list<IPCAPI::tagStudent_t> students;
        int n = 0;
        for (const std::string& name : names) {
            IPCAPI::tagStudent_t s;
            s.strName = name;
            s.strIP = "192.168.0." + std::to_string(10 + n);
            char mac[32];
            std::snprintf(mac, sizeof mac, "02:00:00:00:%02x:%02x", (n >> 8) & 0xff, n & 0xff);
            s.strMAC = mac;
            s.strLoginName = "student" + std::to_string(n);
            s.strGroup = "class";
            s.strStatus = "online";
            students.push_back(s);
            ++n;
        }
        SetStudents(students);
    }
    void SetStudents(const std::list<IPCAPI::tagStudent_t>& students)
    {
        std::lock_guard<std::mutex> lock(m_Mutex);
        m_Students = students;
    }

    void Attach(IPCAPI::ITeacherEventSink* sink) override
    {
        std::lock_guard<std::mutex> lock(m_Mutex);
        m_Sink = sink;
    }

    int GetStudentList(std::list<IPCAPI::tagStudent_t>& students, int& result) override
    {
        int ret = 0;
        if (Record("GetStudentList", {}, ret, &result))
            return ret;
        std::lock_guard<std::mutex> lock(m_Mutex);
        students = m_Students;
        result = 0;
        return IPCAPI::IPC_OK;
    }

    int SearchProgram(const std::string& path, int& operationId, int clearOld) override
    {
        int ret = 0;
        if (Record("SearchProgram", {path, std::to_string(clearOld)}, ret, &operationId))
            return ret;
        operationId = NewOperationId();
        std::lock_guard<std::mutex> lock(m_Mutex);
        m_Running.push_back(operationId);
        return IPCAPI::IPC_OK;
    }

    // 0 for a search started here and not cancelled yet; IPC_ERR_STATE (also
    // in result) for any other id, unless told to fail otherwise.
    int CancelOperation(int operationId, int& result) override
    {
        int ret = 0;
        if (Record("CancelOperation", {std::to_string(operationId)}, ret, &result))
            return ret;
        std::lock_guard<std::mutex> lock(m_Mutex);
        for (auto it = m_Running.begin(); it != m_Running.end(); ++it) {
            if (*it == operationId) {
                m_Running.erase(it);
                result = 0;
                return IPCAPI::IPC_OK;
            }
        }
        result = IPCAPI::IPC_ERR_STATE;
        return IPCAPI::IPC_ERR_STATE;
    }

    // One student's answer (an empty student ends the search on the
    // receiving side). Returns at once; the sink is called on a new thread.
    void Answer(const std::string& student, const std::string& result = std::string())
    {
        IPCAPI::ITeacherEventSink* sink = CurrentSink();
        if (!sink)
            return;
        DeliverAsync([sink, student, result]() { sink->OnSearchProgramResult(student, result); });
    }

    // Every listed student answers, one after the other, on one new thread.
    void AnswerAll(const std::string& result = std::string())
    {
        IPCAPI::ITeacherEventSink* sink = CurrentSink();
        if (!sink)
            return;
        std::vector<std::string> names = StudentNames();
        DeliverAsync([sink, names, result]() {
            for (const std::string& name : names)
                sink->OnSearchProgramResult(name, result);
        });
    }

    // As Answer, but waits until the sink returned: call only with the
    // dispatch lock (the GDK lock in GUI tests) released.
    void AnswerAndWait(const std::string& student, const std::string& result = std::string())
    {
        IPCAPI::ITeacherEventSink* sink = CurrentSink();
        if (!sink)
            return;
        DeliverAndJoin([sink, student, result]() { sink->OnSearchProgramResult(student, result); });
    }

    // The classroom's actions: recorded with their arguments ("1"/"0" for
    // lock/unlock, the policy kind as a number), IPC_OK with a new id unless
    // told to fail. Nothing answers by itself: the test sends the outcomes
    // and the live state with Emit.
    int DeployPolicy(int kind, const std::string& xml, int& operationId) override
    {
        int ret = 0;
        if (Record("DeployPolicy", {std::to_string(kind), xml}, ret, &operationId))
            return ret;
        operationId = NewOperationId();
        return IPCAPI::IPC_OK;
    }
    int LockStudent(bool lock, const std::string& student, int& operationId) override
    {
        int ret = 0;
        if (Record("LockStudent", {lock ? "1" : "0", student}, ret, &operationId))
            return ret;
        operationId = NewOperationId();
        return IPCAPI::IPC_OK;
    }
    int KickOffStudent(const std::string& student) override
    {
        int ret = 0;
        return Record("KickOffStudent", {student}, ret, nullptr) ? ret : IPCAPI::IPC_OK;
    }
    int LetInStudent(const std::string& student) override
    {
        int ret = 0;
        return Record("LetInStudent", {student}, ret, nullptr) ? ret : IPCAPI::IPC_OK;
    }
    // fields set with SetStudentState; IPC_ERR_ARGUMENT for others
    int GetStudentState(const std::string& student, std::map<std::string, std::string>& fields, int& result) override
    {
        int ret = 0;
        if (Record("GetStudentState", {student}, ret, &result))
            return ret;
        std::lock_guard<std::mutex> lock(m_Mutex);
        auto it = m_States.find(student);
        fields = it == m_States.end() ? std::map<std::string, std::string>() : it->second;
        result = it == m_States.end() ? IPCAPI::IPC_ERR_ARGUMENT : IPCAPI::IPC_OK;
        return result;
    }
    int GetRoomPolicies(std::map<std::string, std::string>& fields, int& result) override
    {
        int ret = 0;
        if (Record("GetRoomPolicies", {}, ret, &result))
            return ret;
        std::lock_guard<std::mutex> lock(m_Mutex);
        fields = m_RoomPolicies;
        result = IPCAPI::IPC_OK;
        return result;
    }
    void SetStudentState(const std::string& student, const std::map<std::string, std::string>& fields)
    {
        std::lock_guard<std::mutex> lock(m_Mutex);
        m_States[student] = fields;
    }
    void SetRoomPolicies(const std::map<std::string, std::string>& fields)
    {
        std::lock_guard<std::mutex> lock(m_Mutex);
        m_RoomPolicies = fields;
    }

    // Calls fn(sink) on a new thread, as the real backend reports:
    //   fake->Emit([](IPCAPI::ITeacherEventSink* s) { s->OnLockResult(true, "pc01", 0); });
    template <typename Fn> void Emit(Fn fn)
    {
        IPCAPI::ITeacherEventSink* sink = CurrentSink();
        if (!sink)
            return;
        DeliverAsync([sink, fn]() { fn(sink); });
    }

    std::vector<std::string> StudentNames() const
    {
        std::lock_guard<std::mutex> lock(m_Mutex);
        std::vector<std::string> names;
        for (const IPCAPI::tagStudent_t& s : m_Students)
            names.push_back(s.strName);
        return names;
    }

    // Searches started and not cancelled.
    std::vector<int> RunningSearches() const
    {
        std::lock_guard<std::mutex> lock(m_Mutex);
        return std::vector<int>(m_Running.begin(), m_Running.end());
    }

private:
    IPCAPI::ITeacherEventSink* CurrentSink() const
    {
        std::lock_guard<std::mutex> lock(m_Mutex);
        return m_Sink;
    }

    std::list<IPCAPI::tagStudent_t> m_Students;
    std::list<int> m_Running;
    std::map<std::string, std::map<std::string, std::string>> m_States;
    std::map<std::string, std::string> m_RoomPolicies;
    IPCAPI::ITeacherEventSink* m_Sink = nullptr;
};

} // namespace vektest

#endif
