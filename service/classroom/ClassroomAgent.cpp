#include "ClassroomAgent.h"
#include "AgentActions.h"

#include <arpa/inet.h>
#include <ifaddrs.h>
#include <net/if.h>
#include <netinet/in.h>
#include <netpacket/packet.h>
#include <sys/socket.h>
#include <unistd.h>

#include <mosquitto.h>

#include <atomic>
#include <condition_variable>
#include <cstdio>
#include <cstring>
#include <deque>
#include <iterator>
#include <map>
#include <mutex>
#include <set>
#include <thread>
#include <utility>

#include "libvek/io/Workers.h"
#include "libvek/ipc/SearchProgramsIn.h"
#include <vekdata/VEKDataTools.h>
#include <vekdata/VEKLog.h>

namespace vekd {

using IPCAPI::ClassroomAnswer;
using IPCAPI::ClassroomConfig;
using IPCAPI::ClassroomConnectionText;
using IPCAPI::ClassroomRequest;
using LibVEKData::CVEKLog;
using LibVEKData::CVEKLogData;

namespace {

// Searches of one agent running at the same time; more are answered as busy.
const size_t kMaxRunningSearches = 4;
// Cancels remembered for requests that might still come (a resent request).
const size_t kRememberedCancels = 256;
// A folder of at most this many entries and no subfolder is searched on the
// network thread at once: handing it to a search thread costs more than the
// search, and it is over before the next message could be read anyway.
const size_t kAtOnceEntries = 32;

void LogError(const std::string& text, const std::string& detail)
{
    CVEKLog::WriteLine(text, LibVEKData::LOG_LEVEL_ERROR, detail, false);
}

void LogNote(const std::string& text, const std::string& detail)
{
    CVEKLog::WriteLine(CVEKLogData::TAG_STUDENT_SERVICE, text, detail);
}

// One running search, held by both the running map and its thread. The flag is atomic because it
// is set on another thread while the search reads it, and the object's address tells two searches
// with the same key apart.
struct Search {
    std::atomic<bool> cancel{false};
};

// The address this machine reaches the broker from, and that interface's MAC.
void LocalAddress(int fd, std::string& ip, std::string& mac)
{
    ip.clear();
    mac.clear();
    sockaddr_storage local;
    socklen_t length = sizeof local;
    // Without a connected socket both texts stay empty, and the presence is sent without them.
    if (fd < 0 || getsockname(fd, reinterpret_cast<sockaddr*>(&local), &length) != 0)
        return;
    char text[INET6_ADDRSTRLEN] = "";
    if (local.ss_family == AF_INET)
        inet_ntop(AF_INET, &reinterpret_cast<sockaddr_in*>(&local)->sin_addr, text, sizeof text);
    else if (local.ss_family == AF_INET6)
        inet_ntop(AF_INET6, &reinterpret_cast<sockaddr_in6*>(&local)->sin6_addr, text, sizeof text);
    ip = text;

    ifaddrs* list = nullptr;
    if (getifaddrs(&list) != 0)
        return;
    std::string interfaceName;
    // Finds the interface by comparing address texts. Entries without an address or of another
    // family are skipped, so each address is read with the structure that fits its family.
    for (ifaddrs* a = list; a; a = a->ifa_next) {
        if (!a->ifa_addr || a->ifa_addr->sa_family != local.ss_family)
            continue;
        char candidate[INET6_ADDRSTRLEN] = "";
        if (a->ifa_addr->sa_family == AF_INET)
            inet_ntop(AF_INET, &reinterpret_cast<sockaddr_in*>(a->ifa_addr)->sin_addr, candidate, sizeof candidate);
        else
            inet_ntop(AF_INET6, &reinterpret_cast<sockaddr_in6*>(a->ifa_addr)->sin6_addr, candidate, sizeof candidate);
        if (ip == candidate) {
            interfaceName = a->ifa_name;
            break;
        }
    }
    // getifaddrs lists an interface once per address, so the hardware address sits in a separate
    // AF_PACKET entry with the same name. If no interface matched, the loop does not run and mac
    // stays empty.
    for (ifaddrs* a = list; a && !interfaceName.empty(); a = a->ifa_next) {
        if (!a->ifa_addr || a->ifa_addr->sa_family != AF_PACKET || interfaceName != a->ifa_name)
            continue;
        const sockaddr_ll* link = reinterpret_cast<const sockaddr_ll*>(a->ifa_addr);
        // Room for a colon, two digits and the closing zero. The bytes 02, 1a and f0 become "02",
        // ":1a" and ":f0", joined to "02:1a:f0".
        char hex[4];
        for (int i = 0; i < link->sll_halen; ++i) {
            snprintf(hex, sizeof hex, i ? ":%02x" : "%02x", link->sll_addr[i]);
            mac += hex;
        }
        break;
    }
    freeifaddrs(list);
}

} // namespace

// Shared with the network thread and the search threads, which may outlive
// the agent object.
struct ClassroomAgentState {
    // Lets a callback that has just the raw pointer make an owning one for a search thread. It is
    // weak because a shared pointer to itself would keep the state alive for good.
    std::weak_ptr<ClassroomAgentState> self;
    ClassroomConfig config;
    std::string presenceTopic, answerTopic, searchTopic, cancelTopic;

