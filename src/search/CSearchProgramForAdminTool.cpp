// Search Program dialog of the administration tool: searches a folder of this
// machine through the student API. The found programs go to the search-result
// file, not through this dialog.

#include <LibVEKGUI/CSearchProgramForAdminTool.h>

#include <ipcapi/IPCStudentAPI.h>
#include <vekdata/VEKLog.h>

#include "foundation/VEKCommon.h"
#include "foundation/Widgets.h"
#include "search/SearchSteps.h"

using LibVEKData::CVEKLog;
using LibVEKData::CVEKLogData;

namespace LibVEKGUI {

namespace {

const CVEKLogData::FunctionTag API_TAG = CVEKLogData::TAG_STUDENT_API;

// While a search runs the bar pulses, so the dialog does not look dead. The
// timeout belongs to the bar (its id kept on it) and goes with it.
const guint kPulseIntervalMs = 100;
const char* const kPulseSourceKey = "vek-pulse-source";

gboolean PulseBar(gpointer bar)
{
    // gdk_threads_add_timeout calls us inside the GDK lock
    gtk_progress_bar_pulse(GTK_PROGRESS_BAR(bar));
    return TRUE;
}

void StopPulse(GtkWidget* bar)
{
    guint id = GPOINTER_TO_UINT(g_object_get_data(G_OBJECT(bar), kPulseSourceKey));
    if (id != 0) {
        g_source_remove(id);
        g_object_set_data(G_OBJECT(bar), kPulseSourceKey, NULL);
    }
}

void StartPulse(GtkWidget* bar)
{
    if (g_object_get_data(G_OBJECT(bar), kPulseSourceKey) == NULL)
        g_object_set_data(G_OBJECT(bar), kPulseSourceKey,
                          GUINT_TO_POINTER(gdk_threads_add_timeout(kPulseIntervalMs, PulseBar, bar)));
}

void StopPulseOnDestroy(GtkWidget* bar, gpointer) { StopPulse(bar); }

} // namespace

CSearchProgramForAdminTool::CSearchProgramForAdminTool(int clearOldResults) : m_BrowseButton(NULL)
{
    TraceScope trace("CSearchProgramForAdminTool::CSearchProgramForAdminTool");
    m_ClearOldResults = clearOldResults;
}

// No cancel and no unregistering here: the callback base unregisters under the
// dispatch lock (the GDK lock), which the host holds while it deletes us, so no
// completion can be running in this object or start in it afterwards.
CSearchProgramForAdminTool::~CSearchProgramForAdminTool()
{
    TraceScope trace("CSearchProgramForAdminTool::~CSearchProgramForAdminTool");
}

int CSearchProgramForAdminTool::Init()
{
    TraceScope trace("CSearchProgramForAdminTool::Init");
    AttachBaseClassGTKHandler(this);
    SetWindowIconWithFallback(m_Window, "admintool_main.png");

    SearchSteps::PackPathEntry(m_PathHBox, m_AppPathEntry, 110, false, 0);

    m_BrowseButton = NewButton(Translate("Browse..."), DIALOG_BUTTON_WIDTH, DIALOG_BUTTON_HEIGHT,
                               G_CALLBACK(GtkBrowseBtnClicked), this);
    gtk_container_set_border_width(GTK_CONTAINER(m_BrowseButton), 0);
    gtk_box_pack_end(GTK_BOX(m_PathHBox), m_BrowseButton, FALSE, FALSE, 5);
    gtk_widget_show(m_BrowseButton);
    g_signal_connect(m_ProgressBar, "destroy", G_CALLBACK(StopPulseOnDestroy), NULL);

    SearchSteps::RegisterWith(m_pStudentAPI, this);
    m_IsInitialized = true;
    return 0;
}

int CSearchProgramForAdminTool::OnBrowseBtnClicked()
{
    TraceScope trace("CSearchProgramForAdminTool::OnBrowseBtnClicked");
    if (m_Window == NULL)
        return -1;
    GtkWidget* chooser = gtk_file_chooser_dialog_new(Translate("Browse"), GTK_WINDOW(m_Window),
                                                     GTK_FILE_CHOOSER_ACTION_SELECT_FOLDER, GTK_STOCK_CANCEL,
                                                     GTK_RESPONSE_CANCEL, GTK_STOCK_OPEN, GTK_RESPONSE_ACCEPT, NULL);
    if (chooser == NULL)
        return -1;
    SetWindowClass(chooser, Translate("Browse"));
    if (gtk_dialog_run(GTK_DIALOG(chooser)) == GTK_RESPONSE_ACCEPT) {
        gchar* folder = gtk_file_chooser_get_current_folder(GTK_FILE_CHOOSER(chooser));
        // the dialog may have gone while the chooser ran its own loop
        if (folder != NULL && m_Window != NULL) {
            m_BrowsePath = folder;
            gtk_entry_set_text(GTK_ENTRY(m_AppPathEntry), folder);
        }
        g_free(folder);
    }
    gtk_widget_destroy(chooser);
    return -1;
}

void CSearchProgramForAdminTool::GtkBrowseBtnClicked(GtkWidget*, void* data)
{
    ForwardSignal<CSearchProgramForAdminTool>("CSearchProgramForAdminTool::GtkBrowseBtnClicked", data,
                                              [](CSearchProgramForAdminTool* self) { self->OnBrowseBtnClicked(); });
}

int CSearchProgramForAdminTool::OnSearchBtnClicked()
{
    TraceScope trace("CSearchProgramForAdminTool::OnSearchBtnClicked");
    ClearStatus();
    if (m_OperationId != 0) {
        if (CancelSearch() >= 0 && m_Window != NULL) {
            StopPulse(m_ProgressBar);
            ShowIdle(0.0);
        }
        return -1;
    }
    if (!SearchSteps::TakeEnteredPath(m_Window, m_AppPathEntry, m_SearchPath)) {
        // nothing on screen once the window is gone
        ShowStatus(Translate("Please input search path first!"), m_ErrorColor);
        return -1;
    }
    // a missing path is reported even when there is no API to send to
    if (m_pStudentAPI == NULL)
        return -1;

    if (!SearchSteps::StartSearch(API_TAG, "CSearchProgramForAdminTool::OnSearchBtnClicked Call API",
                                  "SearchLocalProgram Failure!", m_OperationId, [this] {
                                      return m_pStudentAPI->SearchLocalProgram(m_SearchPath, m_OperationId,
                                                                               m_ClearOldResults);
                                  }))
        return -1;
    ShowSearching();
    StartPulse(m_ProgressBar);
    return 0;
}

int CSearchProgramForAdminTool::CancelSearch()
{
    TraceScope trace("CSearchProgramForAdminTool::CancelSearch");
    const SearchSteps::CancelOutcome outcome = SearchSteps::CancelRunningSearch(
        m_pStudentAPI, m_OperationId, API_TAG, "CSearchProgramForAdminTool::CancelSearch Call API");
    if (outcome.kind == SearchSteps::CancelOutcome::Cancelled && m_Window != NULL)
        StopPulse(m_ProgressBar);
    return outcome.AsDialogResult();
}

// Runs on a thread of the inter-process library, delivered under the dispatch
// lock, which is the recursive GDK lock: m_OperationId is therefore read
// safely even before our own gdk_threads_enter. The window may have been
// destroyed meanwhile (closed after a failed cancel); the helpers then leave
// the widgets alone. A search that ended without its results (they could not
// be stored, or the service went away) must not be reported as done.
void CSearchProgramForAdminTool::SearchLocalProgramCallBack(std::string text)
{
    TraceScope trace("CSearchProgramForAdminTool::SearchLocalProgramCallBack");
    CVEKLog::WriteLine(API_TAG, "CSearchProgramForAdminTool::SearchLocalProgramCallBack Local Search Return.", "");
    if (m_OperationId == 0) {
        // cancelled, or no search of ours: nothing on screen changes
        trace.Dismiss();
        return;
    }
    gdk_threads_enter();
    if (m_Window != NULL) {
        StopPulse(m_ProgressBar);
        gtk_widget_set_sensitive(m_SearchButton, TRUE);
    }
    if (IPCAPI::IsFailedSearchEnd(text)) {
        LogError("SearchLocalProgram ended without results: " + text);
        ShowIdle(0.0);
        ShowStatus(Translate("Search program failed!"), m_ErrorColor);
    } else {
        ShowDone();
    }
    m_OperationId = 0;
    gdk_threads_leave();
}

} // namespace LibVEKGUI
