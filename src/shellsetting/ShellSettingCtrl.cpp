// Shell Settings window frame.

#include <LibVEKGUI/CAddApplicationWindow.h>
#include <LibVEKGUI/CChangeIconDlg.h>
#include <LibVEKGUI/CShellSettingCtrl.h>

#include "foundation/VEKCommon.h"

namespace LibVEKGUI {

CShellSettingCtrl::CShellSettingCtrl()
    : m_MainVBox(NULL), m_Notebook(NULL), m_TabLabel(NULL), m_ScrolledWindow(NULL), m_ButtonPanel(NULL),
      m_PageVBox(NULL), m_HBox(NULL), m_ButtonGroupHBox(NULL), m_Button(NULL), m_LockPageVBox(NULL),
      m_LockTitleHBox(NULL), m_LockTitleLabel(NULL), m_AutoLockHBox(NULL), m_AutoLockCheckBox(NULL),
      m_AutoLockLabel(NULL), m_ScheduleHBox(NULL), m_ScheduleVBox(NULL), m_ScheduleTable(NULL),
      m_LegendPixbuf(NULL), m_LegendImage(NULL), m_UnlockLabel(NULL), m_LockLabel(NULL), m_AddCategoryButton(NULL),
      m_DeleteCategoryButton(NULL), m_AddProgramButton(NULL), m_EditProgramButton(NULL),
      m_DeleteProgramButton(NULL), m_EditCategoryButton(NULL), m_DefaultButton(NULL), m_USBCheckBox(NULL),
      m_ShowDlgCheckBox(NULL), m_SystemTitleLabel(NULL), m_CategoryTreeView(NULL), m_ProgramTreeView(NULL),
      m_CategoryListStore(NULL), m_ProgramListStore(NULL), m_Iter(), m_Renderer(NULL),
      m_CategoryNameRenderer(NULL), m_Column(NULL), m_CategoryList(NULL), m_Handler(NULL),
      m_IsScheduleDirty(false), m_IsTabNavDirty(false), m_IsSystemSettingDirty(false),
      m_AddApplicationWindow(NULL), m_ChangeIconDlg(NULL)
{
}

CShellSettingCtrl::~CShellSettingCtrl()
{
    delete m_ChangeIconDlg;
    delete m_AddApplicationWindow;
}

int CShellSettingCtrl::AttachBaseClassGTKHandler(CShellSettingCtrl* handler)
{
    m_Handler = handler;
    return handler == NULL ? -1 : 0;
}

int CShellSettingCtrl::OnOK() { return 0; }
int CShellSettingCtrl::OnCancel() { return 0; }
int CShellSettingCtrl::OnApply() { return 0; }
void CShellSettingCtrl::initWindow() {}
bool CShellSettingCtrl::IsDataDirty() { return false; }
void CShellSettingCtrl::ChangeCategoryWindowDestory(void*) {}
void CShellSettingCtrl::moveToLastCategoryRow() {}
void CShellSettingCtrl::OnOKBtnClicked(GtkWidget*, void*) {}
void CShellSettingCtrl::OnApplyBtnClicked(GtkWidget*, void*) {}
void CShellSettingCtrl::OnCancelBtnClicked(GtkWidget*, void*) {}
gboolean CShellSettingCtrl::OnCloseBtnClicked(GtkWidget*, GdkEvent*, void*) { return TRUE; }

} // namespace LibVEKGUI
