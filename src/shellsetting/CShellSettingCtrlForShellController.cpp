// The shell controller's Shell Settings window: lock schedule and program
// registration only, written straight to this machine's configuration files.

#include <LibVEKGUI/CShellSettingCtrlForShellController.h>

#include <list>
#include <string>

#include <vekdata/ApplicationInfo.h>

#include <LibVEKGUI/CAddApplicationWindow.h>
#include <LibVEKGUI/CMessageBox.h>

#include "foundation/VEKCommon.h"

namespace LibVEKGUI {

CShellSettingCtrlForShellController::CShellSettingCtrlForShellController()
{
    TraceScope trace("CShellSettingCtrlForShellController::CShellSettingCtrlForShellController");
    m_AddApplicationWindow = NULL;
}

CShellSettingCtrlForShellController::~CShellSettingCtrlForShellController()
{
    TraceScope trace("CShellSettingCtrlForShellController::~CShellSettingCtrlForShellController");
    DeleteAddApplicationWindow();
}

int CShellSettingCtrlForShellController::Init()
{
    TraceScope trace("CShellSettingCtrlForShellController::Init");
    AttachBaseClassGTKHandler(this);
    if (m_Window != NULL)
        SetWindowIconWithFallback(m_Window, "shellcontroller_main.png");
    // the teacher's machine has no USB policy of its own to edit
    if (m_Notebook != NULL)
        gtk_notebook_remove_page(GTK_NOTEBOOK(m_Notebook), -1);
    LoadXMLData();
    m_IsInitialized = true;
    return 0;
}

int CShellSettingCtrlForShellController::LoadXMLData()
{
    TraceScope trace("CShellSettingCtrlForShellController::LoadXMLData");
    m_TabNavData.LoadFromFile(CONFIG_DIR "TabNavigation.xml");
    m_LockScheduleData.LoadFromFile(CONFIG_DIR LOCK_SCHEDULE_FILE);
    ShowTabNavPolicy();
    ShowSchedulePolicy();
    return 0;
}

int CShellSettingCtrlForShellController::OnApply()
{
    TraceScope trace("CShellSettingCtrlForShellController::OnApply");
    FetchScheuleData();
    if (m_IsScheduleDirty) {
        m_LockScheduleData.Save2File(CONFIG_DIR LOCK_SCHEDULE_FILE);
        m_IsScheduleDirty = false;
    }
    FetchTabNavData();
    if (m_IsTabNavDirty) {
        m_TabNavData.Save2File(CONFIG_DIR "TabNavigation.xml");
        m_IsTabNavDirty = false;
    }
    return 0;
}

int CShellSettingCtrlForShellController::OnClose()
{
    TraceScope trace("CShellSettingCtrlForShellController::OnClose");
    FetchTabNavData();
    FetchScheuleData();
    if (IsDataDirty()) {
        int answer = CMessageBox::Show(Translate("The shell settings have been changed. Do you want to save?"),
                                       m_Window, GTK_MESSAGE_INFO, GTK_BUTTONS_YES_NO, GTK_DIALOG_MODAL,
                                       SHELL_CONTROLLER_ICON);
        if (answer == GTK_RESPONSE_YES)
            OnApply();
    }
    return Close();
}

int CShellSettingCtrlForShellController::OnAddProgram()
{
    TraceScope trace("CShellSettingCtrlForShellController::OnAddProgram");
    OpenAddApplicationWindow(true, G_CALLBACK(AddProgramCallback));
    return 0;
}

void CShellSettingCtrlForShellController::AddProgramCallback(GtkWidget*, void* data)
{
    TraceScope trace("CShellSettingCtrlForShellController::AddProgramCallback");
    if (data == NULL)
        return;
    static_cast<CShellSettingCtrlForShellController*>(data)->AddChosenPrograms();
}

} // namespace LibVEKGUI
