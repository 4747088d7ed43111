#include "StudentService.h"

#include <unistd.h>

#include <malloc.h>
#include <sched.h>

#include <algorithm>
#include <cstdlib>
#include <vector>

#include <ipcapi/IPCTypes.h>
#include <vekdata/VEKDataTools.h>
#include <vekdata/VEKLog.h>
#include <vekdata/VEKSystemSettingData.h>

#include "libvek/io/FileLock.h"
#include "libvek/ipc/SearchProgramsIn.h"
#include "libvek/search/ProgramSearch.h"
#include "libvek/wire/StudentBus.h"
#include "libvek/ipc/ServiceBackend.h"

#include "InterfaceXml.h"
#include "LockState.h"

namespace vekd {

const char* const kBusName = IPCAPI::detail::kStudentBusName;
const char* const kObjectPath = IPCAPI::detail::kStudentObjectPath;
const char* const kInterface = IPCAPI::detail::kStudentInterface;
const char* const kActionSavePolicy = IPCAPI::detail::kActionSavePolicy;
const char* const kActionHardware = IPCAPI::detail::kActionHardware;
const char* const kActionSearch = IPCAPI::detail::kActionSearch;

using LibVEKData::CVEKLog;
using LibVEKData::CVEKLogData;

namespace {

using IPCAPI::detail::BusErrorOf;
const char* const kErrorNotAuthorized = IPCAPI::detail::kBusErrorNotAuthorized;
const char* const kErrorInvalidArgument = IPCAPI::detail::kBusErrorInvalidArgument;
const char* const kErrorIO = IPCAPI::detail::kBusErrorIO;
const char* const kErrorUnknownOperation = IPCAPI::detail::kBusErrorUnknownOperation;
const char* const kErrorHardware = IPCAPI::detail::kBusErrorHardware;
const char* const kErrorFailed = IPCAPI::detail::kBusErrorFailed;
const char* const kErrorBusy = IPCAPI::detail::kBusErrorBusy;

const char* const kFileNames[] = {"TabNavigation.xml", "LockSchedule.xml", "VEKSystemSetting.xml"};

std::string DataPath(int kind) { return std::string(VEK_CONFIG_DIR) + kFileNames[kind]; }

// The highest 32-bit value is not a usable uid on Linux, so it can mark a lookup that failed or
// has not finished without clashing with a real user.
const guint32 kUnknownUid = G_MAXUINT32;

// Callers whose uid is remembered at most; beyond, the list starts afresh.
const std::size_t kKnownUidsMax = 4096;

// The texts parsed ahead of their turn, at most (their parsed data is some
// times larger); beyond, a text is parsed at its turn, as one save after
// another would, so large texts waiting in a queue cost no more than before.
const std::size_t kParsedAheadMax = 16u << 20;

// Saves wait for a bus round trip (is the caller still there?) besides
// parsing, so a few more workers than CPUs keep the CPUs busy.
unsigned SaveWorkers()
{
    cpu_set_t set;
    unsigned cpus = 2;
    if (sched_getaffinity(0, sizeof set, &set) == 0)
        cpus = static_cast<unsigned>(CPU_COUNT(&set));
    return std::min(8u, std::max(2u, cpus + 2));
}

// A main context of this thread's own for its questions to the bus, made once.
GMainContext* WorkerContext()
{
    struct Holder {
        GMainContext* context = g_main_context_new();
        ~Holder() { g_main_context_unref(context); }
    };
    thread_local Holder holder;
    return holder.context;
}

std::string UidText(guint32 uid)
{
    return uid == kUnknownUid ? std::string("unknown") : std::to_string(uid);
}

} // namespace

// A caller's share of the limits, while it has calls or searches in hand.
struct StudentService::Caller {
    unsigned calls = 0;
    std::size_t bytes = 0;
    unsigned searches = 0;
    std::atomic<bool> gone{false};
    std::atomic<guint32> uid{kUnknownUid}; // once the bus told us
    GCancellable* left = g_cancellable_new(); // cancelled when it leaves the bus: drops its polkit checks
    ~Caller() { g_object_unref(left); }
};

// One search, from its acceptance to its end.
struct StudentService::Search {
    int id = 0;
    std::string sender;
    std::shared_ptr<Caller> caller;
    std::atomic<bool> cancel{false};
    bool started = false; // its id was given to the caller, who may cancel it now
};

// A policy save from polkit's grant to its answer. What the save worker that
// read it found is seen by the one that stores it through the queue's mutex.
struct StudentService::Save {
    Call* call = nullptr;
    bool ready = false; // read, or given up unread: its turn may come
    bool read = false; // its caller was asked for and its text parsed
    bool callerThere = true;
    bool parsed = false; // policy holds its parsed text; otherwise it is parsed at its turn
    LockState::PreparedPolicy policy;
};

// One method call on its way through the limits, uid lookup, polkit and the
// worker that carries it out. The invocation keeps the message, so its text
// is read only once polkit has agreed; the invocation answers the call.
struct StudentService::Call {
    StudentService* service = nullptr;
    GDBusMethodInvocation* invocation = nullptr;
    Kind kind = CANCEL;
    const char* method = "";
    const char* action = "";
    std::string sender;
    std::shared_ptr<Caller> caller;
    std::size_t bytes = 0;
    int operationId = 0;
    bool interactive = false;
    guint32 uid = kUnknownUid;
    ~Call()
    {
        if (service != nullptr)
            service->Release(this);
    }
    // The s argument (the XML text or the search folder), valid while the invocation is.
    const gchar* Text() const
    {
        const gchar* text = nullptr;
        g_variant_get_child(g_dbus_method_invocation_get_parameters(invocation), 0, "&s", &text);
        return text;
    }
    // A policy save's text parsed and checked as its file takes it.
    LockState::PreparedPolicy Prepared() const
    {
        return LockState::PreparePolicy(kind == TAB_NAV ? PolicyKind::TabNav : PolicyKind::Schedule, Text());
    }
};

namespace {

// Ends the life of the call: after the error is sent the Call is deleted, so the caller has to
// return without using it again. The message is built before this runs and may therefore quote
// fields of the call.
void ReturnError(StudentService::Call* call, const char* name, const std::string& message)
{
    g_dbus_method_invocation_return_dbus_error(call->invocation, name, message.c_str());
    delete call;
}

// Counterpart of ReturnError with the same ownership rule. A null value stands for an empty reply,
// which suits methods that have no out arguments.
void ReturnOk(StudentService::Call* call, GVariant* value)
{
    g_dbus_method_invocation_return_value(call->invocation, value);
    delete call;
}

// Answered to nobody: the caller has left the bus.
void Drop(StudentService::Call* call, const std::string& why)
{
    CVEKLog::WriteLine(CVEKLogData::TAG_STUDENT_SERVICE, std::string("vekd: ") + call->method + " not carried out",
                       why + " sender=" + call->sender);
    ReturnError(call, kErrorFailed, why);
}

} // namespace

// The thread starts inside this constructor. That works because m_Thread is declared last in the
// class, so the mutex, condition variable, queue and stop flag already exist when Run first
// touches them.
SerialWorker::SerialWorker() : m_Thread(&SerialWorker::Run, this) {}

SerialWorker::~SerialWorker()
{
    Stop();
}

// May be called more than once: after the first join the thread is no longer joinable, so the call
// made by the destructor passes straight through.
void SerialWorker::Stop()
{
    {
        // The flag changes under the mutex so that the worker cannot test it, find it false and
        // fall asleep just after the notification has gone out.
        std::lock_guard<std::mutex> lock(m_Mutex);
        m_Stopping = true;
    }
    m_Wake.notify_one();
    if (m_Thread.joinable())
        m_Thread.join();
}

// Jobs must be pushed before Stop, since a job that arrives after the thread has ended would stay
// in the queue without being run.
void SerialWorker::Push(std::function<void()> job)
{
    {
        std::lock_guard<std::mutex> lock(m_Mutex);
        m_Jobs.push_back(std::move(job));
    }
    m_Wake.notify_one();
}

void SerialWorker::Run()
{
    for (;;) {
        std::function<void()> job;
        {
            std::unique_lock<std::mutex> lock(m_Mutex);
            // The predicate covers wakeups without cause and jobs pushed while the worker was
            // busy, when nobody was waiting for the notification.
            m_Wake.wait(lock, [this] { return m_Stopping || !m_Jobs.empty(); });
            // The queue is tested rather than the flag, so a stop with two jobs waiting still runs
            // both before the thread ends.
            if (m_Jobs.empty())
                return; // stopping, and nothing left
            job = std::move(m_Jobs.front());
            m_Jobs.pop_front();
        }
        // Runs with the mutex released, so a slow job does not block Push on the thread that hands
        // out the work.
        job();
    }
}

StudentService::StudentService(const ServiceSettings& settings)
    : m_Settings(settings),
      m_RefusalLog(settings.limits.refusalLogLines, std::chrono::milliseconds(settings.limits.refusalLogPeriodMs)),
      m_Backend(IPCAPI::CreateServiceBackendTransport()), m_SavePool(SaveWorkers()),
      m_SearchPool(settings.limits.searchWorkers), m_OpenPool(2)
{
    // no save waits without end for a lock another process holds
    LibVEKData::detail::FileLock::SetWaitLimit(m_Settings.limits.lockWaitMs);
    RemoveStaleUsbTempFiles(m_Settings.usb);
    // before the bus name is taken: no caller may see the machine as it was
    // while the service was away, nor have its own change overtaken by this
    if (m_Settings.applyStoredUsbPolicy)
        ApplyStoredUsbPolicy();
}

StudentService::~StudentService()
{
    m_Stopping.store(true);
    if (m_Registration != 0)
        g_dbus_connection_unregister_object(m_Connection, m_Registration);
    if (m_OwnerWatch != 0)
        g_dbus_connection_signal_unsubscribe(m_Connection, m_OwnerWatch);
    if (m_Filter != 0) {
        {
            std::lock_guard<std::mutex> lock(m_FilterGate->mutex);
            m_FilterGate->service = nullptr;
        }
        g_dbus_connection_remove_filter(m_Connection, m_Filter);
    }
    if (m_LogFlush != 0)
        g_source_remove(m_LogFlush);
    // Whatever is waited for now gives up: lock waits end, searches stop
    // without results; each queued save still gets its answer.
    LibVEKData::detail::FileLock::AbandonWaits();
    {
        std::lock_guard<std::mutex> lock(m_SearchMutex);
        for (auto& entry : m_Searches)
            entry.second->cancel.store(true);
    }
    m_OpenPool.Stop();
    m_SearchPool.Stop();
    m_SavePool.Stop(); // saves not yet read are answered as the service stops
    m_HardwareWorker.Stop();
    m_Backend.reset();
    if (m_Connection != nullptr)
        g_object_unref(m_Connection);
}

bool StudentService::Register(GDBusConnection* connection, std::string& error)
{
    if (!m_Backend) {
        error = "the in-process backend could not be created";
        return false;
    }
    GError* gerror = nullptr;
    GDBusNodeInfo* node = g_dbus_node_info_new_for_xml(kIntrospectionXml, &gerror);
    if (node == nullptr) {
        error = std::string("introspection data: ") + gerror->message;
        g_error_free(gerror);
        return false;
    }
    static const GDBusInterfaceVTable vtable = {OnMethodCallEntry, OnGetPropertyEntry, nullptr, {nullptr}};
    GDBusInterfaceInfo* info = g_dbus_node_info_lookup_interface(node, kInterface);
    m_Registration =
        info ? g_dbus_connection_register_object(connection, kObjectPath, info, &vtable, this, nullptr, &gerror) : 0;
    g_dbus_node_info_unref(node);
    if (m_Registration == 0) {
        error = std::string("cannot register ") + kObjectPath + (gerror ? std::string(": ") + gerror->message : "");
        g_clear_error(&gerror);
        return false;
    }
    m_Connection = G_DBUS_CONNECTION(g_object_ref(connection));
    // a client that leaves takes its calls and searches with it
    m_OwnerWatch = g_dbus_connection_signal_subscribe(connection, "org.freedesktop.DBus", "org.freedesktop.DBus",
                                                      "NameOwnerChanged", "/org/freedesktop/DBus", nullptr,
                                                      G_DBUS_SIGNAL_FLAGS_NONE, OnNameOwnerChanged, this, nullptr);
    // the filter runs on GDBus's thread and may outlive us a little: it reaches us through a gate
    m_FilterGate = new FilterGate;
    {
        // taken by the filter on every message: what we set up so far is seen there
        std::lock_guard<std::mutex> lock(m_FilterGate->mutex);
        m_FilterGate->service = this;
    }
    m_Filter = g_dbus_connection_add_filter(connection, OnIncoming, m_FilterGate,
                                            [](gpointer gate) { delete static_cast<FilterGate*>(gate); });
    m_LogFlush = g_timeout_add_seconds(1, OnFlushLog, this);
    return true;
}

gboolean StudentService::OnFlushLog(gpointer self)
{
    StudentService* service = static_cast<StudentService*>(self);
    service->m_RefusalLog.Flush();
    // Large texts are freed by now; glibc keeps freed memory for reuse
    // unless asked to give it back.
    if (service->m_FreedBytes.exchange(0) >= (8u << 20))
        malloc_trim(0);
    return G_SOURCE_CONTINUE;
}

void StudentService::OnNameOwnerChanged(GDBusConnection*, const gchar*, const gchar*, const gchar*, const gchar*,
                                        GVariant* parameters, gpointer self)
{
    const gchar *name = nullptr, *oldOwner = nullptr, *newOwner = nullptr;
    g_variant_get(parameters, "(&s&s&s)", &name, &oldOwner, &newOwner);
    if (name[0] != ':' || newOwner[0] != '\0')
        return;
    StudentService* service = static_cast<StudentService*>(self);
    std::shared_ptr<Caller> caller;
    {
        // the record goes with its last call
        std::lock_guard<std::mutex> lock(service->m_LimitsMutex);
        auto it = service->m_Callers.find(name);
        if (it != service->m_Callers.end())
            caller = it->second;
        service->m_KnownUids.erase(name);
    }
    if (caller) {
        caller->gone.store(true);
        g_cancellable_cancel(caller->left);
    }
    std::lock_guard<std::mutex> lock(service->m_SearchMutex);
    for (auto& entry : service->m_Searches) {
        if (entry.second->sender == name && !entry.second->cancel.exchange(true))
            CVEKLog::WriteLine(CVEKLogData::TAG_STUDENT_SERVICE, "vekd: search of a client that left cancelled",
                               "id=" + std::to_string(entry.first) + " sender=" + name);
    }
}

void StudentService::Release(Call* call)
{
    if (!call->caller)
        return;
    std::lock_guard<std::mutex> lock(m_LimitsMutex);
    call->caller->calls -= 1;
    call->caller->bytes -= call->bytes;
    m_Calls -= 1;
    m_Bytes -= call->bytes;
    m_FreedBytes += call->bytes;
    if (call->caller->calls == 0 && call->caller->searches == 0) {
        auto it = m_Callers.find(call->sender);
        if (it != m_Callers.end() && it->second == call->caller)
            m_Callers.erase(it);
    }
    call->caller.reset();
}

void StudentService::Refused(Call* call, const char* error, const std::string& why)
{
    // its share is given back first, the line written before the answer: whoever
    // sees the answer finds the line, whoever sees the line finds the share free
    Release(call);
    m_RefusalLog.Write(UidText(call->uid),
                       std::string("vekd: refused ") + call->method + " to uid " + UidText(call->uid) + ": " + why,
                       call->sender);
    ReturnError(call, error, why);
}

void StudentService::OnMethodCallEntry(GDBusConnection*, const gchar* sender, const gchar*, const gchar*,
                                       const gchar* method, GVariant* parameters, GDBusMethodInvocation* invocation,
                                       gpointer self)
{
    static_cast<StudentService*>(self)->OnMethodCall(sender, method, parameters, invocation);
}

GVariant* StudentService::OnGetPropertyEntry(GDBusConnection*, const gchar*, const gchar*, const gchar*,
                                             const gchar* property, GError** error, gpointer self)
{
    LockState* lockState = static_cast<StudentService*>(self)->m_LockState;
    if (lockState != nullptr && g_strcmp0(property, "LockState") == 0)
        return lockState->PropertyValue();
    g_set_error(error, G_DBUS_ERROR, G_DBUS_ERROR_UNKNOWN_PROPERTY, "no property %s", property);
    return nullptr;
}

void StudentService::OnMethodCall(const gchar* sender, const gchar* method, GVariant* parameters,
                                  GDBusMethodInvocation* invocation)
{
    // GDBus has checked the argument types against the introspection data.
    static const struct {
        const char* method;
        Kind kind;
        const char* action;
    } kMethods[] = {
        {"SaveTabNavPolicy", TAB_NAV, kActionSavePolicy},         {"SaveSchedulePolicy", SCHEDULE, kActionSavePolicy},
        {"HardWareControl", HARDWARE, kActionHardware},           {"SearchLocalProgram", SEARCH, kActionSearch},
        {"SearchLocalProgramInLanguages", SEARCH, kActionSearch}, {"CancelOperation", CANCEL, kActionSearch},
    };
    Call* call = new Call;
    call->invocation = invocation;
    call->sender = sender != nullptr ? sender : "";
    bool known = false;
    for (const auto& m : kMethods) {
        if (g_strcmp0(method, m.method) == 0) {
            call->method = m.method;
            call->kind = m.kind;
            call->action = m.action;
            known = true;
        }
    }
    if (!known) {
        ReturnError(call, "org.freedesktop.DBus.Error.UnknownMethod", std::string("no method ") + method);
        return;
    }
    if (call->kind == CANCEL)
        g_variant_get(parameters, "(i)", &call->operationId);
    GDBusMessage* message = g_dbus_method_invocation_get_message(invocation);
    call->interactive =
        (g_dbus_message_get_flags(message) & G_DBUS_MESSAGE_FLAGS_ALLOW_INTERACTIVE_AUTHORIZATION) != 0;

    // OnIncoming has counted it already.
    call->bytes = g_variant_get_size(parameters);
    {
        std::lock_guard<std::mutex> lock(m_LimitsMutex);
        auto it = m_Callers.find(call->sender);
        if (it != m_Callers.end()) {
            call->caller = it->second;
            call->service = this;
        }
    }
    if (!call->caller) {
        ReturnError(call, kErrorFailed, "the call was not counted");
        return;
    }
    call->uid = call->caller->uid.load();
    if (call->uid != kUnknownUid) {
        Authorize(call);
        return;
    }
    // who is asking, for the log; then polkit
    g_dbus_connection_call(m_Connection, "org.freedesktop.DBus", "/org/freedesktop/DBus", "org.freedesktop.DBus",
                           "GetConnectionUnixUser", g_variant_new("(s)", call->sender.c_str()), G_VARIANT_TYPE("(u)"),
                           G_DBUS_CALL_FLAGS_NONE, -1, nullptr, OnCallerUid, call);
}

// On GDBus's worker thread, for every message that comes in, before it is
// queued for the main loop: a call of ours over its caller's limits (or the
// total ones) is answered Busy here and goes no further, so a flood costs
// neither memory nor the main loop's time.
GDBusMessage* StudentService::OnIncoming(GDBusConnection* connection, GDBusMessage* message, gboolean incoming,
                                         gpointer self)
{
    if (!incoming || g_dbus_message_get_message_type(message) != G_DBUS_MESSAGE_TYPE_METHOD_CALL ||
        g_strcmp0(g_dbus_message_get_path(message), kObjectPath) != 0 ||
        g_strcmp0(g_dbus_message_get_interface(message), kInterface) != 0)
        return message;
    static const struct {
        const char* method;
        const char* signature;
    } kSignatures[] = {{"SaveTabNavPolicy", "s"},
                       {"SaveSchedulePolicy", "s"},
                       {"HardWareControl", "s"},
                       {"SearchLocalProgram", "sb"},
                       {"SearchLocalProgramInLanguages", "sbas"},
                       {"CancelOperation", "i"}};
    const gchar* member = g_dbus_message_get_member(message);
    const gchar* signature = g_dbus_message_get_signature(message);
    bool ours = false;
    for (const auto& entry : kSignatures)
        ours = ours || (g_strcmp0(member, entry.method) == 0 && g_strcmp0(signature, entry.signature) == 0);
    const gchar* sender = g_dbus_message_get_sender(message);
    if (!ours || sender == nullptr)
        return message; // GDBus answers it with an error
    GVariant* body = g_dbus_message_get_body(message);
    const std::size_t bytes = body != nullptr ? g_variant_get_size(body) : 0;

    FilterGate* gate = static_cast<FilterGate*>(self);
    std::lock_guard<std::mutex> open(gate->mutex);
    StudentService* service = gate->service;
    if (service == nullptr)
        return message; // going away
    const ServiceLimits& limits = service->m_Settings.limits;
    const char* busy = nullptr;
    guint32 uid = kUnknownUid;
    {
        std::lock_guard<std::mutex> lock(service->m_LimitsMutex);
        auto it = service->m_Callers.find(sender);
        if (it == service->m_Callers.end()) {
            it = service->m_Callers.emplace(sender, std::make_shared<Caller>()).first;
            // a unique name is never given to another client: its uid stays what the bus said
            auto known = service->m_KnownUids.find(sender);
            if (known != service->m_KnownUids.end())
                it->second->uid.store(known->second);
        }
        Caller& caller = *it->second;
        uid = caller.uid.load();
        if (caller.calls >= limits.callsPerSender || caller.bytes + bytes > limits.bytesPerSender)
            busy = "too many calls of this caller in hand, try again later";
        else if (service->m_Calls >= limits.callsTotal || service->m_Bytes + bytes > limits.bytesTotal)
            busy = "too many calls in hand, try again later";
        if (busy == nullptr) {
            caller.calls += 1;
            caller.bytes += bytes;
            service->m_Calls += 1;
            service->m_Bytes += bytes;
        } else if (caller.calls == 0 && caller.searches == 0) {
            service->m_Callers.erase(it);
        }
    }
    if (busy == nullptr)
        return message;
    if (service->m_RefusalLog.Admit(UidText(uid), member))
        CVEKLog::WriteLine(std::string("vekd: refused ") + member + " to uid " + UidText(uid) + ": " + busy,
                           LibVEKData::LOG_LEVEL_ERROR, sender, false);
    if ((g_dbus_message_get_flags(message) & G_DBUS_MESSAGE_FLAGS_NO_REPLY_EXPECTED) == 0) {
        GDBusMessage* reply = g_dbus_message_new_method_error_literal(message, kErrorBusy, busy);
        g_dbus_connection_send_message(connection, reply, G_DBUS_SEND_MESSAGE_FLAGS_NONE, nullptr, nullptr);
        g_object_unref(reply);
    }
    g_object_unref(message);
    return nullptr;
}

void StudentService::OnCallerUid(GObject* source, GAsyncResult* res, gpointer data)
{
    Call* call = static_cast<Call*>(data);
    GVariant* reply = g_dbus_connection_call_finish(G_DBUS_CONNECTION(source), res, nullptr);
    if (reply != nullptr) {
        g_variant_get(reply, "(u)", &call->uid);
        g_variant_unref(reply);
        call->caller->uid.store(call->uid);
        // on the main loop, as the notice of its leaving: a caller gone by now is not remembered
        if (!call->caller->gone.load()) {
            std::lock_guard<std::mutex> lock(call->service->m_LimitsMutex);
            if (call->service->m_KnownUids.size() >= kKnownUidsMax)
                call->service->m_KnownUids.clear();
            call->service->m_KnownUids[call->sender] = call->uid;
        }
    }
    call->service->Authorize(call);
}

void StudentService::Authorize(Call* call)
{
    const ServiceLimits& limits = m_Settings.limits;
    const int timeoutMs = call->interactive ? limits.interactiveAuthorizationTimeoutMs : limits.authorizationTimeoutMs;
    m_Authorization.Check(call->sender, call->action, call->interactive, timeoutMs, call->caller->left,
                          [this, call](bool granted, const std::string& reason) {
                              if (!granted) {
                                  Refused(call, kErrorNotAuthorized, std::string(call->action) + " " + reason);
                                  return;
                              }
                              if (call->caller->gone.load()) {
                                  Drop(call, "the caller left");
                                  return;
                              }
                              CVEKLog::WriteLine(CVEKLogData::TAG_STUDENT_SERVICE, std::string("vekd: ") + call->method,
                                                 "uid=" + UidText(call->uid) + " sender=" + call->sender);
                              switch (call->kind) {
                              case TAB_NAV:
                              case SCHEDULE:
                                  QueueSave(call);
                                  break;
                              case HARDWARE:
                                  m_HardwareWorker.Push([this, call] {
                                      if (m_Stopping.load())
                                          ReturnError(call, kErrorFailed, "the service is stopping");
                                      else if (!CallerStillThere(call))
                                          Drop(call, "the caller left");
                                      else
                                          PerformHardware(call);
                                  });
                                  break;
                              case SEARCH:
                                  PerformSearch(call);
                                  break;
                              case CANCEL:
                                  PerformCancel(call);
                                  break;
                              }
                          });
}

// On a worker, right before a call is carried out: a caller that left since
// it was checked (polkit may grant a name that is gone) gets nothing done.
// The bus answers in order, so a caller that left before this question is
// known to be gone.
bool StudentService::CallerStillThere(Call* call)
{
    if (call->caller->gone.load())
        return false;
    // as g_dbus_connection_call_sync does, on a context this thread keeps instead of a new one per call
    struct Answer {
        GVariant* reply = nullptr;
        bool done = false;
    } answer;
    GMainContext* context = WorkerContext();
    g_main_context_push_thread_default(context);
    g_dbus_connection_call(
        m_Connection, "org.freedesktop.DBus", "/org/freedesktop/DBus", "org.freedesktop.DBus", "NameHasOwner",
        g_variant_new("(s)", call->sender.c_str()), G_VARIANT_TYPE("(b)"), G_DBUS_CALL_FLAGS_NONE, 5000, nullptr,
        [](GObject* source, GAsyncResult* res, gpointer data) {
            Answer* answer = static_cast<Answer*>(data);
            answer->reply = g_dbus_connection_call_finish(G_DBUS_CONNECTION(source), res, nullptr);
            answer->done = true;
        },
        &answer);
    while (!answer.done)
        g_main_context_iteration(context, TRUE);
    g_main_context_pop_thread_default(context);
    GVariant* reply = answer.reply;
    if (reply == nullptr)
        return true; // the bus did not say: the caller gets its answer
    gboolean owned = TRUE;
    g_variant_get(reply, "(b)", &owned);
    g_variant_unref(reply);
    return owned;
}

namespace {

void ReturnStoreResult(StudentService::Call* call, int result)
{
    switch (result) {
    case IPCAPI::IPC_OK:
        ReturnOk(call, nullptr);
        break;
    case IPCAPI::IPC_ERR_ARGUMENT:
        ReturnError(call, kErrorInvalidArgument, "the text is not a valid policy");
        break;
    case IPCAPI::IPC_ERR_IO:
        ReturnError(call, kErrorIO, "the policy could not be stored");
        break;
    case IPCAPI::IPC_ERR_DENIED: // the file system's word, not polkit's
        ReturnError(call, kErrorIO, "the policy could not be stored: permission denied");
        break;
    case IPCAPI::IPC_ERR_READ_ONLY:
        ReturnError(call, BusErrorOf(result), "the policy could not be stored: the file system is read-only");
        break;
    case IPCAPI::IPC_ERR_FULL:
        ReturnError(call, BusErrorOf(result), "the policy could not be stored: the file system is full");
        break;
    default:
        ReturnError(call, kErrorFailed, "the policy could not be stored (" + std::to_string(result) + ")");
        break;
    }
}

// The writers' lock of a data file, waited for a bounded time. The save that
// follows on this thread takes it again at no cost.
bool LockForSave(StudentService::Call* call, int kind, std::unique_ptr<LibVEKData::detail::FileLock>& lock)
{
    lock.reset(new LibVEKData::detail::FileLock(DataPath(kind)));
    if (lock->Held())
        return true;
    CVEKLog::WriteLine(std::string("vekd: ") + call->method + ": " + lock->Error(), LibVEKData::LOG_LEVEL_ERROR,
                       call->sender, false);
    // a lock file that cannot be made on a read-only or full file system says so
    ReturnError(call, lock->LockedByOther() ? kErrorIO : BusErrorOf(IPCAPI::detail::ResultOfErrno(lock->ErrorNumber())),
                lock->LockedByOther() ? std::string(kFileNames[kind]) + " is locked by another process"
                                      : lock->Error());
    return false;
}

} // namespace

// On the main loop, when polkit has granted it: the save takes its place in
// its file's queue now, so the file is written in the order of the grants.
void StudentService::QueueSave(Call* call)
{
    std::shared_ptr<Save> save = std::make_shared<Save>();
    save->call = call;
    SaveQueue& queue = m_SaveQueues[call->kind];
    {
        std::lock_guard<std::mutex> lock(queue.mutex);
        queue.saves.push_back(save);
    }
    m_SavePool.Push([this, save] { PrepareSave(save); }, [this, save] { SaveReady(save); });
}

// On a save worker, as many at once as there are workers: whether the caller
// is still there (polkit may grant a name that is gone), and its text parsed.
void StudentService::PrepareSave(const std::shared_ptr<Save>& save)
{
    Call* call = save->call;
    if (!m_Stopping.load()) {
        save->callerThere = CallerStillThere(call);
        if (save->callerThere && m_LockState != nullptr &&
            m_ParsedAhead.fetch_add(call->bytes) + call->bytes <= kParsedAheadMax) {
            save->policy = call->Prepared();
            save->parsed = true;
        } else if (save->callerThere && m_LockState != nullptr) {
            m_ParsedAhead.fetch_sub(call->bytes);
        }
        save->read = true;
    }
    SaveReady(save);
}

// The save may have its turn now; whoever finds the front of the queue ready
// stores it and every ready one behind it, one after the other.
void StudentService::SaveReady(const std::shared_ptr<Save>& save)
{
    SaveQueue& queue = m_SaveQueues[save->call->kind];
    std::unique_lock<std::mutex> lock(queue.mutex);
    save->ready = true;
    if (queue.storing)
        return; // the worker storing now comes to it
    queue.storing = true;
    while (!queue.saves.empty() && queue.saves.front()->ready) {
        std::shared_ptr<Save> next = std::move(queue.saves.front());
        queue.saves.pop_front();
        lock.unlock();
        CommitSave(*next);
        lock.lock();
    }
    queue.storing = false;
}

// A save's turn: carried out, or answered as the one worker of the file did.
void StudentService::CommitSave(Save& save)
{
    Call* call = save.call;
    if (save.parsed)
        m_ParsedAhead.fetch_sub(call->bytes); // its parsed data goes with this turn
    if (m_Stopping.load() || !save.read)
        ReturnError(call, kErrorFailed, "the service is stopping");
    else if (!save.callerThere || call->caller->gone.load())
        Drop(call, "the caller left");
    else
        PerformSave(save);
}

void StudentService::PerformSave(Save& save)
{
    Call* call = save.call;
    std::unique_ptr<LibVEKData::detail::FileLock> lock;
    if (!LockForSave(call, call->kind, lock))
        return;
    int result = IPCAPI::IPC_ERR_TRANSPORT;
    if (m_LockState != nullptr) {
        // keeps the machine's manual lock and announces the change
        if (!save.parsed)
            save.policy = call->Prepared();
        std::string reason;
        result = m_LockState->StorePrepared(save.policy, reason);
    } else if (call->kind == TAB_NAV) {
        m_Backend->SaveLocalTabNavPolicy(call->Text(), result);
    } else {
        m_Backend->SaveLocalSchedulePolicy(call->Text(), result);
    }
    ReturnStoreResult(call, result);
}

// The machine and the file change together: the policy is applied, then the
// text stored; when either fails the machine is put back. When that is not
// possible either, the file is made to say what the machine now does.
void StudentService::PerformHardware(Call* call)
{
    const std::string text = call->Text();
    LibVEKData::CVEKSystemSettingData setting;
    if (setting.LoadFromString(text) != 0) {
        ReturnError(call, kErrorInvalidArgument, "the text is not a valid system setting");
        return;
    }
    std::unique_ptr<LibVEKData::detail::FileLock> lock;
    if (!LockForSave(call, HARDWARE, lock))
        return;
    // as the settings page reads it: only 1 allows USB storage
    const bool allowed = setting.GetUSBStorageenabled() == 1;
    int stored = IPCAPI::IPC_ERR_TRANSPORT;
    UsbChange change = ChangeUsbStoragePolicy(allowed, m_Settings.usb, [&](std::string& why) {
        m_Backend->HardWareControl(text, stored);
        if (stored != IPCAPI::IPC_OK)
            why = "VEKSystemSetting.xml could not be stored";
        return stored == IPCAPI::IPC_OK;
    });
    if (change.done) {
        ReturnOk(call, nullptr);
        return;
    }
    std::string reason = change.error;
    if (!change.restored) {
        // the stored setting, or the one sent, saying what the machine does now
        LibVEKData::CVEKSystemSettingData now;
        if (now.LoadFromFile(DataPath(HARDWARE)) != 0)
            now.LoadFromString(text);
        now.SetUSBStorageenabled(change.now == UsbMachineState::Allowed ? 1 : 0);
        std::string nowText;
        now.Save2String(nowText);
        int result = IPCAPI::IPC_ERR_TRANSPORT;
        m_Backend->HardWareControl(nowText, result);
        reason += result == IPCAPI::IPC_OK ? std::string("; VEKSystemSetting.xml now says ") +
                (change.now == UsbMachineState::Allowed ? "allowed" : "blocked")
                                           : "; VEKSystemSetting.xml could not be stored either";
    }
    CVEKLog::WriteLine(std::string("vekd: cannot ") + (allowed ? "allow" : "block") + " USB storage: " + reason,
                       LibVEKData::LOG_LEVEL_ERROR, call->sender, false);
    // a store that failed names its reason (read-only, full); the machine's part is HardwareFailed
    ReturnError(call,
                stored != IPCAPI::IPC_OK && stored != IPCAPI::IPC_ERR_TRANSPORT ? BusErrorOf(stored) : kErrorHardware,
                reason);
}

// At start: the machine follows the stored setting, whatever happened to it
// while the service was not running.
void StudentService::ApplyStoredUsbPolicy()
{
    LibVEKData::CVEKSystemSettingData setting;
    if (LibVEKData::CVEKDataTools::FileExist(DataPath(HARDWARE)) == false ||
        setting.LoadFromFile(DataPath(HARDWARE)) != 0)
        return; // nothing stored (or nothing readable): the machine is left as it is
    const bool allowed = setting.GetUSBStorageenabled() == 1;
    UsbChange change = ChangeUsbStoragePolicy(allowed, m_Settings.usb);
    if (change.done)
        CVEKLog::WriteLine(CVEKLogData::TAG_STUDENT_SERVICE, "vekd: stored USB storage policy applied",
                           allowed ? "allowed" : "blocked");
    else
        CVEKLog::WriteLine("vekd: cannot apply the stored USB storage policy: " + change.error,
                           LibVEKData::LOG_LEVEL_ERROR, "", false);
}

void StudentService::PerformSearch(Call* call)
{
    const ServiceLimits& limits = m_Settings.limits;
    std::shared_ptr<Search> search = std::make_shared<Search>();
    search->sender = call->sender;
    search->caller = call->caller;
    {
        std::lock_guard<std::mutex> slots(m_SearchMutex);
        std::lock_guard<std::mutex> lock(m_LimitsMutex);
        if (call->caller->searches >= limits.searchesPerSender || m_SearchCount >= limits.searchesTotal) {
            search.reset();
        } else {
            call->caller->searches += 1;
            m_SearchCount += 1;
            search->id = m_NextOperationId++;
            if (m_NextOperationId <= 0)
                m_NextOperationId = 1; // 0 means "none" to callers
            m_Searches[search->id] = search;
        }
    }
    if (!search) {
        Refused(call, kErrorBusy, "too many searches in hand, try again later");
        return;
    }
    m_OpenPool.Push([this, call, search] { StartSearch(call, search); },
                    [this, call, search] {
                        ReturnError(call, kErrorFailed, "the service is stopping");
                        EndSearch(search);
                    });
}

// A search's slot is given back.
void StudentService::EndSearch(const std::shared_ptr<Search>& search)
{
    std::lock_guard<std::mutex> slots(m_SearchMutex);
    m_Searches.erase(search->id);
    std::lock_guard<std::mutex> lock(m_LimitsMutex);
    m_SearchCount -= 1;
    search->caller->searches -= 1;
    if (search->caller->calls == 0 && search->caller->searches == 0) {
        auto it = m_Callers.find(search->sender);
        if (it != m_Callers.end() && it->second == search->caller)
            m_Callers.erase(it);
    }
}

// On an opener: the folder is opened off the main loop, so a hung mount holds
// up the start of searches only; the call is answered once it is open, and
// the walk waits for a search worker.
void StudentService::StartSearch(Call* call, std::shared_ptr<Search> search)
{
    if (search->cancel.load() || !CallerStillThere(call)) {
        Drop(call, "the caller left");
        EndSearch(search);
        return;
    }
    const std::string path = call->Text();
    int rootFd = -1;
    std::string why;
    const int opened = IPCAPI::OpenProgramSearchRoot(path, rootFd, why);
    if (opened != IPCAPI::IPC_OK) {
        CVEKLog::WriteLine(CVEKLogData::TAG_STUDENT_SERVICE, "SearchLocalProgram: cannot open the folder",
                           path + ": " + why);
        if (opened == IPCAPI::IPC_ERR_ARGUMENT)
            ReturnError(call, kErrorInvalidArgument, "cannot search " + path + ": " + why);
        else
            ReturnError(call, kErrorBusy, "cannot search now: " + why);
        EndSearch(search);
        return;
    }
    gboolean clear = FALSE;
    GVariant* parameters = g_dbus_method_invocation_get_parameters(call->invocation);
    g_variant_get_child(parameters, 1, "b", &clear);
    // whose names the search shows; none: untranslated
    std::vector<std::string> languages;
    if (g_variant_n_children(parameters) > 2) {
        GVariantIter* names = nullptr;
        g_variant_get_child(parameters, 2, "as", &names);
        const gchar* language = nullptr;
        while (g_variant_iter_loop(names, "&s", &language))
            languages.push_back(language);
        g_variant_iter_free(names);
        if (!IPCAPI::detail::AreLanguageNames(languages)) {
            close(rootFd);
            ReturnError(call, kErrorInvalidArgument, "cannot search " + path + ": not a language name");
            EndSearch(search);
            return;
        }
    }
    {
        std::lock_guard<std::mutex> lock(m_SearchMutex);
        search->started = true;
    }
    CVEKLog::WriteLine(CVEKLogData::TAG_STUDENT_SERVICE, "SearchLocalProgram started",
                       "id=" + std::to_string(search->id) + " path=" + path);
    ReturnOk(call, g_variant_new("(i)", search->id));
    m_SearchPool.Push(
        [this, search, rootFd, path, languages, clear] { RunSearch(search, rootFd, path, languages, clear != FALSE); },
        [this, search, rootFd] {
            close(rootFd);
            EndSearch(search);
        });
}

// On a search worker: the walk, the commit point, the merge and the end signal.
void StudentService::RunSearch(std::shared_ptr<Search> search, int rootFd, const std::string& path,
                               const std::vector<std::string>& languages, bool clear)
{
    std::vector<LibVEKData::CApplicationInfo> found;
    const int walked = IPCAPI::SearchProgramsInRoot(rootFd, path, languages, search->cancel, found);
    // The commit point: a cancel that comes first leaves no trace; once the
    // search is taken out, a cancel finds nothing to cancel.
    bool commit;
    {
        std::lock_guard<std::mutex> lock(m_SearchMutex);
        commit = walked == IPCAPI::IPC_OK && !search->cancel.load();
        search->started = false;
    }
    if (!commit) {
        CVEKLog::WriteLine(CVEKLogData::TAG_STUDENT_SERVICE, "SearchLocalProgram cancelled",
                           "id=" + std::to_string(search->id));
        EndSearch(search);
        return;
    }
    {
        std::lock_guard<std::mutex> lock(m_MergeMutex);
        const std::size_t count = found.size();
        m_Merges.push_back(Merge{search, std::move(found), count, clear});
        if (m_Merging)
            return; // the worker merging now takes this one too
        m_Merging = true;
    }
    MergeFinishedSearches();
}

// Every search that finished while the result file was being rewritten goes
// into the next rewrite, in the order they finished: a thousand searches
// rewrite the file a few times, not a thousand times, one after the other.
void StudentService::MergeFinishedSearches()
{
    for (;;) {
        std::deque<Merge> batch;
        {
            std::lock_guard<std::mutex> lock(m_MergeMutex);
            if (m_Merges.empty()) {
                m_Merging = false;
                return;
            }
            batch.swap(m_Merges);
        }
        // as if merged one after the other: a search that clears drops what came before it
        std::vector<LibVEKData::CApplicationInfo> records;
        bool replace = false;
        for (Merge& merge : batch) {
            if (merge.clear) {
                records.clear();
                replace = true;
            }
            records.insert(records.end(), std::make_move_iterator(merge.found.begin()),
                           std::make_move_iterator(merge.found.end()));
        }
        std::string reason;
        const bool stored = IPCAPI::StoreProgramSearchResults(records, replace, reason) == IPCAPI::IPC_OK;
        records.clear();
        records.shrink_to_fit();
        malloc_trim(0); // the old file was read whole: give that memory back now

        for (Merge& merge : batch) {
            merge.found.clear();
            const std::shared_ptr<Search>& search = merge.search;
            std::string text = "id=" + std::to_string(search->id) + " found=" + std::to_string(merge.count);
            if (!stored) {
                CVEKLog::WriteLine("SearchLocalProgram: cannot store the results: " + reason,
                                   LibVEKData::LOG_LEVEL_ERROR, text, false);
                text = "id=" + std::to_string(search->id) + " error=results not stored";
            }
            CVEKLog::WriteLine(CVEKLogData::TAG_STUDENT_SERVICE, "SearchLocalProgram done", text);
            EndSearch(search);
            GError* error = nullptr;
            if (!g_dbus_connection_emit_signal(m_Connection, search->sender.c_str(), kObjectPath, kInterface,
                                               "SearchLocalProgramDone",
                                               g_variant_new("(is)", search->id, text.c_str()), &error)) {
                CVEKLog::WriteLine("vekd: cannot send the end of search " + std::to_string(search->id),
                                   LibVEKData::LOG_LEVEL_ERROR, error ? error->message : "", false);
                g_clear_error(&error);
            }
        }
    }
}

// Only the caller that started a search may cancel it.
void StudentService::PerformCancel(Call* call)
{
    bool cancelled = false;
    {
        std::lock_guard<std::mutex> lock(m_SearchMutex);
        auto it = m_Searches.find(call->operationId);
        if (it != m_Searches.end() && it->second->sender == call->sender && it->second->started &&
            !it->second->cancel.load()) {
            it->second->cancel.store(true);
            cancelled = true;
        }
    }
    if (!cancelled) {
        ReturnError(call, kErrorUnknownOperation,
                    "no running search " + std::to_string(call->operationId) + " of this caller");
        return;
    }
    ReturnOk(call, nullptr);
}

} // namespace vekd
