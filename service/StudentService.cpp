#include "StudentService.h"

#include <cstdlib>
#include <vector>

#include <ipcapi/IPCTypes.h>
#include <vekdata/VEKLog.h>
#include <vekdata/VEKSystemSettingData.h>

#include "InterfaceXml.h"
#include "LockState.h"
#include "libvek/ipc/ServiceBackend.h"

namespace vekd {

const char* const kBusName = "org.vek.Student1";
const char* const kObjectPath = "/org/vek/Student1";
const char* const kInterface = "org.vek.Student1";
const char* const kActionSavePolicy = "org.vek.student.save-policy";
const char* const kActionHardware = "org.vek.student.hardware";
const char* const kActionSearch = "org.vek.student.search";

using LibVEKData::CVEKLog;
using LibVEKData::CVEKLogData;

namespace {

const char* const kErrorNotAuthorized = "org.vek.Student1.Error.NotAuthorized";
const char* const kErrorInvalidArgument = "org.vek.Student1.Error.InvalidArgument";
const char* const kErrorIO = "org.vek.Student1.Error.IOError";
const char* const kErrorUnknownOperation = "org.vek.Student1.Error.UnknownOperation";
const char* const kErrorHardware = "org.vek.Student1.Error.HardwareFailed";
const char* const kErrorFailed = "org.vek.Student1.Error.Failed";
const char* const kErrorReadOnly = "org.vek.Student1.Error.ReadOnly";
const char* const kErrorNoSpace = "org.vek.Student1.Error.NoSpace";

const guint32 kUnknownUid = G_MAXUINT32;

std::string UidText(guint32 uid)
{
    return uid == kUnknownUid ? std::string("unknown") : std::to_string(uid);
}

// The backend's completion text starts with "id=<operation id>".
int OperationIdOf(const std::string& text)
{
    if (text.compare(0, 3, "id=") != 0)
        return 0;
    return std::atoi(text.c_str() + 3);
}

} // namespace

// One method call on its way through uid lookup, polkit and the backend.
// Everything needed is copied out of the invocation when the call arrives;
// the invocation itself is only used to answer.
struct StudentService::Call {
    StudentService* service;
    GDBusMethodInvocation* invocation;
    Kind kind;
    std::string method;
    std::string action;
    std::string sender;
    std::string text; // the XML text or the search folder
    bool clear = false;
    std::vector<std::string> languages; // whose names the search shows; none: untranslated
    int operationId = 0;
    bool interactive = false;
    guint32 uid = kUnknownUid;
};

namespace {

void ReturnError(StudentService::Call* call, const char* name, const std::string& message)
{
    g_dbus_method_invocation_return_dbus_error(call->invocation, name, message.c_str());
    delete call;
}

void ReturnOk(StudentService::Call* call, GVariant* value)
{
    g_dbus_method_invocation_return_value(call->invocation, value);
    delete call;
}

} // namespace

SerialWorker::SerialWorker() : m_Thread(&SerialWorker::Run, this) {}

SerialWorker::~SerialWorker()
{
    Stop();
}

void SerialWorker::Stop()
{
    {
        std::lock_guard<std::mutex> lock(m_Mutex);
        m_Stopping = true;
    }
    m_Wake.notify_one();
    if (m_Thread.joinable())
        m_Thread.join();
}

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
            m_Wake.wait(lock, [this] { return m_Stopping || !m_Jobs.empty(); });
            if (m_Jobs.empty())
                return; // stopping, and nothing left
            job = std::move(m_Jobs.front());
            m_Jobs.pop_front();
        }
        job();
    }
}

StudentService::StudentService(const ServiceSettings& settings)
    : m_Settings(settings), m_Backend(IPCAPI::CreateServiceBackendTransport())
{
    if (m_Backend)
        m_Backend->Attach(this);
}

StudentService::~StudentService()
{
    if (m_Registration != 0)
        g_dbus_connection_unregister_object(m_Connection, m_Registration);
    if (m_OwnerWatch != 0)
        g_dbus_connection_signal_unsubscribe(m_Connection, m_OwnerWatch);
    // finish what was accepted: each queued save still gets its answer
    for (SerialWorker& worker : m_FileWorkers)
        worker.Stop();
    {
        std::lock_guard<std::mutex> lock(m_SearchMutex);
        m_SearchOwners.clear();
    }
    m_Backend.reset(); // running searches stop without results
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
    // a client that leaves takes its searches with it
    m_OwnerWatch = g_dbus_connection_signal_subscribe(connection, "org.freedesktop.DBus", "org.freedesktop.DBus",
                                                      "NameOwnerChanged", "/org/freedesktop/DBus", nullptr,
                                                      G_DBUS_SIGNAL_FLAGS_NONE, OnNameOwnerChanged, this, nullptr);
    return true;
}