    // Lock order: libmosquitto holds its own locks while it runs our
    // callbacks, so mutex is never held while we call into libmosquitto.
    std::mutex mutex;
    std::unique_ptr<IPCAPI::ClassroomLink> link; // set before it starts, reset after it stopped
    std::atomic<bool> active{false}; // false once stopped: nothing may publish
    bool online = false;
    // deploys and locks (AgentActions.cpp); me is the presence last sent
    std::unique_ptr<AgentActions> actions;
    IPCAPI::tagStudent_t me;
    bool haveMe = false;
    std::map<std::pair<std::string, int>, std::shared_ptr<Search>> running;
    // Requests for the search threads, which stay for the next one (a thread
    // per request cost more than the search of a small folder) and are joined
    // when the agent stops.
    std::deque<std::pair<std::shared_ptr<Search>, ClassroomRequest>> pending;
    std::condition_variable work;
    size_t searchThreads = 0, idleSearchThreads = 0;
    bool stopping = false;
    LibVEKData::detail::WorkerGroup searches{"the classroom agent's searches"};
    std::set<std::pair<std::string, int>> cancelled;
    std::deque<std::pair<std::string, int>> cancelledOrder;

    // Caller does not hold mutex.
    void Publish(const std::string& topic, const std::string& payload, bool retain)
    {
        if (!active.load())
            return;
        int rc = link->Publish(topic, payload, retain);
        if (rc != MOSQ_ERR_SUCCESS)
            LogError("classroom: cannot send", topic + ": " + mosquitto_strerror(rc));
    }

    // The presence with the lock and the policies held. Caller does not hold mutex.
    void SendPresence()
    {
        IPCAPI::tagStudent_t record;
        {
            std::lock_guard<std::mutex> lock(mutex);
            if (!haveMe || !online)
                return;
            record = me;
        }
        Publish(presenceTopic, IPCAPI::EncodePresenceWithState(record, actions->State()), true);
    }

    // One log line per request, here: what was asked and what we said.
    void Answer(const ClassroomAnswer& answer, const std::string& path)
    {
        std::string payload = IPCAPI::EncodeAnswer(answer);
        Publish(answerTopic, payload, false);
        LogNote("classroom search answered",
                "id=" + std::to_string(answer.op) + " path=" + path +
                    " found=" + std::to_string(answer.programs.size()) + " result=" + std::to_string(answer.result));
    }

