#ifndef VEKD_AUTHORIZATION_H
#define VEKD_AUTHORIZATION_H

#include <functional>
#include <string>

typedef struct _PolkitAuthority PolkitAuthority;
typedef struct _GCancellable GCancellable;

namespace vekd {

// Asks polkit whether a bus client may perform an action. Answers arrive on
// the thread-default main context of the caller; nothing blocks.
class Authorization {
public:
    // granted, and a reason when it is not
    typedef std::function<void(bool, const std::string&)> Done;

    Authorization();
    ~Authorization();
    Authorization(const Authorization&) = delete;
    Authorization& operator=(const Authorization&) = delete;

    // sender: the caller's unique bus name, the subject polkit judges.
    // interactive: the caller allowed an authentication dialog.
    // timeoutMs: a check that polkit has not answered by then is refused
    // (and polkit told to drop it); 0 waits for as long as polkit takes.
    // caller: cancelled when the caller leaves the bus, which drops the check
    // as well (refused); may be null.
    // A polkit that cannot be reached refuses.
    void Check(const std::string& sender, const std::string& action, bool interactive, int timeoutMs,
               GCancellable* caller, Done done);

private:
    PolkitAuthority* m_Authority = nullptr;
    std::string m_Error;
};

} // namespace vekd

#endif
