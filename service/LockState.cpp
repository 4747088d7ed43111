/*
 * Keeps the schedule and the lock snapshot, and carries their changes to logind, the bus and the
 * listeners. Agent threads save a file, update the members and queue a job through OnMain; the
 * main loop then runs Evaluate, which the clock, the hour timer and a resume also lead to.
 * Evaluate compares the new state with m_Announced, not with m_Snapshot, since SetManualLock
 * changes the latter ahead of it. Where both are needed, m_SaveMutex is taken before m_Mutex, and
 * m_Mutex is never held during a file save.
 */
#include "LockState.h"

#include <vekdata/VEKDataTools.h>
#include <vekdata/VEKLog.h>
#include <ipcapi/IPCTypes.h>

#include "libvek/io/BrokenFile.h"
#include "libvek/wire/Results.h"

#include "LockEvaluation.h"
#include "Logind.h"
#include "StudentService.h"

namespace vekd {

using LibVEKData::CLockScheduleData;
using LibVEKData::CVEKLog;
using LibVEKData::CVEKLogData;

namespace {

const char* const kScheduleFileName = "LockSchedule.xml";
const char* const kTabNavFileName = "TabNavigation.xml";

std::string Describe(const LockSnapshot& state)
{
    if (!state.locked)
        return "unlocked";
    return std::string("locked") + (state.byTeacher ? " by the teacher" : "") +
        (state.byTeacher && state.bySchedule ? " and" : "") + (state.bySchedule ? " by the schedule" : "");
}

// lockStatus follows manualLock: 1 while locked by hand, otherwise what the
// automatic lock says, as the Shell Lock Settings page writes it.
void SetManualFlags(CLockScheduleData& data, bool manual)
{
    // Clearing rewrites lockStatus only when it was 1: with the automatic lock on, 1 becomes 2,
    // while a stored 3 stays 3. A schedule that carries no manual lock thus keeps its values.
    data.SetManualLock(manual ? 1 : 0);
    if (manual)
        data.SetLockStatus(1);
    else if (data.GetLockStatus() == 1)
        data.SetLockStatus(data.IsAutoLockEnable() ? 2 : 3);
}

// The save every policy file of vekd takes: an unreadable file the
// administrator had is kept beside it first (or, when it cannot be, not
// replaced), and the reason is named as the API names it.
template <typename Data> int SaveChecked(Data& data, const std::string& path, std::string& reason)
{
    // This has to come before Save2File, which would replace the unreadable file. When keeping it
    // fails, nothing is written.
    std::string keptAt, why;
    if (!LibVEKData::detail::KeepIfBroken<Data>(path, keptAt, why)) {
        reason = "cannot keep the unreadable " + path + " (" + why + "); it is not replaced";
        return IPCAPI::IPC_ERR_IO;
    }
    const int result = IPCAPI::detail::ResultOfSave(data.Save2File(path));
    switch (result) {
    case IPCAPI::IPC_OK:
        break;
    case IPCAPI::IPC_ERR_ARGUMENT:
        reason = "the data library refuses to store this text in " + path;
        break;
    case IPCAPI::IPC_ERR_READ_ONLY:
        reason = "cannot store " + path + ": the file system is read-only";
        break;
    case IPCAPI::IPC_ERR_FULL:
        reason = "cannot store " + path + ": the file system is full";
        break;
    default:
        reason = "cannot store " + path;
        break;
    }
    return result;
}

// Wakes the main loop for the jobs of other threads; dispatched once per
// g_source_set_ready_time(source, 0), which GLib allows from any thread.
gboolean DispatchWake(GSource* source, GSourceFunc callback, gpointer data)
{
    // Disarm before running the jobs: a thread that queues one meanwhile sets the time to 0 again
    // and gets another dispatch. Disarming afterwards would wipe out that wake-up and leave the
    // job waiting.
    g_source_set_ready_time(source, -1);
    return callback != nullptr ? callback(data) : G_SOURCE_CONTINUE;
}

GSourceFuncs g_WakeFuncs = {nullptr, nullptr, DispatchWake, nullptr, nullptr, nullptr};

} // namespace

LockState::LockState(const Options& options) : m_Options(options)
{
    m_Wake = g_source_new(&g_WakeFuncs, sizeof(GSource));
    g_source_set_callback(m_Wake, RunJobs, this, nullptr);
    g_source_attach(m_Wake, nullptr);
}

LockState::~LockState()
{
    // queued jobs are dropped with the source
    g_source_destroy(m_Wake);
    g_source_unref(m_Wake);
    if (m_HourTimer != 0)
        g_source_remove(m_HourTimer);
    m_Logind.reset();
    m_Time.reset();
    if (m_Connection != nullptr)
        g_object_unref(m_Connection);
}

std::string LockState::ScheduleFile() const { return m_Options.configDir + kScheduleFileName; }

bool LockState::Start(GDBusConnection* connection, std::string& error)
{
    if (m_Time)
        return true;
    m_Time.reset(new TimeSource(m_Options.time, [this] { Evaluate("clock or time zone changed"); }));
    if (!m_Time->Start(error))
        return false;
    m_Connection = G_DBUS_CONNECTION(g_object_ref(connection));
    m_Logind.reset(new Logind(
        connection, [this] { Evaluate("resumed"); },
        [this](const char* session) {
            // a session that starts while the machine is locked starts locked
            if (Current().locked)
                m_Logind->LockSession(session);
        }));
    Evaluate("start");
    return true;
}

void LockState::ReloadSchedule()
{
    // The save mutex keeps this from reading an older file and then overwriting the m_Schedule
    // that a save on another thread has just set.
    std::lock_guard<std::mutex> save(m_SaveMutex);
    const std::string path = ScheduleFile();
    CLockScheduleData fresh;
    // no file: no schedule and no manual lock; a broken one keeps what we knew
    if (LibVEKData::CVEKDataTools::FileExist(path) && fresh.LoadFromFile(path) != 0)
        return;
    std::lock_guard<std::mutex> lock(m_Mutex);
    m_Schedule = fresh;
}

// Runs on the main thread, where m_Announced, m_Evaluated and m_HourTimer are used without a
// mutex. Rereading the file each time picks up a schedule saved by another program. The order of
// the steps matters to listeners: logind is asked first, then the bus is told, and they are called
// last.
void LockState::Evaluate(const char* why)
{
    if (!m_Time)
        return; // not started
    ReloadSchedule();
    const gint64 nowUs = m_Time->NowUs();
    GTimeZone* zone = m_Time->NewZone();
    LockSnapshot next;
    {
        std::lock_guard<std::mutex> lock(m_Mutex);
        next = EvaluateLock(m_Schedule, LocalHourAt(nowUs / G_USEC_PER_SEC, zone));
        m_Snapshot = next;
    }
    const LockSnapshot previous = m_Announced;
    m_Announced = next;
    // The timer is armed before the early return below, so an hour that changes nothing still
    // leads to the next one.
    ArmHourTimer(nowUs, zone);
    g_time_zone_unref(zone);
    const bool first = !m_Evaluated;
    m_Evaluated = true;
    // The first evaluation is announced even when it gives the default unlocked state. A manual
    // lock set and cleared again before the loop runs ends here if nothing else changed, as the
    // state equals the one last announced.
    if (!first && next == previous)
        return;
    CVEKLog::WriteLine(CVEKLogData::TAG_STUDENT_SERVICE, "vekd: " + Describe(next), why);
    // at start an unlocked machine is left as it is: its user may have locked it
    if (next.locked && (first || !previous.locked))
        m_Logind->LockAll();
    else if (!next.locked && !first && previous.locked)
        m_Logind->UnlockAll();
    Emit("LockStateChanged", g_variant_new("(bbb)", next.locked, next.byTeacher, next.bySchedule));
    GVariantBuilder changed;
    g_variant_builder_init(&changed, G_VARIANT_TYPE("a{sv}"));
    g_variant_builder_add(&changed, "{sv}", "LockState", PropertyValue());
    // g_variant_new consumes the builder for the a{sv} part, so only the other branch clears it;
    // the null builder gives an empty list of invalidated properties.
    if (m_Connection != nullptr)
        g_dbus_connection_emit_signal(m_Connection, nullptr, kObjectPath, "org.freedesktop.DBus.Properties",
                                      "PropertiesChanged", g_variant_new("(sa{sv}as)", kInterface, &changed, nullptr),
                                      nullptr);
    else
        g_variant_builder_clear(&changed);
    // A listener may remove itself or another one from inside its call, as the mutex is recursive.
    // The loop therefore walks a copy of the set and asks the real one before each call, which
    // skips a listener removed a moment ago.
    std::lock_guard<std::recursive_mutex> lock(m_ListenerMutex);
    for (LockStateListener* listener : std::set<LockStateListener*>(m_Listeners))
        if (m_Listeners.count(listener) != 0)
            listener->OnLockStateChanged(next);
}

void LockState::ArmHourTimer(gint64 nowUs, GTimeZone* zone)
{
    if (m_HourTimer != 0)
        g_source_remove(m_HourTimer);
    const gint64 nextUs = NextLocalHourStart(nowUs / G_USEC_PER_SEC, zone) * G_USEC_PER_SEC;
    // Rounded up to whole milliseconds so that the timer is not set short of the hour, where the
    // old hour would be evaluated once more: 1500 microseconds left give (1500 + 999) / 1000 = 2.
    const gint64 delayMs = (nextUs - nowUs + 999) / 1000;
    m_HourTimer = g_timeout_add_full(G_PRIORITY_DEFAULT, guint(delayMs > 0 ? delayMs : 1), OnHourTimer, this, nullptr);
}

gboolean LockState::OnHourTimer(gpointer data)
{
    LockState* self = static_cast<LockState*>(data);
    self->m_HourTimer = 0;
    self->Evaluate("hour");
    return G_SOURCE_REMOVE;
}

GVariant* LockState::PropertyValue() const
{
    const LockSnapshot state = Current();
    return g_variant_new("(bbb)", state.locked, state.byTeacher, state.bySchedule);
}

LockSnapshot LockState::Current() const
{
    std::lock_guard<std::mutex> lock(m_Mutex);
    return m_Snapshot;
}

void LockState::Emit(const char* signal, GVariant* parameters)
{
    if (m_Connection == nullptr) {
        g_variant_unref(g_variant_ref_sink(parameters));
        return;
    }
    GError* error = nullptr;
    if (!g_dbus_connection_emit_signal(m_Connection, nullptr, kObjectPath, kInterface, signal, parameters, &error)) {
        CVEKLog::WriteLine(std::string("vekd: cannot send ") + signal, LibVEKData::LOG_LEVEL_ERROR,
                           error ? error->message : "", false);
        g_clear_error(&error);
    }
}

// Always through the loop, never run in place; handed over through our own
// mutex, which ThreadSanitizer sees (GLib's own hand-over it does not).
void LockState::OnMain(std::function<void()> job)
{
    {
        std::lock_guard<std::mutex> lock(m_JobMutex);
        m_Jobs.push_back(std::move(job));
    }
    g_source_set_ready_time(m_Wake, 0);
}

gboolean LockState::RunJobs(gpointer data)
{
    LockState* self = static_cast<LockState*>(data);
    std::deque<std::function<void()>> jobs;
    {
        std::lock_guard<std::mutex> lock(self->m_JobMutex);
        // Taking the whole queue lets the jobs run without the mutex, so that a job or another
        // thread can call OnMain meanwhile; what it adds waits for the next dispatch.
        jobs.swap(self->m_Jobs);
    }
    for (std::function<void()>& job : jobs)
        job();
    return G_SOURCE_CONTINUE;
}

int LockState::SetManualLock(bool on, const std::string& by, std::string& error)
{
    {
        // Held from the copy to the assignment, so that a schedule stored by another thread cannot
        // fall in between and be overwritten with the older copy. m_Mutex is let go during the
        // save, so Current does not wait for the disk.
        std::lock_guard<std::mutex> save(m_SaveMutex);
        CLockScheduleData data;
        {
            std::lock_guard<std::mutex> lock(m_Mutex);
            if ((m_Schedule.GetManualLock() == 1) == on)
                return IPCAPI::IPC_OK;
            data = m_Schedule;
        }
        SetManualFlags(data, on);
        std::string reason;
        if (SaveChecked(data, ScheduleFile(), reason) != IPCAPI::IPC_OK) {
            error = reason;
            CVEKLog::WriteLine(std::string("vekd: cannot ") + (on ? "lock" : "unlock") + " by hand: " + reason,
                               LibVEKData::LOG_LEVEL_ERROR, by, false);
            return IPCAPI::IPC_ERR_IO;
        }
        std::lock_guard<std::mutex> lock(m_Mutex);
        m_Schedule = data;
        // the agent answers from this at once; logind and the bus follow on the main loop
        m_Snapshot.byTeacher = on;
        // bySchedule is the last evaluated value: clearing the manual lock in a scheduled hour
        // gives false || true, and the machine stays locked.
        m_Snapshot.locked = m_Snapshot.byTeacher || m_Snapshot.bySchedule;
    }
    CVEKLog::WriteLine(CVEKLogData::TAG_STUDENT_SERVICE, on ? "vekd: manual lock set" : "vekd: manual lock cleared",
                       by);
    OnMain([this] { Evaluate("teacher"); });
    return IPCAPI::IPC_OK;
}

int LockState::StorePolicy(PolicyKind kind, const std::string& xml, std::string& reason)
{
    PreparedPolicy policy = PreparePolicy(kind, xml);
    return StorePrepared(policy, reason);
}

LockState::PreparedPolicy LockState::PreparePolicy(PolicyKind kind, const std::string& xml)
{
    // Uses no LockState object, which is what lets several texts be parsed at once. A refused text
    // leaves its pointer null and a result other than IPC_OK, which StorePrepared checks before it
    // uses the pointer.
    PreparedPolicy policy;
    policy.kind = kind;
    try {
        if (kind == PolicyKind::TabNav) {
            policy.tabNav.reset(new LibVEKData::CTabNavigationData);
            if (policy.tabNav->LoadFromString(xml) != 0) {
                policy.tabNav.reset();
                policy.reason = "the text is not a valid TabNavigation.xml";
                policy.result = IPCAPI::IPC_ERR_ARGUMENT;
            }
        } else {
            policy.schedule.reset(new CLockScheduleData);
            if (policy.schedule->LoadFromString(xml) != 0) {
                policy.schedule.reset();
                policy.reason = "the text is not a valid LockSchedule.xml";
                policy.result = IPCAPI::IPC_ERR_ARGUMENT;
            }
        }
    } catch (...) {
        // out of memory while parsing: nothing is stored
        policy.tabNav.reset();
        policy.schedule.reset();
        policy.reason = "the policy could not be handled";
        policy.result = IPCAPI::IPC_ERR_IO;
    }
    return policy;
}

int LockState::StorePrepared(PreparedPolicy& policy, std::string& reason)
{
    const PolicyKind kind = policy.kind;
    int result = policy.result;
    reason = policy.reason;
    try {
        if (result != IPCAPI::IPC_OK) {
            // refused when it was read
        } else if (kind == PolicyKind::TabNav) {
            std::lock_guard<std::mutex> save(m_TabNavMutex);
            result = SaveChecked(*policy.tabNav, m_Options.configDir + kTabNavFileName, reason);
        } else {
            std::lock_guard<std::mutex> save(m_SaveMutex);
            CLockScheduleData& data = *policy.schedule;
            // the manual lock is this machine's own: a new schedule neither sets nor clears it
            {
                // A text with manualLock 1, lockStatus 1 and the automatic lock on, sent to a
                // machine not locked by hand, is stored with 0 and 2. The save mutex is already
                // held, so SetManualLock cannot change the flag before the file is written.
                std::lock_guard<std::mutex> lock(m_Mutex);
                SetManualFlags(data, m_Schedule.GetManualLock() == 1);
            }
            result = SaveChecked(data, ScheduleFile(), reason);
            if (result == IPCAPI::IPC_OK) {
                std::lock_guard<std::mutex> lock(m_Mutex);
                m_Schedule = data;
            }
        }
    } catch (...) {
        // out of memory while copying: the file was not replaced
        reason = "the policy could not be handled";
        result = IPCAPI::IPC_ERR_IO;
    }
    if (result != IPCAPI::IPC_OK) {
        CVEKLog::WriteLine("vekd: policy not stored: " + reason, LibVEKData::LOG_LEVEL_ERROR, "", false);
        return result;
    }
    // kind is copied, as policy belongs to the caller and may be gone when the job runs.
    OnMain([this, kind] { AnnouncePolicy(kind); });
    return result;
}

void LockState::AnnouncePolicy(PolicyKind kind)
{
    Emit(kind == PolicyKind::TabNav ? "TabNavPolicyChanged" : "SchedulePolicyChanged", nullptr);
    {
        std::lock_guard<std::recursive_mutex> lock(m_ListenerMutex);
        for (LockStateListener* listener : std::set<LockStateListener*>(m_Listeners))
            if (m_Listeners.count(listener) != 0)
                listener->OnPolicyStored(kind);
    }
    // m_ListenerMutex is free again here. Only the schedule bears on the lock, so a tab navigation
    // needs no evaluation.
    if (kind == PolicyKind::Schedule)
        Evaluate("schedule stored");
}

void LockState::SetTeacherStatus(const std::string& teacher, int status)
{
    // D-Bus strings have to be valid UTF-8, so bad bytes in the name are replaced first. The job
    // gets its own copy of the result, as it runs later.
    gchar* valid = g_utf8_make_valid(teacher.c_str(), gssize(teacher.size()));
    std::string name = valid;
    g_free(valid);
    OnMain([this, name, status] { Emit("TeacherStatusChanged", g_variant_new("(si)", name.c_str(), status)); });
}

void LockState::AddListener(LockStateListener* listener)
{
    std::lock_guard<std::recursive_mutex> lock(m_ListenerMutex);
    m_Listeners.insert(listener);
}

void LockState::RemoveListener(LockStateListener* listener)
{
    // Inside a callback the recursive mutex lets this through at once, and the loop skips the
    // listener if its turn had not come yet.
    std::lock_guard<std::recursive_mutex> lock(m_ListenerMutex);
    m_Listeners.erase(listener);
}

} // namespace vekd
