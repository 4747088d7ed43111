#ifndef LIBVEK_WIRE_CLASSROOM_H
#define LIBVEK_WIRE_CLASSROOM_H

// The classroom: the teacher and the students meet at an MQTT broker on the
// teacher's machine. This header holds what both sides share: the settings
// file, the topics and the payloads (docs/protocol.md describes them for
// other implementations).

#include <functional>
#include <list>
#include <memory>
#include <string>
#include <vector>

#include <vekdata/ApplicationInfo.h>

#include <ipcapi/IPCTransport.h>
#include <ipcapi/IPCTypes.h>

struct mosquitto;
struct mosquitto_message;

namespace IPCAPI {

// "/etc/VEK/ClassroomTeacher.conf" and "/etc/VEK/ClassroomStudent.conf".
std::string ClassroomTeacherConfigPath();
std::string ClassroomStudentConfigPath();

// One side's settings (group [Classroom] of the file, docs/protocol.md).
struct ClassroomConfig {
    std::string brokerHost; // BrokerHost, required
    int brokerPort = 8883; // BrokerPort
    std::string room; // Room, required
    std::string name; // Name: this client's certificate common name, required
    std::string caFile; // CAFile, required
    std::string certFile; // CertFile, required
    std::string keyFile; // KeyFile, required; owner-only
    int keepAliveSeconds = 10; // KeepAlive (5..60)
    int connectTimeoutMs = 10000; // ConnectTimeout, seconds: one connection attempt, TLS and CONNACK included
    // teacher only
    int searchTimeoutMs = 30000; // SearchTimeout, seconds (fractions allowed)
    int connectWaitMs = 3000; // ConnectWait: how long the first student list waits for the broker
    long maxAnswerBytes = 4 << 20; // MaxAnswerBytes: larger answers are dropped
    long maxAnswerRecords = 5000; // MaxAnswerRecords: an answer with more is refused
    long maxResultBytes = 64L << 20; // MaxResultBytes: the merged result file stays below (at most what loading allows)
    // student only: presence fields
    std::string group; // Group
    std::string loginName; // LoginName
};

// Reads and checks a settings file. False with error set when it cannot be
// read, a required key is missing or a value is out of range. Names and rooms
// are letters, digits, '.', '_' and '-'.
bool LoadClassroomConfig(const std::string& path, ClassroomConfig& config, std::string& error);

// A private key must be a regular file of this user, not readable or writable
// by group or others. False with error set otherwise.
bool CheckPrivateKeyFile(const std::string& path, std::string& error);

// Letters, digits, '.', '_', '-'; 1 to 64 bytes; not starting with '.'.
bool IsClassroomName(const std::string& name);

// Topics. Under "vek/<room>/":
//   student/<name>/presence   retained; the student's record, empty when it left
//   student/<name>/answer     one answer per search request
//   teacher/search            the search requests
//   teacher/cancel            the cancels
std::string ClassroomTopic(const std::string& room, const std::string& rest);
std::string StudentTopic(const std::string& room, const std::string& student, const char* kind);

// Payloads (XML, UTF-8). Decoders are strict: false for anything else.
struct ClassroomRequest {
    std::string run; // the teacher's run: a fresh token per teacher process
    int op = 0; // operation id, > 0
    std::string path;
    int clear = 0;
    // the teacher's languages, for the names of desktop entries (attribute
    // "lang"); empty: untranslated names, as before the attribute existed
    std::vector<std::string> languages;
};

struct ClassroomAnswer {
    std::string run;
    int op = 0;
    int result = IPC_OK; // IPC_OK, or why nothing was searched (IPC_ERR_ARGUMENT: not a folder)
    std::list<LibVEKData::CApplicationInfo> programs;
};

std::string EncodePresence(const tagStudent_t& student);
bool DecodePresence(const std::string& payload, tagStudent_t& student);
std::string EncodeSearchRequest(const ClassroomRequest& request);
bool DecodeSearchRequest(const std::string& payload, ClassroomRequest& request);
std::string EncodeCancel(const std::string& run, int op);
bool DecodeCancel(const std::string& payload, std::string& run, int& op);
std::string EncodeAnswer(const ClassroomAnswer& answer);
bool DecodeAnswer(const std::string& payload, ClassroomAnswer& answer, std::string& error);

// The classroom's actions (docs/protocol.md, "Actions"). Under "vek/<room>/":
//   teacher/policy/tabnav, teacher/policy/schedule   retained; the room's current policies
//   teacher/lock               lock and unlock requests
//   student/<name>/ack         one answer per deploy or lock request
struct ClassroomPolicy {
    std::string run; // the deploying teacher's run
    int op = 0; // its operation id
    int kind = POLICY_TABNAV; // PolicyKind
    long long version = 0; // > 0; a student stores only a newer one than it holds
    std::string digest; // PolicyDigest(text)
    std::string text; // the file's bytes
};

struct ClassroomLockRequest {
    std::string run;
    int op = 0;
    bool lock = true;
    std::string student; // empty: every student
};

struct ClassroomAck {
    std::string run;
    int op = 0;
    std::string kind; // "tabnav", "schedule", "lock" or "unlock"
    int result = IPC_OK; // IPC_OK or why not (IPC_ERR_ARGUMENT, IPC_ERR_IO, IPC_ERR_STATE)
    long long version = 0; // the policy version it is about (deploys)
    std::string reason; // for the teacher's log
};

// What a presence says beyond tagStudent_t: the lock and the policies held.
struct ClassroomPresenceState {
    std::string lock = "none"; // "none", "manual" or "schedule"
    long long tabnavVersion = 0;
    std::string tabnavDigest;
    long long scheduleVersion = 0;
    std::string scheduleDigest;
};

// SHA-256 of text, lower-case hex.
std::string PolicyDigest(const std::string& text);
// "tabnav" / "schedule"; null for another kind.
const char* PolicyKindName(int kind);
std::string PolicyTopic(const std::string& room, int kind);

std::string EncodePolicy(const ClassroomPolicy& policy);
// Also false when the digest does not match the text.
bool DecodePolicy(const std::string& payload, ClassroomPolicy& policy, std::string& error);
std::string EncodeLockRequest(const ClassroomLockRequest& request);
bool DecodeLockRequest(const std::string& payload, ClassroomLockRequest& request);
std::string EncodeAck(const ClassroomAck& ack);
bool DecodeAck(const std::string& payload, ClassroomAck& ack);
// EncodePresence with the state's attributes added.
std::string EncodePresenceWithState(const tagStudent_t& student, const ClassroomPresenceState& state);
// The state's attributes of a presence (defaults where absent); false when
// the payload is no presence or a value is malformed.
bool DecodePresenceState(const std::string& payload, ClassroomPresenceState& state);

// A libmosquitto client as every classroom client needs it: MQTT 5, client
// id = Name, TLS with the configured CA, certificate and key (the key's mode
// is checked first), TCP_NODELAY, for use from several threads without
// libmosquitto's own loop thread. Not connected yet. Null with error set on
// failure. Free it with mosquitto_destroy.
struct mosquitto* NewClassroomClient(const ClassroomConfig& config, void* userData, std::string& error);

// Our certificate and key as the broker will see them: both readable, the key
// owner-only and the key the one of the certificate. False with error set in
// words otherwise ("our key does not match our certificate ...").
bool CheckClientCredentials(const ClassroomConfig& config, std::string& error);

// Why a connection to the broker cannot be made, found by trying the steps
// one by one (name, TCP, TLS with our certificate): "name not resolved",
// "connection refused", "the host name ... does not match the broker's
// certificate", "the broker's certificate is not signed by the classroom CA",
// "the broker refused our certificate (...)". Empty when every step works.
// Takes at most timeoutMs.
std::string DiagnoseBrokerConnection(const ClassroomConfig& config, int timeoutMs);

// One side's connection to the broker, kept up by a thread of its own: it
// connects, runs the client, notices every way the connection can end (its
// own loop, not libmosquitto's, so no error ends the retrying), and connects
// again after a back-off with jitter (0.25-0.5 s, doubling up to 5-10 s), so
// a room of students does not come back in the same millisecond. Every
// attempt gets a fresh client; the handlers run on the link's thread.
class ClassroomLink {
public:
    struct Handlers {
        // on each new client before it connects (a last will); false with error to give up
        std::function<bool(struct mosquitto*, std::string& error)> prepare;
        // the broker accepted us: subscribe and publish what every connection needs
        std::function<void(struct mosquitto*)> connected;
        // an accepted connection ended; why, in words
        std::function<void(const std::string& why)> lost;
        // an attempt failed before the broker accepted us; first of a run of failures
        // (again after each success), why in words
        std::function<void(const std::string& why)> failed;
        std::function<void(const struct mosquitto_message*)> message;
    };