void StudentService::OnNameOwnerChanged(GDBusConnection*, const gchar*, const gchar*, const gchar*, const gchar*,
                                        GVariant* parameters, gpointer self)
{
    const gchar *name = nullptr, *oldOwner = nullptr, *newOwner = nullptr;
    g_variant_get(parameters, "(&s&s&s)", &name, &oldOwner, &newOwner);
    if (name[0] != ':' || newOwner[0] != '\0')
        return;
    StudentService* service = static_cast<StudentService*>(self);
    std::lock_guard<std::mutex> lock(service->m_SearchMutex);
    for (auto it = service->m_SearchOwners.begin(); it != service->m_SearchOwners.end();) {
        if (it->second == name) {
            int result = 0;
            service->m_Backend->CancelOperation(it->first, result);
            CVEKLog::WriteLine(CVEKLogData::TAG_STUDENT_SERVICE, "vekd: search of a client that left cancelled",
                               "id=" + std::to_string(it->first) + " sender=" + name);
            it = service->m_SearchOwners.erase(it);
        } else {
            ++it;
        }
    }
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
    Call* call = new Call;
    call->service = this;
    call->invocation = invocation;
    call->method = method;
    call->sender = sender != nullptr ? sender : "";
    GDBusMessage* message = g_dbus_method_invocation_get_message(invocation);
    call->interactive =
        (g_dbus_message_get_flags(message) & G_DBUS_MESSAGE_FLAGS_ALLOW_INTERACTIVE_AUTHORIZATION) != 0;

    // GDBus has checked the argument types against the introspection data.
    const gchar* text = nullptr;
    gboolean clear = FALSE;
    if (call->method == "SaveTabNavPolicy" || call->method == "SaveSchedulePolicy" ||
        call->method == "HardWareControl") {
        g_variant_get(parameters, "(&s)", &text);
        call->text = text;
        call->kind = call->method == "SaveTabNavPolicy" ? TAB_NAV
                     : call->method == "SaveSchedulePolicy" ? SCHEDULE
                                                             : HARDWARE;
        call->action = call->kind == HARDWARE ? kActionHardware : kActionSavePolicy;
    } else if (call->method == "SearchLocalProgram" || call->method == "SearchLocalProgramInLanguages") {
        GVariantIter* languages = nullptr;
        if (call->method == "SearchLocalProgram") {
            g_variant_get(parameters, "(&sb)", &text, &clear);
        } else {
            g_variant_get(parameters, "(&sbas)", &text, &clear, &languages);
            const gchar* language = nullptr;
            while (g_variant_iter_loop(languages, "&s", &language))
                call->languages.push_back(language);
            g_variant_iter_free(languages);
        }
        call->text = text;
        call->clear = clear;
        call->kind = SEARCH;
        call->action = kActionSearch;
    } else if (call->method == "CancelOperation") {
        g_variant_get(parameters, "(i)", &call->operationId);
        call->kind = CANCEL;
        call->action = kActionSearch;
    } else {
        ReturnError(call, "org.freedesktop.DBus.Error.UnknownMethod", "no method " + call->method);
        return;
    }

    // who is asking, for the log; then polkit
    g_dbus_connection_call(m_Connection, "org.freedesktop.DBus", "/org/freedesktop/DBus", "org.freedesktop.DBus",
                           "GetConnectionUnixUser", g_variant_new("(s)", call->sender.c_str()), G_VARIANT_TYPE("(u)"),
                           G_DBUS_CALL_FLAGS_NONE, -1, nullptr, OnCallerUid, call);
}

void StudentService::OnCallerUid(GObject* source, GAsyncResult* res, gpointer data)
{
    Call* call = static_cast<Call*>(data);
    GVariant* reply = g_dbus_connection_call_finish(G_DBUS_CONNECTION(source), res, nullptr);
    if (reply != nullptr) {
        g_variant_get(reply, "(u)", &call->uid);
        g_variant_unref(reply);
    }
    call->service->Authorize(call);
}

