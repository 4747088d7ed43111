#ifndef VEKD_TIMESOURCE_H
#define VEKD_TIMESOURCE_H

#include <gio/gio.h>

#include <functional>
#include <string>

namespace vekd {

// The wall clock and the local time zone as vekd reads them, and word when
// either is changed. By default the system's clock (a change is noticed
// through a timerfd cancelled on every clock set) and $TZ or /etc/localtime.
// A clock file (an integer: seconds since the epoch, UTC) replaces the clock:
// time runs on from that value, and the file changing counts as the clock
// being set. So tests move time without touching the machine's clock.
// On the main thread only.
class TimeSource {
public:
    struct Options {
        std::string clockFile; // empty: the system's clock
        std::string timeZone; // empty: $TZ, otherwise /etc/localtime; a path or a zone name
    };

    TimeSource(const Options& options, std::function<void()> onChange);
    ~TimeSource();
    TimeSource(const TimeSource&) = delete;
    TimeSource& operator=(const TimeSource&) = delete;

    // Starts watching; false with a reason when the clock file cannot be read.
    bool Start(std::string& error);
    // Microseconds since the epoch, UTC.
    gint64 NowUs() const;
    // The local zone as it is now; unref it. UTC when it cannot be read.
    // Read again whenever its file differs from the one read last.
    GTimeZone* NewZone() const;

private:
    bool ReadClockFile(std::string& error);
    void ArmClockChange();
    static gboolean OnClockFd(gint fd, GIOCondition, gpointer self);
    static void OnFileChanged(GFileMonitor*, GFile*, GFile*, GFileMonitorEvent, gpointer self);
    GFileMonitor* Watch(const std::string& path);

    Options m_Options;
    std::function<void()> m_OnChange;
    gint64 m_FileBaseUs = 0; // the clock file's value
    gint64 m_FileReadMonoUs = 0; // monotonic time when it was read
    int m_TimerFd = -1;
    guint m_TimerWatch = 0;
    GFileMonitor* m_ClockMonitor = nullptr;
    GFileMonitor* m_ZoneMonitor = nullptr;
    // The zone last read and what its file was then: every evaluation asks
    // for the zone, and reading a zone file costs far more than a stat.
    mutable GTimeZone* m_Zone = nullptr;
    mutable std::string m_ZoneKey;
};

} // namespace vekd

#endif
