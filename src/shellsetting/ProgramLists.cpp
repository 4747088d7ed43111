// Row helpers of the two lists of the Program Registration page.

#include "shellsetting/ProgramLists.h"

#include "foundation/IconCache.h"
#include "foundation/VEKCommon.h"
#include "foundation/Widgets.h"

namespace LibVEKGUI {

namespace {

const int LIST_ICON_SIZE = 32;
const char* const ROW_ICON_REQUESTS_KEY = "vek-row-icon-requests";

// One row waiting for its picture.
struct RowIcon {
    GtkTreeRowReference* row;
    int column;
    std::string file;
};

void FreeRowIcon(gpointer data)
{
    RowIcon* icon = static_cast<RowIcon*>(data);
    gtk_tree_row_reference_free(icon->row);
    delete icon;
}

void DeleteRequests(gpointer requests) { delete static_cast<IconCache::Requests*>(requests); }

// On the view, not the store: a waiting row's reference holds the store, so
// requests kept on the store would keep it alive until they were delivered.
IconCache::Requests* RequestsOf(GtkWidget* treeView, bool create)
{
    auto* requests = static_cast<IconCache::Requests*>(g_object_get_data(G_OBJECT(treeView), ROW_ICON_REQUESTS_KEY));
    if (requests == NULL && create) {
        requests = new IconCache::Requests();
        g_object_set_data_full(G_OBJECT(treeView), ROW_ICON_REQUESTS_KEY, requests, DeleteRequests);
    }
    return requests;
}

void OnRowIconReady(GdkPixbuf* pixbuf, const std::string&, gpointer data)
{
    RowIcon* icon = static_cast<RowIcon*>(data);
    GtkTreePath* path = gtk_tree_row_reference_get_path(icon->row);
    if (path == NULL)
        return; // the row is gone
    GtkTreeModel* model = gtk_tree_row_reference_get_model(icon->row);
    GtkTreeIter iter;
    if (gtk_tree_model_get_iter(model, &iter, path)) {
        // a file that does not decode shows the default picture, as LoadListIcon does
        GdkPixbuf* shown = pixbuf != NULL ? GDK_PIXBUF(g_object_ref(pixbuf)) : LoadListIcon(icon->file);
        gtk_list_store_set(GTK_LIST_STORE(model), &iter, icon->column, shown, -1);
        if (shown != NULL)
            g_object_unref(shown);
    }
    gtk_tree_path_free(path);
}

} // namespace

// Through the process-wide cache: the same icon on many rows, a category
// shown again or the window opened again decodes nothing new while the file
// stays as it was.
GdkPixbuf* LoadListIcon(const std::string& file) { return IconCache::GetOr(file, DEFAULT_APP_ICON, LIST_ICON_SIZE); }

void SetRowIcon(GtkListStore* store, GtkTreeIter* iter, int column, const std::string& file)
{
    GdkPixbuf* pixbuf = LoadListIcon(file);
    gtk_list_store_set(store, iter, column, pixbuf, -1);
    if (pixbuf != NULL)
        g_object_unref(pixbuf);
}

void SetRowIconLater(GtkWidget* treeView, GtkTreeIter* iter, int column, const std::string& file)
{
    GtkListStore* store = GTK_LIST_STORE(gtk_tree_view_get_model(GTK_TREE_VIEW(treeView)));
    GdkPixbuf* cached = NULL;
    if (IconCache::Lookup(file, LIST_ICON_SIZE, &cached) && cached != NULL) {
        gtk_list_store_set(store, iter, column, cached, -1);
        g_object_unref(cached);
        return;
    }
    GtkTreePath* path = gtk_tree_model_get_path(GTK_TREE_MODEL(store), iter);
    RowIcon* icon = new RowIcon{gtk_tree_row_reference_new(GTK_TREE_MODEL(store), path), column, file};
    gtk_tree_path_free(path);
    RequestsOf(treeView, true)->Request(file, LIST_ICON_SIZE, OnRowIconReady, icon, FreeRowIcon);
}

void CancelRowIcons(GtkWidget* treeView)
{
    if (IconCache::Requests* requests = RequestsOf(treeView, false))
        requests->Cancel();
}

int PendingRowIcons(GtkWidget* treeView)
{
    IconCache::Requests* requests = RequestsOf(treeView, false);
    return requests != NULL ? requests->Pending() : 0;
}

void SetRowNameAndIcon(GtkListStore* store, GtkTreeIter* iter, int nameColumn, const std::string& name, int iconColumn,
                       const std::string& icon)
{
    gtk_list_store_set(store, iter, nameColumn, name.c_str(), -1);
    SetRowIcon(store, iter, iconColumn, icon);
}

void RefuseName(GtkWidget* parent, const std::string& logText, const std::string& shownText)
{
    LogError(logText);
    ShowError(parent, shownText);
}

bool SelectedRow(GtkWidget* treeView, GtkTreeIter* iter)
{
    if (treeView == NULL)
        return false;
    GtkTreeSelection* selection = gtk_tree_view_get_selection(GTK_TREE_VIEW(treeView));
    return gtk_tree_selection_get_selected(selection, NULL, iter) != FALSE;
}

} // namespace LibVEKGUI
