// The student backend that hands every call to vekd on the system bus. The
// completion signal is received on a thread of our own, with its own main
// context, and goes to the sink from there, as the in-process workers do.

#include "ipc/DBusStudentTransport.h"

#include <gio/gio.h>

#include <chrono>
#include <condition_variable>
#include <map>
#include <mutex>
#include <set>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include <vekdata/VEKLog.h>

#include "io/Workers.h"
#include "ipc/ApiSupport.h"
#include "wire/StudentBus.h"
#include "search/ProgramSearch.h"

namespace IPCAPI {

using LibVEKData::CVEKLog;
using LibVEKData::CVEKLogData;

namespace {

const char* const kBusName = detail::kStudentBusName;
const char* const kObjectPath = detail::kStudentObjectPath;
const char* const kInterface = detail::kStudentInterface;

// No bus and no service are known at once; these bound a bus or a service that hangs.
const int kProbeTimeoutMs = 3000;
// Calls may wait for the user to authenticate in polkit's dialog.
const int kCallTimeoutMs = 120000;

// A search as the service knows it: the unique bus name of the vekd that runs
// it and that vekd's operation id (a restarted vekd counts from 1 again).
typedef std::pair<std::string, int> SearchKey;

struct Reconnect;

struct ServiceState {
    std::mutex mutex;
    std::condition_variable connected;
    bool connectDone = false;
    bool answered = false;
    bool stopping = false; // the transport is gone: connect no more
    GDBusConnection* connection = nullptr; // replaced only on our thread, read by callers under mutex
    guint subscription = 0, watch = 0; // of connection; only on our thread
    guint stateSubscription = 0; // the lock and policy signals; only on our thread
    GMainContext* context = nullptr;
    GMainLoop* loop = nullptr;
    GCancellable* cancellable = nullptr; // bounds the first connect
    unsigned bus = 0; // counts connections; names below belong to the current one
    IStudentEventSink* sink = nullptr;
    std::string owner; // unique name of the service now, for the sender check
    std::set<std::string> gone; // owners that left; a bus never reuses a unique name
    std::set<SearchKey> started; // searches of ours whose end is still to come
    std::map<SearchKey, std::string> early; // ends that arrived before their start was answered
    int startsInFlight = 0; // SearchLocalProgram calls not yet answered
    // Work handed to our thread. Through this mutex, not through the GSource's
    // data: ThreadSanitizer does not see GLib's own hand-over.
    std::vector<std::shared_ptr<Reconnect>> reconnects;
    std::vector<std::string> laterEnds;

