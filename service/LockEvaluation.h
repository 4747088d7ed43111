#ifndef VEKD_LOCKEVALUATION_H
#define VEKD_LOCKEVALUATION_H

// The lock state as a function of the schedule and the local time, kept
// free of clocks and buses so a table of cases can check it.

#include <glib.h>

#include <vekdata/LockScheduleData.h>

#include "LockControl.h"

namespace vekd {

// A local hour of the week: day 0 (Monday) to 6 (Sunday), hour 0 to 23.
struct LocalHour {
    int day = 0;
    int hour = 0;
};

// The local hour of the week at utcSeconds (seconds since the epoch) in zone.
LocalHour LocalHourAt(gint64 utcSeconds, GTimeZone* zone);

// The first instant after utcSeconds (seconds since the epoch) at which the
// local clock of zone shows a full hour; the state may change only there.
gint64 NextLocalHourStart(gint64 utcSeconds, GTimeZone* zone);

// Whether a section of the schedule covers this hour (start <= hour < end).
bool IsScheduledHour(const LibVEKData::CLockScheduleData& schedule, LocalHour at);

// Locked by the teacher while manualLock is 1; by the schedule while the
// automatic lock is on and the hour is scheduled.
LockSnapshot EvaluateLock(const LibVEKData::CLockScheduleData& schedule, LocalHour at);

} // namespace vekd

#endif