void StudentService::Authorize(Call* call)
{
    m_Authorization.Check(call->sender, call->action, call->interactive, [this, call](bool granted,
                                                                                   const std::string& reason) {
        if (!granted) {
            CVEKLog::WriteLine("vekd: refused " + call->method + " to uid " + UidText(call->uid) + ": " +
                                   call->action + " " + reason,
                               LibVEKData::LOG_LEVEL_ERROR, call->sender, false);
            ReturnError(call, kErrorNotAuthorized, call->action + ": " + reason);
            return;
        }
        CVEKLog::WriteLine(CVEKLogData::TAG_STUDENT_SERVICE, "vekd: " + call->method,
                           "uid=" + UidText(call->uid) + " sender=" + call->sender);
        switch (call->kind) {
        case TAB_NAV:
        case SCHEDULE:
        case HARDWARE:
            m_FileWorkers[call->kind].Push([this, call] {
                if (call->kind == HARDWARE)
                    PerformHardware(call);
                else
                    PerformSave(call);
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
        ReturnError(call, kErrorReadOnly, "the policy could not be stored: the file system is read-only");
        break;
    case IPCAPI::IPC_ERR_FULL:
        ReturnError(call, kErrorNoSpace, "the policy could not be stored: the file system is full");
        break;
    default:
        ReturnError(call, kErrorFailed, "the policy could not be stored (" + std::to_string(result) + ")");
        break;
    }
}

} // namespace

void StudentService::PerformSave(Call* call)
{
    int result = IPCAPI::IPC_ERR_TRANSPORT;
    if (m_LockState != nullptr) {
        // keeps the machine's manual lock and announces the change
        std::string reason;
        result = m_LockState->StorePolicy(call->kind == TAB_NAV ? PolicyKind::TabNav : PolicyKind::Schedule, call->text,
                                          reason);
    } else if (call->kind == TAB_NAV)
        m_Backend->SaveLocalTabNavPolicy(call->text, result);
    else
        m_Backend->SaveLocalSchedulePolicy(call->text, result);
    ReturnStoreResult(call, result);
}

// The machine first, then the file: the stored policy never claims a state
// the machine is not in, and a failed call leaves the old file for a retry.
void StudentService::PerformHardware(Call* call)
{
    LibVEKData::CVEKSystemSettingData setting;
    if (setting.LoadFromString(call->text) != 0) {
        ReturnError(call, kErrorInvalidArgument, "the text is not a valid system setting");
        return;
    }
    // as the settings page reads it: only 1 allows USB storage
    bool allowed = setting.GetUSBStorageenabled() == 1;
    std::string reason;
    if (ApplyUsbStoragePolicy(allowed, m_Settings.usb, reason) != 0) {
        CVEKLog::WriteLine(std::string("vekd: cannot ") + (allowed ? "allow" : "block") + " USB storage: " + reason,
                           LibVEKData::LOG_LEVEL_ERROR, call->sender, false);
        ReturnError(call, kErrorHardware, reason);
        return;
    }
    int result = IPCAPI::IPC_ERR_TRANSPORT;
    m_Backend->HardWareControl(call->text, result);
    ReturnStoreResult(call, result);
}

void StudentService::PerformSearch(Call* call)
{
    // relative folders would be read against the service's own working folder
    if (call->text.empty() || call->text[0] != '/') {
        ReturnError(call, kErrorInvalidArgument, "the folder must be an absolute path");
        return;
    }
    int id = 0;
    int result;
    {
        // held until the owner is known, so a quick completion finds it
        std::lock_guard<std::mutex> lock(m_SearchMutex);
        result = m_Backend->SearchLocalProgramInLanguages(call->text, call->languages, id, call->clear ? 1 : 0);
        if (result == IPCAPI::IPC_OK)
            m_SearchOwners[id] = call->sender;
    }
    if (result != IPCAPI::IPC_OK) {
        ReturnError(call, result == IPCAPI::IPC_ERR_ARGUMENT ? kErrorInvalidArgument : kErrorFailed,
                    "cannot search " + call->text + (call->languages.empty() ? "" : " (or not a language name)"));
        return;
    }
    ReturnOk(call, g_variant_new("(i)", id));
}

// Only the caller that started a search may cancel it.
void StudentService::PerformCancel(Call* call)
{
    int result = IPCAPI::IPC_ERR_STATE;
    {
        std::lock_guard<std::mutex> lock(m_SearchMutex);
        auto it = m_SearchOwners.find(call->operationId);
        if (it != m_SearchOwners.end() && it->second == call->sender) {
            m_Backend->CancelOperation(call->operationId, result);
            if (result == IPCAPI::IPC_OK)
                m_SearchOwners.erase(it);
        }
    }
    if (result != IPCAPI::IPC_OK) {
        ReturnError(call, kErrorUnknownOperation,
                    "no running search " + std::to_string(call->operationId) + " of this caller");
        return;
    }
    ReturnOk(call, nullptr);
}

// On the backend's worker thread.
void StudentService::OnSearchLocalProgramDone(const std::string& text)
{
    int id = OperationIdOf(text);
    std::string owner;
    {
        std::lock_guard<std::mutex> lock(m_SearchMutex);
        auto it = m_SearchOwners.find(id);
        if (it == m_SearchOwners.end())
            return;
        owner = it->second;
        m_SearchOwners.erase(it);
    }
    GError* error = nullptr;
    if (!g_dbus_connection_emit_signal(m_Connection, owner.c_str(), kObjectPath, kInterface, "SearchLocalProgramDone",
                                       g_variant_new("(is)", id, text.c_str()), &error)) {
        CVEKLog::WriteLine("vekd: cannot send the end of search " + std::to_string(id), LibVEKData::LOG_LEVEL_ERROR,
                           error ? error->message : "", false);
        g_clear_error(&error);
    }
}

} // namespace vekd
