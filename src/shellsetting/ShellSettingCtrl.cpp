// Shell Settings window frame: the notebook, the OK / Apply / Cancel row and
// the button logic. The pages are built in their own sources; loading, saving
// and closing belong to the host variants.

#include <list>
#include <utility>
#include <vector>

#include <LibVEKGUI/CAddApplicationWindow.h>
#include <LibVEKGUI/CChangeIconDlg.h>
#include <LibVEKGUI/CShellSettingCtrl.h>

#include "foundation/VEKCommon.h"
#include "foundation/Widgets.h"
#include "shellsetting/PolicyFiles.h"
#include "shellsetting/SettingsStore.h"

namespace LibVEKGUI {

namespace {

// A dialog button at the end of the row, tooltip equal to its caption.
GtkWidget* PackDialogButton(GtkWidget* row, const char* caption, GCallback handler, gpointer data)
{
    GtkWidget* button = NewButton(caption, DIALOG_BUTTON_WIDTH, DIALOG_BUTTON_HEIGHT, handler, data, caption);
    gtk_box_pack_end(GTK_BOX(row), button, FALSE, FALSE, 0);
    gtk_widget_show(button);
    return button;
}

// Page widgets that can go before the object does (a removed page, a window
// the window manager destroyed) null their member through gtk_widget_destroyed.
void StopTracking(GtkWidget** member)
{
    if (*member != NULL)
        g_signal_handlers_disconnect_by_func(*member, (gpointer)gtk_widget_destroyed, member);
}

typedef std::vector<std::pair<SettingsStore::Part, SettingsStore::Outcome>> Failures;

// One part of Apply: a failed store writes its line and is remembered for the
// message; true when it was stored.
bool StorePart(SettingsStore& store, SettingsStore::Part part, LibVEKData::CVEKDataProvider& data, const char* failure,
               Failures& failures)
{
    const SettingsStore::Outcome outcome = store.Store(part, data);
    if (outcome == SettingsStore::STORED)
        return true;
    LogError(failure);
    failures.push_back(std::make_pair(part, outcome));
    return false;
}

// Whether the last Apply of the window left something unsaved: OK must not
// close it then. Kept on the GTK window, as the class's members are fixed.
const char* const APPLY_FAILED_KEY = "vek-apply-failed";

void SetApplyFailed(GtkWidget* window, bool failed)
{
    if (window != NULL)
        g_object_set_data(G_OBJECT(window), APPLY_FAILED_KEY, GINT_TO_POINTER(failed ? 1 : 0));
}

bool ApplyFailed(GtkWidget* window)
{
    return window != NULL && g_object_get_data(G_OBJECT(window), APPLY_FAILED_KEY) != NULL;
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
    DeleteChildWindow(m_ChangeIconDlg, this);
    DeleteAddApplicationWindow();
    // The base destroys the window after our members are gone.
    StopTracking(&m_AutoLockCheckBox);
    StopTracking(&m_ScheduleTable);
    StopTracking(&m_USBCheckBox);
    StopTracking(&m_ShowDlgCheckBox);
    StopTracking(&m_HBox);
}

void CShellSettingCtrl::DeleteAddApplicationWindow() { DeleteChildWindow(m_AddApplicationWindow, this); }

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