    ~ServiceState()
    {
        if (connection != nullptr)
            g_object_unref(connection);
        g_main_loop_unref(loop);
        g_main_context_unref(context);
        g_object_unref(cancellable);
    }
};

// What the callbacks get for a search whose service went away before its end.
std::string EndedWithoutService(int id) { return detail::SearchEndFailed(id, "student service stopped"); }

// Ends, through the sink, every search of ours that the given owner (every
// owner, when empty) was running. Called on our thread without the mutex.
void EndSearchesOf(ServiceState* raw, const std::string& owner)
{
    std::vector<int> ended;
    IStudentEventSink* sink = nullptr;
    {
        std::lock_guard<std::mutex> lock(raw->mutex);
        for (auto it = raw->started.begin(); it != raw->started.end();) {
            if (owner.empty() || it->first == owner) {
                ended.push_back(it->second);
                it = raw->started.erase(it);
            } else {
                ++it;
            }
        }
        sink = raw->sink;
    }
    for (int id : ended) {
        const std::string text = EndedWithoutService(id);
        CVEKLog::WriteLine("SearchLocalProgram: the student service stopped before the search ended",
                           LibVEKData::LOG_LEVEL_ERROR, text, false);
        if (sink)
            sink->OnSearchLocalProgramDone(text);
    }
}

void OnSearchDone(GDBusConnection*, const gchar* sender, const gchar*, const gchar*, const gchar*, GVariant* parameters,
                  gpointer data)
{
    ServiceState* raw = static_cast<ServiceState*>(data);
    if (!g_variant_is_of_type(parameters, G_VARIANT_TYPE("(is)")))
        return;
    gint32 id = 0;
    const gchar* text = nullptr;
    g_variant_get(parameters, "(i&s)", &id, &text);
    std::string copy = text;
    IStudentEventSink* sink = nullptr;
    bool ours = true;
    {
        std::lock_guard<std::mutex> lock(raw->mutex);
        if (sender == nullptr || raw->owner != sender)
            return; // not from the service
        SearchKey key(sender, id);
        if (raw->started.erase(key) == 0) {
            // The reply to a start comes before its end, but the caller may
            // not have taken it yet. With no start under way, the end is of
            // nothing of ours: one for a search that ended when its vekd left
            // must not end a new search that got the same id.
            if (raw->startsInFlight > 0) {
                raw->early[key] = copy;
                return;
            }
            ours = false;
        } else {
            sink = raw->sink;
        }
    }
    if (!ours)
        CVEKLog::WriteLine(CVEKLogData::TAG_TRANSPORT, "end of no search of ours ignored", copy);
    else if (sink)
        sink->OnSearchLocalProgramDone(copy);
}

// The broadcast state signals: lock state, policies, teacher.
void OnStateSignal(GDBusConnection*, const gchar* sender, const gchar*, const gchar*, const gchar* signal,
                   GVariant* parameters, gpointer data)
{
    ServiceState* raw = static_cast<ServiceState*>(data);
    IStudentEventSink* sink = nullptr;
    {
        std::lock_guard<std::mutex> lock(raw->mutex);
        if (sender == nullptr || raw->owner != sender)
            return; // not from the service
        sink = raw->sink;
    }
    if (sink == nullptr)
        return;
    const std::string name = signal;
    if (name == "LockStateChanged" && g_variant_is_of_type(parameters, G_VARIANT_TYPE("(bbb)"))) {
        gboolean locked = FALSE, byTeacher = FALSE, bySchedule = FALSE;
        g_variant_get(parameters, "(bbb)", &locked, &byTeacher, &bySchedule);
        sink->OnLockStatusChanged(locked, byTeacher, bySchedule);
    } else if (name == "TabNavPolicyChanged") {
        sink->OnTabNavPolicyChanged();
    } else if (name == "SchedulePolicyChanged") {
        sink->OnSchedulePolicyChanged();
    } else if (name == "TeacherStatusChanged" && g_variant_is_of_type(parameters, G_VARIANT_TYPE("(si)"))) {
        const gchar* teacher = nullptr;
        gint32 status = 0;
        g_variant_get(parameters, "(&si)", &teacher, &status);
        sink->OnTeacherStatusChanged(teacher, status);
    }
}

void OnOwnerAppeared(GDBusConnection*, const gchar*, const gchar* owner, gpointer data)
{
    ServiceState* raw = static_cast<ServiceState*>(data);
    std::string old;
    {
        std::lock_guard<std::mutex> lock(raw->mutex);
        old = raw->owner;
        raw->owner = owner;
        if (!old.empty() && old != owner)
            raw->gone.insert(old);
    }
    // another vekd took the name without our seeing the old one leave
    if (!old.empty() && old != owner)
        EndSearchesOf(raw, old);
}

// vekd stopped, was restarted, or the bus connection closed: its searches will
// never send their end.
void OnOwnerVanished(GDBusConnection*, const gchar*, gpointer data)
{
    ServiceState* raw = static_cast<ServiceState*>(data);
    std::string old;
    {
        std::lock_guard<std::mutex> lock(raw->mutex);
        old.swap(raw->owner);
        if (!old.empty())
            raw->gone.insert(old);
    }
    if (!old.empty())
        EndSearchesOf(raw, old);
}

gboolean QuitLoop(gpointer data)
{
    g_main_loop_quit(static_cast<GMainLoop*>(data));
    return G_SOURCE_REMOVE;
}

// Drops the connection and what hangs on it. On our thread. Its searches
// cannot end any more, whoever ran them: with endSearches they end now,
// otherwise (the transport is going) they are forgotten.
void Disconnect(ServiceState* state, bool endSearches)
{
    GDBusConnection* connection;
    {
        std::lock_guard<std::mutex> lock(state->mutex);
        connection = state->connection;
        state->connection = nullptr;
    }
    if (connection == nullptr)
        return;
    if (state->watch != 0)
        g_bus_unwatch_name(state->watch);
    g_dbus_connection_signal_unsubscribe(connection, state->subscription);
    g_dbus_connection_signal_unsubscribe(connection, state->stateSubscription);
    state->watch = state->subscription = state->stateSubscription = 0;
    if (!g_dbus_connection_is_closed(connection))
        g_dbus_connection_close_sync(connection, nullptr, nullptr);
    g_object_unref(connection);
    if (endSearches) {
        EndSearchesOf(state, "");
    } else {
        std::lock_guard<std::mutex> lock(state->mutex);
        state->started.clear();
    }
}

// Opens the system bus, subscribes to the end signal, asks whether the service
// answers and watches its name. On our thread, with our context as the
// thread's default, so the signal and the watch are dispatched here. False
// when the service did not answer; error then says why.
bool Connect(ServiceState* state, GCancellable* cancellable, GError** error)
{
    Disconnect(state, true);
    GDBusConnection* connection = nullptr;
    bool answered = false;
    std::string owner;
    gchar* address = g_dbus_address_get_for_bus_sync(G_BUS_TYPE_SYSTEM, cancellable, error);
    if (address != nullptr) {
        connection =
            g_dbus_connection_new_for_address_sync(address,
                                                   GDBusConnectionFlags(G_DBUS_CONNECTION_FLAGS_AUTHENTICATION_CLIENT |
                                                                        G_DBUS_CONNECTION_FLAGS_MESSAGE_BUS_CONNECTION),
                                                   nullptr, cancellable, error);
        g_free(address);
    }
    if (connection == nullptr)
        return false;
    g_dbus_connection_set_exit_on_close(connection, FALSE);
    state->subscription = g_dbus_connection_signal_subscribe(connection, nullptr, kInterface, "SearchLocalProgramDone",
                                                             kObjectPath, nullptr, G_DBUS_SIGNAL_FLAGS_NONE,
                                                             OnSearchDone, state, nullptr);
    state->stateSubscription = g_dbus_connection_signal_subscribe(connection, nullptr, kInterface, nullptr, kObjectPath,
                                                                  nullptr, G_DBUS_SIGNAL_FLAGS_NONE, OnStateSignal,
                                                                  state, nullptr);
    // may start the service through bus activation
    GVariant* pong = g_dbus_connection_call_sync(connection, kBusName, kObjectPath, "org.freedesktop.DBus.Peer", "Ping",
                                                 nullptr, nullptr, G_DBUS_CALL_FLAGS_NONE, kProbeTimeoutMs, cancellable,
                                                 error);
    if (pong != nullptr) {
        g_variant_unref(pong);
        GVariant* reply = g_dbus_connection_call_sync(connection, "org.freedesktop.DBus", "/org/freedesktop/DBus",
                                                      "org.freedesktop.DBus", "GetNameOwner",
                                                      g_variant_new("(s)", kBusName), G_VARIANT_TYPE("(s)"),
                                                      G_DBUS_CALL_FLAGS_NONE, kProbeTimeoutMs, cancellable, nullptr);
        if (reply != nullptr) {
            const gchar* name = nullptr;
            g_variant_get(reply, "(&s)", &name);
            owner = name;
            g_variant_unref(reply);
            answered = true;
        }
    }
    state->watch = g_bus_watch_name_on_connection(connection, kBusName, G_BUS_NAME_WATCHER_FLAGS_NONE, OnOwnerAppeared,
                                                  OnOwnerVanished, state, nullptr);
    std::lock_guard<std::mutex> lock(state->mutex);
    state->connection = connection;
    state->owner = owner;
    // a bus started again hands out the same unique names again
    ++state->bus;
    state->gone.clear();
    state->early.clear();
    return answered;
}

void ServiceThread(std::shared_ptr<ServiceState> state)
{
    g_main_context_push_thread_default(state->context);
    GError* error = nullptr;
    bool answered = Connect(state.get(), state->cancellable, &error);
    // logged before the caller goes on, so the line comes before its calls' lines
    if (!answered)
        CVEKLog::WriteLine(CVEKLogData::TAG_TRANSPORT, "student service not reached",
                           error != nullptr ? error->message : "");
    g_clear_error(&error);
    {
        std::lock_guard<std::mutex> lock(state->mutex);
        state->answered = answered;
        state->connectDone = true;
    }
    state->connected.notify_all();

    g_main_loop_run(state->loop);

    {
        std::lock_guard<std::mutex> lock(state->mutex);
        state->stopping = true; // a reconnect still queued does nothing now
    }
    // sources removed here may still hold the state pointer until their destroy runs below
    Disconnect(state.get(), false);
    while (g_main_context_iteration(state->context, FALSE)) {}
    g_main_context_pop_thread_default(state->context);
}

// A caller's request for a new connection, answered on our thread.
struct Reconnect {
    GCancellable* cancellable = g_cancellable_new();
    bool done = false; // under the state's mutex
    ~Reconnect() { g_object_unref(cancellable); }
};

// Runs what callers queued: ends to deliver, then connection requests. The
// state outlives every run: only our thread runs them, and it holds the state.
gboolean RunQueued(gpointer data)
{
    ServiceState* state = static_cast<ServiceState*>(data);
    std::vector<std::shared_ptr<Reconnect>> reconnects;
    std::vector<std::string> ends;
    IStudentEventSink* sink;
    {
        std::lock_guard<std::mutex> lock(state->mutex);
        reconnects.swap(state->reconnects);
        ends.swap(state->laterEnds);
        sink = state->sink;
    }
    for (const std::string& text : ends)
        if (sink)
            sink->OnSearchLocalProgramDone(text);
    for (const std::shared_ptr<Reconnect>& request : reconnects) {
        bool wanted;
        {
            std::lock_guard<std::mutex> lock(state->mutex);
            wanted = !state->stopping && !request->done &&
                (state->connection == nullptr || g_dbus_connection_is_closed(state->connection));
        }
        if (wanted) {
            GError* error = nullptr;
            if (Connect(state, request->cancellable, &error))
                CVEKLog::WriteLine(CVEKLogData::TAG_TRANSPORT, "student service reached again", "");
            g_clear_error(&error);
        }
        {
            std::lock_guard<std::mutex> lock(state->mutex);
            request->done = true;
        }
        state->connected.notify_all();
    }
    return G_SOURCE_REMOVE;
}

// Maps the service's errors to our result codes.
int ResultOf(const GError* error)
{
    gchar* remote = g_dbus_error_get_remote_error(error);
    const int result = detail::ResultOfBusError(remote);
    g_free(remote);
    return result;
}

class DBusStudentTransport : public IStudentTransport {
public:
    explicit DBusStudentTransport(std::shared_ptr<ServiceState> state) : m_State(std::move(state))
    {
        std::weak_ptr<ServiceState> weak = m_State;
        m_Workers.SetStopRequest([weak] {
            if (std::shared_ptr<ServiceState> state = weak.lock())
                g_main_loop_quit(state->loop);
        });
    }

