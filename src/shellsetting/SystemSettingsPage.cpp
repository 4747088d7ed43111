// System Settings page: "Disable USB Storage" and, for a host that asks for
// it, the new-student notice switch. The USB switch is the negation of its
// field: the field says whether USB storage is enabled.

#include <LibVEKGUI/CShellSettingCtrl.h>

#include "foundation/VEKCommon.h"

using LibVEKData::CVEKSystemSettingData;

namespace LibVEKGUI {

namespace {

GtkWidget* NewRow(GtkWidget* page, guint padding)
{
    GtkWidget* row = gtk_hbox_new(FALSE, 0);
    gtk_container_set_border_width(GTK_CONTAINER(row), 0);
    gtk_box_pack_start(GTK_BOX(page), row, FALSE, FALSE, padding);
    gtk_widget_show(row);
    return row;
}

void SetActive(GtkWidget* toggle, bool active)
{
    gtk_toggle_button_set_active(GTK_TOGGLE_BUTTON(toggle), active ? TRUE : FALSE);
}

bool IsActive(GtkWidget* toggle)
{
    return gtk_toggle_button_get_active(GTK_TOGGLE_BUTTON(toggle)) != FALSE;
}

} // namespace

void CShellSettingCtrl::initSystemSetting()
{
    TraceScope trace("CShellSettingCtrl::initSystemSetting");

    m_PageVBox = gtk_vbox_new(FALSE, 5);
    gtk_container_set_border_width(GTK_CONTAINER(m_PageVBox), 0);
    m_TabLabel = gtk_label_new(Translate("System Settings"));
    gtk_widget_set_name(m_TabLabel, STYLE_LABEL_FONT);
    gtk_widget_show(m_TabLabel);
    gtk_notebook_append_page(GTK_NOTEBOOK(m_Notebook), m_PageVBox, m_TabLabel);
    gtk_widget_show(m_PageVBox);

    m_HBox = NewRow(m_PageVBox, 0);
    m_SystemTitleLabel = gtk_label_new(Translate("System Settings"));
    gtk_box_pack_start(GTK_BOX(m_HBox), m_SystemTitleLabel, FALSE, FALSE, 10);
    gtk_widget_show(m_SystemTitleLabel);

    // m_HBox stays the switch row; the switches and the row can go with the
    // page (a variant removes it), so their members follow the widgets.
    m_HBox = NewRow(m_PageVBox, 10);
    ConnectSignal(m_HBox, "destroy", G_CALLBACK(gtk_widget_destroyed), &m_HBox);
    m_USBCheckBox = gtk_check_button_new_with_label(Translate("Disable USB Storage"));
    ConnectSignal(m_USBCheckBox, "destroy", G_CALLBACK(gtk_widget_destroyed), &m_USBCheckBox);
    gtk_box_pack_start(GTK_BOX(m_HBox), m_USBCheckBox, FALSE, FALSE, 10);
    gtk_widget_show(m_USBCheckBox);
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
    m_ShowDlgCheckBox = gtk_check_button_new_with_label(Translate("Show new student connect notify dialog"));
    ConnectSignal(m_ShowDlgCheckBox, "destroy", G_CALLBACK(gtk_widget_destroyed), &m_ShowDlgCheckBox);
    SetMinimumSize(m_ShowDlgCheckBox, 400, 75);
    gtk_box_pack_start(GTK_BOX(m_HBox), m_ShowDlgCheckBox, FALSE, FALSE, 10);
    gtk_widget_show(m_ShowDlgCheckBox);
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
    CVEKSystemSettingData onDisk;
    onDisk.LoadFromFile(CONFIG_DIR "VEKSystemSetting.xml");
    m_IsSystemSettingDirty = onDisk.IsEqual(m_SystemSettingData) == 0;
    return m_IsSystemSettingDirty;
}

} // namespace LibVEKGUI
