#ifndef VEKD_AUTHORIZATION_H
#define VEKD_AUTHORIZATION_H

#include <functional>
#include <string>

typedef struct _PolkitAuthority PolkitAuthority;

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
    // A polkit that cannot be reached refuses.
    void Check(const std::string& sender, const std::string& action, bool interactive, Done done);

private:
    PolkitAuthority* m_Authority = nullptr;
    std::string m_Error;
};

} // namespace vekd

#endif
