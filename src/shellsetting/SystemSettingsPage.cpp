// System Settings page: "Disable USB Storage" and, for a host that asks for
// it, the new-student notice switch. The USB switch is the negation of its
// field: the field says whether USB storage is enabled.

#include <LibVEKGUI/CShellSettingCtrl.h>

#include "foundation/VEKCommon.h"
#include "shellsetting/PageParts.h"

using LibVEKData::CVEKSystemSettingData;

namespace LibVEKGUI {

namespace {

// A switch that is there shows on or off; returns 0 as the show operations do.
int ShowSwitch(GtkWidget* toggle, bool on)
{
    if (toggle != NULL)
        gtk_toggle_button_set_active(GTK_TOGGLE_BUTTON(toggle), on ? TRUE : FALSE);
    return 0;
}

// Copies a switch into its field through set: on as onValue, off as the other
// of 0 and 1. False without the switch, which leaves the field as it is.
bool CopySwitch(GtkWidget* toggle, int onValue, CVEKSystemSettingData& data, void (CVEKSystemSettingData::*set)(int))
{
    if (toggle == NULL)
        return false;
    bool on = gtk_toggle_button_get_active(GTK_TOGGLE_BUTTON(toggle)) != FALSE;
    (data.*set)(on ? onValue : 1 - onValue);
    return true;
}

// A switch that can go with the page (a variant removes it): its member follows the widget.
GtkWidget* NewTrackedSwitch(const char* caption, GtkWidget** member)
{
    *member = gtk_check_button_new_with_label(caption);
    ConnectSignal(*member, "destroy", G_CALLBACK(gtk_widget_destroyed), member);
    return *member;
}

} // namespace

void CShellSettingCtrl::initSystemSetting()
{
    TraceScope trace("CShellSettingCtrl::initSystemSetting");
    GtkWidget* tabLabel = NULL;
    GtkWidget* page = AppendPage(m_Notebook, Translate("System Settings"), &tabLabel);

    GtkWidget* titleRow = PackRow(page, 0, 0, 0);
    m_SystemTitleLabel = PackStart(titleRow, gtk_label_new(Translate("System Settings")), 10);

    GtkWidget* switchRow = PackRow(page, 0, 0, 10);
    PackStart(switchRow, NewTrackedSwitch(Translate("Disable USB Storage"), &m_USBCheckBox), 10);

    // the widgets of their kind built last; the notice switch goes in m_HBox
    m_TabLabel = tabLabel;
    m_PageVBox = page;
    m_HBox = switchRow;
    ConnectSignal(m_HBox, "destroy", G_CALLBACK(gtk_widget_destroyed), &m_HBox);
}

int CShellSettingCtrl::GTKHideUSBCheckBox()
{
    if (m_USBCheckBox == NULL)
        return 0;
    GtkWidget* checkBox = m_USBCheckBox;
    // held while it leaves the row, so the destroy below reaches a live widget
    g_object_ref(checkBox);
    GtkWidget* row = gtk_widget_get_parent(checkBox);
    if (row != NULL)
        gtk_container_remove(GTK_CONTAINER(row), checkBox);
    gtk_widget_destroy(checkBox);
    g_object_unref(checkBox);
    m_USBCheckBox = NULL;
    return 1;
}

void CShellSettingCtrl::GTKShowDlgCheckBox()
{
    // one notice switch, in the switch row while that exists
    if (m_ShowDlgCheckBox != NULL || m_HBox == NULL)
        return;
    NewTrackedSwitch(Translate("Show new student connect notify dialog"), &m_ShowDlgCheckBox);
    SetMinimumSize(m_ShowDlgCheckBox, 400, 75);
    PackStart(m_HBox, m_ShowDlgCheckBox, 10);
}

int CShellSettingCtrl::ShowUSBPolicy()
{
    TraceScope trace("CShellSettingCtrl::ShowUSBPolicy");
    return ShowSwitch(m_USBCheckBox, m_SystemSettingData.GetUSBStorageenabled() != 1);
}

int CShellSettingCtrl::FetchUSBData()
{
    TraceScope trace("CShellSettingCtrl::FetchUSBData");
    if (CopySwitch(m_USBCheckBox, 0, m_SystemSettingData, &CVEKSystemSettingData::SetUSBStorageenabled))
        IsSystemSettingDirty();
    return 0;
}

int CShellSettingCtrl::ShowTeacherPolicy()
{
    TraceScope trace("CShellSettingCtrl::ShowTeacherPolicy");
    return ShowSwitch(m_ShowDlgCheckBox, m_SystemSettingData.GetNewStudentConnectDialogEnable() == 1);
}

int CShellSettingCtrl::FetchTeacherPolicy()
{
    TraceScope trace("CShellSettingCtrl::FetchTeacherPolicy");
    if (CopySwitch(m_ShowDlgCheckBox, 1, m_SystemSettingData, &CVEKSystemSettingData::SetNewStudentConnectDialogEnable))
        IsSystemSettingDirty();
    return 0;
}

bool CShellSettingCtrl::IsSystemSettingDirty()
{
    m_IsSystemSettingDirty = DiffersFromFile(m_SystemSettingData, "VEKSystemSetting.xml");
    return m_IsSystemSettingDirty;
}

} // namespace LibVEKGUI
