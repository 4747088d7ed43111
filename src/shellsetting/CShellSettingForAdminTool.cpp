// The administration tool's Shell Settings window: all three pages, changes
// handed to the local service, which stores them in the configuration files.

#include <LibVEKGUI/CShellSettingForAdminTool.h>

#include <string>

#include <ipcapi/IPCStudentAPI.h>

#include "foundation/VEKCommon.h"
#include "shellsetting/SettingsStore.h"

namespace LibVEKGUI {

namespace {

// The local service stores each text in its file before it answers; its out
// value is what Apply returns.
class ServiceStore : public SettingsStore {
public:
    explicit ServiceStore(IPCAPI::IPCStudentAPI* api) : m_Api(api), m_Result(0) {}

    bool Store(Part part, LibVEKData::CVEKDataProvider& data) override
    {
        if (m_Api == NULL)
            return false;
        std::string xml;
        data.Save2String(xml);
        switch (part) {
        case SCHEDULE:
            return m_Api->SaveLocalSchedulePolicy(xml, m_Result) == 0;
        case TAB_NAV:
            return m_Api->SaveLocalTabNavPolicy(xml, m_Result) == 0;
        case SYSTEM_SETTING:
            break;
        }
        return m_Api->HardWareControl(xml, m_Result) == 0;
    }

    // The service owns the lock status: an automatic schedule goes without the
    // manual lock, otherwise with the status the page found.
    void ScheduleFetched(LibVEKData::CLockScheduleData& schedule, int statusBefore) override
    {
        if (schedule.IsAutoLockEnable())
            schedule.SetManualLock(0);
        else
            schedule.SetLockStatus(statusBefore);
    }

    int Result() const override { return m_Result; }

private:
    IPCAPI::IPCStudentAPI* m_Api;
    int m_Result;
};

} // namespace

CShellSettingForAdminTool::CShellSettingForAdminTool()
{
    TraceScope trace("CShellSettingForAdminTool::CShellSettingForAdminTool");
    m_AddApplicationWindow = NULL;
}

CShellSettingForAdminTool::~CShellSettingForAdminTool()
{
    TraceScope trace("CShellSettingForAdminTool::~CShellSettingForAdminTool");
    DeleteAddApplicationWindow();
}

int CShellSettingForAdminTool::Init()
{
    TraceScope trace("CShellSettingForAdminTool::Init");
    AttachBaseClassGTKHandler(this);
    if (m_Window != NULL)
        SetWindowIconWithFallback(m_Window, "admintool_main.png");
    LoadXMLData();
    m_IsInitialized = true;
    return 0;
}

int CShellSettingForAdminTool::LoadXMLData()
{
    TraceScope trace("CShellSettingForAdminTool::LoadXMLData");
    m_TabNavData.LoadFromFile(CONFIG_DIR "TabNavigation.xml");
    m_LockScheduleData.LoadFromFile(CONFIG_DIR LOCK_SCHEDULE_FILE);
    m_SystemSettingData.LoadFromFile(CONFIG_DIR "VEKSystemSetting.xml");
    ShowTabNavPolicy();
    ShowSchedulePolicy();
    ShowUSBPolicy();
    return 0;
}

int CShellSettingForAdminTool::OnApply()
{
    TraceScope trace("CShellSettingForAdminTool::OnApply");
    ServiceStore store(m_pStudentAPI);
    return ApplySettings(store);
}

int CShellSettingForAdminTool::OnClose()
{
    TraceScope trace("CShellSettingForAdminTool::OnClose");
    ServiceStore store(m_pStudentAPI);
    OfferToSave(store, Translate("Are you sure you want to save?"));
    return Close();
}

int CShellSettingForAdminTool::OnAddProgram()
{
    TraceScope trace("CShellSettingForAdminTool::OnAddProgram");
    OpenAddApplicationWindow(false, G_CALLBACK(AddProgramCallback));
    return 0;
}

void CShellSettingForAdminTool::AddProgramCallback(GtkWidget*, void* data)
{
    ForwardSignal<CShellSettingForAdminTool>("CShellSettingForAdminTool::AddProgramCallback", data,
                                             [](CShellSettingForAdminTool* self) { self->AddChosenPrograms(); });
}

} // namespace LibVEKGUI
