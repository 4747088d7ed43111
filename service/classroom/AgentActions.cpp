/*
 * Carries out the teacher's policy deploys and locks on the student's machine and turns each
 * outcome into an acknowledgement for the caller to publish. A message is matched by topic and
 * decoded, then checked against the held version for a policy or the student name for a lock,
 * before the machine is asked to act. Answers and the presence flag go back through out
 * parameters, so the caller sends them first and calls Persist afterwards. The mutex guards the
 * held versions and digests, which message handling, presence building and file refreshes share.
 */
#include "AgentActions.h"

#include <glib.h>

#include <vekdata/VEKLog.h>

namespace vekd {

using IPCAPI::ClassroomAck;
using IPCAPI::ClassroomLockRequest;
using IPCAPI::ClassroomPolicy;
using LibVEKData::CVEKLog;
using LibVEKData::CVEKLogData;

namespace {

void LogError(const std::string& text, const std::string& detail)
{
    CVEKLog::WriteLine(text, LibVEKData::LOG_LEVEL_ERROR, detail, false);
}

void LogNote(const std::string& text, const std::string& detail)
{
    CVEKLog::WriteLine(CVEKLogData::TAG_STUDENT_SERVICE, text, detail);
}

// An unreadable file gives an empty string. The text is built with its length, so a zero byte
// inside the file does not cut the digest short.
std::string FileDigest(const std::string& path)
{
    gchar* text = nullptr;
    gsize length = 0;
    if (!g_file_get_contents(path.c_str(), &text, &length, nullptr))
        return "";
    std::string digest = IPCAPI::PolicyDigest(std::string(text, length));
    g_free(text);
    return digest;
}

} // namespace

AgentActions::AgentActions(const IPCAPI::ClassroomConfig& config, ClassroomMachine* machine)
    : m_Config(config), m_Machine(machine)
{
    m_AckTopic = IPCAPI::StudentTopic(config.room, config.name, "ack");
    m_LockTopic = IPCAPI::ClassroomTopic(config.room, "teacher/lock");
    // No lock is needed here, as no other thread can have the object yet.
    LoadApplied();
    Refresh();
}

// Both files are read before the mutex is taken, so State() does not wait for the disk. Only
// fileDigest changes; the deployed version and digest stay as they are.
void AgentActions::Refresh()
{
    if (!m_Machine)
        return;
    std::string tabnav = FileDigest(m_Machine->PolicyPath(IPCAPI::POLICY_TABNAV));
    std::string schedule = FileDigest(m_Machine->PolicyPath(IPCAPI::POLICY_SCHEDULE));
    std::lock_guard<std::mutex> lock(m_Mutex);
    m_Applied[IPCAPI::POLICY_TABNAV].fileDigest = tabnav;
    m_Applied[IPCAPI::POLICY_SCHEDULE].fileDigest = schedule;
}

// The name is appended without a separator, so VEK_CONFIG_DIR has to end with a slash.
std::string AgentActions::AppliedPath() { return std::string(VEK_CONFIG_DIR) + "ClassroomPolicies.state"; }

std::vector<std::string> AgentActions::Topics() const
{
    // OnMessage compares against these same topics; one added here needs a branch there too.
    return {IPCAPI::PolicyTopic(m_Config.room, IPCAPI::POLICY_TABNAV),
            IPCAPI::PolicyTopic(m_Config.room, IPCAPI::POLICY_SCHEDULE), m_LockTopic};
}

void AgentActions::LoadApplied()
{
    GKeyFile* file = g_key_file_new();
    // Without a readable file both kinds keep version 0 and an empty digest, so any deploy from
    // version 1 up counts as newer.
    if (g_key_file_load_from_file(file, AppliedPath().c_str(), G_KEY_FILE_NONE, nullptr)) {
        for (int kind : {IPCAPI::POLICY_TABNAV, IPCAPI::POLICY_SCHEDULE}) {
            const char* group = IPCAPI::PolicyKindName(kind);
            m_Applied[kind].version = g_key_file_get_int64(file, group, "Version", nullptr);
            gchar* digest = g_key_file_get_string(file, group, "Digest", nullptr);
            // GLib returns null for a missing key, and a std::string must not be assigned from
            // null.
            m_Applied[kind].digest = digest ? digest : "";
            g_free(digest);
        }
    }
    g_key_file_free(file);
}

void AgentActions::TeacherStatus(bool online)
{
    if (m_Machine)
        m_Machine->SetTeacherStatus(m_Config.brokerHost, online ? 1 : 0);
}

void AgentActions::Persist()
{
    std::lock_guard<std::mutex> lock(m_Mutex);
    if (!m_Dirty)
        return;
    std::string error;
    // On failure m_Dirty stays set, so the next Persist tries again.
    if (SaveApplied(error))
        m_Dirty = false;
    else // a restart would then take an older deploy again
        LogError("classroom: cannot keep the stored policy's version", AppliedPath() + ": " + error);
}

// Atomic (a new file renamed over the old): a version is never half written.
bool AgentActions::SaveApplied(std::string& error) const
{
    // Persist already holds m_Mutex, which is not recursive, so it must not be locked again here.
    GKeyFile* file = g_key_file_new();
    for (int kind : {IPCAPI::POLICY_TABNAV, IPCAPI::POLICY_SCHEDULE}) {
        const char* group = IPCAPI::PolicyKindName(kind);
        g_key_file_set_int64(file, group, "Version", m_Applied[kind].version);
        g_key_file_set_string(file, group, "Digest", m_Applied[kind].digest.c_str());
    }
    gsize length = 0;
    gchar* text = g_key_file_to_data(file, &length, nullptr);
    GError* gerror = nullptr;
    bool ok = g_file_set_contents(AppliedPath().c_str(), text, static_cast<gssize>(length), &gerror);
    // The message is copied before g_clear_error frees it.
    if (!ok)
        error = gerror ? gerror->message : "cannot write";
    g_clear_error(&gerror);
    g_free(text);
    g_key_file_free(file);
    return ok;
}

// True means the topic was ours, even if the payload was empty, malformed or meant for another
// student. False lets the caller try the message as a search or cancel.
bool AgentActions::OnMessage(const std::string& topic, const std::string& payload, bool retained,
                             std::vector<Outgoing>& out, bool& presenceChanged)
{
    if (topic == m_LockTopic) {
        if (!payload.empty())
            OnLock(payload, out, presenceChanged);
        return true;
    }
    for (int kind : {IPCAPI::POLICY_TABNAV, IPCAPI::POLICY_SCHEDULE})
        if (topic == IPCAPI::PolicyTopic(m_Config.room, kind)) {
            if (!payload.empty()) // the room's policy withdrawn: what is stored stays
                OnPolicy(payload, retained, out, presenceChanged);
            return true;
        }
    return false;
}

void AgentActions::OnPolicy(const std::string& payload, bool retained, std::vector<Outgoing>& out,
                            bool& presenceChanged)
{
    ClassroomPolicy policy;
    std::string error;
    if (!IPCAPI::DecodePolicy(payload, policy, error)) {
        LogError("classroom: malformed policy dropped", error);
        // No answer goes out, since the run and op to answer with come from the decoded policy.
        return;
    }
    ClassroomAck ack;
    ack.run = policy.run;
    ack.op = policy.op;
    ack.kind = IPCAPI::PolicyKindName(policy.kind);
    ack.version = policy.version;
    std::string where = "kind=" + ack.kind + " version=" + std::to_string(policy.version) +
        " id=" + std::to_string(policy.op);

    // Held through the store, so the version check and the update are one step. The agent's change
    // callback skips Refresh on this thread meanwhile; Refresh would lock the same mutex again.
    std::lock_guard<std::mutex> lock(m_Mutex);
    Applied& applied = m_Applied[policy.kind];
    // With version 5 held, 6 goes on to be stored and 4 is refused. Another 5 is accepted as a
    // repeat if its digest matches, and refused if it differs.
    if (policy.version <= applied.version) {
        if (policy.version == applied.version && policy.digest == applied.digest) {
            // the one we hold: from the broker on connecting, or sent twice
            if (retained)
                return;
            ack.result = IPCAPI::IPC_OK;
        } else {
            // a replay of an older deploy never overwrites a newer one
            LogError("classroom: older policy refused", where + " held=" + std::to_string(applied.version));
            ack.result = IPCAPI::IPC_ERR_STATE;
            ack.reason = "older than the stored version " + std::to_string(applied.version);
        }
        out.push_back({m_AckTopic, IPCAPI::EncodeAck(ack)});
        return;
    }
    std::string reason;
    ack.result = m_Machine ? m_Machine->StorePolicy(policy.kind, policy.text, reason) : IPCAPI::IPC_ERR_STATE;
    if (!m_Machine)
        reason = "no lock control on this machine";
    if (ack.result == IPCAPI::IPC_OK) {
        // refused from now on; the version reaches the disk right after the
        // answer (Persist), so the teacher does not wait for a second sync
        applied.version = policy.version;
        applied.digest = policy.digest;
        m_Dirty = true;
        LogNote("classroom: policy stored", where);
        // Read back from the file instead of copied from the deploy, because the presence reports
        // what is on disk.
        applied.fileDigest = FileDigest(m_Machine->PolicyPath(policy.kind));
        presenceChanged = true;
    } else {
        // The held version is untouched, so the same deploy can be sent again and is tried afresh.
        LogError("classroom: policy not stored", where + " " + reason);
    }
    ack.reason = reason;
    out.push_back({m_AckTopic, IPCAPI::EncodeAck(ack)});
}

void AgentActions::OnLock(const std::string& payload, std::vector<Outgoing>& out, bool& presenceChanged)
{
    ClassroomLockRequest request;
    if (!IPCAPI::DecodeLockRequest(payload, request)) {
        LogError("classroom: malformed lock request dropped", payload.substr(0, 200));
        return;
    }
    // An empty student name addresses the whole room. A request for someone else is dropped
    // without an answer.
    if (!request.student.empty() && request.student != m_Config.name)
        return;
    ClassroomAck ack;
    ack.run = request.run;
    ack.op = request.op;
    ack.kind = request.lock ? "lock" : "unlock";
    // Preset so that a null machine still gives the answer a reason.
    std::string error = "no lock control on this machine";
    ack.result = m_Machine ? m_Machine->SetManualLock(request.lock, "teacher", error) : IPCAPI::IPC_ERR_STATE;
    if (ack.result == IPCAPI::IPC_OK) {
        LogNote(request.lock ? "classroom: locked by the teacher" : "classroom: unlocked by the teacher",
                "id=" + std::to_string(request.op));
        presenceChanged = true;
    } else {
        LogError(request.lock ? "classroom: cannot lock" : "classroom: cannot unlock", error);
        ack.reason = error;
    }
    out.push_back({m_AckTopic, IPCAPI::EncodeAck(ack)});
}

IPCAPI::ClassroomPresenceState AgentActions::State() const
{
    IPCAPI::ClassroomPresenceState state;
    if (m_Machine) {
        // Asked before m_Mutex is taken, so this call never runs under it. If both locks are on,
        // the teacher's is the one reported.
        MachineLockState lock = m_Machine->LockState();
        state.lock = lock.byTeacher ? "manual" : lock.bySchedule ? "schedule" : "none";
    }
    std::lock_guard<std::mutex> guard(m_Mutex);
    // The version is that of the last stored deploy, while the digest below follows the file:
    // after a local edit and a Refresh, version 7 stays 7 but its digest changes.
    state.tabnavVersion = m_Applied[IPCAPI::POLICY_TABNAV].version;
    state.scheduleVersion = m_Applied[IPCAPI::POLICY_SCHEDULE].version;
    // what is on disk, so a local change shows as "not the room's"
    state.tabnavDigest = m_Applied[IPCAPI::POLICY_TABNAV].fileDigest;
    state.scheduleDigest = m_Applied[IPCAPI::POLICY_SCHEDULE].fileDigest;
    return state;
}

} // namespace vekd