    // The connection's thread, owned by this transport.
    bool StartThread()
    {
        std::shared_ptr<ServiceState> state = m_State;
        return m_Workers.Start([state] { ServiceThread(state); });
    }

    // The thread is not joined here but handed to libvek's list: a completion
    // on it may be waiting for the dispatch lock that the caller of this
    // destructor holds.
    ~DBusStudentTransport() override
    {
        {
            std::lock_guard<std::mutex> lock(m_State->mutex);
            m_State->sink = nullptr;
        }
        GSource* source = g_idle_source_new();
        g_source_set_callback(source, QuitLoop, g_main_loop_ref(m_State->loop),
                              reinterpret_cast<GDestroyNotify>(g_main_loop_unref));
        g_source_attach(source, m_State->context);
        g_source_unref(source);
        m_Workers.Abandon();
    }

    void Attach(IStudentEventSink* sink) override { detail::SetSink(*m_State, sink); }

    int SearchLocalProgram(const std::string& path, int& operationId, int clearOld) override
    {
        if (path.empty())
            return IPC_ERR_ARGUMENT;
        // the service does not share our working folder
        std::string absolute;
        if (!detail::AbsolutePath(path, absolute) || !g_utf8_validate(absolute.c_str(), -1, nullptr))
            return IPC_ERR_ARGUMENT;
        // our user's languages travel with the call: vekd has its own
        const std::vector<std::string> callerLanguages = detail::CallerLanguages();
        GVariant* reply = nullptr;
        Answer answer;
        {
            std::lock_guard<std::mutex> lock(m_State->mutex);
            ++m_State->startsInFlight;
        }
        GVariantBuilder languages;
        g_variant_builder_init(&languages, G_VARIANT_TYPE("as"));
        for (const std::string& language : callerLanguages)
            g_variant_builder_add(&languages, "s", language.c_str());
        bool older = false;
        int result = Call("SearchLocalProgramInLanguages",
                          g_variant_new("(sbas)", absolute.c_str(), clearOld ? TRUE : FALSE, &languages),
                          G_VARIANT_TYPE("(i)"), &reply, &answer, &older);
        if (older) // a vekd from before the languages: its names are the untranslated ones
            result = Call("SearchLocalProgram", g_variant_new("(sb)", absolute.c_str(), clearOld ? TRUE : FALSE),
                          G_VARIANT_TYPE("(i)"), &reply, &answer);
        gint32 id = 0;
        if (result == IPC_OK) {
            g_variant_get(reply, "(i)", &id);
            g_variant_unref(reply);
        }
        bool endedAlready = false;
        std::string text;
        {
            std::lock_guard<std::mutex> lock(m_State->mutex);
            FinishStart finish(*m_State);
            if (result != IPC_OK)
                return result;
            SearchKey key(answer.sender, id);
            auto it = m_State->early.find(key);
            if (answer.bus == m_State->bus && it != m_State->early.end()) {
                endedAlready = true;
                text = it->second;
                m_State->early.erase(it);
            } else if (answer.bus != m_State->bus || m_State->gone.count(answer.sender) != 0) {
                // the vekd that started it left, or the bus closed, before we could count it
                endedAlready = true;
                text = EndedWithoutService(id);
                CVEKLog::WriteLine("SearchLocalProgram: the student service stopped before the search ended",
                                   LibVEKData::LOG_LEVEL_ERROR, text, false);
            } else {
                m_State->started.insert(key);
            }
            if (endedAlready) {
                try {
                    m_State->laterEnds.push_back(text);
                } catch (...) {
                    endedAlready = false; // out of memory: the end is lost, as a signal dropped would be
                }
            }
        }
        if (endedAlready)
            g_main_context_invoke(m_State->context, RunQueued, m_State.get()); // from our thread, after we return
        operationId = id;
        return IPC_OK;
    }

