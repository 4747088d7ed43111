#ifndef VEKD_CLASSROOM_AGENTACTIONS_H
#define VEKD_CLASSROOM_AGENTACTIONS_H

// The student's side of the teacher's actions: stores deployed policies that
// are newer than the ones it holds, locks and unlocks by the teacher's word,
// answers each, and says in its presence what it holds and whether it is
// locked. Runs on the agent's network thread; it never calls libmosquitto.

#include <mutex>
#include <string>
#include <vector>

#include "libvek/ipc/ClassroomLink.h"

#include "ClassroomMachine.h"

namespace vekd {

class AgentActions {
public:
    struct Outgoing {
        std::string topic, payload;
    };

    // machine may be null: then every deploy and lock is answered not-ok.
    AgentActions(const IPCAPI::ClassroomConfig& config, ClassroomMachine* machine);

    // Subscribed after every connection.
    std::vector<std::string> Topics() const;

    // True when the message was one of ours; answers to send go to out, and
    // presenceChanged tells that the presence should be sent again.
    bool OnMessage(const std::string& topic, const std::string& payload, bool retained, std::vector<Outgoing>& out,
                   bool& presenceChanged);

    IPCAPI::ClassroomPresenceState State() const;

    // The broker (the teacher's classroom) reached or lost, for the student's shell.
    void TeacherStatus(bool online);

    // Keeps the versions of the policies stored since on disk (after the answers went).
    void Persist();

    // Reads the policy files' digests again (a local save may have changed them).
    void Refresh();

    // Where the versions of the stored policies are kept, beside them.
    static std::string AppliedPath();

private:
    struct Applied {
        long long version = 0;
        std::string digest; // of the text deployed
        std::string fileDigest; // of the file on disk, as last read
    };
    void OnPolicy(const std::string& payload, bool retained, std::vector<Outgoing>& out, bool& presenceChanged);
    void OnLock(const std::string& payload, std::vector<Outgoing>& out, bool& presenceChanged);
    void LoadApplied();
    bool SaveApplied(std::string& error) const;

    IPCAPI::ClassroomConfig m_Config;
    ClassroomMachine* m_Machine;
    std::string m_AckTopic, m_LockTopic;
    mutable std::mutex m_Mutex;
    Applied m_Applied[3]; // by PolicyKind
    bool m_Dirty = false; // versions not on disk yet
};

} // namespace vekd

#endif
