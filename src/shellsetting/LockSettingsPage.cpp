// Shell Lock Settings page.

#include <LibVEKGUI/CShellSettingCtrl.h>

#include "foundation/VEKCommon.h"

namespace LibVEKGUI {

void CShellSettingCtrl::initShellLockSetting() {}
int CShellSettingCtrl::ShowSchedulePolicy() { return 0; }
int CShellSettingCtrl::FetchScheuleData() { return 0; }
bool CShellSettingCtrl::IsScheduleDataDirty() { return false; }
int CShellSettingCtrl::CalculateDay(const char*) { return -1; }
void CShellSettingCtrl::OnWeekLabelClicked(GtkWidget*) {}
void CShellSettingCtrl::GtkOnWeekLabelClicked(GtkWidget*, void*) {}

} // namespace LibVEKGUI
