// "Add Application": lists the programs of the search-result file, opens the
// Search Program dialog, and keeps the rows chosen with OK for its opener.

#include <LibVEKGUI/CAddApplicationWindow.h>
#include <LibVEKGUI/CSearchProgramForAdminTool.h>
#include <LibVEKGUI/CSearchProgramForShellController.h>

#include <string>
#include <unordered_map>

#include "foundation/IconCache.h"
#include "foundation/VEKCommon.h"
#include "foundation/Widgets.h"

using LibVEKData::CApplicationInfo;

namespace LibVEKGUI {

namespace {

enum { ICON_COLUMN, NAME_COLUMN, RECORD_COLUMN, COLUMN_COUNT };

// Above this many listed results a new search first offers to clear them.
const int RESULT_QUESTION_LIMIT = 200;

GtkWidget* NewPanelButton(const char* caption, GCallback handler, gpointer data)
{
    return NewButton(caption, DIALOG_BUTTON_WIDTH, DIALOG_BUTTON_HEIGHT, handler, data);
}

// The icon of each row: the record's own picture when it loads, else the
// default application icon, else none. Thousands of results mostly share a
// few icons, or none, so each path is asked of the process-wide cache once
// per load.
class RowIcons {
public:
    RowIcons() = default;
    ~RowIcons()
    {
        for (auto& entry : m_Known)
            if (entry.second != NULL)
                g_object_unref(entry.second);
    }

    // IconCache::GetOr with the default's answer kept too: a third of the
    // results may name files that are gone. The reference stays with this
    // object.
    GdkPixbuf* For(const std::string& iconPath)
    {
        GdkPixbuf* own = Picture(iconPath);
        return own != NULL ? own : Picture(DEFAULT_APP_ICON);
    }

private:
    RowIcons(const RowIcons&) = delete;
    RowIcons& operator=(const RowIcons&) = delete;

    GdkPixbuf* Picture(const std::string& path)
    {
        auto found = m_Known.find(path);
        if (found == m_Known.end())
            found = m_Known.emplace(path, path.empty() ? NULL : IconCache::Get(path, 0)).first;
        return found->second;
    }

