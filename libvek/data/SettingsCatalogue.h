#ifndef LIBVEK_DATA_SETTINGSCATALOGUE_H
#define LIBVEK_DATA_SETTINGSCATALOGUE_H

// What every reader and writer of the shell's settings agrees on: the files'
// names below the configuration folder, the lock schedule's week, and the
// meanings of its lockStatus flag (docs/formats.md). Header only, so that the
// window library and vekd use it without a link.

namespace LibVEKData {
namespace settings {

constexpr const char* kTabNavigationFile = "TabNavigation.xml";
constexpr const char* kLockScheduleFile = "LockSchedule.xml";
constexpr const char* kSystemSettingFile = "VEKSystemSetting.xml";
constexpr const char* kDefaultConfigFile = "DefaultConfig.xml";
constexpr const char* kSearchResultFile = "SearchResult.xml";
constexpr const char* kThemeSettingFile = "ThemeSetting.xml";

// The schedule's week: days 0 (Monday) to 6 (Sunday), hours 0 to 23; a
// section ends at most at hour 24.
constexpr int kDaysPerWeek = 7;
constexpr int kHoursPerDay = 24;
constexpr int kHoursPerWeek = kDaysPerWeek * kHoursPerDay;

// LockSchedule.xml's lockStatus.
enum LockStatus {
    LOCK_STATUS_UNSET = 0, // never set
    LOCK_STATUS_MANUAL = 1, // locked by hand
    LOCK_STATUS_AUTO_ON = 2, // the automatic lock is on
    LOCK_STATUS_AUTO_OFF = 3, // the automatic lock is off
};

// What the schedule page stores for its automatic-lock switch.
constexpr int LockStatusForAutoLock(bool on) { return on ? LOCK_STATUS_AUTO_ON : LOCK_STATUS_AUTO_OFF; }

} // namespace settings
} // namespace LibVEKData

#endif
