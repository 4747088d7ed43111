#ifndef VEKD_LOGIND_H
#define VEKD_LOGIND_H

#include <gio/gio.h>

#include <functional>

namespace vekd {

// systemd-logind on the system bus: locks and unlocks every session, and
// says when the machine has come back from suspend. Calls are asynchronous;
// a failure is logged at level 2. On the main thread only.
class Logind {
public:
    // onResume runs after PrepareForSleep(false); onSessionNew with the new
    // session's id.
    Logind(GDBusConnection* connection, std::function<void()> onResume,
           std::function<void(const char* session)> onSessionNew);
    ~Logind();
    Logind(const Logind&) = delete;
    Logind& operator=(const Logind&) = delete;

    void LockAll();
    void UnlockAll();
    void LockSession(const char* session);

private:
    void Call(const char* method, GVariant* parameters);
    static void OnCallDone(GObject* source, GAsyncResult* res, gpointer method);
    static void OnSignal(GDBusConnection*, const gchar*, const gchar*, const gchar*, const gchar* signal,
                         GVariant* parameters, gpointer self);

    GDBusConnection* m_Connection;
    std::function<void()> m_OnResume;
    std::function<void(const char*)> m_OnSessionNew;
    guint m_SleepWatch = 0;
    guint m_SessionWatch = 0;
};

} // namespace vekd

#endif
