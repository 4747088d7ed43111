// The student backend that hands every call to vekd on the system bus. The
// completion signal is received on a thread of our own, with its own main
// context, and goes to the sink from there, as the in-process workers do.

#include "ipc/DBusStudentTransport.h"

#include <gio/gio.h>
#include <unistd.h>

#include <chrono>
#include <climits>
#include <condition_variable>
#include <map>
#include <mutex>
#include <set>
#include <string>
#include <thread>

#include <vekdata/VEKLog.h>

namespace IPCAPI {

using LibVEKData::CVEKLog;
using LibVEKData::CVEKLogData;

namespace {

const char* const kBusName = "org.vek.Student1";
const char* const kObjectPath = "/org/vek/Student1";
const char* const kInterface = "org.vek.Student1";

// No bus and no service are known at once; these bound a bus or a service that hangs.
const int kProbeTimeoutMs = 3000;
// Calls may wait for the user to authenticate in polkit's dialog.
const int kCallTimeoutMs = 120000;

struct ServiceState {
    std::mutex mutex;
    std::condition_variable connected;
    bool connectDone = false;
    bool answered = false;
    GDBusConnection* connection = nullptr; // set once before connectDone, then only read
    GMainContext* context = nullptr;
    GMainLoop* loop = nullptr;
    GCancellable* cancellable = nullptr;
    IStudentEventSink* sink = nullptr;
    std::string owner;                     // unique name of the service, for the sender check
    std::set<int> started;                 // searches of ours whose end is still to come
    std::map<int, std::string> early;      // ends that arrived before their start was answered

