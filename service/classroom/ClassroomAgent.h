#ifndef VEKD_CLASSROOM_CLASSROOMAGENT_H
#define VEKD_CLASSROOM_CLASSROOMAGENT_H

// The student side of the classroom: keeps this machine's presence at the
// teacher's broker and answers the teacher's program searches with the same
// search code as a local search.

#include <memory>
#include <string>

#include "libvek/ipc/ClassroomLink.h"

#include "ClassroomMachine.h"

namespace vekd {

struct ClassroomAgentState;

class ClassroomAgent {
public:
    // machine: what deploys and locks act on (it must outlive the agent);
    // null answers them not-ok.
    explicit ClassroomAgent(const IPCAPI::ClassroomConfig& config, ClassroomMachine* machine = nullptr);
    ~ClassroomAgent(); // Stop()

    // Sets up the client and starts connecting in the background (it keeps
    // retrying). False with error set when the settings or the key are unusable.
    bool Start(std::string& error);
    // Leaves the classroom: presence cleared, running searches dropped.
    void Stop();

    // Connected and presence published.
    bool IsOnline() const;

private:
    ClassroomAgent(const ClassroomAgent&) = delete;
    ClassroomAgent& operator=(const ClassroomAgent&) = delete;

    std::shared_ptr<ClassroomAgentState> m_State;
};

// The agent as vekd runs it: from "/etc/VEK/ClassroomStudent.conf" (or path).
// Null when the file is missing (nothing to do) or unusable (logged).
std::unique_ptr<ClassroomAgent> StartClassroomAgentFrom(const std::string& path);

} // namespace vekd

#endif
