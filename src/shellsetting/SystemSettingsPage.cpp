// System Settings page.

#include <LibVEKGUI/CShellSettingCtrl.h>

#include "foundation/VEKCommon.h"

namespace LibVEKGUI {

void CShellSettingCtrl::initSystemSetting() {}
int CShellSettingCtrl::GTKHideUSBCheckBox() { return 0; }
void CShellSettingCtrl::GTKShowDlgCheckBox() {}
int CShellSettingCtrl::ShowUSBPolicy() { return 0; }
int CShellSettingCtrl::ShowTeacherPolicy() { return 0; }
int CShellSettingCtrl::FetchUSBData() { return 0; }
int CShellSettingCtrl::FetchTeacherPolicy() { return 0; }
bool CShellSettingCtrl::IsSystemSettingDirty() { return false; }

} // namespace LibVEKGUI
