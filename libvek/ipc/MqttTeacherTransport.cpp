// The teacher backend over the classroom broker. Presence messages keep the
// list of online students; a search is one request to all of them and one
// answer from each, merged into the teacher's result file.
//
// Three kinds of thread meet here: the caller's (the GUI, possibly holding
// the dispatch lock), libmosquitto's network thread, and one delivery thread
// of ours. The network thread only checks and queues; the delivery thread
// writes the file, delivers the callbacks and ends searches on time, so a
// slow receiver never stalls the network and a silent classroom still ends.

#include <ipcapi/IPCClassroom.h>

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

#include "ipc/ApiSupport.h"
#include "ipc/ClassroomActions.h"
#include "search/SearchResultFile.h"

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
// answers empties it.
bool UpdateResultFile(const std::vector<CApplicationInfo>& records, bool replace, std::string& error)
{
    auto unreadable = [] { LogError("SearchProgram: old results unreadable, replaced", detail::kSearchResultFile); };
    const detail::ResultFileUpdate update = detail::UpdateSearchResults(records, replace, unreadable, error);
    if (update == detail::ResultFileUpdate::NotSaved)
        error = "cannot write " + std::string(detail::kSearchResultFile);
    return update == detail::ResultFileUpdate::Saved;
}

struct Operation {
    int id = 0;
    std::set<std::string> listed; // asked when the search started
    std::set<std::string> waiting; // listed, neither answered nor gone
    Clock::time_point deadline;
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
    bool refusedLogged = false;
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
            if (entry.second.waiting.erase(name))
                LogNote("SearchProgram: student went offline before answering",
                        "id=" + std::to_string(entry.first) + " student=" + name);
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

    void OnAnswer(const std::string& name, const mosquitto_message* message)
    {
        if (message->payloadlen > config.maxAnswerBytes) {
            LogError("SearchProgram: answer too big, dropped",
                     "student=" + name + " bytes=" + std::to_string(message->payloadlen));
            return;
        }
        ClassroomAnswer answer;
        std::string error;
        std::string payload(static_cast<const char*>(message->payload), message->payloadlen);
        if (!DecodeAnswer(payload, answer, error)) {
            LogError("SearchProgram: malformed answer dropped", "student=" + name + " " + error);
            return;
        }
        std::string where = "id=" + std::to_string(answer.op) + " student=" + name;
        if (answer.run != run) {
            LogNote("SearchProgram: answer to an earlier teacher dropped", where);
            return;
        }
        auto it = operations.find(answer.op);
        if (it == operations.end()) {
            LogNote("SearchProgram: late answer dropped", where);
            return;
        }
        Operation& op = it->second;
        if (op.listed.find(name) == op.listed.end()) {
            LogError("SearchProgram: answer from a student that was not asked, dropped", where);
            return;
        }
        if (op.waiting.erase(name) == 0) {
            LogNote("SearchProgram: repeated answer dropped", where);
            return;
        }
        queue.push_back(Delivery{answer.op, name, std::move(answer)});
        changed.notify_all();
    }
};

class MqttTeacherTransport : public ITeacherTransport {
public:
    MqttTeacherTransport(std::shared_ptr<TeacherState> state, mosquitto* client)
        : m_State(std::move(state)), m_Client(client)
    {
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
        mosquitto_disconnect(m_Client);
        mosquitto_loop_stop(m_Client, false);
        mosquitto_destroy(m_Client);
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
        int rc = mosquitto_publish_v5(m_Client, nullptr, ClassroomTopic(m_State->config.room, "teacher/search").c_str(),
                                      static_cast<int>(payload.size()), payload.data(), 1, false, nullptr);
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
        int rc = mosquitto_publish_v5(m_Client, nullptr, ClassroomTopic(m_State->config.room, "teacher/cancel").c_str(),
                                      static_cast<int>(payload.size()), payload.data(), 1, false, nullptr);
        if (rc != MOSQ_ERR_SUCCESS)
            LogError("CancelOperation: cancel not sent (students finish and are ignored)", mosquitto_strerror(rc));
        LogNote("SearchProgram cancelled", "id=" + std::to_string(operationId));
        result = IPC_OK;
        return IPC_OK;
    }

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

private:
    std::shared_ptr<TeacherState> m_State;
    mosquitto* m_Client;
};

