// Row helpers of the two lists of the Program Registration page.

#include "shellsetting/ProgramLists.h"

#include "foundation/IconCache.h"
#include "foundation/VEKCommon.h"
#include "foundation/Widgets.h"

namespace LibVEKGUI {

namespace {

const int LIST_ICON_SIZE = 32;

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
