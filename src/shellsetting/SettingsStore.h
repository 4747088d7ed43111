#ifndef LIBVEKGUI_SETTINGSSTORE_H
#define LIBVEKGUI_SETTINGSSTORE_H

// Where a Shell Settings window puts what it applies: the one Apply and Close
// routine of the frame (CShellSettingCtrl::ApplySettings, OfferToSave) asks a
// store per host variant. Internal: not installed.

#include <vekdata/LockScheduleData.h>
#include <vekdata/VEKDataProvider.h>

#include "libvek/data/SettingsCatalogue.h"

namespace LibVEKGUI {

class SettingsStore {
public:
    // The kinds of settings, in the order they are applied.
    enum Part { SCHEDULE, TAB_NAV, SYSTEM_SETTING };

    virtual ~SettingsStore() {}

    // Stores one changed working copy; false when it was not stored.
    virtual bool Store(Part part, LibVEKData::CVEKDataProvider& data) = 0;

    // Whether the window keeps its System Settings page: without it nothing of
    // the system settings is fetched, compared or stored.
    virtual bool HasSystemSettings() const { return true; }

    // Runs after the schedule page was read back, before the schedule is
    // stored; statusBefore is the lock status the copy had before.
    virtual void ScheduleFetched(LibVEKData::CLockScheduleData&, int /*statusBefore*/) {}

    // What Apply returns once every part was tried.
    virtual int Result() const { return 0; }
};

// The configuration file of each part, below the configuration folder.
inline const char* SettingsFileName(SettingsStore::Part part)
{
    switch (part) {
    case SettingsStore::SCHEDULE:
        return LibVEKData::settings::kLockScheduleFile;
    case SettingsStore::TAB_NAV:
        return LibVEKData::settings::kTabNavigationFile;
    case SettingsStore::SYSTEM_SETTING:
        break;
    }
    return LibVEKData::settings::kSystemSettingFile;
}

} // namespace LibVEKGUI

#endif
