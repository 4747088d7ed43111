#ifndef VEKBENCH_BENCHWINDOWS_H
#define VEKBENCH_BENCHWINDOWS_H

// The smallest concrete Shell Settings window a benchmark can drive: it loads
// and saves the three configuration files under VEK_CONFIG_DIR through the
// library's own load and Apply, as the shell controller's variant does (with
// the system settings too), and asks nothing when closed.

#include <gtk/gtk.h>

#include <LibVEKGUI/CShellSettingCtrl.h>

#include "shellsetting/SettingsStore.h"

namespace vekbench {

class BenchShellSetting : public LibVEKGUI::CShellSettingCtrl {
public:
    int Init() override
    {
        AttachBaseClassGTKHandler(this);
        LoadXMLData();
        m_IsInitialized = true;
        return 0;
    }

    int LoadXMLData() override { return LoadSettings(m_Files, "BenchShellSetting::LoadXMLData"); }

    int OnApply() override { return ApplySettings(m_Files); }

    // As a host's close: the pages are fetched and compared with their files
    // again; after OK nothing is dirty, and a bench has nobody to ask anyway.
    int OnClose() override
    {
        FetchTabNavData();
        FetchScheuleData();
        FetchUSBData();
        if (IsDataDirty())
            OnApply();
        return Close();
    }

    int OnAddProgram() override { return 0; }

    GtkWidget* ScheduleCell(int day, int hour) const { return m_ScheduleButtons[day][hour]; }
    GtkWidget* USBCheckBox() const { return m_USBCheckBox; }

private:
    LibVEKGUI::ConfigFileStore m_Files{true};
};

} // namespace vekbench

#endif