    int CancelOperation(int operationId, int& result) override
    {
        Answer answer;
        result = Call("CancelOperation", g_variant_new("(i)", operationId), nullptr, nullptr, &answer);
        if (result == IPC_OK) {
            std::lock_guard<std::mutex> lock(m_State->mutex);
            if (answer.bus == m_State->bus)
                m_State->started.erase(SearchKey(answer.sender, operationId));
        }
        return result;
    }

    int SaveLocalSchedulePolicy(const std::string& xml, int& result) override
    {
        return result = SendText("SaveSchedulePolicy", xml);
    }

    int SaveLocalTabNavPolicy(const std::string& xml, int& result) override
    {
        return result = SendText("SaveTabNavPolicy", xml);
    }

    int HardWareControl(const std::string& xml, int& result) override
    {
        return result = SendText("HardWareControl", xml);
    }

    int GetLockStatus(bool& locked, bool& byTeacher, bool& bySchedule, int& result) override
    {
        locked = byTeacher = bySchedule = false;
        unsigned bus = 0;
        GDBusConnection* connection = Connection(bus);
        if (connection == nullptr)
            return result = IPC_ERR_TRANSPORT;
        GError* error = nullptr;
        GVariant* reply =
            g_dbus_connection_call_sync(connection, kBusName, kObjectPath, "org.freedesktop.DBus.Properties", "Get",
                                        g_variant_new("(ss)", kInterface, "LockState"), G_VARIANT_TYPE("(v)"),
                                        G_DBUS_CALL_FLAGS_NONE, kProbeTimeoutMs, nullptr, &error);
        g_object_unref(connection);
        if (reply == nullptr) {
            CVEKLog::WriteLine(CVEKLogData::TAG_TRANSPORT, "GetLockStatus: no answer from the student service",
                               error->message);
            g_error_free(error);
            return result = IPC_ERR_TRANSPORT;
        }
        GVariant* value = nullptr;
        g_variant_get(reply, "(v)", &value);
        g_variant_unref(reply);
        result = IPC_ERR_TRANSPORT;
        if (g_variant_is_of_type(value, G_VARIANT_TYPE("(bbb)"))) {
            gboolean l = FALSE, t = FALSE, sch = FALSE;
            g_variant_get(value, "(bbb)", &l, &t, &sch);
            locked = l;
            byTeacher = t;
            bySchedule = sch;
            result = IPC_OK;
        }
        g_variant_unref(value);
        return result;
    }

private:
    // Ends the count of a start under the mutex; what no start took is stale.
    struct FinishStart {
        ServiceState& state;
        explicit FinishStart(ServiceState& s) : state(s) {}
        ~FinishStart()
        {
            if (--state.startsInFlight == 0)
                state.early.clear();
        }
    };

