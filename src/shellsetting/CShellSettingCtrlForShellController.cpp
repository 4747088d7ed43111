// The shell controller's Shell Settings window: lock schedule and program
// registration only, written straight to this machine's configuration files.

#include <LibVEKGUI/CShellSettingCtrlForShellController.h>

#include <string>

#include "foundation/VEKCommon.h"
#include "shellsetting/PolicyFiles.h"
#include "shellsetting/SettingsStore.h"

namespace LibVEKGUI {

namespace {

// The teacher's own configuration files, without the system settings.
ConfigFileStore teacherFiles(false); // holds nothing of its own

} // namespace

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
    return LoadSettings(teacherFiles, "CShellSettingCtrlForShellController::LoadXMLData");
}

int CShellSettingCtrlForShellController::OnApply()
{
    TraceScope trace("CShellSettingCtrlForShellController::OnApply");
    return ApplySettings(teacherFiles);
}

int CShellSettingCtrlForShellController::OnClose()
{
    TraceScope trace("CShellSettingCtrlForShellController::OnClose");
    if (!OfferToSave(teacherFiles, Translate("The shell settings have been changed. Do you want to save?")))
        return 0; // still open, the changes on it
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
    ForwardSignal<CShellSettingCtrlForShellController>(
        "CShellSettingCtrlForShellController::AddProgramCallback", data,
        [](CShellSettingCtrlForShellController* self) { self->AddChosenPrograms(); });
}

} // namespace LibVEKGUI