    GtkWidget* row = NewButtonPanel(m_MainVBox, 3, 5, &m_ButtonPanel);
    // Packed at the end: the row reads Cancel, Apply, OK.
    GtkWidget* ok = PackDialogButton(row, Translate("OK"), G_CALLBACK(OnOKBtnClicked), m_Handler);
    gtk_widget_grab_focus(ok);
    SetDefaultButton(m_Window, ok);
    PackDialogButton(row, Translate("Apply"), G_CALLBACK(OnApplyBtnClicked), m_Handler);
    GtkWidget* cancel = PackDialogButton(row, Translate("Cancel"), G_CALLBACK(OnCancelBtnClicked), m_Handler);
    CloseOnEscape(m_Window, cancel);
    m_Button = cancel;
}

int CShellSettingCtrl::OnOK()
{
    TraceScope trace("CShellSettingCtrl::OnOK");
    OnApply();
    // what was not saved stays on the window, still changed, for another try
    if (ApplyFailed(m_Window))
        return 0;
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
int CShellSettingCtrl::OnApply() { return 0; }

int CShellSettingCtrl::LoadSettings(SettingsStore& store, const char* caller)
{
    PolicyLoad load;
    load.Load(m_TabNavData, SettingsStore::TAB_NAV);
    load.Load(m_LockScheduleData, SettingsStore::SCHEDULE);
    if (store.HasSystemSettings())
        load.Load(m_SystemSettingData, SettingsStore::SYSTEM_SETTING);
    load.Report(m_Window, caller);
    ShowTabNavPolicy();
    ShowSchedulePolicy();
    if (store.HasSystemSettings())
        ShowUSBPolicy();
    return 0;
}

int CShellSettingCtrl::ApplySettings(SettingsStore& store)
{
    Failures failures; // shown once, after every part was tried
    int lockStatus = m_LockScheduleData.GetLockStatus();
    FetchScheuleData();
    store.ScheduleFetched(m_LockScheduleData, lockStatus);
    // a part that was not stored stays dirty: the change is still on the page
    if (m_IsScheduleDirty)
        m_IsScheduleDirty =
            !StorePart(store, SettingsStore::SCHEDULE, m_LockScheduleData, "Save Schedule Policy Failure!", failures);
    FetchTabNavData();
    if (m_IsTabNavDirty)
        m_IsTabNavDirty =
            !StorePart(store, SettingsStore::TAB_NAV, m_TabNavData, "Save TabNav Policy Failure!", failures);
    if (store.HasSystemSettings()) {
        FetchUSBData();
        if (m_IsSystemSettingDirty)
            m_IsSystemSettingDirty = !StorePart(store, SettingsStore::SYSTEM_SETTING, m_SystemSettingData,
                                                "Save USB Policy Failure!", failures);
    }
    SetApplyFailed(m_Window, !failures.empty());
    if (!failures.empty())
        ShowError(m_Window, SaveFailureText(failures));
    return store.Result();
}

bool CShellSettingCtrl::OfferToSave(SettingsStore& store, const std::string& question)
{
    FetchTabNavData();
    FetchScheuleData();
    if (store.HasSystemSettings())
        FetchUSBData();
    if (!IsDataDirty())
        return true;
    switch (AskYesNoOrBack(m_Window, question)) {
    case GTK_RESPONSE_YES:
        OnApply();
        return !ApplyFailed(m_Window);
    case GTK_RESPONSE_NO:
        return true; // the changes are dropped
    default:
        return false; // dismissed: back to editing
    }
}

bool CShellSettingCtrl::IsDataDirty()
{
    TraceScope trace("CShellSettingCtrl::IsDataDirty");
    trace.Dismiss();
    return m_IsScheduleDirty || m_IsTabNavDirty || m_IsSystemSettingDirty;
}

void CShellSettingCtrl::ChangeCategoryWindowDestory(void*) {}

void CShellSettingCtrl::moveToLastCategoryRow() {}

void CShellSettingCtrl::OnOKBtnClicked(GtkWidget*, void* data)
{
    ForwardSignal<CShellSettingCtrl>("CShellSettingCtrl::OnOKBtnClicked", data,
                                     [](CShellSettingCtrl* self) { self->OnOK(); });
}

void CShellSettingCtrl::OnApplyBtnClicked(GtkWidget*, void* data)
{
    ForwardSignal<CShellSettingCtrl>("CShellSettingCtrl::OnApplyBtnClicked", data,
                                     [](CShellSettingCtrl* self) { self->OnApply(); });
}

void CShellSettingCtrl::OnCancelBtnClicked(GtkWidget*, void* data)
{
    ForwardSignal<CShellSettingCtrl>("CShellSettingCtrl::OnCancelBtnClicked", data,
                                     [](CShellSettingCtrl* self) { self->OnCancel(); });
}

// OnClose decides: it destroys the window itself, or keeps it open when the
// user went back to editing or a save failed. Without a handler GTK closes it.
gboolean CShellSettingCtrl::OnCloseBtnClicked(GtkWidget*, GdkEvent*, void* data)
{
    ForwardSignal<CShellSettingCtrl>("CShellSettingCtrl::OnCloseBtnClicked", data,
                                     [](CShellSettingCtrl* self) { self->OnClose(); });
    return data != NULL ? TRUE : FALSE;
}

} // namespace LibVEKGUI
