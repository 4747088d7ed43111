#ifndef VEKTEST_SETTINGSFILES_H
#define VEKTEST_SETTINGSFILES_H

// A small set of the three settings files, for tests that change each of them
// through a window and check what was stored.

#include <string>

#include "support/VEKTestHarness.h"

namespace vektest {

// One category of two programs.
const char kOfficeTabNav[] = R"(<?xml version="1.0" encoding="UTF-8"?>
<TabNavigation version="1">
  <Category name="Office" icon="">
    <Program name="Writer" path="/usr/bin/lowriter" icon="" enable="1" />
    <Program name="Calc" path="/usr/bin/localc" icon="" enable="1" />
  </Category>
</TabNavigation>
)";

// Automatic lock on, Monday 08:00 to 09:00 locked.
inline std::string MondayMorningSchedule(int lockStatus)
{
    return "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<LockSchedule version=\"1\" autoLock=\"1\" lockStatus=\"" +
        std::to_string(lockStatus) +
        "\" manualLock=\"0\">\n  <Section day=\"0\" start=\"8\" end=\"9\" />\n</LockSchedule>\n";
}

inline std::string SystemSettings(int usbStorageEnabled, int newStudentConnectDialog)
{
    return "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<VEKSystemSetting version=\"1\" usbStorageEnabled=\"" +
        std::to_string(usbStorageEnabled) + "\" newStudentConnectDialog=\"" + std::to_string(newStudentConnectDialog) +
        "\" />\n";
}

} // namespace vektest

#endif