    ~ServiceState()
    {
        if (connection != nullptr)
            g_object_unref(connection);
        g_main_loop_unref(loop);
        g_main_context_unref(context);
        g_object_unref(cancellable);
    }
};

void Deliver(const std::shared_ptr<ServiceState>& state, const std::string& text)
{
    IStudentEventSink* sink;
    {
        std::lock_guard<std::mutex> lock(state->mutex);
        sink = state->sink;
    }
    if (sink)
        sink->OnSearchLocalProgramDone(text);
}

void OnSearchDone(GDBusConnection*, const gchar* sender, const gchar*, const gchar*, const gchar*,
                  GVariant* parameters, gpointer data)
{
    ServiceState* raw = static_cast<ServiceState*>(data);
    if (!g_variant_is_of_type(parameters, G_VARIANT_TYPE("(is)")))
        return;
    gint32 id = 0;
    const gchar* text = nullptr;
    g_variant_get(parameters, "(i&s)", &id, &text);
    std::string copy = text;
    IStudentEventSink* sink = nullptr;
    {
        std::lock_guard<std::mutex> lock(raw->mutex);
        if (sender == nullptr || raw->owner != sender)
            return; // not from the service
        if (raw->started.erase(id) == 0) {
            raw->early[id] = copy;
            return;
        }
        sink = raw->sink;
    }
    if (sink)
        sink->OnSearchLocalProgramDone(copy);
}

void OnOwnerAppeared(GDBusConnection*, const gchar*, const gchar* owner, gpointer data)
{
    ServiceState* raw = static_cast<ServiceState*>(data);
    std::lock_guard<std::mutex> lock(raw->mutex);
    raw->owner = owner;
}

void OnOwnerVanished(GDBusConnection*, const gchar*, gpointer data)
{
    ServiceState* raw = static_cast<ServiceState*>(data);
    std::lock_guard<std::mutex> lock(raw->mutex);
    raw->owner.clear();
}

gboolean QuitLoop(gpointer data)
{
    g_main_loop_quit(static_cast<GMainLoop*>(data));
    return G_SOURCE_REMOVE;
}

void ServiceThread(std::shared_ptr<ServiceState> state)
{
    g_main_context_push_thread_default(state->context);
    GError* error = nullptr;
    GDBusConnection* connection = nullptr;
    bool answered = false;
    std::string owner;
    gchar* address = g_dbus_address_get_for_bus_sync(G_BUS_TYPE_SYSTEM, state->cancellable, &error);
    if (address != nullptr) {
        connection = g_dbus_connection_new_for_address_sync(
            address,
            GDBusConnectionFlags(G_DBUS_CONNECTION_FLAGS_AUTHENTICATION_CLIENT |
                                 G_DBUS_CONNECTION_FLAGS_MESSAGE_BUS_CONNECTION),
            nullptr, state->cancellable, &error);
        g_free(address);
    }
    guint subscription = 0, watch = 0;
    if (connection != nullptr) {
        g_dbus_connection_set_exit_on_close(connection, FALSE);
        subscription = g_dbus_connection_signal_subscribe(connection, nullptr, kInterface, "SearchLocalProgramDone",
                                                          kObjectPath, nullptr, G_DBUS_SIGNAL_FLAGS_NONE,
                                                          OnSearchDone, state.get(), nullptr);
        // may start the service through bus activation
        GVariant* pong = g_dbus_connection_call_sync(connection, kBusName, kObjectPath, "org.freedesktop.DBus.Peer",
                                                     "Ping", nullptr, nullptr, G_DBUS_CALL_FLAGS_NONE,
                                                     kProbeTimeoutMs, state->cancellable, &error);
        if (pong != nullptr) {
            g_variant_unref(pong);
            GVariant* reply = g_dbus_connection_call_sync(
                connection, "org.freedesktop.DBus", "/org/freedesktop/DBus", "org.freedesktop.DBus", "GetNameOwner",
                g_variant_new("(s)", kBusName), G_VARIANT_TYPE("(s)"), G_DBUS_CALL_FLAGS_NONE, kProbeTimeoutMs,
                state->cancellable, nullptr);
            if (reply != nullptr) {
                const gchar* name = nullptr;
                g_variant_get(reply, "(&s)", &name);
                owner = name;
                g_variant_unref(reply);
                answered = true;
            }
        }
        watch = g_bus_watch_name_on_connection(connection, kBusName, G_BUS_NAME_WATCHER_FLAGS_NONE, OnOwnerAppeared,
                                               OnOwnerVanished, state.get(), nullptr);
    }
    {
        std::lock_guard<std::mutex> lock(state->mutex);
        state->connection = connection;
        state->answered = answered;
        state->owner = owner;
        state->connectDone = true;
    }
    state->connected.notify_all();
    if (!answered)
        CVEKLog::WriteLine(CVEKLogData::TAG_TRANSPORT, "student service not reached",
                           error != nullptr ? error->message : "");
    g_clear_error(&error);

    g_main_loop_run(state->loop);

    if (connection != nullptr) {
        g_bus_unwatch_name(watch);
        g_dbus_connection_signal_unsubscribe(connection, subscription);
        g_dbus_connection_close_sync(connection, nullptr, nullptr);
    }
    // sources removed above may still hold the state pointer until their destroy runs here
    while (g_main_context_iteration(state->context, FALSE)) {
    }
    g_main_context_pop_thread_default(state->context);
}

// Maps the service's errors to our result codes.
int ResultOf(const GError* error)
{
    gchar* remote = g_dbus_error_get_remote_error(error);
    std::string name = remote != nullptr ? remote : "";
    g_free(remote);
    if (name == "org.vek.Student1.Error.NotAuthorized")
        return IPC_ERR_DENIED;
    if (name == "org.vek.Student1.Error.InvalidArgument")
        return IPC_ERR_ARGUMENT;
    if (name == "org.vek.Student1.Error.IOError" || name == "org.vek.Student1.Error.HardwareFailed")
        return IPC_ERR_IO;
    if (name == "org.vek.Student1.Error.UnknownOperation")
        return IPC_ERR_STATE;
    return IPC_ERR_TRANSPORT;
}

class DBusStudentTransport : public IStudentTransport {
public:
    explicit DBusStudentTransport(std::shared_ptr<ServiceState> state) : m_State(std::move(state)) {}

    // The thread is never joined: a completion on it may be waiting for the
    // dispatch lock that the caller of this destructor holds.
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
    }

    void Attach(IStudentEventSink* sink) override
    {
        std::lock_guard<std::mutex> lock(m_State->mutex);
        m_State->sink = sink;
    }

