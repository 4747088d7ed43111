/*
 * Turns a UTC time and a zone into a local hour of the week, and a schedule with that hour into a
 * lock state. Nothing here keeps state; EvaluateLock leaves the lookup of the hour to
 * IsScheduledHour, and NextLocalHourStart says when it is worth asking again.
 */
#include "LockEvaluation.h"

namespace vekd {

LocalHour LocalHourAt(gint64 utcSeconds, GTimeZone* zone)
{
    LocalHour at;
    GDateTime* utc = g_date_time_new_from_unix_utc(utcSeconds);
    // Null means the time is outside GLib's range; the caller then gets Monday, hour 0.
    if (utc == nullptr)
        return at;
    GDateTime* local = g_date_time_to_timezone(utc, zone);
    g_date_time_unref(utc);
    if (local == nullptr)
        return at;
    at.day = g_date_time_get_day_of_week(local) - 1; // GLib: 1 is Monday
    at.hour = g_date_time_get_hour(local);
    g_date_time_unref(local);
    return at;
}

gint64 NextLocalHourStart(gint64 utcSeconds, GTimeZone* zone)
{
    GDateTime* utc = g_date_time_new_from_unix_utc(utcSeconds);
    GDateTime* local = utc ? g_date_time_to_timezone(utc, zone) : nullptr;
    gint64 next = utcSeconds + 3600;
    if (local != nullptr) {
        // offsets change at full local hours in every zone we serve, so the
        // next full hour is this many seconds away even across a change
        const int intoHour = g_date_time_get_minute(local) * 60 + g_date_time_get_second(local);
        // At 10:15:30 local time intoHour is 930, so the next hour starts 2670 seconds later; at
        // exactly 10:00:00 it is 3600 seconds away, not 0.
        next = utcSeconds - intoHour + 3600;
        g_date_time_unref(local);
    }
    if (utc != nullptr)
        g_date_time_unref(utc);
    return next;
}

bool IsScheduledHour(const LibVEKData::CLockScheduleData& schedule, LocalHour at)
{
    for (const LibVEKData::CLockTimeSection* section : *schedule.GetPAutomaticLockTimeList()) {
        if (section != nullptr && section->GetDayOfWeek() == at.day && section->GetStartTime() <= at.hour &&
            at.hour < section->GetEndTime())
            return true;
    }
    return false;
}

LockSnapshot EvaluateLock(const LibVEKData::CLockScheduleData& schedule, LocalHour at)
{
    LockSnapshot state;
    state.autoLock = schedule.IsAutoLockEnable();
    state.byTeacher = schedule.GetManualLock() == 1;
    state.bySchedule = state.autoLock && IsScheduledHour(schedule, at);
    state.locked = state.byTeacher || state.bySchedule;
    return state;
}

} // namespace vekd