    // Who answered a call: the service's unique name, on which connection.
    struct Answer {
        std::string sender;
        unsigned bus = 0;
    };

    int SendText(const char* method, const std::string& xml)
    {
        if (!g_utf8_validate(xml.c_str(), xml.size(), nullptr) || xml.find('\0') != std::string::npos)
            return IPC_ERR_ARGUMENT;
        return Call(method, g_variant_new("(s)", xml.c_str()), nullptr, nullptr, nullptr);
    }

    // The connection to use, a new one when the bus was not reached before or
    // has closed since. Ours to unref; null when the bus cannot be reached.
    GDBusConnection* Connection(unsigned& bus)
    {
        {
            std::lock_guard<std::mutex> lock(m_State->mutex);
            bus = m_State->bus;
            if (m_State->connection != nullptr && !g_dbus_connection_is_closed(m_State->connection))
                return G_DBUS_CONNECTION(g_object_ref(m_State->connection));
        }
        std::shared_ptr<Reconnect> request;
        try {
            request = std::make_shared<Reconnect>();
            std::lock_guard<std::mutex> lock(m_State->mutex);
            m_State->reconnects.push_back(request);
        } catch (...) {
            return nullptr;
        }
        g_main_context_invoke(m_State->context, RunQueued, m_State.get());
        std::unique_lock<std::mutex> lock(m_State->mutex);
        auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(kProbeTimeoutMs + 1000);
        // our thread may be busy delivering an end; a bus that hangs is given up
        if (!m_State->connected.wait_until(lock, deadline, [&] { return request->done; }))
            g_cancellable_cancel(request->cancellable);
        bus = m_State->bus;
        if (m_State->connection == nullptr || g_dbus_connection_is_closed(m_State->connection))
            return nullptr;
        return G_DBUS_CONNECTION(g_object_ref(m_State->connection));
    }

