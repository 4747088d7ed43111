#ifndef LIBVEKGUI_SETTINGSSTORE_H
#define LIBVEKGUI_SETTINGSSTORE_H

// Where a Shell Settings window puts what it applies: the one Apply and Close
// routine of the frame (CShellSettingCtrl::ApplySettings, OfferToSave) asks a
// store per host variant. Internal: not installed.

#include <string>

#include <vekdata/LockScheduleData.h>
#include <vekdata/VEKDataProvider.h>

#include "libvek/data/SettingsCatalogue.h"

namespace LibVEKGUI {

class SettingsStore {
public:
    // The kinds of settings, in the order they are applied.
    enum Part { SCHEDULE, TAB_NAV, SYSTEM_SETTING };

    // What became of one part; every kind but STORED is told to the user in
    // its own words.
    enum Outcome {
        STORED,
        NOT_ALLOWED, // the service (polkit) or the file system said no
        READ_ONLY, // the settings' file system is read-only
        DISK_FULL, // ... or full
        NO_SERVICE, // the student service cannot be reached
        NOT_ENFORCED, // without the student service the setting cannot take effect
        REFUSED, // the text of the part was refused
        NOT_WRITTEN // any other failure; the log has the detail
    };

    virtual ~SettingsStore() {}

    // Stores one changed working copy.
    virtual Outcome Store(Part part, LibVEKData::CVEKDataProvider& data) = 0;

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

// What a Save2File result means for the user.
inline SettingsStore::Outcome OutcomeOfSave(int saved)
{
    switch (saved) {
    case 0:
        return SettingsStore::STORED;
    case LibVEKData::CVEKDataProvider::SAVE_REFUSED:
        return SettingsStore::REFUSED;
    case LibVEKData::CVEKDataProvider::SAVE_DENIED:
        return SettingsStore::NOT_ALLOWED;
    case LibVEKData::CVEKDataProvider::SAVE_READ_ONLY:
        return SettingsStore::READ_ONLY;
    case LibVEKData::CVEKDataProvider::SAVE_FULL:
        return SettingsStore::DISK_FULL;
    default:
        return SettingsStore::NOT_WRITTEN;
    }
}

// Keeps the bytes of a policy file that does not load before a store
// replaces it (ShellSettingCtrl.cpp); false when they could not be kept, and
// the file must not be replaced then.
bool KeepUnreadablePolicy(SettingsStore::Part part, const std::string& path);

// The configuration files of this machine, written as they are; the lock
// status goes as the page set it. An unreadable file's bytes are kept first.
// The shell controller's store (without the system settings); benches and
// tests take it with them.
class ConfigFileStore : public SettingsStore {
public:
    explicit ConfigFileStore(bool withSystemSettings) : m_WithSystemSettings(withSystemSettings) {}

    Outcome Store(Part part, LibVEKData::CVEKDataProvider& data) override
    {
        const std::string path = std::string(VEK_CONFIG_DIR) + SettingsFileName(part);
        if (!KeepUnreadablePolicy(part, path))
            return NOT_WRITTEN;
        return OutcomeOfSave(data.Save2File(path));
    }

    bool HasSystemSettings() const override { return m_WithSystemSettings; }

private:
    bool m_WithSystemSettings;
};

} // namespace LibVEKGUI

#endif