    ClassroomLink(const ClassroomConfig& config, Handlers handlers);
    ~ClassroomLink(); // Stop(0)

    // Checks the credentials (CheckClientCredentials) and starts the thread.
    // False with error set when the client cannot be set up.
    bool Start(std::string& error);
    // Disconnects with this MQTT 5 reason code (4: send the last will) and
    // joins the thread. Publish fails afterwards.
    void Stop(int reason = 0);

    // QoS 1. A libmosquitto error code; MOSQ_ERR_NO_CONN while not connected.
    int Publish(const std::string& topic, const std::string& payload, bool retain);
    bool Connected() const;
    // Why the last attempt failed, in words; empty while connected.
    std::string Problem() const;
    // Connections the broker accepted so far.
    int Connections() const;

private:
    ClassroomLink(const ClassroomLink&) = delete;
    ClassroomLink& operator=(const ClassroomLink&) = delete;
    struct Impl;
    std::shared_ptr<Impl> m_Impl;
};

// What a connect or disconnect code of libmosquitto means, as a log detail:
// its own text, an MQTT 5 reason the broker sent, or at least the code where
// this libmosquitto has no text for it ("Unknown error.").
std::string ClassroomConnectionText(int rc);

// The teacher backend over the broker; null when the client cannot be set up
// (the log says why). It connects in the background and reconnects by itself.
std::shared_ptr<ITeacherTransport> CreateMqttTeacherTransport(const ClassroomConfig& config);

// The backend a teacher process starts with: the broker backend when the
// settings file exists and is sound, otherwise the in-process one that knows
// no students, with a log line saying why.
std::shared_ptr<ITeacherTransport> CreateTeacherTransportFor(const std::string& configPath);

} // namespace IPCAPI

#endif
