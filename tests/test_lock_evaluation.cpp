// The lock state from the schedule and the local time: a table of instants
// around hour boundaries, the week's end, daylight-saving changes and zones.

#include <gtest/gtest.h>

#include <stdlib.h>
#include <unistd.h>

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include <vekdata/LockScheduleData.h>

#include "LockEvaluation.h"
#include "TimeSource.h"

namespace {

// Checks the lock decision and the hour arithmetic under it against fixed UTC instants, so the
// results do not depend on the clock or zone of the machine. Two tests run tables: an instant and
// a zone are turned into a local hour, which is then evaluated against a schedule loaded from XML
// text, or into the start of the next local hour. The last test swaps a zone file under a live
// TimeSource and compares the offset it reports after each step. Utc converts readable dates to
// the epoch seconds these calls take.
struct Utc {
    int year, month, day, hour, minute, second;
    gint64 Seconds() const
    {
        GDateTime* t = g_date_time_new_utc(year, month, day, hour, minute, second);
        const gint64 s = g_date_time_to_unix(t);
        g_date_time_unref(t);
        return s;
    }
};

// Builds the schedule as XML text so that it goes through the real parser. Manual lock takes
// precedence in lockStatus: Schedule(1, 1, ...) gives status 1 and Schedule(1, 0, ...) gives 2.
// With both off it is 3.
std::string Schedule(int autoLock, int manual, const std::string& sections)
{
    return "<LockSchedule version=\"1\" autoLock=\"" + std::to_string(autoLock) + "\" lockStatus=\"" +
        (manual         ? "1"
             : autoLock ? "2"
                        : "3") +
        "\" manualLock=\"" + std::to_string(manual) + "\">" + sections + "</LockSchedule>";
}

// Day 0 is Monday and 6 is Sunday. The start hour is locked and the end hour is not, so Section(0,
// 8, 9) covers Monday 08:00:00 to 08:59:59; an end of 24 means midnight.
std::string Section(int day, int start, int end)
{
    return "<Section day=\"" + std::to_string(day) + "\" start=\"" + std::to_string(start) + "\" end=\"" +
        std::to_string(end) + "\"/>";
}

// One row of the table: the instant is given in UTC while the schedule is in local hours of the
// zone, so the two differ by the zone's offset.
struct Case {
    const char* name;
    std::string schedule;
    const char* zone;
    Utc at;
    bool byTeacher, bySchedule;
};

// 2027-01-04 is a Monday; Berlin is UTC+1 in winter, UTC+2 in summer. Clocks
// go forward at 01:00 UTC on 2027-03-28 and back at 01:00 UTC on 2027-10-31.
TEST(LockEvaluation, TableOfInstants)
{
    // In Berlin's winter time this hour runs from 07:00 to 08:00 UTC, which is why the rows step
    // around those two instants.
    const std::string monday8 = Schedule(1, 0, Section(0, 8, 9));
    const std::string sundayLate = Schedule(1, 0, Section(6, 23, 24));
    // A section belongs to one day, so a lock over midnight takes two of them. 23:30 UTC on Sunday
    // is 00:30 on Monday in Berlin and is held by the second section, not the first.
    const std::string acrossWeek = Schedule(1, 0, Section(6, 23, 24) + Section(0, 0, 1));
    // Serves both changes. In March the clock jumps from 01:59:59 to 03:00, so this section is not
    // met at all; in October hour 02 runs twice, from 00:00 to 02:00 UTC, and both passes are
    // locked.
    const std::string sunday2 = Schedule(1, 0, Section(6, 2, 3));
    const std::string sunday3 = Schedule(1, 0, Section(6, 3, 4));
    const std::vector<Case> cases = {
        {"last second before the locked hour", monday8, "Europe/Berlin", {2027, 1, 4, 6, 59, 59}, false, false},
        {"into the locked hour", monday8, "Europe/Berlin", {2027, 1, 4, 7, 0, 0}, false, true},
        {"last second of the locked hour", monday8, "Europe/Berlin", {2027, 1, 4, 7, 59, 59}, false, true},
        {"out of the locked hour", monday8, "Europe/Berlin", {2027, 1, 4, 8, 0, 0}, false, false},
        {"same hour of another day", monday8, "Europe/Berlin", {2027, 1, 5, 7, 30, 0}, false, false},
        {"automatic lock off", Schedule(0, 0, Section(0, 8, 9)), "Europe/Berlin", {2027, 1, 4, 7, 30, 0}, false, false},
        {"manual lock, automatic off",
         Schedule(0, 1, Section(0, 8, 9)),
         "Europe/Berlin",
         {2027, 1, 4, 7, 30, 0},
         true,
         false},
        {"manual lock and scheduled hour",
         Schedule(1, 1, Section(0, 8, 9)),
         "Europe/Berlin",
         {2027, 1, 4, 7, 30, 0},
         true,
         true},
        {"manual lock outside the schedule",
         Schedule(1, 1, Section(0, 8, 9)),
         "Europe/Berlin",
         {2027, 1, 4, 12, 0, 0},
         true,
         false},
        {"section ending at 24, its last second", sundayLate, "Europe/Berlin", {2027, 1, 10, 22, 59, 59}, false, true},
        {"section ending at 24, Monday 00:00", sundayLate, "Europe/Berlin", {2027, 1, 10, 23, 0, 0}, false, false},
        {"Sunday into a locked Monday", acrossWeek, "Europe/Berlin", {2027, 1, 10, 23, 30, 0}, false, true},
        {"Sunday 23:00 of the same schedule", acrossWeek, "Europe/Berlin", {2027, 1, 10, 22, 0, 0}, false, true},
        {"spring: 01:59 before the change", sunday2, "Europe/Berlin", {2027, 3, 28, 0, 59, 59}, false, false},
        {"spring: the hour 02 never comes", sunday2, "Europe/Berlin", {2027, 3, 28, 1, 0, 0}, false, false},
        {"spring: 03:00 summer time is locked", sunday3, "Europe/Berlin", {2027, 3, 28, 1, 0, 0}, false, true},
        {"spring: 03:00 is one UTC hour after 01:00", sunday3, "Europe/Berlin", {2027, 3, 28, 0, 30, 0}, false, false},
        {"autumn: 02:00 summer time", sunday2, "Europe/Berlin", {2027, 10, 31, 0, 0, 0}, false, true},
        {"autumn: 02:00 winter time, the second time", sunday2, "Europe/Berlin", {2027, 10, 31, 1, 30, 0}, false, true},
        {"autumn: 03:00 winter time", sunday2, "Europe/Berlin", {2027, 10, 31, 2, 0, 0}, false, false},
        {"another zone: 08:30 in New York", monday8, "America/New_York", {2027, 1, 4, 13, 30, 0}, false, true},
        {"the same instant in Berlin", monday8, "Europe/Berlin", {2027, 1, 4, 13, 30, 0}, false, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        LibVEKData::CLockScheduleData schedule;
        // A schedule that does not load would leave the expectations below without meaning, so the
        // test stops here.
        ASSERT_EQ(0, schedule.LoadFromString(c.schedule));
        GTimeZone* zone = g_time_zone_new_identifier(c.zone);
        // This GLib call returns null for a zone it cannot load instead of falling back to UTC, so
        // a missing zone shows up here and not as wrong hours.
        ASSERT_NE(nullptr, zone) << c.zone;
        const vekd::LockSnapshot state = vekd::EvaluateLock(schedule, vekd::LocalHourAt(c.at.Seconds(), zone));
        g_time_zone_unref(zone);
        EXPECT_EQ(c.byTeacher, state.byTeacher);
        EXPECT_EQ(c.bySchedule, state.bySchedule);
        // The shell is locked when either cause holds, and the two causes are reported separately
        // above.
        EXPECT_EQ(c.byTeacher || c.bySchedule, state.locked);
    }
}

// The timer is set to the next full local hour, across the changes too.
TEST(LockEvaluation, NextLocalHourStart)
{
    // Both instants are UTC. Starting exactly on an hour must give the following one, or a timer
    // set from the result would have no time left to wait. Kolkata is at UTC+5:30, so 13:00 UTC is
    // 18:30 there and the next full hour falls at 13:30 UTC.
    struct Next {
        const char* name;
        const char* zone;
        Utc from, expected;
    } cases[] = {
        {"mid-hour", "Europe/Berlin", {2027, 1, 4, 6, 30, 15}, {2027, 1, 4, 7, 0, 0}},
        {"at a full hour: the next one", "Europe/Berlin", {2027, 1, 4, 7, 0, 0}, {2027, 1, 4, 8, 0, 0}},
        {"spring: 01:30 winter time to 03:00 summer time",
         "Europe/Berlin",
         {2027, 3, 28, 0, 30, 0},
         {2027, 3, 28, 1, 0, 0}},
        {"autumn: 02:30 summer time to 02:00 winter time",
         "Europe/Berlin",
         {2027, 10, 31, 0, 30, 0},
         {2027, 10, 31, 1, 0, 0}},
        {"a half-hour zone", "Asia/Kolkata", {2027, 1, 4, 13, 0, 0}, {2027, 1, 4, 13, 30, 0}},
    };
    for (const Next& c : cases) {
        SCOPED_TRACE(c.name);
        GTimeZone* zone = g_time_zone_new_identifier(c.zone);
        ASSERT_NE(nullptr, zone);
        // Comparing epoch seconds keeps the autumn case clear: 00:30 UTC is 02:30 summer time, and
        // half an hour later the local clock reads 02:00 again.
        EXPECT_EQ(c.expected.Seconds(), vekd::NextLocalHourStart(c.from.Seconds(), zone));
        g_time_zone_unref(zone);
    }
}

// The zone is taken from its file as the file is now, at every evaluation,
// even when no notice of the change came (the file monitor runs on the main
// loop, which this test never runs).
TEST(LockEvaluation, TheZoneFollowsItsFile)
{
    const std::string zones = "/usr/share/zoneinfo/";
    for (const char* name : {"Europe/Berlin", "Asia/Tokyo", "America/New_York"}) {
        // Checked before the directory is made, so a skipped test leaves nothing behind.
        if (access((zones + name).c_str(), R_OK) != 0) {
            GTEST_SKIP() << "no zone file " << name;
        }
    }
    // mkdtemp writes the final name over the X characters, so this has to be a writable array.
    char dir[] = "/tmp/vek-zone-XXXXXX";
    ASSERT_NE(nullptr, mkdtemp(dir));
    const std::string path = std::string(dir) + "/localtime";
    std::filesystem::copy_file(zones + "Europe/Berlin", path);
    // The callback does nothing, so a changed offset can be seen only by asking for a zone again.
    vekd::TimeSource time({"", path}, [] {});
    const gint64 instant = Utc{2027, 1, 4, 12, 0, 0}.Seconds();
    // Asks for a new zone on each call and releases it. The instant stays the same January noon,
    // so a different result comes from the zone file and not from a daylight-saving change.
    auto offset = [&] {
        GTimeZone* zone = time.NewZone();
        const int seconds =
            g_time_zone_get_offset(zone, g_time_zone_find_interval(zone, G_TIME_TYPE_UNIVERSAL, instant));
        g_time_zone_unref(zone);
        return seconds;
    };
    EXPECT_EQ(3600, offset());
    EXPECT_EQ(3600, offset()); // asked again, unchanged
    struct Step {
        const char* what;
        const char* zone;
        bool inPlace; // the same file written over, or another renamed over it
        int offset;
    } steps[] = {
        {"another file renamed over it", "Asia/Tokyo", false, 9 * 3600},
        {"written over in place", "America/New_York", true, -5 * 3600},
        {"the first zone back", "Europe/Berlin", false, 3600},
    };
    for (const Step& step : steps) {
        SCOPED_TRACE(step.what);
        std::ifstream in(zones + step.zone, std::ios::binary);
        const std::string bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
        // The new file is written beside the old one, so the rename stays within one file system
        // and replaces the path in one step.
        const std::string target = step.inPlace ? path : path + ".new";
        // The temporary stream is destroyed at the end of this statement, which flushes and closes
        // the file before it is renamed or read.
        std::ofstream(target, std::ios::binary | std::ios::trunc) << bytes;
        if (!step.inPlace) {
            ASSERT_EQ(0, std::rename(target.c_str(), path.c_str()));
        }
        EXPECT_EQ(step.offset, offset());
    }
    std::filesystem::remove_all(dir);
}

} // namespace
