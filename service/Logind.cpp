/*
 * Asks systemd-logind over D-Bus to lock or unlock sessions, and turns two of its signals into
 * callbacks. The three lock methods go through Call, which does not wait for the reply; OnCallDone
 * later logs a failure, and no result reaches the caller. Both subscriptions end in OnSignal,
 * which tells them apart by name and runs the callback given to the constructor.
 */
#include "Logind.h"

#include <string>

#include <vekdata/VEKLog.h>

namespace vekd {

namespace {

const char* const kLogindName = "org.freedesktop.login1";
const char* const kLogindPath = "/org/freedesktop/login1";
const char* const kManager = "org.freedesktop.login1.Manager";

} // namespace

Logind::Logind(GDBusConnection* connection, std::function<void()> onResume,
               std::function<void(const char*)> onSessionNew)
    : m_Connection(G_DBUS_CONNECTION(g_object_ref(connection))), m_OnResume(std::move(onResume)),
      m_OnSessionNew(std::move(onSessionNew))
{
    m_SleepWatch = g_dbus_connection_signal_subscribe(m_Connection, kLogindName, kManager, "PrepareForSleep",
                                                      kLogindPath, nullptr, G_DBUS_SIGNAL_FLAGS_NONE, OnSignal, this,
                                                      nullptr);
    m_SessionWatch = g_dbus_connection_signal_subscribe(m_Connection, kLogindName, kManager, "SessionNew", kLogindPath,
                                                        nullptr, G_DBUS_SIGNAL_FLAGS_NONE, OnSignal, this, nullptr);
}

Logind::~Logind()
{
    // Both subscriptions carry this as their data, so they end before the object does.
    g_dbus_connection_signal_unsubscribe(m_Connection, m_SleepWatch);
    g_dbus_connection_signal_unsubscribe(m_Connection, m_SessionWatch);
    g_object_unref(m_Connection);
}

void Logind::LockAll() { Call("LockSessions", nullptr); }

void Logind::UnlockAll() { Call("UnlockSessions", nullptr); }

void Logind::LockSession(const char* session) { Call("LockSession", g_variant_new("(s)", session)); }

// The reply needs nothing of this object, so a call still under way when
// vekd stops is harmless.
void Logind::Call(const char* method, GVariant* parameters)
{
    LibVEKData::CVEKLog::WriteLine(LibVEKData::CVEKLogData::TAG_STUDENT_SERVICE, std::string("vekd: logind ") + method,
                                   "");
    // method travels as user data until the call ends, up to 25 seconds later, so it has to be a
    // string that lasts, such as the literals passed above.
    g_dbus_connection_call(m_Connection, kLogindName, kLogindPath, kManager, method, parameters, nullptr,
                           G_DBUS_CALL_FLAGS_NONE, 25000, nullptr, OnCallDone, const_cast<char*>(method));
}

void Logind::OnCallDone(GObject* source, GAsyncResult* res, gpointer method)
{
    GError* error = nullptr;
    GVariant* reply = g_dbus_connection_call_finish(G_DBUS_CONNECTION(source), res, &error);
    if (reply != nullptr) {
        g_variant_unref(reply);
        return;
    }
    // A timeout or a lost connection lands here too, not just a refusal by logind.
    LibVEKData::CVEKLog::WriteLine(std::string("vekd: logind refused ") + static_cast<const char*>(method),
                                   LibVEKData::LOG_LEVEL_ERROR, error->message, false);
    g_error_free(error);
}

void Logind::OnSignal(GDBusConnection*, const gchar*, const gchar*, const gchar*, const gchar* signal,
                      GVariant* parameters, gpointer data)
{
    Logind* self = static_cast<Logind*>(data);
    // The type is checked before unpacking because g_variant_get needs a matching format. The
    // signal comes with true before sleep, which is ignored, and with false after it, which runs
    // m_OnResume.
    if (g_strcmp0(signal, "PrepareForSleep") == 0 && g_variant_is_of_type(parameters, G_VARIANT_TYPE("(b)"))) {
        gboolean going = FALSE;
        g_variant_get(parameters, "(b)", &going);
        if (!going) {
            LibVEKData::CVEKLog::WriteLine(LibVEKData::CVEKLogData::TAG_STUDENT_SERVICE, "vekd: resumed", "");
            self->m_OnResume();
        }
    } else if (g_strcmp0(signal, "SessionNew") == 0 && g_variant_is_of_type(parameters, G_VARIANT_TYPE("(so)"))) {
        const gchar* id = nullptr;
        // The & borrows the id from parameters, so a callback that needs it after this call has to
        // copy it. The object path is skipped.
        g_variant_get(parameters, "(&s&o)", &id, nullptr);
        self->m_OnSessionNew(id);
    }
}

} // namespace vekd
