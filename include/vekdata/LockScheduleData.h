#ifndef VEKDATA_LOCKSCHEDULEDATA_H
#define VEKDATA_LOCKSCHEDULEDATA_H

#include <list>

#include "VEKDataProvider.h"
#include "VEKExport.h"

namespace LibVEKData {

// One locked span: day of week 0 (Monday) to 6 (Sunday), whole hours.
class VEK_EXPORT CLockTimeSection {
public:
    CLockTimeSection();
    CLockTimeSection(int day, int start, int end);
    virtual ~CLockTimeSection();

    int GetDayOfWeek() const;
    void SetDayOfWeek(int day);
    int GetStartTime() const;
    void SetStartTime(int hour);
    int GetEndTime() const;
    void SetEndTime(int hour);

    int IsEqual(const CLockTimeSection& other) const;

private:
    int m_DayOfWeek;
    int m_StartTime;
    int m_EndTime;
};

typedef std::list<CLockTimeSection*> LockTimeSectionList;

// "LockSchedule.xml": the weekly automatic lock schedule.
// Lock status: 1 locked by hand, 2 automatic lock on, 3 automatic lock off
// (0 when never set). Loading leaves out, with a level-2 line each, sections
// that do not fit the week; the other sections load in their order.
class VEK_EXPORT CLockScheduleData : public CVEKDataProvider {
public:
    CLockScheduleData();
    CLockScheduleData(const CLockScheduleData& other);
    CLockScheduleData& operator=(const CLockScheduleData& other);
    ~CLockScheduleData() override;

    bool IsAutoLockEnable() const;
    void SetAutoLock(int on);
    int GetLockStatus() const;
    void SetLockStatus(int status);
    int GetManualLock() const;
    void SetManualLock(int on);

    // The object's own list, never null; it owns the sections.
    LockTimeSectionList* GetPAutomaticLockTimeList();
    const LockTimeSectionList* GetPAutomaticLockTimeList() const;
    // Takes the list and its sections over; the old ones are freed. Null empties.
    void SetPAutomaticLockTimeList(LockTimeSectionList* list);

    // 1 when both have the automatic lock on, or both off, and lock the same
    // hours of the week, however the sections split them; 0 otherwise. The
    // lock status and the manual lock are not compared.
    int IsEqual(const CLockScheduleData& other) const;

protected:
    const char* RootName() const override;
    bool LoadFromNode(const pugi::xml_node& root, std::string& reason) override;
    void SaveToNode(pugi::xml_node& root) const override;
    bool CheckBeforeSave(std::string& reason) const override;

private:
    int m_AutoLock;
    int m_LockStatus;
    int m_ManualLock;
    LockTimeSectionList* m_pTimeList;
};

} // namespace LibVEKData

#endif