    void Remember(const std::pair<std::string, int>& key)
    {
        // A repeated cancel is not queued again; a second copy in the deque would later remove the
        // key from the set too early.
        if (!cancelled.insert(key).second)
            return;
        cancelledOrder.push_back(key);
        // The 257th key pushes out the oldest, which keeps memory bounded however many cancels
        // arrive.
        if (cancelledOrder.size() > kRememberedCancels) {
            cancelled.erase(cancelledOrder.front());
            cancelledOrder.pop_front();
        }
    }
};

namespace {

void RunSearch(std::shared_ptr<ClassroomAgentState> state, std::shared_ptr<Search> search, ClassroomRequest request)
{
    ClassroomAnswer answer;
    answer.run = request.run;
    answer.op = request.op;
    answer.result = IPCAPI::SearchProgramsIn(request.path, request.languages, search->cancel, answer.programs);
    {
        std::lock_guard<std::mutex> lock(state->mutex);
        auto key = std::make_pair(request.run, request.op);
        auto it = state->running.find(key);
        bool ours = it != state->running.end() && it->second == search;
        if (ours)
            state->running.erase(it);
        // the commit point: a cancel that came first leaves no answer; one
        // that comes later finds nothing running and the teacher drops the answer
        if (!ours || search->cancel.load() || answer.result == IPCAPI::IPC_ERR_STATE) {
            LogNote("classroom search cancelled", "id=" + std::to_string(request.op));
            return;
        }
    }
    if (answer.result != IPCAPI::IPC_OK)
        LogNote("classroom search: not a readable folder", request.path);
    state->Answer(answer, request.path);
}

// A search thread: takes requests until the agent stops.
void SearchThread(std::shared_ptr<ClassroomAgentState> state)
{
    std::unique_lock<std::mutex> lock(state->mutex);
    for (;;) {
        ++state->idleSearchThreads;
        state->work.wait(lock, [&state] { return state->stopping || !state->pending.empty(); });
        --state->idleSearchThreads;
        if (state->stopping)
            break;
        std::pair<std::shared_ptr<Search>, ClassroomRequest> job = std::move(state->pending.front());
        state->pending.pop_front();
        lock.unlock();
        const int op = job.second.op;
        try {
            RunSearch(state, job.first, std::move(job.second));
        } catch (...) {
            LogError("classroom: search dropped (out of resources)", "id=" + std::to_string(op));
        }
        lock.lock();
    }
    --state->searchThreads;
}

// Start-up problems go to stderr as well: vekd-classroom's and vekd's
// output is where an administrator looks first (the journal for vekd).
void SayProblem(const std::string& text, const std::string& detail)
{
    LogError(text, detail);
    fprintf(stderr, "%s: %s\n", text.c_str(), detail.c_str());
    fflush(stderr);
}

// On every connection, so a broker that came back without the retained
// presences lists this student again.
void OnConnected(ClassroomAgentState* state, mosquitto* client)
{
    IPCAPI::tagStudent_t me;
    me.strName = state->config.name;
    LocalAddress(mosquitto_socket(client), me.strIP, me.strMAC);
    me.strLoginName = state->config.loginName;
    me.strGroup = state->config.group;
    me.strStatus = "online";
    mosquitto_subscribe_v5(client, nullptr, state->searchTopic.c_str(), 1, 0, nullptr);
    mosquitto_subscribe_v5(client, nullptr, state->cancelTopic.c_str(), 1, 0, nullptr);
    for (const std::string& topic : state->actions->Topics())
        mosquitto_subscribe_v5(client, nullptr, topic.c_str(), 1, 0, nullptr);
    std::string presence = IPCAPI::EncodePresenceWithState(me, state->actions->State());
    int rc = mosquitto_publish_v5(client, nullptr, state->presenceTopic.c_str(), static_cast<int>(presence.size()),
                                  presence.data(), 1, true, nullptr);
    if (rc != MOSQ_ERR_SUCCESS)
        LogError("classroom: cannot send", state->presenceTopic + ": " + mosquitto_strerror(rc));
    state->actions->TeacherStatus(true);
    std::lock_guard<std::mutex> lock(state->mutex);
    state->me = me;
    state->haveMe = true;
    state->online = true;
    LogNote("classroom: online", state->config.brokerHost + ":" + std::to_string(state->config.brokerPort) +
                                     " as " + me.strName + " from " + me.strIP);
}

void OnLost(ClassroomAgentState* state, const std::string& why)
{
    bool wasOnline;
    {
        std::lock_guard<std::mutex> lock(state->mutex);
        wasOnline = state->online;
        state->online = false;
        LogError("classroom: lost the broker, reconnecting", why);
    }
    if (wasOnline)
        state->actions->TeacherStatus(false);
}

void OnFailed(ClassroomAgentState* state, const std::string& why)
{
    std::lock_guard<std::mutex> lock(state->mutex);
    state->online = false;
    SayProblem("classroom: cannot connect to the broker, retrying",
               state->config.brokerHost + ":" + std::to_string(state->config.brokerPort) + ": " + why);
}

// A request (decoded) or a cancel; the caller holds the state's mutex.
// Returns the busy answer to send (op 0: none).
ClassroomAnswer HandleMessage(ClassroomAgentState* state, const std::string& topic, const std::string& payload,
                              const ClassroomRequest& request)
{
    ClassroomAnswer busy;
    if (topic == state->searchTopic) {
        auto key = std::make_pair(request.run, request.op);
        if (state->running.count(key) || state->cancelled.count(key))
            return busy; // the same request again
        if (state->running.size() >= kMaxRunningSearches) {
            busy.run = request.run;
            busy.op = request.op;
            busy.result = IPCAPI::IPC_ERR_STATE;
            return busy;
        }
        auto search = std::make_shared<Search>();
        // a thread for each running search at most: one that is idle, or a new one
        bool haveThread = state->idleSearchThreads > state->pending.size();
        if (!haveThread && state->searchThreads < kMaxRunningSearches) {
            std::shared_ptr<ClassroomAgentState> owner = state->self.lock();
            haveThread = owner && state->searches.Start([owner] { SearchThread(owner); });
            if (haveThread)
                ++state->searchThreads;
        }
        if (!haveThread) {
            // stopping, or no thread to be had: the teacher hears it is busy
            busy.run = request.run;
            busy.op = request.op;
            busy.result = IPCAPI::IPC_ERR_STATE;
            return busy;
        }
        state->running[key] = search;
        state->pending.emplace_back(search, request);
        state->work.notify_one();
    } else if (topic == state->cancelTopic) {
        std::string run;
        int op = 0;
        if (!IPCAPI::DecodeCancel(payload, run, op)) {
            LogError("classroom: malformed cancel dropped", payload.substr(0, 200));
            return busy;
        }
        auto key = std::make_pair(run, op);
        state->Remember(key);
        auto it = state->running.find(key);
        if (it != state->running.end()) {
            it->second->cancel.store(true);
            state->running.erase(it);
            LogNote("classroom search cancelled by the teacher", "id=" + std::to_string(op));
        }
    }
    return busy;
}

// Set while the network thread handles a deploy or a lock: a change the
// machine reports meanwhile is sent with the presence that follows the answer.
thread_local bool t_InAction = false;

// A deploy or a lock: true when it was one.
bool HandleAction(ClassroomAgentState* state, const std::string& topic, const std::string& payload, bool retained)
{
    std::vector<AgentActions::Outgoing> out;
    bool presenceChanged = false;
    t_InAction = true;
    try {
        if (!state->active.load() || !state->actions->OnMessage(topic, payload, retained, out, presenceChanged)) {
            t_InAction = false;
            return false;
        }
    } catch (...) {
        t_InAction = false;
        LogError("classroom: request dropped (out of resources)", topic);
        return true;
    }
    t_InAction = false;
    for (const AgentActions::Outgoing& message : out)
        state->Publish(message.topic, message.payload, false);
    if (presenceChanged)
        state->SendPresence();
    state->actions->Persist();
    return true;
}

// A search of a small flat folder, answered on this thread; false when the
// request is not one (HandleMessage then takes it).
bool AnswerAtOnce(ClassroomAgentState* state, const ClassroomRequest& request)
{
    int rootFd = -1;
    std::string reason;
    if (IPCAPI::OpenProgramSearchRoot(request.path, rootFd, reason) != IPCAPI::IPC_OK)
        return false;
    if (!IPCAPI::IsSmallFlatFolder(rootFd, kAtOnceEntries)) {
        close(rootFd);
        return false;
    }
    {
        std::lock_guard<std::mutex> lock(state->mutex);
        auto key = std::make_pair(request.run, request.op);
        if (!state->active.load() || state->running.count(key) || state->cancelled.count(key)) {
            close(rootFd); // stopping, or the same request again
            return true;
        }
    }
    ClassroomAnswer answer;
    answer.run = request.run;
    answer.op = request.op;
    std::vector<LibVEKData::CApplicationInfo> found;
    const std::atomic<bool> never{false};
    // the walk takes rootFd over
    answer.result = IPCAPI::SearchProgramsInRoot(rootFd, request.path, request.languages, never, found);
    if (answer.result == IPCAPI::IPC_ERR_STATE) {
        LogError("classroom: search dropped (out of resources)", "id=" + std::to_string(request.op));
        return true;
    }
    answer.programs.assign(std::make_move_iterator(found.begin()), std::make_move_iterator(found.end()));
    state->Answer(answer, request.path);
    return true;
}

void OnMessage(ClassroomAgentState* state, const mosquitto_message* message)
{
    if (!message->topic || message->payloadlen <= 0)
        return;
    std::string topic = message->topic;
    std::string payload(static_cast<const char*>(message->payload), message->payloadlen);
    if (HandleAction(state, topic, payload, message->retain))
        return;
    // a search request is decoded once, for both ways of answering it
    ClassroomRequest request;
    try {
        if (topic == state->searchTopic) {
            if (!IPCAPI::DecodeSearchRequest(payload, request)) {
                LogError("classroom: malformed search request dropped", payload.substr(0, 200));
                return;
            }
            if (AnswerAtOnce(state, request))
                return;
        }
    } catch (...) {
        LogError("classroom: request dropped (out of resources)", topic);
        return;
    }
    ClassroomAnswer busy;
    try {
        std::lock_guard<std::mutex> lock(state->mutex);
        if (!state->active.load())
            return;
        busy = HandleMessage(state, topic, payload, request);
    } catch (...) {
        LogError("classroom: request dropped (out of resources)", topic);
        return;
    }
    if (busy.op)
        state->Answer(busy, "");
}

} // namespace

ClassroomAgent::ClassroomAgent(const ClassroomConfig& config, ClassroomMachine* machine)
    : m_State(std::make_shared<ClassroomAgentState>())
{
    m_State->self = m_State;
    m_State->config = config;
    // at unload the waiting search threads are woken to end
    std::weak_ptr<ClassroomAgentState> stateRef = m_State;
    m_State->searches.SetStopRequest([stateRef] {
        if (auto state = stateRef.lock()) {
            std::lock_guard<std::mutex> lock(state->mutex);
            state->stopping = true;
            state->work.notify_all();
        }
    });
    m_State->actions.reset(new AgentActions(config, machine));
    if (machine) {
        // a lock by the schedule or the teacher shows in the presence at once
        std::weak_ptr<ClassroomAgentState> weak = m_State;
        machine->OnChange([weak] {
            if (t_InAction)
                return;
            if (auto state = weak.lock()) {
                state->actions->Refresh();
                state->SendPresence();
            }
        });
    }
    m_State->presenceTopic = IPCAPI::StudentTopic(config.room, config.name, "presence");
    m_State->answerTopic = IPCAPI::StudentTopic(config.room, config.name, "answer");
    m_State->searchTopic = IPCAPI::ClassroomTopic(config.room, "teacher/search");
    m_State->cancelTopic = IPCAPI::ClassroomTopic(config.room, "teacher/cancel");
}

// Search threads may keep the state alive beyond this point; clearing self means no new owner can
// be made from it.
ClassroomAgent::~ClassroomAgent()
{
    Stop();
    std::lock_guard<std::mutex> lock(m_State->mutex);
    m_State->self.reset();
}

bool ClassroomAgent::Start(std::string& error)
{
    if (m_State->active.load())
        return true;
    ClassroomAgentState* state = m_State.get();
    IPCAPI::ClassroomLink::Handlers handlers;
    // the broker clears the presence when we vanish
    handlers.prepare = [state](mosquitto* client, std::string& why) {
        int rc = mosquitto_will_set_v5(client, state->presenceTopic.c_str(), 0, nullptr, 1, true, nullptr);
        if (rc != MOSQ_ERR_SUCCESS)
            why = std::string("cannot set the last will: ") + mosquitto_strerror(rc);
        return rc == MOSQ_ERR_SUCCESS;
    };
    handlers.connected = [state](mosquitto* client) { OnConnected(state, client); };
    handlers.lost = [state](const std::string& why) { OnLost(state, why); };
    handlers.failed = [state](const std::string& why) { OnFailed(state, why); };
    handlers.message = [state](const mosquitto_message* message) { OnMessage(state, message); };
    m_State->link.reset(new IPCAPI::ClassroomLink(m_State->config, std::move(handlers)));
    // before the network thread runs: the handlers take it as "running"
    m_State->active.store(true);
    if (!m_State->link->Start(error)) {
        m_State->active.store(false);
        m_State->link.reset();
        return false;
    }
    return true;
}

void ClassroomAgent::Stop()
{
    if (!m_State->active.exchange(false))
        return;
    {
        std::lock_guard<std::mutex> lock(m_State->mutex);
        for (auto& entry : m_State->running)
            entry.second->cancel.store(true);
        m_State->running.clear();
        m_State->pending.clear();
        m_State->stopping = true;
        m_State->work.notify_all();
    }
    // reason 4: disconnect with the will, so the presence goes at once
    m_State->link->Stop(4);
    // the cancelled searches end at their next folder entry
    m_State->searches.Join();
    std::lock_guard<std::mutex> lock(m_State->mutex);
    m_State->online = false;
}

bool ClassroomAgent::IsOnline() const
{
    std::lock_guard<std::mutex> lock(m_State->mutex);
    return m_State->online;
}

std::unique_ptr<ClassroomAgent> StartClassroomAgentFrom(const std::string& path)
{
    if (!LibVEKData::CVEKDataTools::FileExist(path))
        return nullptr;
    ClassroomConfig config;
    std::string error;
    if (!IPCAPI::LoadClassroomConfig(path, config, error)) {
        LogError("classroom agent not started", error);
        return nullptr;
    }
    std::unique_ptr<ClassroomAgent> agent(new ClassroomAgent(config));
    if (!agent->Start(error)) {
        SayProblem("classroom agent not started", error);
        return nullptr;
    }
    return agent;
}

} // namespace vekd
