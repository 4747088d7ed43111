#include "Authorization.h"

#include <polkit/polkit.h>

namespace vekd {

namespace {

struct PendingCheck {
    Authorization::Done done;
    int timeoutMs = 0;
    GCancellable* cancellable = nullptr; // this check's own
    GCancellable* caller = nullptr; // the caller's, which cancels ours
    gulong callerHandler = 0;
    guint timeout = 0;
    bool timedOut = false;
};

void CancelCheck(GCancellable*, gpointer data) { g_cancellable_cancel(static_cast<PendingCheck*>(data)->cancellable); }

gboolean OnTimeout(gpointer data)
{
    PendingCheck* pending = static_cast<PendingCheck*>(data);
    pending->timeout = 0;
    pending->timedOut = true;
    g_cancellable_cancel(pending->cancellable); // polkit is told to drop it too
    return G_SOURCE_REMOVE;
}

void OnChecked(GObject* source, GAsyncResult* res, gpointer data)
{
    PendingCheck* pending = static_cast<PendingCheck*>(data);
    if (pending->timeout != 0)
        g_source_remove(pending->timeout);
    if (pending->caller != nullptr) {
        g_cancellable_disconnect(pending->caller, pending->callerHandler);
        g_object_unref(pending->caller);
    }
    GError* error = nullptr;
    PolkitAuthorizationResult* result =
        polkit_authority_check_authorization_finish(POLKIT_AUTHORITY(source), res, &error);
    if (result == nullptr) {
        std::string reason;
        if (pending->timedOut)
            reason = "polkit did not answer within " + std::to_string(pending->timeoutMs / 1000) + " s";
        else if (g_error_matches(error, G_IO_ERROR, G_IO_ERROR_CANCELLED))
            reason = "the caller left before polkit answered";
        else
            reason = std::string("authorization could not be checked: ") + (error ? error->message : "");
        g_clear_error(&error);
        pending->done(false, reason);
    } else {
        bool granted = polkit_authorization_result_get_is_authorized(result);
        std::string reason;
        if (!granted)
            reason = polkit_authorization_result_get_is_challenge(result) ? "authentication is required"
                                                                          : "not allowed";
        g_object_unref(result);
        pending->done(granted, reason);
    }
    g_object_unref(pending->cancellable);
    delete pending;
}

} // namespace

Authorization::Authorization()
{
    GError* error = nullptr;
    m_Authority = polkit_authority_get_sync(nullptr, &error);
    if (m_Authority == nullptr) {
        m_Error = std::string("polkit is not available: ") + (error ? error->message : "");
        g_clear_error(&error);
    }
}

Authorization::~Authorization()
{
    if (m_Authority != nullptr)
        g_object_unref(m_Authority);
}

void Authorization::Check(const std::string& sender, const std::string& action, bool interactive, int timeoutMs,
                          GCancellable* caller, Done done)
{
    if (m_Authority == nullptr) {
        done(false, m_Error);
        return;
    }
    PendingCheck* pending = new PendingCheck;
    pending->done = std::move(done);
    pending->timeoutMs = timeoutMs;
    pending->cancellable = g_cancellable_new();
    if (caller != nullptr) {
        pending->caller = G_CANCELLABLE(g_object_ref(caller));
        // runs at once when the caller has left already
        pending->callerHandler = g_cancellable_connect(caller, G_CALLBACK(CancelCheck), pending, nullptr);
    }
    if (timeoutMs > 0)
        pending->timeout = g_timeout_add(static_cast<guint>(timeoutMs), OnTimeout, pending);
    PolkitSubject* subject = polkit_system_bus_name_new(sender.c_str());
    PolkitCheckAuthorizationFlags flags = interactive ? POLKIT_CHECK_AUTHORIZATION_FLAGS_ALLOW_USER_INTERACTION
                                                      : POLKIT_CHECK_AUTHORIZATION_FLAGS_NONE;
    polkit_authority_check_authorization(m_Authority, subject, action.c_str(), nullptr, flags, pending->cancellable,
                                         OnChecked, pending);
    g_object_unref(subject);
}

} // namespace vekd
