#ifndef VEKBENCH_BENCHWINDOWS_H
#define VEKBENCH_BENCHWINDOWS_H

// The smallest concrete Shell Settings window a benchmark can drive: it loads
// and saves the three configuration files under VEK_CONFIG_DIR itself, as the
// shell controller's variant does, and asks nothing when closed.

#include <gtk/gtk.h>

#include <LibVEKGUI/CShellSettingCtrl.h>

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

    int LoadXMLData() override
    {
        m_TabNavData.LoadFromFile(VEK_CONFIG_DIR "TabNavigation.xml");
        m_LockScheduleData.LoadFromFile(VEK_CONFIG_DIR "LockSchedule.xml");
        m_SystemSettingData.LoadFromFile(VEK_CONFIG_DIR "VEKSystemSetting.xml");
        ShowTabNavPolicy();
        ShowSchedulePolicy();
        ShowUSBPolicy();
        return 0;
    }

    int OnApply() override
    {
        FetchScheuleData();
        if (m_IsScheduleDirty) {
            m_LockScheduleData.Save2File(VEK_CONFIG_DIR "LockSchedule.xml");
            m_IsScheduleDirty = false;
        }
        FetchTabNavData();
        if (m_IsTabNavDirty) {
            m_TabNavData.Save2File(VEK_CONFIG_DIR "TabNavigation.xml");
            m_IsTabNavDirty = false;
        }
        FetchUSBData();
        if (m_IsSystemSettingDirty) {
            m_SystemSettingData.Save2File(VEK_CONFIG_DIR "VEKSystemSetting.xml");
            m_IsSystemSettingDirty = false;
        }
        return 0;
    }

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
};

} // namespace vekbench

#endif
