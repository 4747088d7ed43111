// The teacher backend over the classroom broker. Presence messages keep the
// list of online students; a search is one request to all of them and one
// answer from each, merged into the teacher's result file.
//
// Three kinds of thread meet here: the caller's (the GUI, possibly holding
// the dispatch lock), the classroom link's network thread, and one delivery
// thread of ours. The network thread only checks and queues; the delivery thread
// writes the file, delivers the callbacks and ends searches on time, so a
// slow receiver never stalls the network and a silent classroom still ends.

#include "ipc/ClassroomLink.h"

#include <poll.h>
#include <pthread.h>
#include <sys/stat.h>

#include <mosquitto.h>

#include <algorithm>
#include <chrono>
#include <condition_variable>
#include <cstring>
#include <deque>
#include <map>
#include <mutex>
#include <random>
#include <set>
#include <thread>

#include <vekdata/VEKDataTools.h>
#include <vekdata/VEKLog.h>

#include "io/Workers.h"
#include "ipc/ApiSupport.h"
#include "ipc/ClassroomActions.h"
#include "ipc/SearchResultFile.h"
#include "search/ProgramSearch.h"

namespace IPCAPI {

using LibVEKData::CApplicationInfo;
using LibVEKData::CVEKLog;
using LibVEKData::CVEKLogData;
using Clock = std::chrono::steady_clock;

namespace {

void LogError(const std::string& text, const std::string& detail)
{
    CVEKLog::WriteLine(text, LibVEKData::LOG_LEVEL_ERROR, detail, false);
}

void LogNote(const std::string& text, const std::string& detail)
{
    CVEKLog::WriteLine(CVEKLogData::TAG_TRANSPORT, text, detail);
}

void InitMosquittoLibrary()
{
    static std::once_flag once;
    std::call_once(once, [] { mosquitto_lib_init(); });
}

std::string NewRunToken()
{
    std::random_device device;
    char text[17];
    unsigned long long value = (static_cast<unsigned long long>(device()) << 32) ^ device();
    snprintf(text, sizeof text, "%016llx", value);
    return text;
}

// Splits "vek/<room>/student/<name>/<kind>"; false for any other topic.
bool ParseStudentTopic(const std::string& topic, const std::string& room, std::string& name, std::string& kind)
{
    std::string prefix = ClassroomTopic(room, "student/");
    if (topic.compare(0, prefix.size(), prefix) != 0)
        return false;
    size_t slash = topic.find('/', prefix.size());
    if (slash == std::string::npos)
        return false;
    name = topic.substr(prefix.size(), slash - prefix.size());
    kind = topic.substr(slash + 1);
    return IsClassroomName(name) && (kind == "presence" || kind == "answer");
}

// Icons name files of the student's machine. One of the same name here is
// shown only when it is a plain file of icon size: the list window reads it
// whole, and a student could otherwise name /dev/zero or a pipe.
const off_t kMaxIconBytes = 1 << 20;
std::string TeacherSideIcon(const std::string& icon)
{
    struct stat st;
    if (icon.empty() || stat(icon.c_str(), &st) != 0 || !S_ISREG(st.st_mode) || st.st_size > kMaxIconBytes)
        return "";
    return icon;
}

// Merges one batch of answers into the result file, or with replace and no
// answers empties it. maxBytes: the file must stay below (0: no limit).
bool UpdateResultFile(const std::vector<CApplicationInfo>& records, bool replace, std::string& error,
                      size_t maxBytes = 0)
{
    auto unreadable = [] { LogError("SearchProgram: old results unreadable, replaced", detail::kSearchResultFile); };
    const detail::ResultFileUpdate update = detail::UpdateSearchResults(records, replace, unreadable, error, maxBytes);
    if (update == detail::ResultFileUpdate::NotSaved)
        error = "cannot write " + std::string(detail::kSearchResultFile);
    else if (update == detail::ResultFileUpdate::TooBig)
        error = std::string(detail::kSearchResultFile) + " would grow too big: " + error;
    return update == detail::ResultFileUpdate::Saved;
}

// One record for a path, as the students who report it sent it.
struct Candidate {
    CApplicationInfo record;
    std::set<std::string> students;
};

// What the students of one search report for one path. The record most of
// them report is stored; between equally many the first stands.
struct PathVotes {
    std::vector<Candidate> candidates;
    int stored = -1; // the candidate in the file