    // Synchronous, from the caller's thread; GDBus's own worker does the I/O.
    // The well-known name is resolved by the bus for every call, so a
    // restarted service is reached; who receives the unique name that answered.
    // unknownMethod, when given, is set when the service has no such method.
    int Call(const char* method, GVariant* arguments, const GVariantType* replyType, GVariant** reply, Answer* who,
             bool* unknownMethod = nullptr)
    {
        g_variant_ref_sink(arguments);
        unsigned bus = 0;
        GDBusConnection* connection = Connection(bus);
        if (connection == nullptr) {
            g_variant_unref(arguments);
            CVEKLog::WriteLine(CVEKLogData::TAG_TRANSPORT,
                               std::string(method) + ": no connection to the student service", "");
            return IPC_ERR_TRANSPORT;
        }
        GDBusMessage* message = g_dbus_message_new_method_call(kBusName, kObjectPath, kInterface, method);
        g_dbus_message_set_body(message, arguments);
        g_variant_unref(arguments);
        g_dbus_message_set_flags(message, G_DBUS_MESSAGE_FLAGS_ALLOW_INTERACTIVE_AUTHORIZATION);
        GError* error = nullptr;
        GDBusMessage* answer = g_dbus_connection_send_message_with_reply_sync(
            connection, message, G_DBUS_SEND_MESSAGE_FLAGS_NONE, kCallTimeoutMs, nullptr, nullptr, &error);
        g_object_unref(message);
        g_object_unref(connection);
        GVariant* body = nullptr;
        if (answer != nullptr && !g_dbus_message_to_gerror(answer, &error)) {
            body = g_dbus_message_get_body(answer);
            if (replyType != nullptr && (body == nullptr || !g_variant_is_of_type(body, replyType)))
                g_set_error(&error, G_IO_ERROR, G_IO_ERROR_INVALID_ARGUMENT, "unexpected reply to %s", method);
        }
        if (error != nullptr) {
            int result = ResultOf(error);
            if (unknownMethod != nullptr && g_dbus_error_is_remote_error(error)) {
                gchar* name = g_dbus_error_get_remote_error(error);
                *unknownMethod = g_strcmp0(name, "org.freedesktop.DBus.Error.UnknownMethod") == 0;
                g_free(name);
            }
            CVEKLog::WriteLine(CVEKLogData::TAG_TRANSPORT, std::string(method) + " refused by the student service",
                               error->message);
            g_error_free(error);
            if (answer != nullptr)
                g_object_unref(answer);
            return result;
        }
        if (who != nullptr) {
            const gchar* from = g_dbus_message_get_sender(answer);
            who->sender = from != nullptr ? from : "";
            who->bus = bus;
        }
        if (reply != nullptr)
            *reply = body != nullptr ? g_variant_ref(body) : nullptr;
        g_object_unref(answer);
        return IPC_OK;
    }

