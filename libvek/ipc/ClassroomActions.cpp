// The teacher's actions on the classroom and the students' live state.
//
// A deploy is one retained message per policy kind: the students online now
// answer it, and those that come later get it from the broker on connecting
// and store it when it is newer than theirs. A lock is one request to all
// (or one) of the students. A removal is a command to the broker's dynamic
// security plugin: the student's identity gets a role that may do nothing,
// and its connection is closed; letting it in deletes that identity again.

#include "ipc/ClassroomActions.h"

#include <mosquitto.h>

#include <algorithm>
#include <chrono>

#include <vekdata/VEKLog.h>

#include "ipc/ApiSupport.h"

namespace IPCAPI {
namespace detail {

using LibVEKData::CVEKLog;
using LibVEKData::CVEKLogData;

namespace {

// The broker's dynamic security plugin; the role is in the shipped
// dynamic-security.json and grants nothing.
const char* const kDynsecTopic = "$CONTROL/dynamic-security/v1";
const char* const kDynsecResponse = "$CONTROL/dynamic-security/v1/response";
const char* const kRemovedRole = "vek-removed";

void LogError(const std::string& text, const std::string& detail)
{
    CVEKLog::WriteLine(text, LibVEKData::LOG_LEVEL_ERROR, detail, false);
}

void LogNote(const std::string& text, const std::string& detail)
{
    CVEKLog::WriteLine(CVEKLogData::TAG_TRANSPORT, text, detail);
}

const char* OpName(int kind)
{
    switch (kind) {
    case POLICY_TABNAV:
        return "tabnav";
    case POLICY_SCHEDULE:
        return "schedule";
    case 3:
        return "lock";
    default:
        return "unlock";
    }
}

long long NowMs()
{
    return std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::system_clock::now().time_since_epoch())
        .count();
}

// The value of "key":"..." inside text[from, to); empty when absent. The
// plugin's answers hold no escaped quotes in the fields we read.
std::string JsonString(const std::string& text, size_t from, size_t to, const std::string& key)
{
    std::string needle = "\"" + key + "\":\"";
    size_t at = text.find(needle, from);
    if (at == std::string::npos || at >= to)
        return "";
    at += needle.size();
    size_t end = text.find('"', at);
    if (end == std::string::npos || end > to)
        return "";
    return text.substr(at, end - at);
}

bool HasKey(const std::string& text, size_t from, size_t to, const std::string& key)
{
    size_t at = text.find("\"" + key + "\"", from);
    return at != std::string::npos && at < to;
}

} // namespace

TeacherActions::TeacherActions(const ClassroomConfig& config, const std::string& run, std::function<void()> wake)
    : m_Config(config), m_Run(run), m_Wake(std::move(wake))
{
}

int TeacherActions::Publish(const std::string& topic, const std::string& payload, bool retain)
{
    return m_Publish ? m_Publish(topic, payload, retain) : MOSQ_ERR_NO_CONN;
}

void TeacherActions::OnConnected(mosquitto* client)
{
    std::string room = m_Config.room;
    mosquitto_subscribe_v5(client, nullptr, ClassroomTopic(room, "student/+/ack").c_str(), 1, 0, nullptr);
    mosquitto_subscribe_v5(client, nullptr, ClassroomTopic(room, "teacher/policy/+").c_str(), 1, 0, nullptr);
    mosquitto_subscribe_v5(client, nullptr, kDynsecResponse, 1, 0, nullptr);
    std::lock_guard<std::mutex> lock(m_Mutex);
    m_Connected = true;
}

void TeacherActions::OnDisconnected()
{
    {
        std::lock_guard<std::mutex> lock(m_Mutex);
        m_Connected = false;
        // nobody answers what is under way; everyone is unknown until the broker says again
        for (auto& entry : m_Operations) {
            std::set<std::string> waiting = entry.second.waiting;
            for (const std::string& name : waiting)
                Outcome(entry.second, name, IPC_ERR_TRANSPORT);
        }
        for (auto& entry : m_Students) {
            entry.second.online = false;
            StatusMaybeChanged(entry.second);
        }
    }
    m_Wake();
}

bool TeacherActions::OnMessage(const std::string& topic, const std::string& payload)
{
    bool due = false;
    const std::string studentPrefix = ClassroomTopic(m_Config.room, "student/");
    bool ours = false;
    try {
        if (topic == kDynsecResponse) {
            std::lock_guard<std::mutex> lock(m_Mutex);
            OnDynsecResponse(payload);
            due = true;
            ours = true;
        } else if (topic.compare(0, studentPrefix.size(), studentPrefix) == 0) {
            size_t slash = topic.find('/', studentPrefix.size());
            if (slash == std::string::npos)
                return false;
            std::string name = topic.substr(studentPrefix.size(), slash - studentPrefix.size());
            std::string kind = topic.substr(slash + 1);
            if (!IsClassroomName(name))
                return false;
            if (kind == "ack") {
                std::lock_guard<std::mutex> lock(m_Mutex);
                OnAck(name, payload);
                due = !m_Events.empty();
                ours = true;
            } else if (kind == "presence") {
                tagStudent_t record;
                ClassroomPresenceState state;
                bool online = !payload.empty();
                if (online &&
                    (!DecodePresence(payload, record) || record.strName != name ||
                     !DecodePresenceState(payload, state)))
                    return false; // the transport logs it
                std::lock_guard<std::mutex> lock(m_Mutex);
                PresenceChanged(name, online, record, state);
                due = !m_Events.empty();
            }
        } else {
            for (int kind : {POLICY_TABNAV, POLICY_SCHEDULE}) {
                if (topic != PolicyTopic(m_Config.room, kind))
                    continue;
                ours = true;
                ClassroomPolicy policy;
                std::string error;
                std::lock_guard<std::mutex> lock(m_Mutex);
                if (payload.empty()) {
                    m_Room.erase(kind);
                } else if (DecodePolicy(payload, policy, error) && policy.kind == kind) {
                    RoomPolicy& room = m_Room[kind];
                    if (policy.version >= room.version) {
                        room.version = policy.version;
                        room.digest = policy.digest;
                    }
                } else {
                    LogError("classroom: the room's policy on the broker is unreadable", topic + " " + error);
                }
            }
        }
    } catch (...) {
        LogError("classroom: message dropped (out of memory)", topic);
        return ours;
    }
    // the delivery thread comes once for what piled up meanwhile
    if (due)
        m_Wake();
    return ours;
}

// A student's answer to a deploy or a lock.
void TeacherActions::OnAck(const std::string& name, const std::string& payload)
{
    ClassroomAck ack;
    if (!DecodeAck(payload, ack)) {
        LogError("classroom: malformed answer dropped", "student=" + name + " " + payload.substr(0, 200));
        return;
    }
    std::string where = "id=" + std::to_string(ack.op) + " student=" + name + " kind=" + ack.kind;
    if (ack.run != m_Run) {
        // a late student storing a policy an earlier teacher deployed: its presence says so
        LogNote("classroom: answer to another teacher's run", where);
        return;
    }
    auto it = m_Operations.find(ack.op);
    if (it == m_Operations.end() || ack.kind != OpName(it->second.kind) ||
        (it->second.version && ack.version != it->second.version)) {
        LogNote("classroom: late or unexpected answer dropped", where);
        return;
    }
    if (!it->second.waiting.count(name)) {
        LogNote("classroom: answer of a student not waited for dropped", where);
        return;
    }
    if (ack.result != IPC_OK)
        LogError("classroom: a student could not " +
                     std::string(it->second.kind <= POLICY_SCHEDULE ? "store the policy" : ack.kind),
                 where + " result=" + std::to_string(ack.result) + " reason=" + ack.reason);
    Outcome(it->second, name, ack.result);
}

void TeacherActions::Outcome(Operation& op, const std::string& student, int result)
{
    if (!op.waiting.erase(student))
        return;
    if (result != IPC_OK && op.failure == IPC_OK)
        op.failure = result;
    int kind = op.kind;
    if (kind == OP_TABNAV || kind == OP_SCHEDULE)
        Queue([kind, student, result](ITeacherEventSink* sink) {
            sink->OnDeployPolicyResult(kind, student, result == IPC_OK);
        });
    else
        Queue(
            [kind, student, result](ITeacherEventSink* sink) { sink->OnLockResult(kind == OP_LOCK, student, result); });
}

std::map<std::string, std::string> TeacherActions::Fields(const Student& s) const
{
    return {{IPC_KEY_NAME, s.record.strName},
            {IPC_KEY_IP, s.record.strIP},
            {IPC_KEY_MAC, s.record.strMAC},
            {IPC_KEY_LOGIN_NAME, s.record.strLoginName},
            {IPC_KEY_GROUP, s.record.strGroup},
            {IPC_KEY_STATUS, std::to_string(s.status)},
            {IPC_KEY_LOCK, s.state.lock},
            {IPC_KEY_TABNAV_VERSION, std::to_string(s.state.tabnavVersion)},
            {IPC_KEY_TABNAV_DIGEST, s.state.tabnavDigest},
            {IPC_KEY_SCHEDULE_VERSION, std::to_string(s.state.scheduleVersion)},
            {IPC_KEY_SCHEDULE_DIGEST, s.state.scheduleDigest}};
}

void TeacherActions::StatusMaybeChanged(Student& s)
{
    int status = STUDENT_STATUS_ONLINE;
    if (s.removed)
        status = STUDENT_STATUS_REMOVED;
    else if (!s.online)
        status = STUDENT_STATUS_OFFLINE;
    else if (s.state.lock == "manual")
        status = STUDENT_STATUS_LOCKED_BY_HAND;
    else if (s.state.lock == "schedule")
        status = STUDENT_STATUS_LOCKED_BY_SCHEDULE;
    if (status == s.status)
        return;
    s.status = status;
    std::string name = s.record.strName;
    Queue([name, status](ITeacherEventSink* sink) { sink->OnStudentStatusChanged(name, status); });
}

void TeacherActions::PresenceChanged(const std::string& name, bool online, const tagStudent_t& record,
                                     const ClassroomPresenceState& state)
{
    auto found = m_Students.find(name);
    bool first = found == m_Students.end();
    Student& s = m_Students[name];
    std::map<std::string, std::string> before = Fields(s);
    if (first)
        s.record.strName = name;
    if (online) {
        s.record = record;
        s.state = state;
    }
    bool wasOnline = s.online;
    s.online = online;
    if (!online && wasOnline) {
        // it will not answer what it was asked
        for (auto& entry : m_Operations)
            Outcome(entry.second, name, IPC_ERR_TRANSPORT);
    }
    if (first && online) {
        tagStudent_t copy = s.record;
        Queue([copy](ITeacherEventSink* sink) { sink->OnNewStudent(copy); });
    }
    StatusMaybeChanged(s);
    if (first)
        return;
    std::map<std::string, std::string> after = Fields(s);
    for (const auto& entry : after) {
        if (entry.first == IPC_KEY_STATUS || before[entry.first] == entry.second)
            continue;
        std::string key = entry.first, value = entry.second;
        bool now = s.online;
        Queue([name, key, value, now](ITeacherEventSink* sink) { sink->OnStudentInfoChanged(name, key, value, now); });
    }
}

int TeacherActions::Deploy(int kind, const std::string& xml, int& operationId)
{
    ClassroomPolicy policy;
    policy.run = m_Run;
    policy.op = NewOperationId();
    policy.kind = kind;
    policy.digest = PolicyDigest(xml);
    policy.text = xml;
    std::string topic = PolicyTopic(m_Config.room, kind);
    size_t listed = 0;
    {
        std::lock_guard<std::mutex> lock(m_Mutex);
        if (!m_Connected) {
            LogError("deploy: not connected to the classroom broker",
                     m_Config.brokerHost + ":" + std::to_string(m_Config.brokerPort));
            return IPC_ERR_TRANSPORT;
        }
        // newer than what the room holds, even when this machine's clock is behind
        policy.version = std::max(NowMs(), m_Room[kind].version + 1);
        Operation& op = m_Operations[policy.op];
        op.id = policy.op;
        op.kind = kind;
        op.version = policy.version;
        for (const auto& entry : m_Students)
            if (entry.second.online && !entry.second.removed)
                op.listed.insert(entry.first);
        op.waiting = op.listed;
        op.deadline = Clock::now() + std::chrono::milliseconds(m_Config.searchTimeoutMs);
        listed = op.listed.size();
    }
    std::string payload = EncodePolicy(policy);
    int rc = Publish(topic, payload, true);
    if (rc != MOSQ_ERR_SUCCESS) {
        std::lock_guard<std::mutex> lock(m_Mutex);
        m_Operations.erase(policy.op);
        LogError("deploy: policy not sent", mosquitto_strerror(rc));
        return IPC_ERR_TRANSPORT;
    }
    {
        std::lock_guard<std::mutex> lock(m_Mutex);
        RoomPolicy& room = m_Room[kind];
        room.version = policy.version;
        room.digest = policy.digest;
    }
    LogNote("deploy started",
            "id=" + std::to_string(policy.op) + " kind=" + OpName(kind) + " version=" + std::to_string(policy.version) +
                " students=" + std::to_string(listed));
    operationId = policy.op;
    m_Wake();
    return IPC_OK;
}

int TeacherActions::Lock(bool lock, const std::string& student, int& operationId)
{
    ClassroomLockRequest request;
    request.run = m_Run;
    request.op = NewOperationId();
    request.lock = lock;
    request.student = student;
    size_t listed = 0;
    {
        std::lock_guard<std::mutex> guard(m_Mutex);
        if (!m_Connected) {
            LogError(std::string(lock ? "lock" : "unlock") + ": not connected to the classroom broker",
                     m_Config.brokerHost + ":" + std::to_string(m_Config.brokerPort));
            return IPC_ERR_TRANSPORT;
        }
        Operation op;
        op.id = request.op;
        op.kind = lock ? OP_LOCK : OP_UNLOCK;
        for (const auto& entry : m_Students)
            if (entry.second.online && !entry.second.removed && (student.empty() || entry.first == student))
                op.listed.insert(entry.first);
        if (!student.empty() && op.listed.empty())
            return IPC_ERR_STATE; // not online
        op.waiting = op.listed;
        op.deadline = Clock::now() + std::chrono::milliseconds(m_Config.searchTimeoutMs);
        listed = op.listed.size();
        m_Operations[op.id] = op;
    }
    std::string payload = EncodeLockRequest(request);
    int rc = Publish(ClassroomTopic(m_Config.room, "teacher/lock"), payload, false);
    if (rc != MOSQ_ERR_SUCCESS) {
        std::lock_guard<std::mutex> guard(m_Mutex);
        m_Operations.erase(request.op);
        LogError(std::string(lock ? "lock" : "unlock") + ": request not sent", mosquitto_strerror(rc));
        return IPC_ERR_TRANSPORT;
    }
    LogNote(lock ? "lock started" : "unlock started",
            "id=" + std::to_string(request.op) + " student=" + (student.empty() ? "(all)" : student) +
                " students=" + std::to_string(listed));
    operationId = request.op;
    m_Wake();
    return IPC_OK;
}

bool TeacherActions::SendDynsec(const std::string& commands, std::string& error)
{
    std::string payload = "{\"commands\":[" + commands + "]}";
    int rc = Publish(kDynsecTopic, payload, false);
    if (rc != MOSQ_ERR_SUCCESS) {
        error = mosquitto_strerror(rc);
        return false;
    }
    return true;
}

int TeacherActions::KickOff(const std::string& student)
{
    int number;
    std::string prefix;
    {
        std::lock_guard<std::mutex> lock(m_Mutex);
        if (!m_Connected)
            return IPC_ERR_TRANSPORT;
        auto it = m_Students.find(student);
        if (it != m_Students.end() && it->second.removed)
            return IPC_ERR_STATE; // removed already
        number = m_NextRemoval++;
        prefix = "vek-" + m_Run + "-" + std::to_string(number) + "-";
        Removal& removal = m_Removals[number];
        removal.student = student;
        removal.expected = 3;
        removal.deadline = Clock::now() + std::chrono::milliseconds(m_Config.searchTimeoutMs);
    }
    // An identity the plugin knows is judged by it alone: with a role that
    // grants nothing, the student can neither publish nor subscribe, and the
    // disable closes the connection it has now.
    std::string name = "\"username\":\"" + student + "\"";
    std::string commands = "{\"command\":\"createClient\"," + name + ",\"textname\":\"removed from " + m_Config.room +
        "\",\"correlationData\":\"" + prefix + "create\"}," + "{\"command\":\"addClientRole\"," + name +
        ",\"rolename\":\"" + kRemovedRole + "\",\"correlationData\":\"" + prefix + "role\"}," +
        "{\"command\":\"disableClient\"," + name + ",\"correlationData\":\"" + prefix + "disable\"}";
    std::string error;
    if (!SendDynsec(commands, error)) {
        std::lock_guard<std::mutex> lock(m_Mutex);
        m_Removals.erase(number);
        LogError("KickOffStudent: command not sent", student + ": " + error);
        return IPC_ERR_TRANSPORT;
    }
    LogNote("KickOffStudent sent", student);
    m_Wake();
    return IPC_OK;
}

int TeacherActions::LetIn(const std::string& student)
{
    {
        std::lock_guard<std::mutex> lock(m_Mutex);
        auto it = m_Students.find(student);
        if (it == m_Students.end() || !it->second.removed)
            return IPC_ERR_STATE;
        if (!m_Connected)
            return IPC_ERR_TRANSPORT;
    }
    std::string error;
    if (!SendDynsec("{\"command\":\"deleteClient\",\"username\":\"" + student + "\",\"correlationData\":\"vek-" +
                        m_Run + "-letin-" + student + "\"}",
                    error)) {
        LogError("LetInStudent: command not sent", student + ": " + error);
        return IPC_ERR_TRANSPORT;
    }
    {
        std::lock_guard<std::mutex> lock(m_Mutex);
        Student& s = m_Students[student];
        s.removed = false;
        // its presence on the broker is from before the removal: wait for a new one
        s.online = false;
        StatusMaybeChanged(s);
    }
    LogNote("LetInStudent sent", student);
    m_Wake();
    return IPC_OK;
}

void TeacherActions::OnDynsecResponse(const std::string& payload)
{
    const std::string tag = "\"correlationData\":\"vek-" + m_Run + "-";
    for (size_t at = payload.find(tag); at != std::string::npos; at = payload.find(tag, at + 1)) {
        size_t from = payload.rfind('{', at), to = payload.find('}', at);
        if (from == std::string::npos || to == std::string::npos)
            break;
        std::string id = JsonString(payload, from, to, "correlationData");
        std::string error = HasKey(payload, from, to, "error") ? JsonString(payload, from, to, "error") : "";
        if (HasKey(payload, from, to, "error") && error.empty())
            error = "refused";
        std::string rest = id.substr(4 + m_Run.size() + 1);
        if (rest.compare(0, 6, "letin-") == 0) {
            if (!error.empty())
                LogError("LetInStudent: the broker refused", rest.substr(6) + ": " + error);
            continue;
        }
        int number = std::atoi(rest.c_str());
        auto it = m_Removals.find(number);
        if (it != m_Removals.end())
            it->second.answers[rest.substr(rest.find('-') + 1)] = error;
    }
}

int TeacherActions::StudentState(const std::string& student, std::map<std::string, std::string>& fields, int& result)
{
    std::lock_guard<std::mutex> lock(m_Mutex);
    auto it = m_Students.find(student);
    if (it == m_Students.end()) {
        fields.clear();
        result = IPC_ERR_ARGUMENT;
        return result;
    }
    fields = Fields(it->second);
    result = IPC_OK;
    return result;
}

int TeacherActions::RoomPolicies(std::map<std::string, std::string>& fields, int& result)
{
    std::lock_guard<std::mutex> lock(m_Mutex);
    fields.clear();
    // without the broker the room's policies are not known: say so, as the
    // other calls do, so a window can tell the teacher
    if (!m_Connected)
        return result = IPC_ERR_TRANSPORT;
    for (const auto& entry : m_Room) {
        if (!entry.second.version)
            continue;
        bool tabnav = entry.first == POLICY_TABNAV;
        fields[tabnav ? IPC_KEY_TABNAV_VERSION : IPC_KEY_SCHEDULE_VERSION] = std::to_string(entry.second.version);
        fields[tabnav ? IPC_KEY_TABNAV_DIGEST : IPC_KEY_SCHEDULE_DIGEST] = entry.second.digest;
    }
    result = IPC_OK;
    return result;
}

void TeacherActions::EndLesson()
{
    std::vector<std::string> removed;
    {
        std::lock_guard<std::mutex> lock(m_Mutex);
        for (const auto& entry : m_Students)
            if (entry.second.removed)
                removed.push_back(entry.first);
    }
    std::string commands;
    for (const std::string& name : removed)
        commands += (commands.empty() ? "" : ",") + std::string("{\"command\":\"deleteClient\",\"username\":\"") +
            name + "\"}";
    std::string error;
    if (!commands.empty()) {
        if (SendDynsec(commands, error))
            LogNote("lesson over: removed students let in", std::to_string(removed.size()));
        else
            LogError("lesson over: removed students could not be let in", error);
    }
}

TeacherActions::Clock::time_point TeacherActions::Pump(const SinkFunc& sink)
{
    std::deque<std::function<void(ITeacherEventSink*)>> events;
    Clock::time_point next = Clock::time_point::max();
    {
        std::lock_guard<std::mutex> lock(m_Mutex);
        Clock::time_point now = Clock::now();
        for (auto it = m_Operations.begin(); it != m_Operations.end();) {
            Operation& op = it->second;
            if (now >= op.deadline && !op.waiting.empty()) {
                LogError("classroom: time-out, students did not answer",
                         "id=" + std::to_string(op.id) + " kind=" + OpName(op.kind) +
                             " unanswered=" + std::to_string(op.waiting.size()));
                std::set<std::string> waiting = op.waiting;
                for (const std::string& name : waiting)
                    Outcome(op, name, IPC_ERR_TRANSPORT);
            }
            if (!op.waiting.empty()) {
                next = std::min(next, op.deadline);
                ++it;
                continue;
            }
            int kind = op.kind, failure = op.failure;
            LogNote("classroom operation done",
                    "id=" + std::to_string(op.id) + " kind=" + OpName(kind) +
                        " asked=" + std::to_string(op.listed.size()) + " result=" + std::to_string(failure));
            if (kind == OP_TABNAV || kind == OP_SCHEDULE)
                Queue([kind, failure](ITeacherEventSink* s) { s->OnDeployPolicyResult(kind, "", failure == IPC_OK); });
            else
                Queue([kind, failure](ITeacherEventSink* s) { s->OnLockResult(kind == OP_LOCK, "", failure); });
            it = m_Operations.erase(it);
        }
        for (auto it = m_Removals.begin(); it != m_Removals.end();) {
            Removal& r = it->second;
            bool answered = r.answers.size() >= r.expected;
            if (!answered && now < r.deadline) {
                next = std::min(next, r.deadline);
                ++it;
                continue;
            }
            int result = IPC_ERR_TRANSPORT;
            if (answered) {
                const std::string& created = r.answers["create"];
                bool restricted = created.empty() || created.find("already") != std::string::npos ||
                    r.answers["role"].empty();
                result = restricted && r.answers["disable"].empty() ? IPC_OK : IPC_ERR_DENIED;
                if (result != IPC_OK)
                    LogError("KickOffStudent: the broker refused",
                             r.student + ": " + created + " / " + r.answers["role"] + " / " + r.answers["disable"]);
            } else {
                LogError("KickOffStudent: no answer from the broker's security plugin", r.student);
            }
            std::string student = r.student;
            if (result == IPC_OK) {
                Student& s = m_Students[student];
                s.record.strName = student;
                s.removed = true;
                // its operations end for it now
                for (auto& entry : m_Operations)
                    Outcome(entry.second, student, IPC_ERR_TRANSPORT);
                StatusMaybeChanged(s);
                LogNote("student removed for the rest of the lesson", student);
            }
            Queue([student, result](ITeacherEventSink* s) { s->OnKickOffResult(student, result); });
            it = m_Removals.erase(it);
        }
        events.swap(m_Events);
    }
    if (!events.empty()) {
        DispatchLockGuard dispatch;
        ITeacherEventSink* target = sink();
        for (auto& event : events)
            if (target)
                event(target);
    }
    // operations that lost their last student meanwhile end on the next round
    std::lock_guard<std::mutex> lock(m_Mutex);
    if (!m_Events.empty())
        return Clock::now();
    for (const auto& entry : m_Operations)
        if (entry.second.waiting.empty())
            return Clock::now();
    return next;
}

} // namespace detail
} // namespace IPCAPI