    int SearchLocalProgram(const std::string& path, int& operationId, int clearOld) override
    {
        if (path.empty())
            return IPC_ERR_ARGUMENT;
        // the service does not share our working folder
        std::string absolute = path;
        if (absolute[0] != '/') {
            char cwd[PATH_MAX];
            if (getcwd(cwd, sizeof cwd) == nullptr)
                return IPC_ERR_ARGUMENT;
            absolute = std::string(cwd) + "/" + absolute;
        }
        if (!g_utf8_validate(absolute.c_str(), -1, nullptr))
            return IPC_ERR_ARGUMENT;
        GVariant* reply = nullptr;
        int result = Call("SearchLocalProgram", g_variant_new("(sb)", absolute.c_str(), clearOld ? TRUE : FALSE),
                          G_VARIANT_TYPE("(i)"), &reply);
        if (result != IPC_OK)
            return result;
        gint32 id = 0;
        g_variant_get(reply, "(i)", &id);
        g_variant_unref(reply);
        bool endedAlready = false;
        std::string text;
        {
            std::lock_guard<std::mutex> lock(m_State->mutex);
            auto it = m_State->early.find(id);
            if (it != m_State->early.end()) {
                endedAlready = true;
                text = it->second;
                m_State->early.erase(it);
            } else {
                m_State->started.insert(id);
            }
        }
        if (endedAlready)
            DeliverLater(text); // from our thread, once this call has returned
        operationId = id;
        return IPC_OK;
    }

    int CancelOperation(int operationId, int& result) override
    {
        result = Call("CancelOperation", g_variant_new("(i)", operationId), nullptr, nullptr);
        if (result == IPC_OK) {
            std::lock_guard<std::mutex> lock(m_State->mutex);
            m_State->started.erase(operationId);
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

private:
    int SendText(const char* method, const std::string& xml)
    {
        if (!g_utf8_validate(xml.c_str(), xml.size(), nullptr) || xml.find('\0') != std::string::npos)
            return IPC_ERR_ARGUMENT;
        return Call(method, g_variant_new("(s)", xml.c_str()), nullptr, nullptr);
    }

    // Synchronous, from the caller's thread; GDBus's own worker does the I/O.
    int Call(const char* method, GVariant* arguments, const GVariantType* replyType, GVariant** reply)
    {
        if (m_State->connection == nullptr || g_dbus_connection_is_closed(m_State->connection)) {
            g_variant_unref(g_variant_ref_sink(arguments));
            CVEKLog::WriteLine(CVEKLogData::TAG_TRANSPORT, std::string(method) + ": no connection to the student service",
                               "");
            return IPC_ERR_TRANSPORT;
        }
        GError* error = nullptr;
        GVariant* value = g_dbus_connection_call_sync(
            m_State->connection, kBusName, kObjectPath, kInterface, method, arguments, replyType,
            G_DBUS_CALL_FLAGS_ALLOW_INTERACTIVE_AUTHORIZATION, kCallTimeoutMs, nullptr, &error);
        if (value == nullptr) {
            int result = ResultOf(error);
            CVEKLog::WriteLine(CVEKLogData::TAG_TRANSPORT, std::string(method) + " refused by the student service",
                               error->message);
            g_error_free(error);
            return result;
        }
        if (reply != nullptr)
            *reply = value;
        else
            g_variant_unref(value);
        return IPC_OK;
    }

    struct Pending {
        std::shared_ptr<ServiceState> state;
        std::string text;
    };

    void DeliverLater(const std::string& text)
    {
        g_main_context_invoke_full(
            m_State->context, G_PRIORITY_DEFAULT,
            [](gpointer data) -> gboolean {
                Pending* pending = static_cast<Pending*>(data);
                Deliver(pending->state, pending->text);
                return G_SOURCE_REMOVE;
            },
            new Pending{m_State, text}, [](gpointer data) { delete static_cast<Pending*>(data); });
    }

    std::shared_ptr<ServiceState> m_State;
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
        std::thread(ServiceThread, state).detach();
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

std::shared_ptr<IStudentTransport> CreateServiceStudentTransport()
{
    return detail::ConnectStudentService(false);
}

} // namespace IPCAPI
