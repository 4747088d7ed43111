/*
 * Keeps a weekly list of locked hour spans and three integer settings, converts them to and from
 * XML nodes, and compares two such schedules. The setters and the exposed list accept any value,
 * so the ranges are enforced at the two edges instead: loading drops a section that does not fit
 * the week, while the check before saving refuses the whole schedule because of one. Loading
 * builds a separate list and changes the object only after the whole root has been read. Equality
 * looks at the hours covered, so splitting or reordering sections makes no difference.
 */
#include "vekdata/LockScheduleData.h"

#include <algorithm>
#include <bitset>
#include <memory>
#include <utility>

#include <pugixml.hpp>

#include "data/OwningList.h"
#include "data/SettingsCatalogue.h"
#include "data/XmlSupport.h"
#include "vekdata/VEKLog.h"

namespace LibVEKData {

namespace {

using settings::kDaysPerWeek;
using settings::kHoursPerDay;

// A section that cannot be shown in the 7 x 24 grid or enforced is left out
// by the loader; reason says which and why.
bool ReadSection(const pugi::xml_node& node, std::unique_ptr<CLockTimeSection>& section, std::string& reason)
{
    int day = 0, start = 0, end = 0;
    // The chain stops at the first failing check. On every false return section is left untouched.
    if (!detail::CheckChildren(node, nullptr, reason) || !detail::ReadInt(node, "day", true, 0, day, reason) ||
        !detail::ReadInt(node, "start", true, 0, start, reason) || !detail::ReadInt(node, "end", true, 0, end, reason))
        return false;
    if (day < 0 || day >= kDaysPerWeek) {
        reason = detail::Where(node) + ": day " + std::to_string(day) + " is outside 0 to 6";
        return false;
    }
    if (start < 0 || start >= kHoursPerDay) {
        reason = detail::Where(node) + ": start hour " + std::to_string(start) + " is outside 0 to 23";
        return false;
    }
    // The end hour is exclusive, so 24 is valid and closes the day: 22 to 24 locks hours 22 and
    // 23. A span over midnight needs two sections, 22 to 24 and then 0 to 6 on the next day; a
    // single 22 to 6 is rejected here.
    if (end <= start || end > kHoursPerDay) {
        reason = detail::Where(node) + ": end hour " + std::to_string(end) + " is not after the start hour " +
            std::to_string(start) + " or is above 24";
        return false;
    }
    section.reset(new CLockTimeSection(day, start, end));
    return true;
}

// A path in quotes, "<string>" as it is: as the load failures read.
std::string Quoted(const std::string& origin) { return origin == "<string>" ? origin : "\"" + origin + "\""; }

// The hours of the week a schedule locks: bit day * 24 + hour. Hours outside
// the week are no part of it.
typedef std::bitset<settings::kHoursPerWeek> WeekCells;

// Overlapping and adjoining sections merge because each one only sets bits: day 1 from 8 to 10
// sets bits 32 and 33, and so do 8 to 9 and 9 to 10 together.
WeekCells CoveredCells(const LockTimeSectionList& sections)
{
    WeekCells cells;
    for (const CLockTimeSection* section : sections) {
        if (section == nullptr)
            continue;
        const int day = section->GetDayOfWeek();
        // Day 7 would index past the last bit, where bitset::set throws, so such a section is
        // skipped whole.
        if (day < 0 || day >= kDaysPerWeek)
            continue;
        // Hours are clamped, not rejected: 20 to 30 counts as 20 to 24. An empty or reversed span
        // sets no bit because the loop never runs.
        const int from = std::max(section->GetStartTime(), 0);
        const int to = std::min(section->GetEndTime(), kHoursPerDay);
        for (int hour = from; hour < to; ++hour)
            cells.set(static_cast<size_t>(day * kHoursPerDay + hour));
    }
    return cells;
}

} // namespace

// A default section spans 0 to 0, which locks no hour and is refused by CheckBeforeSave until a
// later end hour is set.
CLockTimeSection::CLockTimeSection() : m_DayOfWeek(0), m_StartTime(0), m_EndTime(0) {}

CLockTimeSection::CLockTimeSection(int day, int start, int end) : m_DayOfWeek(day), m_StartTime(start), m_EndTime(end)
{
}

CLockTimeSection::~CLockTimeSection() = default;

int CLockTimeSection::GetDayOfWeek() const { return m_DayOfWeek; }
void CLockTimeSection::SetDayOfWeek(int day) { m_DayOfWeek = day; }
int CLockTimeSection::GetStartTime() const { return m_StartTime; }
void CLockTimeSection::SetStartTime(int hour) { m_StartTime = hour; }
int CLockTimeSection::GetEndTime() const { return m_EndTime; }
void CLockTimeSection::SetEndTime(int hour) { m_EndTime = hour; }

// Compares the exact fields, unlike the schedule's own IsEqual, which compares covered hours.
int CLockTimeSection::IsEqual(const CLockTimeSection& other) const
{
    return (m_DayOfWeek == other.m_DayOfWeek && m_StartTime == other.m_StartTime && m_EndTime == other.m_EndTime) ? 1
                                                                                                                  : 0;
}

CLockScheduleData::CLockScheduleData()
    : m_AutoLock(0), m_LockStatus(0), m_ManualLock(0), m_pTimeList(new LockTimeSectionList)
{
}

// The new object gets its own list; release() hands it to the raw pointer that the destructor
// frees.
CLockScheduleData::CLockScheduleData(const CLockScheduleData& other)
    : CVEKDataProvider(other), m_AutoLock(other.m_AutoLock), m_LockStatus(other.m_LockStatus),
      m_ManualLock(other.m_ManualLock), m_pTimeList(detail::CopyOwningList(*other.m_pTimeList).release())
{
}

CLockScheduleData& CLockScheduleData::operator=(const CLockScheduleData& other)
{
    // The list goes first: if copying it throws, the three settings below still have their old
    // values.
    detail::AssignOwningList(m_pTimeList, *other.m_pTimeList);
    m_AutoLock = other.m_AutoLock;
    m_LockStatus = other.m_LockStatus;
    m_ManualLock = other.m_ManualLock;
    return *this;
}

CLockScheduleData::~CLockScheduleData() { detail::FreeOwningList(m_pTimeList); }

// Any nonzero value counts as on, but the number itself is kept and saved as it was set.
bool CLockScheduleData::IsAutoLockEnable() const { return m_AutoLock != 0; }
void CLockScheduleData::SetAutoLock(int on) { m_AutoLock = on; }
int CLockScheduleData::GetLockStatus() const { return m_LockStatus; }
void CLockScheduleData::SetLockStatus(int status) { m_LockStatus = status; }
int CLockScheduleData::GetManualLock() const { return m_ManualLock; }
void CLockScheduleData::SetManualLock(int on) { m_ManualLock = on; }

LockTimeSectionList* CLockScheduleData::GetPAutomaticLockTimeList() { return m_pTimeList; }
const LockTimeSectionList* CLockScheduleData::GetPAutomaticLockTimeList() const { return m_pTimeList; }

void CLockScheduleData::SetPAutomaticLockTimeList(LockTimeSectionList* list)
{
    detail::ReplaceOwningList(m_pTimeList, list);
}

// The lock status and the manual lock are the service's state, not the
// editor's: comparing them would call a window changed that nobody touched.
int CLockScheduleData::IsEqual(const CLockScheduleData& other) const
{
    if (IsAutoLockEnable() != other.IsAutoLockEnable())
        return 0;
    // The hours are compared even when the automatic lock is off in both.
    return CoveredCells(*m_pTimeList) == CoveredCells(*other.m_pTimeList) ? 1 : 0;
}

const char* CLockScheduleData::RootName() const { return "LockSchedule"; }

bool CLockScheduleData::LoadFromNode(const pugi::xml_node& root, std::string& reason)
{
    int autoLock = 0, lockStatus = 0, manualLock = 0;
    // A failure at root level rejects the whole load, whereas a bad section further down costs
    // only itself.
    if (!detail::CheckChildren(root, "Section", reason) ||
        !detail::ReadOptionalInts(
            root, {{"autoLock", autoLock}, {"lockStatus", lockStatus}, {"manualLock", manualLock}}, reason))
        return false;
    detail::OwnedList<CLockTimeSection> fresh(new LockTimeSectionList);
    for (pugi::xml_node node = root.child("Section"); node; node = node.next_sibling("Section")) {
        std::unique_ptr<CLockTimeSection> section;
        std::string why;
        // One bad section must not cost the school every other locked hour.
        if (!ReadSection(node, section, why)) {
            CVEKLog::WriteLine("Left out a lock section of " + Quoted(LoadOrigin()) + ": " + why, LOG_LEVEL_ERROR, "",
                               false);
            continue;
        }
        detail::AppendOwned(*fresh, std::move(section));
    }
    // Nothing in the object has changed before this point, so the early return above leaves the
    // old schedule whole.
    detail::AdoptOwningList(m_pTimeList, std::move(fresh));
    m_AutoLock = autoLock;
    m_LockStatus = lockStatus;
    m_ManualLock = manualLock;
    return true;
}

void CLockScheduleData::SaveToNode(pugi::xml_node& root) const
{
    root.append_attribute("autoLock") = m_AutoLock;
    root.append_attribute("lockStatus") = m_LockStatus;
    root.append_attribute("manualLock") = m_ManualLock;
    // Writes the values unchecked and in list order; CheckBeforeSave is what keeps bad ones out of
    // a file.
    for (const CLockTimeSection* section : *m_pTimeList) {
        if (section == nullptr)
            continue;
        pugi::xml_node node = root.append_child("Section");
        node.append_attribute("day") = section->GetDayOfWeek();
        node.append_attribute("start") = section->GetStartTime();
        node.append_attribute("end") = section->GetEndTime();
    }
}

// A section the loader would leave out is an hour the school silently loses.
bool CLockScheduleData::CheckBeforeSave(std::string& reason) const
{
    // Counts from 1 and skips null entries, so the number in reason matches the position among the
    // Section elements that SaveToNode would write.
    int n = 0;
    for (const CLockTimeSection* section : *m_pTimeList) {
        if (section == nullptr)
            continue;
        ++n;
        const int day = section->GetDayOfWeek(), start = section->GetStartTime(), end = section->GetEndTime();
        // These limits must stay the same as those in ReadSection; if they were looser, a saved
        // section would be dropped at the next load.
        if (day < 0 || day >= kDaysPerWeek || start < 0 || start >= kHoursPerDay || end <= start ||
            end > kHoursPerDay) {
            reason = "section " + std::to_string(n) + " (day " + std::to_string(day) + ", " + std::to_string(start) +
                " to " + std::to_string(end) + ") does not fit the week";
            return false;
        }
    }
    return true;
}

} // namespace LibVEKData