    int Winner() const
    {
        int best = -1;
        for (size_t i = 0; i < candidates.size(); ++i)
            if (best < 0 || candidates[i].students.size() > candidates[best].students.size())
                best = static_cast<int>(i);
        return best;
    }
};

struct Operation {
    int id = 0;
    std::set<std::string> listed; // asked when the search started
    std::set<std::string> waiting; // listed, neither answered nor gone
    std::set<std::string> left; // listed, went offline before answering
    std::set<std::string> refused; // answered, but nothing of it was stored
    size_t answered = 0; // answers stored
    // One record per path and search, the one most students report, so one
    // student cannot rewrite what the others found.
    std::map<std::string, PathVotes> votes;
    Clock::time_point deadline;

    // The end marker: how complete the search is.
    std::string Summary() const
    {
        std::set<std::string> missing = waiting;
        missing.insert(left.begin(), left.end());
        missing.insert(refused.begin(), refused.end());
        std::string names;
        for (const std::string& name : missing)
            names += (names.empty() ? "" : ",") + name;
        return "id=" + std::to_string(id) + " asked=" + std::to_string(listed.size()) +
            " answered=" + std::to_string(answered) + " unanswered=" + std::to_string(waiting.size() + left.size()) +
            " left=" + std::to_string(left.size()) + " refused=" + std::to_string(refused.size()) +
            (names.empty() ? "" : " missing=" + names);
    }
};

struct Delivery {
    int op;
    std::string student;
    ClassroomAnswer answer;
};

// Everything the network thread, the delivery thread and the callers share.
// The threads hold it by shared_ptr: the delivery thread may outlive the
// transport (it can be waiting for the dispatch lock when the transport goes).
struct TeacherState {
    ClassroomConfig config;
    std::string run;

    // Lock order: dispatch lock, commitMutex (held while merging into the
    // file), mutex.
    std::mutex commitMutex;
    std::mutex mutex;
    std::condition_variable changed;
    ITeacherEventSink* sink = nullptr;
    bool closing = false;
    bool connected = false;
    // first connection attempt decided: refused, failed, or the retained
    // presences are in
    bool triedOnce = false;
    std::string syncTopic;
    std::map<std::string, tagStudent_t> online;
    std::map<int, Operation> operations;
    std::deque<Delivery> queue;
    // Answers queued and the delivery thread not told yet: the network
    // thread tells it once it has read what the socket holds (a room's
    // answers come in a burst), or at wakeBy at the latest. The network
    // thread's own: read and written there only, without the mutex.
    bool wakePending = false;
    Clock::time_point wakeBy;
    // deploys, locks, removals and live state (ClassroomActions.cpp); the
    // delivery thread pumps them when due
    std::unique_ptr<detail::TeacherActions> actions;
    bool actionsDue = false;
    Clock::time_point actionsNext = Clock::time_point::max();

    bool Alive(int op)
    {
        auto it = operations.find(op);
        return it != operations.end();
    }

    // A listed student is gone: it will not answer.
    void StudentGone(const std::string& name)
    {
        for (auto& entry : operations)
            if (entry.second.waiting.erase(name)) {
                entry.second.left.insert(name);
                LogNote("SearchProgram: student went offline before answering",
                        "id=" + std::to_string(entry.first) + " student=" + name);
            }
    }

    void OnPresence(const std::string& name, const mosquitto_message* message)
    {
        if (message->payloadlen == 0) {
            if (online.erase(name)) {
                LogNote("student offline", name);
                StudentGone(name);
                changed.notify_all();
            }
            return;
        }
        tagStudent_t student;
        std::string payload(static_cast<const char*>(message->payload), message->payloadlen);
        if (!DecodePresence(payload, student) || student.strName != name) {
            LogError("classroom: malformed presence dropped", name);
            return;
        }
        if (online.find(name) == online.end())
            LogNote("student online", name);
        online[name] = student;
    }

