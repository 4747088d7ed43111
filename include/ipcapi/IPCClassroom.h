#ifndef IPCAPI_IPCCLASSROOM_H
#define IPCAPI_IPCCLASSROOM_H

// The classroom: the teacher and the students meet at an MQTT broker on the
// teacher's machine. This header holds what both sides share: the settings
// file, the topics and the payloads (docs/protocol.md describes them for
// other implementations).

#include <list>
#include <memory>
#include <string>

#include <vekdata/ApplicationInfo.h>
#include <vekdata/VEKExport.h>

#include "IPCTransport.h"
#include "IPCTypes.h"

struct mosquitto;

namespace IPCAPI {

// "/etc/VEK/ClassroomTeacher.conf" and "/etc/VEK/ClassroomStudent.conf".
VEK_EXPORT std::string ClassroomTeacherConfigPath();
VEK_EXPORT std::string ClassroomStudentConfigPath();

// One side's settings (group [Classroom] of the file, docs/protocol.md).
struct VEK_EXPORT ClassroomConfig {
    std::string brokerHost;       // BrokerHost, required
    int brokerPort = 8883;        // BrokerPort
    std::string room;             // Room, required
    std::string name;             // Name: this client's certificate common name, required
    std::string caFile;           // CAFile, required
    std::string certFile;         // CertFile, required
    std::string keyFile;          // KeyFile, required; owner-only
    int keepAliveSeconds = 10;    // KeepAlive (5..60)
    // teacher only
    int searchTimeoutMs = 30000;  // SearchTimeout, seconds (fractions allowed)
    int connectWaitMs = 3000;     // ConnectWait: how long the first student list waits for the broker
    long maxAnswerBytes = 4 << 20; // MaxAnswerBytes: larger answers are dropped
    // student only: presence fields
    std::string group;            // Group
    std::string loginName;        // LoginName
};

// Reads and checks a settings file. False with error set when it cannot be
// read, a required key is missing or a value is out of range. Names and rooms
// are letters, digits, '.', '_' and '-'.
VEK_EXPORT bool LoadClassroomConfig(const std::string& path, ClassroomConfig& config, std::string& error);

// A private key must be a regular file of this user, not readable or writable
// by group or others. False with error set otherwise.
VEK_EXPORT bool CheckPrivateKeyFile(const std::string& path, std::string& error);

// Letters, digits, '.', '_', '-'; 1 to 64 bytes; not starting with '.'.
VEK_EXPORT bool IsClassroomName(const std::string& name);

// Topics. Under "vek/<room>/":
//   student/<name>/presence   retained; the student's record, empty when it left
//   student/<name>/answer     one answer per search request
//   teacher/search            the search requests
//   teacher/cancel            the cancels
VEK_EXPORT std::string ClassroomTopic(const std::string& room, const std::string& rest);
VEK_EXPORT std::string StudentTopic(const std::string& room, const std::string& student, const char* kind);

// Payloads (XML, UTF-8). Decoders are strict: false for anything else.
struct VEK_EXPORT ClassroomRequest {
    std::string run; // the teacher's run: a fresh token per teacher process
    int op = 0;      // operation id, > 0
    std::string path;
    int clear = 0;
};

struct VEK_EXPORT ClassroomAnswer {
    std::string run;
    int op = 0;
    int result = IPC_OK; // IPC_OK, or why nothing was searched (IPC_ERR_ARGUMENT: not a folder)
    std::list<LibVEKData::CApplicationInfo> programs;
};

VEK_EXPORT std::string EncodePresence(const tagStudent_t& student);
VEK_EXPORT bool DecodePresence(const std::string& payload, tagStudent_t& student);
VEK_EXPORT std::string EncodeSearchRequest(const ClassroomRequest& request);
VEK_EXPORT bool DecodeSearchRequest(const std::string& payload, ClassroomRequest& request);
VEK_EXPORT std::string EncodeCancel(const std::string& run, int op);
VEK_EXPORT bool DecodeCancel(const std::string& payload, std::string& run, int& op);
VEK_EXPORT std::string EncodeAnswer(const ClassroomAnswer& answer);
VEK_EXPORT bool DecodeAnswer(const std::string& payload, ClassroomAnswer& answer, std::string& error);

// The classroom's actions (docs/protocol.md, "Actions"). Under "vek/<room>/":
//   teacher/policy/tabnav, teacher/policy/schedule   retained; the room's current policies
//   teacher/lock               lock and unlock requests
//   student/<name>/ack         one answer per deploy or lock request
struct VEK_EXPORT ClassroomPolicy {
    std::string run; // the deploying teacher's run
    int op = 0; // its operation id
    int kind = POLICY_TABNAV; // PolicyKind
    long long version = 0; // > 0; a student stores only a newer one than it holds
    std::string digest; // PolicyDigest(text)
    std::string text; // the file's bytes
};

struct VEK_EXPORT ClassroomLockRequest {
    std::string run;
    int op = 0;
    bool lock = true;
    std::string student; // empty: every student
};

struct VEK_EXPORT ClassroomAck {
    std::string run;
    int op = 0;
    std::string kind; // "tabnav", "schedule", "lock" or "unlock"
    int result = IPC_OK; // IPC_OK or why not (IPC_ERR_ARGUMENT, IPC_ERR_IO, IPC_ERR_STATE)
    long long version = 0; // the policy version it is about (deploys)
    std::string reason; // for the teacher's log
};

// What a presence says beyond tagStudent_t: the lock and the policies held.
struct VEK_EXPORT ClassroomPresenceState {
    std::string lock = "none"; // "none", "manual" or "schedule"
    long long tabnavVersion = 0;
    std::string tabnavDigest;
    long long scheduleVersion = 0;
    std::string scheduleDigest;
};

// SHA-256 of text, lower-case hex.
VEK_EXPORT std::string PolicyDigest(const std::string& text);
// "tabnav" / "schedule"; null for another kind.
VEK_EXPORT const char* PolicyKindName(int kind);
VEK_EXPORT std::string PolicyTopic(const std::string& room, int kind);

VEK_EXPORT std::string EncodePolicy(const ClassroomPolicy& policy);
// Also false when the digest does not match the text.
VEK_EXPORT bool DecodePolicy(const std::string& payload, ClassroomPolicy& policy, std::string& error);
VEK_EXPORT std::string EncodeLockRequest(const ClassroomLockRequest& request);
VEK_EXPORT bool DecodeLockRequest(const std::string& payload, ClassroomLockRequest& request);
VEK_EXPORT std::string EncodeAck(const ClassroomAck& ack);
VEK_EXPORT bool DecodeAck(const std::string& payload, ClassroomAck& ack);
// EncodePresence with the state's attributes added.
VEK_EXPORT std::string EncodePresenceWithState(const tagStudent_t& student, const ClassroomPresenceState& state);
// The state's attributes of a presence (defaults where absent); false when
// the payload is no presence or a value is malformed.
VEK_EXPORT bool DecodePresenceState(const std::string& payload, ClassroomPresenceState& state);

// A libmosquitto client as every classroom client needs it: MQTT 5, client
// id = Name, TLS with the configured CA, certificate and key (the key's mode
// is checked first), TCP_NODELAY, reconnecting with back-off. Not connected
// yet. Null with error set on failure. Free it with mosquitto_destroy.
VEK_EXPORT struct mosquitto* NewClassroomClient(const ClassroomConfig& config, void* userData, std::string& error);

// What a connect or disconnect code of libmosquitto means, as a log detail:
// its own text, an MQTT 5 reason the broker sent, or at least the code where
// this libmosquitto has no text for it ("Unknown error.").
VEK_EXPORT std::string ClassroomConnectionText(int rc);

// The teacher backend over the broker; null when the client cannot be set up
// (the log says why). It connects in the background and reconnects by itself.
VEK_EXPORT std::shared_ptr<ITeacherTransport> CreateMqttTeacherTransport(const ClassroomConfig& config);

// The backend a teacher process starts with: the broker backend when the
// settings file exists and is sound, otherwise the in-process one that knows
// no students, with a log line saying why.
VEK_EXPORT std::shared_ptr<ITeacherTransport> CreateTeacherTransportFor(const std::string& configPath);

} // namespace IPCAPI

#endif
