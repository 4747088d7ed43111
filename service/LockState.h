#ifndef VEKD_LOCKSTATE_H
#define VEKD_LOCKSTATE_H

#include <gio/gio.h>

#include <deque>
#include <functional>
#include <memory>
#include <mutex>
#include <set>
#include <string>

#include <vekdata/LockScheduleData.h>
#include <vekdata/TabNavigationData.h>

#include "LockControl.h"
#include "TimeSource.h"

namespace vekd {

class Logind;

// The machine's lock state: owns LockSchedule.xml's manual lock, evaluates
// the schedule at start, at every local hour, after the clock or the zone
// changed and after resume, acts through logind and announces each change on
// org.vek.Student1 (see docs/service.md). All saves of the two policy files
// that vekd makes go through here, one at a time per file.
class LockState : public LockControl {
public:
    // A policy text read ahead of its save, on any thread: the data to store,
    // or the result and reason StorePolicy gives for a text it refuses.
    struct PreparedPolicy {
        PolicyKind kind = PolicyKind::TabNav;
        int result = 0;
        std::string reason;
        std::unique_ptr<LibVEKData::CTabNavigationData> tabNav;
        std::unique_ptr<LibVEKData::CLockScheduleData> schedule;
    };

    struct Options {
        TimeSource::Options time;
        std::string configDir; // with a trailing "/"
    };

    explicit LockState(const Options& options);
    ~LockState() override;
    LockState(const LockState&) = delete;
    LockState& operator=(const LockState&) = delete;

    // On the main thread, once the object is registered on connection: reads
    // the schedule, evaluates and acts. False with a reason when the time
    // source cannot be read.
    bool Start(GDBusConnection* connection, std::string& error);
    // The value of the LockState property, (locked, by_teacher, by_schedule).
    GVariant* PropertyValue() const;

    int SetManualLock(bool on, const std::string& by, std::string& error) override;
    LockSnapshot Current() const override;
    int StorePolicy(PolicyKind kind, const std::string& xml, std::string& reason) override;
    // StorePolicy in two steps: the text is parsed (any thread, in parallel
    // with others), then stored, in the order the saves of a file are made.
    static PreparedPolicy PreparePolicy(PolicyKind kind, const std::string& xml);
    int StorePrepared(PreparedPolicy& policy, std::string& reason);
    void SetTeacherStatus(const std::string& teacher, int status) override;
    void AddListener(LockStateListener* listener) override;
    void RemoveListener(LockStateListener* listener) override;

private:
    void Evaluate(const char* why);
    void ArmHourTimer(gint64 nowUs, GTimeZone* zone);
    static gboolean OnHourTimer(gpointer self);
    void ReloadSchedule();
    void Emit(const char* signal, GVariant* parameters);
    void AnnouncePolicy(PolicyKind kind);
    void OnMain(std::function<void()> job);
    static gboolean RunJobs(gpointer self);
    std::string ScheduleFile() const;

    Options m_Options;
    std::unique_ptr<TimeSource> m_Time;
    std::unique_ptr<Logind> m_Logind;
    GDBusConnection* m_Connection = nullptr;
    guint m_HourTimer = 0;
    bool m_Evaluated = false; // main thread
    LockSnapshot m_Announced; // main thread: what logind, the bus and listeners last got
    GSource* m_Wake = nullptr; // runs m_Jobs on the main loop
    std::mutex m_JobMutex;
    std::deque<std::function<void()>> m_Jobs; // guarded by m_JobMutex
    std::mutex m_SaveMutex; // one save of the schedule at a time
    std::mutex m_TabNavMutex; // one save of the tab navigation at a time
    mutable std::mutex m_Mutex; // guards the two below
    LibVEKData::CLockScheduleData m_Schedule; // as last read or stored
    LockSnapshot m_Snapshot;
    std::recursive_mutex m_ListenerMutex; // held while listeners are called
    std::set<LockStateListener*> m_Listeners;
};

} // namespace vekd

#endif