    void OnAnswer(const std::string& name, const std::string& payload)
    {
        if (payload.size() > static_cast<size_t>(config.maxAnswerBytes)) {
            LogError("SearchProgram: answer too big, dropped",
                     "student=" + name + " bytes=" + std::to_string(payload.size()));
            return;
        }
        ClassroomAnswer answer;
        std::string error;
        if (!DecodeAnswer(payload, answer, error)) {
            LogError("SearchProgram: malformed answer dropped", "student=" + name + " " + error);
            return;
        }
        // for the log lines of answers that go no further
        auto where = [&answer, &name] { return "id=" + std::to_string(answer.op) + " student=" + name; };
        if (answer.run != run) {
            LogNote("SearchProgram: answer to an earlier teacher dropped", where());
            return;
        }
        auto it = operations.find(answer.op);
        if (it == operations.end()) {
            LogNote("SearchProgram: late answer dropped", where());
            return;
        }
        Operation& op = it->second;
        if (op.listed.find(name) == op.listed.end()) {
            LogError("SearchProgram: answer from a student that was not asked, dropped", where());
            return;
        }
        if (op.waiting.erase(name) == 0) {
            LogNote("SearchProgram: repeated answer dropped", where());
            return;
        }
        if (answer.programs.size() > static_cast<size_t>(config.maxAnswerRecords)) {
            op.refused.insert(name);
            LogError("SearchProgram: answer with too many records refused",
                     where() + " records=" + std::to_string(answer.programs.size()) +
                         " MaxAnswerRecords=" + std::to_string(config.maxAnswerRecords));
            changed.notify_all();
            return;
        }
        queue.push_back(Delivery{answer.op, name, std::move(answer)});
        if (!wakePending) {
            wakePending = true;
            wakeBy = Clock::now() + std::chrono::milliseconds(2);
        }
    }
};

void DeliverLoop(std::shared_ptr<TeacherState> state);

class MqttTeacherTransport : public ITeacherTransport {
public:
    MqttTeacherTransport(std::shared_ptr<TeacherState> state, std::shared_ptr<ClassroomLink> link)
        : m_State(std::move(state)), m_Link(std::move(link))
    {
        std::weak_ptr<TeacherState> weak = m_State;
        m_Workers.SetStopRequest([weak] {
            if (std::shared_ptr<TeacherState> s = weak.lock()) {
                std::lock_guard<std::mutex> lock(s->mutex);
                s->closing = true;
                s->changed.notify_all();
            }
        });
    }

    // The delivery thread, owned by this transport.
    bool StartDelivery()
    {
        std::shared_ptr<TeacherState> state = m_State;
        return m_Workers.Start([state] { DeliverLoop(state); });
    }

    // Stops the network thread (it never waits for us), then lets the
    // delivery thread run out on its own: it may be waiting for the dispatch
    // lock our caller holds.
    ~MqttTeacherTransport() override
    {
        {
            std::lock_guard<std::mutex> lock(m_State->mutex);
            m_State->closing = true;
            m_State->sink = nullptr;
            m_State->changed.notify_all();
        }
        m_State->actions->EndLesson();
        m_Link->Stop(0);
        // not joined here: a delivery may wait for the dispatch lock that
        // whoever drops the transport holds; libvek's list joins it
        m_Workers.Abandon();
    }

    std::string ConnectionProblem() override
    {
        std::string problem = m_Link->Problem();
        return problem.empty() ? problem : "the classroom broker cannot be reached (" + problem + ")";
    }

    void Attach(ITeacherEventSink* sink) override { detail::SetSink(*m_State, sink); }

    int GetStudentList(std::list<tagStudent_t>& students, int& result) override
    {
        std::unique_lock<std::mutex> lock(m_State->mutex);
        // Right after start the retained presences may still be on their way;
        // wait for them once, never again (an absent broker then costs nothing).
        if (!m_State->triedOnce) {
            m_State->changed.wait_for(lock, std::chrono::milliseconds(m_State->config.connectWaitMs),
                                      [this] { return m_State->triedOnce || m_State->closing; });
            m_State->triedOnce = true;
        }
        students.clear();
        for (const auto& entry : m_State->online)
            students.push_back(entry.second);
        result = IPC_OK;
        return IPC_OK;
    }

