/*
 * Asks polkit asynchronously whether a bus client may perform an action and passes the verdict to
 * a callback. The constructor connects once and keeps the error text if that fails. Check starts a
 * request, carrying the callback in a heap-allocated PendingCheck, and OnChecked delivers the
 * answer and frees it. Any failure is reported as a refusal with a reason.
 */
#include "Authorization.h"

#include <polkit/polkit.h>

namespace vekd {

namespace {

struct PendingCheck {
    Authorization::Done done;
};

// Works from source and data alone and does not touch the Authorization object that started the
// check.
void OnChecked(GObject* source, GAsyncResult* res, gpointer data)
{
    PendingCheck* pending = static_cast<PendingCheck*>(data);
    GError* error = nullptr;
    PolkitAuthorizationResult* result =
        polkit_authority_check_authorization_finish(POLKIT_AUTHORITY(source), res, &error);
    if (result == nullptr) {
        std::string reason = std::string("authorization could not be checked: ") + (error ? error->message : "");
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

void Authorization::Check(const std::string& sender, const std::string& action, bool interactive, Done done)
{
    if (m_Authority == nullptr) {
        // Here done runs before Check returns, unlike the normal path, so callers must be ready
        // for both.
        done(false, m_Error);
        return;
    }
    PolkitSubject* subject = polkit_system_bus_name_new(sender.c_str());
    PolkitCheckAuthorizationFlags flags =
        interactive ? POLKIT_CHECK_AUTHORIZATION_FLAGS_ALLOW_USER_INTERACTION : POLKIT_CHECK_AUTHORIZATION_FLAGS_NONE;
    polkit_authority_check_authorization(m_Authority, subject, action.c_str(), nullptr, flags, nullptr, OnChecked,
                                         new PendingCheck{std::move(done)});
    // The pending call holds its own reference to the subject.
    g_object_unref(subject);
}

} // namespace vekd
