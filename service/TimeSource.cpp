#include "TimeSource.h"

#include <glib-unix.h>
#include <sys/stat.h>
#include <sys/timerfd.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>

#include <vekdata/VEKLog.h>

namespace vekd {

namespace {

std::string ZoneIdentifier(const std::string& configured)
{
    if (!configured.empty())
        return configured;
    const char* tz = getenv("TZ");
    if (tz != nullptr && tz[0] != '\0')
        return tz[0] == ':' ? std::string(tz + 1) : std::string(tz);
    return "/etc/localtime";
}

// What tells one zone file from another: the identifier, and the file it
// names (a path, or a name under the zone folder) as stat sees it through
// links. Empty when there is no such file (a POSIX TZ rule, a missing zone):
// such a zone is read every time, as before.
std::string ZoneFileKey(const std::string& id)
{
    std::string path = id;
    if (!g_path_is_absolute(id.c_str())) {
        const char* dir = getenv("TZDIR");
        path = std::string(dir != nullptr && dir[0] != '\0' ? dir : "/usr/share/zoneinfo") + "/" + id;
    }
    struct stat st;
    if (stat(path.c_str(), &st) != 0 || !S_ISREG(st.st_mode))
        return std::string();
    return id + '\n' + std::to_string(st.st_dev) + ':' + std::to_string(st.st_ino) + ':' + std::to_string(st.st_size) +
        ':' + std::to_string(st.st_mtim.tv_sec) + '.' + std::to_string(st.st_mtim.tv_nsec) + ':' +
        std::to_string(st.st_ctim.tv_sec) + '.' + std::to_string(st.st_ctim.tv_nsec);
}

} // namespace

TimeSource::TimeSource(const Options& options, std::function<void()> onChange)
    : m_Options(options), m_OnChange(std::move(onChange))
{
}

TimeSource::~TimeSource()
{
    if (m_Zone != nullptr)
        g_time_zone_unref(m_Zone);
    if (m_TimerWatch != 0)
        g_source_remove(m_TimerWatch);
    if (m_TimerFd >= 0)
        close(m_TimerFd);
    for (GFileMonitor* monitor : {m_ClockMonitor, m_ZoneMonitor}) {
        if (monitor != nullptr) {
            g_signal_handlers_disconnect_by_data(monitor, this);
            g_file_monitor_cancel(monitor);
            g_object_unref(monitor);
        }
    }
}

bool TimeSource::Start(std::string& error)
{
    if (!m_Options.clockFile.empty()) {
        if (!ReadClockFile(error))
            return false;
        m_ClockMonitor = Watch(m_Options.clockFile);
    } else {
        m_TimerFd = timerfd_create(CLOCK_REALTIME, TFD_NONBLOCK | TFD_CLOEXEC);
        if (m_TimerFd >= 0) {
            ArmClockChange();
            m_TimerWatch = g_unix_fd_add(m_TimerFd, G_IO_IN, OnClockFd, this);
        } else {
            LibVEKData::CVEKLog::WriteLine("vekd: changes of the clock will not be noticed",
                                           LibVEKData::LOG_LEVEL_ERROR, std::strerror(errno), false);
        }
    }
    const std::string zone = ZoneIdentifier(m_Options.timeZone);
    if (g_path_is_absolute(zone.c_str()))
        m_ZoneMonitor = Watch(zone);
    return true;
}

bool TimeSource::ReadClockFile(std::string& error)
{
    gchar* text = nullptr;
    GError* gerror = nullptr;
    if (!g_file_get_contents(m_Options.clockFile.c_str(), &text, nullptr, &gerror)) {
        error = std::string("cannot read the clock file: ") + gerror->message;
        g_error_free(gerror);
        return false;
    }
    gchar* end = nullptr;
    errno = 0;
    const gint64 seconds = g_ascii_strtoll(text, &end, 10);
    const bool valid = end != text && errno == 0 && g_strstrip(end)[0] == '\0';
    g_free(text);
    if (!valid) {
        error = "the clock file " + m_Options.clockFile + " does not hold seconds since the epoch";
        return false;
    }
    m_FileBaseUs = seconds * G_USEC_PER_SEC;
    m_FileReadMonoUs = g_get_monotonic_time();
    return true;
}

// A timer far in the future that the kernel cancels whenever the clock is set.
void TimeSource::ArmClockChange()
{
    itimerspec farAway;
    std::memset(&farAway, 0, sizeof farAway);
    farAway.it_value.tv_sec = G_MAXINT32;
    timerfd_settime(m_TimerFd, TFD_TIMER_ABSTIME | TFD_TIMER_CANCEL_ON_SET, &farAway, nullptr);
}

gboolean TimeSource::OnClockFd(gint fd, GIOCondition, gpointer data)
{
    TimeSource* self = static_cast<TimeSource*>(data);
    guint64 expirations = 0;
    // ECANCELED: the clock was set
    if (read(fd, &expirations, sizeof expirations) < 0 && errno != ECANCELED && errno != EAGAIN)
        return G_SOURCE_CONTINUE;
    self->ArmClockChange();
    LibVEKData::CVEKLog::WriteLine(LibVEKData::CVEKLogData::TAG_STUDENT_SERVICE, "vekd: the clock was set", "");
    self->m_OnChange();
    return G_SOURCE_CONTINUE;
}

GFileMonitor* TimeSource::Watch(const std::string& path)
{
    GFile* file = g_file_new_for_path(path.c_str());
    GError* error = nullptr;
    GFileMonitor* monitor = g_file_monitor_file(file, G_FILE_MONITOR_WATCH_MOVES, nullptr, &error);
    g_object_unref(file);
    if (monitor == nullptr) {
        LibVEKData::CVEKLog::WriteLine("vekd: changes of " + path + " will not be noticed", LibVEKData::LOG_LEVEL_ERROR,
                                       error->message, false);
        g_error_free(error);
        return nullptr;
    }
    g_signal_connect(monitor, "changed", G_CALLBACK(OnFileChanged), this);
    return monitor;
}

void TimeSource::OnFileChanged(GFileMonitor* monitor, GFile*, GFile*, GFileMonitorEvent event, gpointer data)
{
    TimeSource* self = static_cast<TimeSource*>(data);
    if (event == G_FILE_MONITOR_EVENT_ATTRIBUTE_CHANGED || event == G_FILE_MONITOR_EVENT_PRE_UNMOUNT)
        return;
    if (monitor == self->m_ClockMonitor) {
        std::string error;
        if (!self->ReadClockFile(error))
            return; // half written or removed: the clock runs on from the last value
        LibVEKData::CVEKLog::WriteLine(LibVEKData::CVEKLogData::TAG_STUDENT_SERVICE, "vekd: the clock was set",
                                       self->m_Options.clockFile);
    } else {
        self->m_ZoneKey.clear(); // read again, even when the file looks the same
        LibVEKData::CVEKLog::WriteLine(LibVEKData::CVEKLogData::TAG_STUDENT_SERVICE, "vekd: the time zone changed", "");
    }
    self->m_OnChange();
}

gint64 TimeSource::NowUs() const
{
    if (m_Options.clockFile.empty())
        return g_get_real_time();
    return m_FileBaseUs + (g_get_monotonic_time() - m_FileReadMonoUs);
}

GTimeZone* TimeSource::NewZone() const
{
    const std::string id = ZoneIdentifier(m_Options.timeZone);
    const std::string key = ZoneFileKey(id);
    if (m_Zone != nullptr && !key.empty() && key == m_ZoneKey)
        return g_time_zone_ref(m_Zone);
    if (m_Zone != nullptr)
        g_time_zone_unref(m_Zone);
    m_Zone = nullptr;
    m_ZoneKey.clear();
    GTimeZone* zone = g_time_zone_new_identifier(id.c_str());
    if (zone != nullptr && !key.empty()) {
        m_Zone = g_time_zone_ref(zone);
        m_ZoneKey = key;
    }
    if (zone == nullptr) {
        LibVEKData::CVEKLog::WriteLine("vekd: time zone " + id + " unreadable, UTC used", LibVEKData::LOG_LEVEL_ERROR,
                                       "", false);
        zone = g_time_zone_new_utc();
    }
    return zone;
}

} // namespace vekd
