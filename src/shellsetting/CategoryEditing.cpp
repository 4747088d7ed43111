// Renaming categories and programs through the name-and-icon dialog.

#include <LibVEKGUI/CChangeIconDlg.h>
#include <LibVEKGUI/CShellSettingCtrl.h>

#include "foundation/VEKCommon.h"

namespace LibVEKGUI {

int CShellSettingCtrl::OnEditCategoryBtnClicked() { return 0; }
void CShellSettingCtrl::GtkOnEditCateoryBtnClicked(GtkWidget*, void*) {}
void CShellSettingCtrl::GtkOnCategoryTreeRowActivated(GtkTreeView*, GtkTreePath*, GtkTreeViewColumn*, void*) {}
void CShellSettingCtrl::GetDataFromIconDlgCallBack(GtkWidget*, void*) {}
void CShellSettingCtrl::GetDataFromIconDlg() {}
void CShellSettingCtrl::OnAddProgramButtonClicked() {}
void CShellSettingCtrl::GtkAddProgramButtonClicked(GtkWidget*, void*) {}
void CShellSettingCtrl::GtkOnApplicationTreeRowActivated(GtkTreeView*, GtkTreePath*, GtkTreeViewColumn*, void*) {}
void CShellSettingCtrl::ChangeProgrm(GtkTreeView*, void*) {}
void CShellSettingCtrl::OnChangeProgrm() {}
void CShellSettingCtrl::GetDataFromEditIconDlgCallBack(GtkWidget*, void*) {}
void CShellSettingCtrl::GetDataFromEditIconDlg() {}
int CShellSettingCtrl::UpdateApplication(std::string, std::string) { return -1; }

} // namespace LibVEKGUI
