#ifndef LIBVEK_WIRE_CLASSROOM_H
#define LIBVEK_WIRE_CLASSROOM_H

// The classroom: the teacher and the students meet at an MQTT broker on the
// teacher's machine. This header holds what both sides share: the settings
// file, the topics and the payloads (docs/protocol.md describes them for
// other implementations).

#include <list>
#include <memory>
#include <string>
#include <vector>

#include <vekdata/ApplicationInfo.h>

#include <ipcapi/IPCTypes.h>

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

} // namespace IPCAPI

#endif