// The delivery thread.
void DeliverLoop(std::shared_ptr<TeacherState> state)
{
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

            {
                std::lock_guard<std::mutex> commit(state->commitMutex);
                std::vector<const CApplicationInfo*> answered;
                {
                    std::lock_guard<std::mutex> inner(state->mutex);
                    for (const Delivery& d : batch)
                        if (state->Alive(d.op))
                            for (const CApplicationInfo& program : d.answer.programs)
                                answered.push_back(&program);
                }
                std::vector<CApplicationInfo> records;
                records.reserve(answered.size());
                for (const CApplicationInfo* program : answered) {
                    records.push_back(*program);
                    records.back().SetCustomIcon(TeacherSideIcon(program->GetCustomIcon()));
                }
                std::string error;
                if (!records.empty() && !UpdateResultFile(records, false, error))
                    LogError("SearchProgram: cannot store the students' results", error);
            }

            for (const Delivery& d : batch) {
                // Dispatch lock first, then our mutex: a cancel (which runs
                // under the dispatch lock) either wins before this answer
                // or comes after its callback.
                detail::DispatchLockGuard dispatch;
                ITeacherEventSink* sink = nullptr;
                {
                    std::lock_guard<std::mutex> inner(state->mutex);
                    if (state->Alive(d.op))
                        sink = state->sink;
                }
                std::string summary = "id=" + std::to_string(d.op) +
                    " found=" + std::to_string(d.answer.programs.size()) + " result=" + std::to_string(d.answer.result);
                LogNote("SearchProgram answer", "student=" + d.student + " " + summary);
                if (sink)
                    sink->OnSearchProgramResult(d.student, summary);
            }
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
                    size_t missing = it->second.waiting.size();
                    summary += " asked=" + std::to_string(it->second.listed.size()) +
                        " unanswered=" + std::to_string(missing);
                    if (missing)
                        LogError("SearchProgram: time-out, students did not answer", summary);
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

// libmosquitto's callbacks, on its network thread.

void OnConnect(mosquitto* client, void* data, int rc, int, const mosquitto_property*)
{
    TeacherState* state = static_cast<TeacherState*>(data);
    if (rc != 0) {
        std::lock_guard<std::mutex> lock(state->mutex);
        if (!state->refusedLogged)
            LogError("classroom broker refused the teacher", mosquitto_reason_string(rc));
        state->refusedLogged = true;
        state->triedOnce = true;
        state->changed.notify_all();
        return;
    }
    std::string room = state->config.room;
    {
        std::lock_guard<std::mutex> lock(state->mutex);
        state->connected = true;
        state->refusedLogged = false;
        state->online.clear();
        state->syncTopic = ClassroomTopic(room, "teacher/sync/" + NewRunToken());
    }
    LogNote("connected to the classroom broker",
            state->config.brokerHost + ":" + std::to_string(state->config.brokerPort));
    mosquitto_subscribe_v5(client, nullptr, ClassroomTopic(room, "student/+/presence").c_str(), 1, 0, nullptr);
    mosquitto_subscribe_v5(client, nullptr, ClassroomTopic(room, "student/+/answer").c_str(), 1, 0, nullptr);
    std::string sync;
    {
        std::lock_guard<std::mutex> lock(state->mutex);
        sync = state->syncTopic;
    }
    mosquitto_subscribe_v5(client, nullptr, sync.c_str(), 1, 0, nullptr);
    state->actions->OnConnected();
    // The broker sends the retained presences before this comes back to us.
    mosquitto_publish_v5(client, nullptr, sync.c_str(), 1, "s", 1, false, nullptr);
}

void OnDisconnect(mosquitto*, void* data, int rc, const mosquitto_property*)
{
    TeacherState* state = static_cast<TeacherState*>(data);
    state->actions->OnDisconnected();
    std::lock_guard<std::mutex> lock(state->mutex);
    if (state->connected && !state->closing) {
        LogError("lost the classroom broker", ClassroomConnectionText(rc));
    } else if (!state->connected && !state->closing && !state->refusedLogged) {
        // a TLS handshake that failed (wrong CA, certificate refused) ends here
        LogError("cannot connect to the classroom broker",
                 state->config.brokerHost + ":" + std::to_string(state->config.brokerPort) + " " +
                     ClassroomConnectionText(rc));
        state->refusedLogged = true;
    }
    state->connected = false;
    state->triedOnce = true;
    // nobody is known to be online until the broker tells us again
    for (const auto& entry : state->online)
        state->StudentGone(entry.first);
    state->online.clear();
    state->changed.notify_all();
}

void OnMessage(mosquitto*, void* data, const mosquitto_message* message, const mosquitto_property*)
{
    TeacherState* state = static_cast<TeacherState*>(data);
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
            state->OnAnswer(name, message);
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
    if (rc == MOSQ_ERR_SUCCESS)
        rc = mosquitto_tls_set(client, config.caFile.c_str(), nullptr, config.certFile.c_str(), config.keyFile.c_str(),
                               nullptr);
    if (rc == MOSQ_ERR_SUCCESS)
        rc = mosquitto_reconnect_delay_set(client, 1, 10, true);
    if (rc != MOSQ_ERR_SUCCESS) {
        error = std::string("cannot set up the client: ") + mosquitto_strerror(rc);
        mosquitto_destroy(client);
        return nullptr;
    }
    return client;
}

std::shared_ptr<ITeacherTransport> CreateMqttTeacherTransport(const ClassroomConfig& config)
{
    std::shared_ptr<TeacherState> state;
    mosquitto* client = nullptr;
    try {
        state = std::make_shared<TeacherState>();
        state->config = config;
        state->run = NewRunToken();
        TeacherState* raw = state.get();
        state->actions.reset(new detail::TeacherActions(config, state->run, [raw] {
            std::lock_guard<std::mutex> lock(raw->mutex);
            raw->actionsDue = true;
            raw->changed.notify_all();
        }));
        std::string error;
        client = NewClassroomClient(config, state.get(), error);
        if (!client) {
            LogError("classroom teacher backend not started", error);
            return nullptr;
        }
        mosquitto_connect_v5_callback_set(client, OnConnect);
        mosquitto_disconnect_v5_callback_set(client, OnDisconnect);
        mosquitto_message_v5_callback_set(client, OnMessage);
        state->actions->SetClient(client);
        auto transport = std::make_shared<MqttTeacherTransport>(state, client);
        std::thread(DeliverLoop, state).detach();
        // A broker that is not up yet is tried again by the network thread.
        int rc = mosquitto_connect_async(client, config.brokerHost.c_str(), config.brokerPort, config.keepAliveSeconds);
        if (rc != MOSQ_ERR_SUCCESS)
            LogError("classroom broker not reachable yet, retrying",
                     config.brokerHost + ":" + std::to_string(config.brokerPort) + " " + ClassroomConnectionText(rc));
        rc = mosquitto_loop_start(client);
        if (rc != MOSQ_ERR_SUCCESS) {
            LogError("classroom teacher backend not started", mosquitto_strerror(rc));
            return nullptr; // the transport's destructor frees the client
        }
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
        return CreateLocalTeacherTransport();
    }
    ClassroomConfig config;
    std::string error;
    if (!LoadClassroomConfig(configPath, config, error)) {
        LogError("classroom: teacher settings unusable, no students can be searched", error);
        return CreateLocalTeacherTransport();
    }
    std::shared_ptr<ITeacherTransport> transport = CreateMqttTeacherTransport(config);
    if (!transport) {
        LogError("classroom: no students can be searched", configPath);
        return CreateLocalTeacherTransport();
    }
    return transport;
}

} // namespace IPCAPI