    int SearchProgram(const std::string& path, int& operationId, int clearOld) override
    {
        if (path.empty())
            return IPC_ERR_ARGUMENT;
        ClassroomRequest request;
        request.run = m_State->run;
        request.op = detail::NewOperationId();
        request.path = path;
        request.clear = clearOld ? 1 : 0;
        request.languages = detail::CallerLanguages(); // the teacher's, for the names the students find
        std::string payload = EncodeSearchRequest(request);
        {
            std::lock_guard<std::mutex> lock(m_State->mutex);
            if (!m_State->connected) {
                LogError("SearchProgram: not connected to the classroom broker",
                         m_State->config.brokerHost + ":" + std::to_string(m_State->config.brokerPort));
                return IPC_ERR_TRANSPORT;
            }
        }
        if (clearOld) {
            std::string error;
            if (!UpdateResultFile({}, true, error)) {
                LogError("SearchProgram: cannot clear the old results", error);
                return IPC_ERR_IO;
            }
        }
        size_t asked;
        {
            std::lock_guard<std::mutex> lock(m_State->mutex);
            Operation& op = m_State->operations[request.op];
            op.id = request.op;
            for (const auto& entry : m_State->online)
                op.listed.insert(entry.first);
            op.waiting = op.listed;
            op.deadline = Clock::now() + std::chrono::milliseconds(m_State->config.searchTimeoutMs);
            asked = op.listed.size();
            m_State->changed.notify_all();
        }
        int rc = m_Link->Publish(ClassroomTopic(m_State->config.room, "teacher/search"), payload, false);
        if (rc != MOSQ_ERR_SUCCESS) {
            std::lock_guard<std::mutex> lock(m_State->mutex);
            m_State->operations.erase(request.op);
            LogError("SearchProgram: request not sent", mosquitto_strerror(rc));
            return IPC_ERR_TRANSPORT;
        }
        LogNote("SearchProgram started",
                "id=" + std::to_string(request.op) + " path=" + path + " students=" + std::to_string(asked));
        operationId = request.op;
        return IPC_OK;
    }

    // Once this returns, nothing of the search reaches the file or the
    // callbacks: it waits for a merge or a delivery in progress.
    int DeployPolicy(int kind, const std::string& xml, int& operationId) override
    {
        return m_State->actions->Deploy(kind, xml, operationId);
    }
    int LockStudent(bool lock, const std::string& student, int& operationId) override
    {
        return m_State->actions->Lock(lock, student, operationId);
    }
    int KickOffStudent(const std::string& student) override { return m_State->actions->KickOff(student); }
    int LetInStudent(const std::string& student) override { return m_State->actions->LetIn(student); }
    int GetStudentState(const std::string& student, std::map<std::string, std::string>& fields, int& result) override
    {
        return m_State->actions->StudentState(student, fields, result);
    }
    int GetRoomPolicies(std::map<std::string, std::string>& fields, int& result) override
    {
        return m_State->actions->RoomPolicies(fields, result);
    }