    std::shared_ptr<ServiceState> m_State;
    LibVEKData::detail::WorkerGroup m_Workers{"the student service connection"};
};

} // namespace

namespace detail {

std::shared_ptr<IStudentTransport> ConnectStudentService(bool requireAnswer)
{
    std::shared_ptr<ServiceState> state;
    try {
        state = std::make_shared<ServiceState>();
    } catch (...) {
        return nullptr;
    }
    state->context = g_main_context_new();
    state->loop = g_main_loop_new(state->context, FALSE);
    state->cancellable = g_cancellable_new();
    std::shared_ptr<DBusStudentTransport> transport;
    try {
        transport = std::make_shared<DBusStudentTransport>(state);
        if (!transport->StartThread())
            return nullptr;
    } catch (...) {
        return nullptr;
    }

    std::unique_lock<std::mutex> lock(state->mutex);
    auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(kProbeTimeoutMs + 1000);
    if (!state->connected.wait_until(lock, deadline, [&] { return state->connectDone; })) {
        g_cancellable_cancel(state->cancellable); // a bus that accepts but never answers
        state->connected.wait(lock, [&] { return state->connectDone; });
    }
    bool answered = state->answered;
    lock.unlock();
    if (requireAnswer && !answered)
        return nullptr;
    return transport;
}

} // namespace detail

std::shared_ptr<IStudentTransport> CreateServiceStudentTransport() { return detail::ConnectStudentService(false); }

} // namespace IPCAPI
