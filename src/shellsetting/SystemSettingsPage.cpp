// System Settings page: "Disable USB Storage" and, for a host that asks for
// it, the new-student notice switch. The USB switch is the negation of its
// field: the field says whether USB storage is enabled.

#include <LibVEKGUI/CShellSettingCtrl.h>

#include "foundation/VEKCommon.h"
#include "shellsetting/PageParts.h"

namespace LibVEKGUI {

namespace {

void SetActive(GtkWidget* toggle, bool active)
{
    gtk_toggle_button_set_active(GTK_TOGGLE_BUTTON(toggle), active ? TRUE : FALSE);
}

bool IsActive(GtkWidget* toggle)
{
    return gtk_toggle_button_get_active(GTK_TOGGLE_BUTTON(toggle)) != FALSE;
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
    if (m_USBCheckBox != NULL)
        SetActive(m_USBCheckBox, m_SystemSettingData.GetUSBStorageenabled() != 1);
    return 0;
}

int CShellSettingCtrl::ShowTeacherPolicy()
{
    TraceScope trace("CShellSettingCtrl::ShowTeacherPolicy");
    if (m_ShowDlgCheckBox != NULL)
        SetActive(m_ShowDlgCheckBox, m_SystemSettingData.GetNewStudentConnectDialogEnable() == 1);
    return 0;
}

int CShellSettingCtrl::FetchUSBData()
{
    TraceScope trace("CShellSettingCtrl::FetchUSBData");
    if (m_USBCheckBox == NULL)
        return 0;
    m_SystemSettingData.SetUSBStorageenabled(IsActive(m_USBCheckBox) ? 0 : 1);
    IsSystemSettingDirty();
    return 0;
}

int CShellSettingCtrl::FetchTeacherPolicy()
{
    TraceScope trace("CShellSettingCtrl::FetchTeacherPolicy");
    if (m_ShowDlgCheckBox == NULL)
        return 0;
    m_SystemSettingData.SetNewStudentConnectDialogEnable(IsActive(m_ShowDlgCheckBox) ? 1 : 0);
    IsSystemSettingDirty();
    return 0;
}

bool CShellSettingCtrl::IsSystemSettingDirty()
{
    m_IsSystemSettingDirty = DiffersFromFile(m_SystemSettingData, "VEKSystemSetting.xml");
    return m_IsSystemSettingDirty;
}

} // namespace LibVEKGUI