    int CancelOperation(int operationId, int& result) override
    {
        {
            detail::DispatchLockGuard dispatch;
            std::lock_guard<std::mutex> commit(m_State->commitMutex);
            std::lock_guard<std::mutex> lock(m_State->mutex);
            if (!m_State->Alive(operationId)) {
                result = IPC_ERR_STATE;
                return result;
            }
            // from here on nothing of this search is merged or delivered
            m_State->operations.erase(operationId);
            for (auto it = m_State->queue.begin(); it != m_State->queue.end();)
                it = it->op == operationId ? m_State->queue.erase(it) : it + 1;
        }
        std::string payload = EncodeCancel(m_State->run, operationId);
        int rc = m_Link->Publish(ClassroomTopic(m_State->config.room, "teacher/cancel"), payload, false);
        if (rc != MOSQ_ERR_SUCCESS)
            LogError("CancelOperation: cancel not sent (students finish and are ignored)", mosquitto_strerror(rc));
        LogNote("SearchProgram cancelled", "id=" + std::to_string(operationId));
        result = IPC_OK;
        return IPC_OK;
    }

private:
    std::shared_ptr<TeacherState> m_State;
    std::shared_ptr<ClassroomLink> m_Link;
    LibVEKData::detail::WorkerGroup m_Workers{"the classroom teacher's deliveries"};
};

bool SameRecord(const CApplicationInfo& a, const CApplicationInfo& b)
{
    return a.GetName() == b.GetName() && a.GetCustomIcon() == b.GetCustomIcon() && a.GetEnable() == b.GetEnable();
}

// Merges the answers of batch (or the one answer only) that are still
// wanted into the result file; those stored go into stored, those that
// cannot be stored are refused. The caller holds commitMutex. False, with
// nothing done, when a batch of several failed: it is to be tried one by one.
bool MergeAnswers(TeacherState& state, const std::deque<Delivery>& batch, std::set<const Delivery*>& stored,
                  const Delivery* only = nullptr)
{
    std::vector<const Delivery*> taken;
    std::vector<CApplicationInfo> records;
    // the votes this merge touches, committed only when the file is written
    std::map<std::pair<int, std::string>, PathVotes> staged;
    std::vector<std::pair<std::string, std::string>> disagreements; // detail lines
    {
        std::lock_guard<std::mutex> inner(state.mutex);
        std::set<std::string> merging;
        auto consider = [&](const Delivery& d) {
            auto op = state.operations.find(d.op);
            if (op == state.operations.end())
                return;
            taken.push_back(&d);
            merging.insert(d.student);
            for (const CApplicationInfo& program : d.answer.programs) {
                auto key = std::make_pair(d.op, program.GetPath());
                auto at = staged.find(key);
                if (at == staged.end()) {
                    auto known = op->second.votes.find(program.GetPath());
                    at = staged.emplace(key, known != op->second.votes.end() ? known->second : PathVotes()).first;
                }
                PathVotes& votes = at->second;
                bool counted = false; // one vote per student and path
                for (const Candidate& c : votes.candidates)
                    counted = counted || c.students.count(d.student) > 0;
                if (counted)
                    continue;
                auto same = std::find_if(votes.candidates.begin(), votes.candidates.end(),
                                         [&](const Candidate& c) { return SameRecord(c.record, program); });
                if (same == votes.candidates.end())
                    votes.candidates.push_back(Candidate{program, {d.student}});
                else
                    same->students.insert(d.student);
            }
        };
        if (only)
            consider(*only);
        else
            for (const Delivery& d : batch)
                consider(d);
        for (auto& entry : staged) {
            PathVotes& votes = entry.second;
            int winner = votes.Winner();
            if (winner != votes.stored) {
                records.push_back(votes.candidates[winner].record);
                records.back().SetCustomIcon(TeacherSideIcon(votes.candidates[winner].record.GetCustomIcon()));
            }
            if (votes.candidates.size() < 2)
                continue;
            const Candidate& kept = votes.candidates[winner];
            for (int i = 0; i < static_cast<int>(votes.candidates.size()); ++i) {
                if (i == winner)
                    continue;
                // said once for each student: when it answers, or when it is outvoted
                for (const std::string& student : votes.candidates[i].students)
                    if (merging.count(student) || i == votes.stored)
                        disagreements.emplace_back(
                            student,
                            "id=" + std::to_string(entry.first.first) + " path=" + entry.first.second +
                                " student=" + student + " name=" + votes.candidates[i].record.GetName() +
                                " kept=" + kept.record.GetName() + " by=" + std::to_string(kept.students.size()));
            }
        }
    }
    if (taken.empty())
        return true;
    std::string error;
    bool ok = records.empty() ||
        UpdateResultFile(records, false, error, static_cast<size_t>(state.config.maxResultBytes));
    std::lock_guard<std::mutex> inner(state.mutex);
    if (!ok) {
        if (!only && taken.size() > 1)
            return false;
        for (const Delivery* d : taken) {
            auto op = state.operations.find(d->op);
            if (op != state.operations.end())
                op->second.refused.insert(d->student);
            LogError("SearchProgram: cannot store a student's results, the search is incomplete",
                     "id=" + std::to_string(d->op) + " student=" + d->student + " " + error);
        }
        return true;
    }
    for (const auto& line : disagreements)
        LogError("SearchProgram: students report different records for a path, kept the one most report", line.second);
    for (auto& entry : staged) {
        auto op = state.operations.find(entry.first.first);
        if (op == state.operations.end())
            continue;
        entry.second.stored = entry.second.Winner();
        op->second.votes[entry.first.second] = std::move(entry.second);
    }
    for (const Delivery* d : taken) {
        auto op = state.operations.find(d->op);
        if (op != state.operations.end())
            ++op->second.answered;
        stored.insert(d);
    }
    return true;
}

// The delivery thread.
void DeliverLoop(std::shared_ptr<TeacherState> state)
{
    pthread_setname_np(pthread_self(), "vek deliveries");
    std::unique_lock<std::mutex> lock(state->mutex);
    while (!state->closing) {
        if (state->actionsDue || Clock::now() >= state->actionsNext) {
            state->actionsDue = false;
            lock.unlock();
            Clock::time_point next = state->actions->Pump([&state] {
                std::lock_guard<std::mutex> inner(state->mutex);
                return state->sink;
            });
            lock.lock();
            state->actionsNext = next;
            continue;
        }
        if (!state->queue.empty()) {
            std::deque<Delivery> batch;
            batch.swap(state->queue);
            lock.unlock();

            std::set<const Delivery*> stored;
            {
                std::lock_guard<std::mutex> commit(state->commitMutex);
                // All at once, or where that would make the file too big one
                // answer at a time, so only the answers that do not fit are refused.
                if (!MergeAnswers(*state, batch, stored))
                    for (const Delivery& d : batch)
                        MergeAnswers(*state, std::deque<Delivery>{}, stored, &d);
            }

            // A line for the batch, not one per student (a room answers at
            // once): "id=7: s01=3 s02=0/4", the records each student found
            // and its result where that is not IPC_OK; a new line before
            // one would be cut.
            std::string delivered;
            int deliveredOp = 0;
            auto logDelivered = [&delivered] {
                if (!delivered.empty())
                    LogNote("SearchProgram answers", delivered);
                delivered.clear();
            };
            for (const Delivery& d : batch) {
                // Dispatch lock first, then our mutex: a cancel (which runs
                // under the dispatch lock) either wins before this answer
                // or comes after its callback.
                detail::DispatchLockGuard dispatch;
                ITeacherEventSink* sink = nullptr;
                {
                    std::lock_guard<std::mutex> inner(state->mutex);
                    if (!stored.count(&d))
                        continue; // refused: the end marker counts it
                    if (state->Alive(d.op))
                        sink = state->sink;
                }
                std::string summary = "id=" + std::to_string(d.op) +
                    " found=" + std::to_string(d.answer.programs.size()) + " result=" + std::to_string(d.answer.result);
                if (delivered.size() > 900)
                    logDelivered();
                if (delivered.empty() || d.op != deliveredOp) {
                    delivered += (delivered.empty() ? "id=" : " id=") + std::to_string(d.op) + ":";
                    deliveredOp = d.op;
                }
                delivered += " " + d.student + "=" + std::to_string(d.answer.programs.size());
                if (d.answer.result != IPC_OK)
                    delivered += "/" + std::to_string(d.answer.result);
                if (sink)
                    sink->OnSearchProgramResult(d.student, summary);
            }
            logDelivered();
            lock.lock();
            continue;
        }

        // End every search that has all its answers in or ran out of time.
        Clock::time_point now = Clock::now();
        Clock::time_point next = Clock::time_point::max();
        std::vector<int> ending;
        for (auto& entry : state->operations) {
            Operation& op = entry.second;
            if (op.waiting.empty() || now >= op.deadline)
                ending.push_back(op.id);
            else if (op.deadline < next)
                next = op.deadline;
        }
        if (!ending.empty()) {
            lock.unlock();
            for (int id : ending) {
                detail::DispatchLockGuard dispatch;
                ITeacherEventSink* sink = nullptr;
                std::string summary = "id=" + std::to_string(id);
                {
                    std::lock_guard<std::mutex> inner(state->mutex);
                    auto it = state->operations.find(id);
                    if (it == state->operations.end())
                        continue; // cancelled meanwhile
                    // an answer queued meanwhile goes first; the loop comes back
                    bool queued = false;
                    for (const Delivery& d : state->queue)
                        queued = queued || d.op == id;
                    if (queued)
                        continue;
                    summary = it->second.Summary();
                    if (!it->second.waiting.empty())
                        LogError("SearchProgram: time-out, students did not answer", summary);
                    else if (it->second.answered < it->second.listed.size())
                        LogError("SearchProgram: incomplete, not every student's results are stored", summary);
                    state->operations.erase(it);
                    sink = state->sink;
                }
                LogNote("SearchProgram done", summary);
                if (sink)
                    sink->OnSearchProgramResult("", summary);
            }
            lock.lock();
            continue;
        }
        next = std::min(next, state->actionsNext);
        if (next == Clock::time_point::max())
            state->changed.wait(lock);
        else
            state->changed.wait_until(lock, next);
    }
}

// The link's handlers, on its network thread.

void OnConnected(TeacherState* state, mosquitto* client)
{
    std::string room = state->config.room;
    std::string sync = ClassroomTopic(room, "teacher/sync/" + NewRunToken());
    {
        std::lock_guard<std::mutex> lock(state->mutex);
        state->connected = true;
        state->online.clear();
        state->syncTopic = sync;
    }
    LogNote("connected to the classroom broker",
            state->config.brokerHost + ":" + std::to_string(state->config.brokerPort));
    // the retained presences list the students again
    mosquitto_subscribe_v5(client, nullptr, ClassroomTopic(room, "student/+/presence").c_str(), 1, 0, nullptr);
    mosquitto_subscribe_v5(client, nullptr, ClassroomTopic(room, "student/+/answer").c_str(), 1, 0, nullptr);
    mosquitto_subscribe_v5(client, nullptr, sync.c_str(), 1, 0, nullptr);
    state->actions->OnConnected(client);
    // The broker sends the retained presences before this comes back to us.
    mosquitto_publish_v5(client, nullptr, sync.c_str(), 1, "s", 1, false, nullptr);
}

void OnLost(TeacherState* state, const std::string& why)
{
    state->actions->OnDisconnected();
    std::lock_guard<std::mutex> lock(state->mutex);
    if (!state->closing)
        LogError("lost the classroom broker",
                 state->config.brokerHost + ":" + std::to_string(state->config.brokerPort) + " " + why);
    state->connected = false;
    state->triedOnce = true;
    // nobody is known to be online until the broker tells us again
    for (const auto& entry : state->online)
        state->StudentGone(entry.first);
    state->online.clear();
    state->changed.notify_all();
}

void OnFailed(TeacherState* state, const std::string& why)
{
    std::lock_guard<std::mutex> lock(state->mutex);
    if (!state->closing)
        LogError("cannot connect to the classroom broker",
                 state->config.brokerHost + ":" + std::to_string(state->config.brokerPort) + ": " + why);
    state->triedOnce = true;
    state->changed.notify_all();
}

// After a pass of the network loop: wakes the delivery thread for the
// answers queued, unless more are already waiting to be read.
void OnPassDone(TeacherState* state, mosquitto* client)
{
    if (!state->wakePending)
        return;
    pollfd p = {mosquitto_socket(client), POLLIN, 0};
    if (Clock::now() < state->wakeBy && poll(&p, 1, 0) == 1 && (p.revents & POLLIN))
        return;
    state->wakePending = false;
    // the answers went into the queue under the mutex: the delivery thread
    // either saw them or waits and hears this
    state->changed.notify_all();
}

void OnMessage(TeacherState* state, const mosquitto_message* message)
{
    if (!message->topic)
        return;
    std::string topic = message->topic;
    std::string payload = message->payloadlen > 0
        ? std::string(static_cast<const char*>(message->payload), message->payloadlen)
        : std::string();
    if (state->actions->OnMessage(topic, payload))
        return;
    std::lock_guard<std::mutex> lock(state->mutex);
    if (topic == state->syncTopic) {
        state->triedOnce = true;
        state->changed.notify_all();
        return;
    }
    std::string name, kind;
    if (!ParseStudentTopic(topic, state->config.room, name, kind))
        return;
    try {
        if (kind == "presence")
            state->OnPresence(name, message);
        else
            state->OnAnswer(name, payload);
    } catch (...) {
        LogError("classroom: message dropped (out of memory)", topic);
    }
}

} // namespace

std::string ClassroomConnectionText(int rc)
{
    // a broker's DISCONNECT hands its MQTT 5 reason code to the callback
    if (rc >= 128) {
        const char* reason = mosquitto_reason_string(rc);
        if (std::strcmp(reason, "Unknown reason") != 0)
            return std::string(reason) + " (reason " + std::to_string(rc) + ")";
    }
    const char* text = mosquitto_strerror(rc);
    if (std::strcmp(text, "Unknown error.") != 0)
        return text;
    // codes newer than the texts of this libmosquitto
    switch (rc) {
    case MOSQ_ERR_KEEPALIVE:
        return "no answer from the broker within the keep-alive time (code " + std::to_string(rc) + ")";
    case MOSQ_ERR_LOOKUP:
        return "broker host name not found (code " + std::to_string(rc) + ")";
    case MOSQ_ERR_MALFORMED_PACKET:
        return "malformed packet from the broker (code " + std::to_string(rc) + ")";
    case MOSQ_ERR_TIMEOUT:
        return "timed out (code " + std::to_string(rc) + ")";
    default:
        return "connection closed (code " + std::to_string(rc) + ")";
    }
}

mosquitto* NewClassroomClient(const ClassroomConfig& config, void* userData, std::string& error)
{
    InitMosquittoLibrary();
    if (!CheckPrivateKeyFile(config.keyFile, error))
        return nullptr;
    mosquitto* client = mosquitto_new(config.name.c_str(), true, userData);
    if (!client) {
        error = "cannot create a client";
        return nullptr;
    }
    int rc = mosquitto_int_option(client, MOSQ_OPT_PROTOCOL_VERSION, MQTT_PROTOCOL_V5);
    if (rc == MOSQ_ERR_SUCCESS)
        rc = mosquitto_int_option(client, MOSQ_OPT_TCP_NODELAY, 1);
    // our own thread runs the loop while others publish
    if (rc == MOSQ_ERR_SUCCESS)
        rc = mosquitto_threaded_set(client, true);
    if (rc == MOSQ_ERR_SUCCESS)
        rc = mosquitto_tls_set(client, config.caFile.c_str(), nullptr, config.certFile.c_str(), config.keyFile.c_str(),
                               nullptr);
    if (rc != MOSQ_ERR_SUCCESS) {
        error = std::string("cannot set up the client: ") + mosquitto_strerror(rc);
        mosquitto_destroy(client);
        return nullptr;
    }
    return client;
}

std::shared_ptr<ITeacherTransport> CreateMqttTeacherTransport(const ClassroomConfig& config)
{
    try {
        auto state = std::make_shared<TeacherState>();
        state->config = config;
        state->run = NewRunToken();
        // the link's thread ends before the transport lets go of the state
        TeacherState* raw = state.get();
        state->actions.reset(new detail::TeacherActions(config, state->run, [raw] {
            std::lock_guard<std::mutex> lock(raw->mutex);
            raw->actionsDue = true;
            raw->changed.notify_all();
        }));
        ClassroomLink::Handlers handlers;
        handlers.connected = [raw](mosquitto* client) { OnConnected(raw, client); };
        handlers.lost = [raw](const std::string& why) { OnLost(raw, why); };
        handlers.failed = [raw](const std::string& why) { OnFailed(raw, why); };
        handlers.message = [raw](const mosquitto_message* message) { OnMessage(raw, message); };
        handlers.passDone = [raw](mosquitto* client) { OnPassDone(raw, client); };
        std::shared_ptr<ClassroomLink> link = std::make_shared<ClassroomLink>(config, std::move(handlers));
        // actions publish through the connection of the moment; the link
        // stays with them, stopped, once the transport is gone
        std::weak_ptr<ClassroomLink> weakLink = link;
        state->actions->SetPublisher([weakLink](const std::string& topic, const std::string& payload, bool retain) {
            std::shared_ptr<ClassroomLink> l = weakLink.lock();
            return l ? l->Publish(topic, payload, retain) : MOSQ_ERR_NO_CONN;
        });
        std::string error;
        if (!link->Start(error)) {
            LogError("classroom teacher backend not started", error);
            return nullptr;
        }
        auto transport = std::make_shared<MqttTeacherTransport>(state, std::move(link));
        if (!transport->StartDelivery())
            return nullptr;
        LogNote("classroom teacher backend started",
                "room=" + config.room + " broker=" + config.brokerHost + ":" + std::to_string(config.brokerPort));
        return transport;
    } catch (...) {
        return nullptr;
    }
}

std::shared_ptr<ITeacherTransport> CreateTeacherTransportFor(const std::string& configPath)
{
    if (!LibVEKData::CVEKDataTools::FileExist(configPath)) {
        CVEKLog::WriteLine("classroom: no teacher settings, no students can be searched", LibVEKData::LOG_LEVEL_INFO,
                           configPath, false);
        return detail::CreateUnconfiguredTeacherTransport("no classroom is configured (" + configPath + " is missing)");
    }
    ClassroomConfig config;
    std::string error;
    if (!LoadClassroomConfig(configPath, config, error)) {
        LogError("classroom: teacher settings unusable, no students can be searched", error);
        return detail::CreateUnconfiguredTeacherTransport("no classroom is configured (" + error + ")");
    }
    std::shared_ptr<ITeacherTransport> transport = CreateMqttTeacherTransport(config);
    if (!transport) {
        LogError("classroom: no students can be searched", configPath);
        return detail::CreateUnconfiguredTeacherTransport("the classroom client cannot start (see the log)");
    }
    return transport;
}

} // namespace IPCAPI
