// The administration tool's Shell Settings window: all three pages, changes
// handed to the local service, which stores them in the configuration files.

#include <LibVEKGUI/CShellSettingForAdminTool.h>

#include <list>
#include <string>

#include <ipcapi/IPCStudentAPI.h>
#include <vekdata/ApplicationInfo.h>

#include <LibVEKGUI/CAddApplicationWindow.h>
#include <LibVEKGUI/CMessageBox.h>

#include "foundation/VEKCommon.h"

namespace LibVEKGUI {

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
    int result = 0;
    bool failed = false; // shown once, after all parts were tried
    // the service owns the lock status; the page must not change it behind it
    int lockStatus = m_LockScheduleData.GetLockStatus();

    FetchScheuleData();
    if (m_LockScheduleData.IsAutoLockEnable())
        m_LockScheduleData.SetManualLock(0);
    else
        m_LockScheduleData.SetLockStatus(lockStatus);

    if (m_IsScheduleDirty) {
        std::string xml;
        m_LockScheduleData.Save2String(xml);
        if (m_pStudentAPI != NULL && m_pStudentAPI->SaveLocalSchedulePolicy(xml, result) != 0) {
            LogError("Save Schedule Policy Failure!");
            failed = true;
        }
        m_IsScheduleDirty = false;
    }

    FetchTabNavData();
    if (m_IsTabNavDirty) {
        std::string xml;
        m_TabNavData.Save2String(xml);
        if (m_pStudentAPI != NULL && m_pStudentAPI->SaveLocalTabNavPolicy(xml, result) != 0) {
            LogError("Save TabNav Policy Failure!");
            failed = true;
        }
        m_IsTabNavDirty = false;
    }

    FetchUSBData();
    if (m_IsSystemSettingDirty) {
        std::string xml;
        m_SystemSettingData.Save2String(xml);
        int ret = -1;
        if (m_pStudentAPI != NULL)
            ret = m_pStudentAPI->HardWareControl(xml, result);
        // kept dirty, so closing asks again and Yes retries
        if (ret != 0) {
            LogError("Save USB Policy Failure!");
            failed = true;
        } else {
            m_IsSystemSettingDirty = false;
        }
    }
    // a refused or failed save must not pass silently (the service may have said no)
    if (failed)
        CMessageBox::Show(Translate("The settings could not be saved."), m_Window, GTK_MESSAGE_ERROR, GTK_BUTTONS_OK,
                          GTK_DIALOG_MODAL, SHELL_CONTROLLER_ICON);
    return result;
}

int CShellSettingForAdminTool::OnClose()
{
    TraceScope trace("CShellSettingForAdminTool::OnClose");
    FetchTabNavData();
    FetchScheuleData();
    FetchUSBData();
    if (IsDataDirty()) {
        int answer = CMessageBox::Show(Translate("Are you sure you want to save?"), m_Window, GTK_MESSAGE_INFO,
                                       GTK_BUTTONS_YES_NO, GTK_DIALOG_MODAL, SHELL_CONTROLLER_ICON);
        if (answer == GTK_RESPONSE_YES)
            OnApply();
    }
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
    TraceScope trace("CShellSettingForAdminTool::AddProgramCallback");
    if (data == NULL)
        return;
    static_cast<CShellSettingForAdminTool*>(data)->AddChosenPrograms();
}

} // namespace LibVEKGUI
