// Program Registration page of the Shell Settings window.

#include <LibVEKGUI/CShellSettingCtrl.h>

#include "foundation/VEKCommon.h"

namespace LibVEKGUI {

void CShellSettingCtrl::initProgramRegistration() {}
bool CShellSettingCtrl::ShowTabNavPolicy() { return false; }
int CShellSettingCtrl::showPrograms(LibVEKData::CCategory*) { return -1; }
bool CShellSettingCtrl::BuildNewCategoryName(const std::string& base, std::string& result)
{
    result = base;
    return true;
}
int CShellSettingCtrl::UpdateCategory(std::string, std::string) { return -1; }
int CShellSettingCtrl::AddPrograms(const std::list<LibVEKData::CApplicationInfo>&) { return -1; }
int CShellSettingCtrl::FetchTabNavData() { return 0; }
bool CShellSettingCtrl::IsTabNavDataDirty() { return m_IsTabNavDirty; }
int CShellSettingCtrl::OnDefaultBtnClicked() { return 0; }
void CShellSettingCtrl::UpdateBtnStatus() {}
void CShellSettingCtrl::ChangeCategory(GtkTreeView*, void*) {}
void CShellSettingCtrl::AddCategory(GtkWidget*, void*) {}
void CShellSettingCtrl::DeleteCategory(GtkWidget*, void*) {}
void CShellSettingCtrl::GtkAddProgramBtnClicked(GtkWidget*, void*) {}
void CShellSettingCtrl::GtkDeleteProgramBtnClicked(GtkWidget*, void*) {}
void CShellSettingCtrl::GtkOnDefaultBtnClicked(GtkWidget*, void*) {}
void CShellSettingCtrl::EnableDisableProgram(GtkCellRendererToggle*, char*, void*) {}
void CShellSettingCtrl::GtkEditCategory(GtkCellRendererText*, char*, char*, void*) {}

} // namespace LibVEKGUI
