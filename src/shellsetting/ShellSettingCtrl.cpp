// Shell Settings window frame: the notebook, the OK / Apply / Cancel row and
// the button logic. The pages are built in their own sources; loading, saving
// and closing belong to the host variants.

#include <list>

#include <LibVEKGUI/CAddApplicationWindow.h>
#include <LibVEKGUI/CChangeIconDlg.h>
#include <LibVEKGUI/CShellSettingCtrl.h>

#include "foundation/VEKCommon.h"

namespace LibVEKGUI {

namespace {

const int DIALOG_BUTTON_WIDTH = 95;
const int DIALOG_BUTTON_HEIGHT = 32;

// A dialog button at the end of the row, tooltip equal to its caption.
GtkWidget* PackDialogButton(GtkWidget* row, const char* caption, GCallback handler, gpointer data)
{
    GtkWidget* button = gtk_button_new_with_label(caption);
    SetMinimumSize(button, DIALOG_BUTTON_WIDTH, DIALOG_BUTTON_HEIGHT);
    gtk_box_pack_end(GTK_BOX(row), button, FALSE, FALSE, 0);
    gtk_widget_show(button);
    gtk_widget_set_tooltip_text(button, caption);
    ConnectSignal(button, "clicked", handler, data);
    return button;
}

// Traces the handler and forwards to the window when there is one.
template <typename Call>
void Forward(const char* name, void* data, Call call)
{
    TraceScope trace(name);
    if (data != NULL)
        call(static_cast<CShellSettingCtrl*>(data));
}

// Page widgets that can go before the object does (a removed page, a window
// the window manager destroyed) null their member through gtk_widget_destroyed.
void StopTracking(GtkWidget** member)
{
    if (*member != NULL)
        g_signal_handlers_disconnect_by_func(*member, (gpointer)gtk_widget_destroyed, member);
}

} // namespace

CShellSettingCtrl::CShellSettingCtrl()
    : m_Iter(), m_CategoryList(NULL), m_Handler(NULL), m_IsScheduleDirty(false), m_IsTabNavDirty(false),
      m_IsSystemSettingDirty(false), m_AddApplicationWindow(NULL), m_ChangeIconDlg(NULL)
{
    TraceScope trace("CShellSettingCtrl::CShellSettingCtrl");
    m_MainVBox = NULL;
    m_Notebook = NULL;
    m_TabLabel = NULL;
    m_ScrolledWindow = NULL;
    m_ButtonPanel = NULL;
    m_PageVBox = NULL;
    m_HBox = NULL;
    m_ButtonGroupHBox = NULL;
    m_Button = NULL;
    m_LockPageVBox = NULL;
    m_LockTitleHBox = NULL;
    m_LockTitleLabel = NULL;
    m_AutoLockHBox = NULL;
    m_AutoLockCheckBox = NULL;
    m_AutoLockLabel = NULL;
    m_ScheduleHBox = NULL;
    m_ScheduleVBox = NULL;
    m_ScheduleTable = NULL;
    m_LegendPixbuf = NULL;
    m_LegendImage = NULL;
    m_UnlockLabel = NULL;
    m_LockLabel = NULL;
    m_AddCategoryButton = NULL;
    m_DeleteCategoryButton = NULL;
    m_AddProgramButton = NULL;
    m_EditProgramButton = NULL;
    m_DeleteProgramButton = NULL;
    m_EditCategoryButton = NULL;
    m_DefaultButton = NULL;
    m_USBCheckBox = NULL;
    m_ShowDlgCheckBox = NULL;
    m_SystemTitleLabel = NULL;
    m_CategoryTreeView = NULL;
    m_ProgramTreeView = NULL;
    m_CategoryListStore = NULL;
    m_ProgramListStore = NULL;
    m_Renderer = NULL;
    m_CategoryNameRenderer = NULL;
    m_Column = NULL;
}

CShellSettingCtrl::~CShellSettingCtrl()
{
    TraceScope trace("CShellSettingCtrl::~CShellSettingCtrl");
    // Cleared before the delete: destroying a dialog's window runs our
    // "destroy" callback, which must find no dialog to read.
    if (m_ChangeIconDlg != NULL) {
        CChangeIconDlg* dialog = m_ChangeIconDlg;
        m_ChangeIconDlg = NULL;
        delete dialog;
    }
    DeleteAddApplicationWindow();
    // The base destroys the window after our members are gone.
    StopTracking(&m_AutoLockCheckBox);
    StopTracking(&m_ScheduleTable);
    StopTracking(&m_USBCheckBox);
    StopTracking(&m_ShowDlgCheckBox);
    StopTracking(&m_HBox);
}

void CShellSettingCtrl::DeleteAddApplicationWindow()
{
    // Cleared first: destroying its window runs the variant's "destroy"
    // callback, which must find no window to read.
    CAddApplicationWindow* window = m_AddApplicationWindow;
    m_AddApplicationWindow = NULL;
    delete window;
}

void CShellSettingCtrl::OpenAddApplicationWindow(bool remoteSearch, GCallback destroyCallback)
{
    DeleteAddApplicationWindow();
    m_AddApplicationWindow = new CAddApplicationWindow(remoteSearch);
    m_AddApplicationWindow->Init();
    m_AddApplicationWindow->ShowModal(m_Window, destroyCallback, this);
}

void CShellSettingCtrl::AddChosenPrograms()
{
    if (m_AddApplicationWindow == NULL)
        return;
    std::list<LibVEKData::CApplicationInfo> programs;
    m_AddApplicationWindow->GetSelectApplicationList(programs);
    if (!programs.empty()) {
        AddPrograms(programs);
        UpdateBtnStatus();
    }
}

int CShellSettingCtrl::AttachBaseClassGTKHandler(CShellSettingCtrl* handler)
{
    TraceScope trace("CShellSettingCtrl::AttachBaseClassGTKHandler");
    if (handler == NULL) {
        trace.Dismiss();
        return -1;
    }
    m_Handler = handler;
    gtk_init(NULL, NULL);
    initWindow();
    initShellLockSetting();
    // the check box has no caption: its text is the label beside it
    SetAccessibleName(m_AutoLockCheckBox, Translate("Automatically lock Orbanel"));
    initProgramRegistration();
    initSystemSetting();
    return 0;
}

void CShellSettingCtrl::initWindow()
{
    TraceScope trace("CShellSettingCtrl::initWindow");
    m_Window = gtk_window_new(GTK_WINDOW_TOPLEVEL);
    SetMinimumSize(m_Window, 525, 350);
    gtk_window_set_position(GTK_WINDOW(m_Window), GTK_WIN_POS_CENTER_ON_PARENT);
    gtk_window_set_modal(GTK_WINDOW(m_Window), TRUE);
    gtk_window_set_title(GTK_WINDOW(m_Window), Translate("Shell Settings"));
    SetWindowClass(m_Window, Translate("Shell Settings"));
    gtk_window_set_resizable(GTK_WINDOW(m_Window), FALSE);
    ConnectSignal(m_Window, "delete-event", G_CALLBACK(OnCloseBtnClicked), m_Handler);

    m_MainVBox = gtk_vbox_new(FALSE, 5);
    gtk_container_add(GTK_CONTAINER(m_Window), m_MainVBox);
    gtk_widget_show(m_MainVBox);

    m_Notebook = gtk_notebook_new();
    gtk_container_set_border_width(GTK_CONTAINER(m_Notebook), 8);
    gtk_notebook_set_tab_pos(GTK_NOTEBOOK(m_Notebook), GTK_POS_TOP);
    // fills what the button band leaves: the pages' own sizes add up to more
    // than a 525 x 350 window holds
    gtk_box_pack_start(GTK_BOX(m_MainVBox), m_Notebook, TRUE, TRUE, 0);
    gtk_widget_show(m_Notebook);

    m_ButtonPanel = gtk_event_box_new();
    gtk_box_pack_end(GTK_BOX(m_MainVBox), m_ButtonPanel, FALSE, TRUE, 0);
    gtk_widget_set_name(m_ButtonPanel, STYLE_BUTTON_PANEL);
    m_HBox = gtk_hbox_new(FALSE, 5);
    gtk_widget_set_name(m_HBox, STYLE_FONT_WHITE);
    gtk_container_set_border_width(GTK_CONTAINER(m_HBox), 3);
    gtk_container_add(GTK_CONTAINER(m_ButtonPanel), m_HBox);
    gtk_widget_show(m_ButtonPanel);
    gtk_widget_show(m_HBox);

    // Packed at the end: the row reads Cancel, Apply, OK.
    m_Button = PackDialogButton(m_HBox, Translate("OK"), G_CALLBACK(OnOKBtnClicked), m_Handler);
    gtk_widget_grab_focus(m_Button);
    m_Button = PackDialogButton(m_HBox, Translate("Apply"), G_CALLBACK(OnApplyBtnClicked), m_Handler);
    m_Button = PackDialogButton(m_HBox, Translate("Cancel"), G_CALLBACK(OnCancelBtnClicked), m_Handler);
    CloseOnEscape(m_Window, m_Button);
}

int CShellSettingCtrl::OnOK()
{
    TraceScope trace("CShellSettingCtrl::OnOK");
    OnApply();
    OnClose();
    return 0;
}

int CShellSettingCtrl::OnCancel()
{
    TraceScope trace("CShellSettingCtrl::OnCancel");
    OnClose();
    return 0;
}

// The variants apply; this body is what a variant reaches when it calls up.
int CShellSettingCtrl::OnApply()
{
    return 0;
}

bool CShellSettingCtrl::IsDataDirty()
{
    TraceScope trace("CShellSettingCtrl::IsDataDirty");
    trace.Dismiss();
    return m_IsScheduleDirty || m_IsTabNavDirty || m_IsSystemSettingDirty;
}

void CShellSettingCtrl::ChangeCategoryWindowDestory(void*)
{
}

void CShellSettingCtrl::moveToLastCategoryRow()
{
}

void CShellSettingCtrl::OnOKBtnClicked(GtkWidget*, void* data)
{
    Forward("CShellSettingCtrl::OnOKBtnClicked", data, [](CShellSettingCtrl* self) { self->OnOK(); });
}

void CShellSettingCtrl::OnApplyBtnClicked(GtkWidget*, void* data)
{
    Forward("CShellSettingCtrl::OnApplyBtnClicked", data, [](CShellSettingCtrl* self) { self->OnApply(); });
}

void CShellSettingCtrl::OnCancelBtnClicked(GtkWidget*, void* data)
{
    Forward("CShellSettingCtrl::OnCancelBtnClicked", data, [](CShellSettingCtrl* self) { self->OnCancel(); });
}

// FALSE: GTK goes on and destroys the window if OnClose has not.
gboolean CShellSettingCtrl::OnCloseBtnClicked(GtkWidget*, GdkEvent*, void* data)
{
    Forward("CShellSettingCtrl::OnCloseBtnClicked", data, [](CShellSettingCtrl* self) { self->OnClose(); });
    return FALSE;
}

} // namespace LibVEKGUI
