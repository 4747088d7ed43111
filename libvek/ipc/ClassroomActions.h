#ifndef LIBVEK_IPC_CLASSROOMACTIONS_H
#define LIBVEK_IPC_CLASSROOMACTIONS_H

// The teacher's actions on the classroom (deploys, locks, removals) and the
// live state of each student, beside the search in MqttTeacherTransport.cpp.
//
// Threads: the network thread hands in what the broker says (OnConnected,
// OnDisconnected, OnMessage), the callers start actions, and the transport's
// delivery thread calls Pump, which delivers to the sink under the dispatch
// lock. Our mutex is never held while calling the sink, libmosquitto or wake.

#include <chrono>
#include <deque>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <set>
#include <string>

#include "ipc/ClassroomLink.h"

struct mosquitto;

namespace IPCAPI {
namespace detail {

class TeacherActions {
public:
    typedef std::chrono::steady_clock Clock;
    typedef std::function<ITeacherEventSink*()> SinkFunc;

    // wake: tells the delivery thread to call Pump soon.
    TeacherActions(const ClassroomConfig& config, const std::string& run, std::function<void()> wake);

    // Before the network thread starts.
    // How actions reach the broker: the connection of the moment (QoS 1; a
    // libmosquitto code, MOSQ_ERR_NO_CONN while there is none).
    typedef std::function<int(const std::string& topic, const std::string& payload, bool retain)> Publisher;
    void SetPublisher(Publisher publish) { m_Publish = std::move(publish); }

    // The network thread.
    // On the network thread, with the new connection's client to subscribe on.
    void OnConnected(mosquitto* client);
    void OnDisconnected();
    // Looks at every message; true when it was for us alone (the transport
    // still handles presences).
    bool OnMessage(const std::string& topic, const std::string& payload);

    // The delivery thread: delivers what is queued, ends what is done, and
    // returns when it wants to be called again.
    Clock::time_point Pump(const SinkFunc& sink);

    int Deploy(int kind, const std::string& xml, int& operationId);
    int Lock(bool lock, const std::string& student, int& operationId);
    int KickOff(const std::string& student);
    int LetIn(const std::string& student);
    int StudentState(const std::string& student, std::map<std::string, std::string>& fields, int& result);
    int RoomPolicies(std::map<std::string, std::string>& fields, int& result);

    // The lesson is over: every student removed in it is let in again.
    void EndLesson();

private:
    struct Student {
        tagStudent_t record;
        ClassroomPresenceState state;
        bool online = false;
        bool removed = false;
        int status = STUDENT_STATUS_OFFLINE;
    };
    enum OpKind { OP_TABNAV = POLICY_TABNAV, OP_SCHEDULE = POLICY_SCHEDULE, OP_LOCK, OP_UNLOCK };
    struct Operation {
        int id = 0;
        int kind = OP_TABNAV;
        long long version = 0;
        std::set<std::string> listed, waiting;
        int failure = IPC_OK; // the first not-ok outcome
        Clock::time_point deadline;
    };
    struct RoomPolicy {
        long long version = 0;
        std::string digest;
    };
    struct Removal {
        std::string student;
        std::map<std::string, std::string> answers; // correlation id -> error ("" = done)
        size_t expected = 0;
        Clock::time_point deadline;
    };

    // Callers hold m_Mutex.
    void Outcome(Operation& op, const std::string& student, int result);
    void PresenceChanged(const std::string& name, bool online, const tagStudent_t& record,
                         const ClassroomPresenceState& state);
    void StatusMaybeChanged(Student& student);
    void OnAck(const std::string& name, const std::string& payload);
    void OnDynsecResponse(const std::string& payload);
    std::map<std::string, std::string> Fields(const Student& student) const;
    bool SendDynsec(const std::string& commands, std::string& error); // without m_Mutex
    void Queue(std::function<void(ITeacherEventSink*)> event) { m_Events.push_back(std::move(event)); }

    ClassroomConfig m_Config;
    std::string m_Run;
    std::function<void()> m_Wake;
    Publisher m_Publish;
    int Publish(const std::string& topic, const std::string& payload, bool retain);

    std::mutex m_Mutex;
    bool m_Connected = false;
    std::map<std::string, Student> m_Students; // everyone seen in this lesson
    std::map<int, Operation> m_Operations;
    std::map<int, RoomPolicy> m_Room;
    std::map<int, Removal> m_Removals; // by a number of our own
    int m_NextRemoval = 1;
    std::deque<std::function<void(ITeacherEventSink*)>> m_Events;
};

} // namespace detail
} // namespace IPCAPI

#endif