    std::unordered_map<std::string, GdkPixbuf*> m_Known;
};

// One row per record in list order: icon, name and the record itself (the
// rows only point into the loaded data).
int FillRows(GtkListStore* store, GtkTreeIter& iter, const LibVEKData::ApplicationInfoList& records)
{
    int added = 0;
    RowIcons icons;
    for (CApplicationInfo* record : records) {
        if (record == NULL)
            continue;
        gtk_list_store_insert_with_values(store, &iter, -1, ICON_COLUMN, icons.For(record->GetCustomIcon()),
                                          NAME_COLUMN, record->GetName().c_str(), RECORD_COLUMN, record, -1);
        ++added;
    }
    return added;
}

} // namespace

CAddApplicationWindow::CAddApplicationWindow(bool remoteSearch)
    : m_MainVBox(NULL), m_ButtonPanel(NULL), m_ButtonHBox(NULL), m_SearchButton(NULL), m_OKButton(NULL),
      m_CancelButton(NULL), m_ListStore(NULL), m_TreeView(NULL), m_Iter(), m_ScrolledWindow(NULL), m_Renderer(NULL),
      m_Column(NULL), m_IsRemoteSearch(remoteSearch), m_ResultCount(0), m_SearchDialog(NULL), m_SearchResultData(),
      m_SelectedApps()
{
    TraceScope trace("CAddApplicationWindow::CAddApplicationWindow");
}

CAddApplicationWindow::~CAddApplicationWindow()
{
    TraceScope trace("CAddApplicationWindow::~CAddApplicationWindow");
    // its window's destroy would reload our list while we are going away
    DeleteChildWindow(m_SearchDialog, this);
    DestoryWindow();
    // the rows point into m_SearchResultData; the store goes first
    if (m_ListStore != NULL)
        g_object_unref(m_ListStore);
    m_ListStore = NULL;
}

int CAddApplicationWindow::Init()
{
    TraceScope trace("CAddApplicationWindow::Init");
    m_Window = NewTopLevel(Translate("Add Application"), GTK_WIN_POS_CENTER, 360, 240, true);
    SetWindowIconWithFallback(m_Window, "admintool_main.png");
    ConnectSignal(m_Window, "delete-event", G_CALLBACK(GtkOnCloseBtnClicked), this);

    m_MainVBox = gtk_vbox_new(FALSE, 0);
    gtk_container_add(GTK_CONTAINER(m_Window), m_MainVBox);
    gtk_widget_show(m_MainVBox);

    m_ScrolledWindow = gtk_scrolled_window_new(NULL, NULL);
    gtk_scrolled_window_set_policy(GTK_SCROLLED_WINDOW(m_ScrolledWindow), GTK_POLICY_NEVER, GTK_POLICY_AUTOMATIC);
    gtk_box_pack_start(GTK_BOX(m_MainVBox), m_ScrolledWindow, FALSE, FALSE, 0);
    gtk_widget_show(m_ScrolledWindow);

    // We keep our own reference: Close clears the store after the view is gone.
    if (m_ListStore == NULL)
        m_ListStore = gtk_list_store_new(COLUMN_COUNT, GDK_TYPE_PIXBUF, G_TYPE_STRING, G_TYPE_POINTER);
    m_TreeView = gtk_tree_view_new_with_model(GTK_TREE_MODEL(m_ListStore));
    gtk_tree_selection_set_mode(gtk_tree_view_get_selection(GTK_TREE_VIEW(m_TreeView)), GTK_SELECTION_MULTIPLE);
    gtk_tree_view_set_headers_visible(GTK_TREE_VIEW(m_TreeView), FALSE);
    gtk_tree_view_set_headers_clickable(GTK_TREE_VIEW(m_TreeView), FALSE);
    gtk_tree_view_set_rules_hint(GTK_TREE_VIEW(m_TreeView), TRUE);
    gtk_widget_set_size_request(m_TreeView, 160, 195);
    gtk_container_add(GTK_CONTAINER(m_ScrolledWindow), m_TreeView);

    m_Renderer = gtk_cell_renderer_pixbuf_new();
    m_Column = gtk_tree_view_column_new_with_attributes("", m_Renderer, "pixbuf", ICON_COLUMN, NULL);
    gtk_tree_view_append_column(GTK_TREE_VIEW(m_TreeView), m_Column);
    m_Renderer = gtk_cell_renderer_text_new();
    m_Column = gtk_tree_view_column_new_with_attributes("", m_Renderer, "text", NAME_COLUMN, NULL);
    gtk_tree_view_append_column(GTK_TREE_VIEW(m_TreeView), m_Column);
    gtk_widget_show(m_TreeView);

    m_ButtonHBox = NewButtonPanel(m_MainVBox, 5, 0, &m_ButtonPanel);

    m_SearchButton = NewPanelButton(Translate("Search"), G_CALLBACK(GtkSearchBtnClicked), this);
    gtk_box_pack_start(GTK_BOX(m_ButtonHBox), m_SearchButton, FALSE, FALSE, 0);
    gtk_widget_show(m_SearchButton);
    m_OKButton = NewPanelButton(Translate("OK"), G_CALLBACK(GtkOKBtnClicked), this);
    gtk_box_pack_end(GTK_BOX(m_ButtonHBox), m_OKButton, FALSE, FALSE, 0);
    gtk_widget_set_can_focus(m_OKButton, TRUE);
    gtk_widget_grab_focus(m_OKButton);
    gtk_widget_show(m_OKButton);
    m_CancelButton = NewPanelButton(Translate("Cancel"), G_CALLBACK(GtkCancelBtnClicked), this);
    gtk_box_pack_end(GTK_BOX(m_ButtonHBox), m_CancelButton, FALSE, FALSE, 5);
    gtk_widget_show(m_CancelButton);
    CloseOnEscape(m_Window, m_CancelButton);
    // Enter on the chosen rows adds them, as OK does
    SetDefaultButton(m_Window, m_OKButton);
    EnterPressesDefault(m_TreeView);
    SetAccessibleName(m_TreeView, Translate("Programs found"));

    m_IsInitialized = true;
    LoadXMLData();
    return 0;
}

int CAddApplicationWindow::LoadXMLData()
{
    TraceScope trace("CAddApplicationWindow::LoadXMLData");
    // A file that cannot be read leaves the data as it was (the data library
    // logs why); the rows then show that.
    m_SearchResultData.LoadFromFile(std::string(CONFIG_DIR) + SEARCH_RESULT_FILE);
    LibVEKData::ApplicationInfoList* records = m_SearchResultData.GetPApplicationInfoList();
    m_ResultCount = records != NULL ? static_cast<int>(records->size()) : 0;
    if (m_ListStore == NULL)
        return 0;
    // Off its view while refilled: the view then neither follows every row
    // nor measures them one by one, only once when the store is back.
    GtkTreeView* view = m_Window != NULL && m_TreeView != NULL ? GTK_TREE_VIEW(m_TreeView) : NULL;
    g_object_ref(m_ListStore);
    if (view != NULL)
        gtk_tree_view_set_model(view, NULL);
    gtk_list_store_clear(m_ListStore);
    int added = records != NULL ? FillRows(m_ListStore, m_Iter, *records) : 0;
    if (view != NULL)
        gtk_tree_view_set_model(view, GTK_TREE_MODEL(m_ListStore));
    g_object_unref(m_ListStore);
    return added;
}

void CAddApplicationWindow::OnSearchBtnClicked()
{
    // No owner given: a window still open would reload the list as it goes,
    // and the count asked about below is then the fresh one.
    DeleteChildWindow(m_SearchDialog, NULL);
    int clearOldResults = 0;
    if (m_ResultCount > RESULT_QUESTION_LIMIT &&
        AskYesNo(m_Window,
                 Translate("The sum of search result has exceeded 200. Do you want to clear the old search result?")))
        clearOldResults = 1;
    // the question runs its own loop: the window may have been closed meanwhile
    if (m_Window == NULL)
        return;
    if (m_IsRemoteSearch)
        m_SearchDialog = new CSearchProgramForShellController(clearOldResults);
    else
        m_SearchDialog = new CSearchProgramForAdminTool(clearOldResults);
    m_SearchDialog->Init();
    m_SearchDialog->ShowModal(m_Window, G_CALLBACK(GtkSearchProgramDlgClosed), this);
}

int CAddApplicationWindow::AddNewApplication(const CApplicationInfo& info)
{
    TraceScope trace("CAddApplicationWindow::AddNewApplication");
    m_SelectedApps.push_back(info);
    return static_cast<int>(m_SelectedApps.size());
}

int CAddApplicationWindow::GetSelectApplicationList(std::list<CApplicationInfo>& out)
{
    TraceScope trace("CAddApplicationWindow::GetSelectApplicationList");
    out = m_SelectedApps;
    return static_cast<int>(out.size());
}

int CAddApplicationWindow::Close()
{
    // The opener's destroy callback runs inside this and reads the selection;
    // the rows are dropped after it.
    CVEKWindowBase::Close();
    if (m_ListStore != NULL)
        gtk_list_store_clear(m_ListStore);
    return 0;
}

void CAddApplicationWindow::GtkSearchBtnClicked(GtkWidget*, void* data)
{
    ForwardSignal<CAddApplicationWindow>("CAddApplicationWindow::GtkSearchBtnClicked", data,
                                         [](CAddApplicationWindow* self) { self->OnSearchBtnClicked(); });
}

void CAddApplicationWindow::GtkOKBtnClicked(GtkWidget*, void* data)
{
    TraceScope trace("CAddApplicationWindow::GtkOKBtnClicked");
    CAddApplicationWindow* self = static_cast<CAddApplicationWindow*>(data);
    if (self == NULL)
        return;
    if (self->m_TreeView != NULL && self->m_Window != NULL) {
        GtkTreeSelection* selection = gtk_tree_view_get_selection(GTK_TREE_VIEW(self->m_TreeView));
        if (gtk_tree_selection_count_selected_rows(selection) > 0)
            gtk_tree_selection_selected_foreach(selection, (::GtkTreeSelectionForeachFunc)GtkTreeSelectionForeachFunc,
                                                self);
    }
    self->Close();
}

void CAddApplicationWindow::GtkCancelBtnClicked(GtkWidget*, void* data)
{
    ForwardSignal<CAddApplicationWindow>("CAddApplicationWindow::GtkCancelBtnClicked", data,
                                         [](CAddApplicationWindow* self) { self->Close(); });
}

gboolean CAddApplicationWindow::GtkOnCloseBtnClicked(GtkWidget*, GdkEvent*, void* data)
{
    ForwardSignal<CAddApplicationWindow>("CAddApplicationWindow::GtkOnCloseBtnClicked", data,
                                         [](CAddApplicationWindow* self) { self->Close(); });
    return FALSE;
}

void CAddApplicationWindow::GtkSearchProgramDlgClosed(GtkWidget*, void* data)
{
    ForwardSignal<CAddApplicationWindow>("CAddApplicationWindow::GtkSearchProgramDlgClosed", data,
                                         [](CAddApplicationWindow* self) { self->LoadXMLData(); });
}

void CAddApplicationWindow::GtkTreeSelectionForeachFunc(GtkTreeModel* model, GtkTreePath*, GtkTreeIter* iter,
                                                        void* data)
{
    TraceScope trace("CAddApplicationWindow::GtkTreeSelectionForeachFunc");
    if (data == NULL)
        return;
    gpointer record = NULL;
    gtk_tree_model_get(model, iter, RECORD_COLUMN, &record, -1);
    if (record == NULL)
        return;
    CApplicationInfo copy(*static_cast<CApplicationInfo*>(record));
    static_cast<CAddApplicationWindow*>(data)->AddNewApplication(copy);
}

} // namespace LibVEKGUI
