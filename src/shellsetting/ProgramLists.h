#ifndef LIBVEKGUI_PROGRAMLISTS_H
#define LIBVEKGUI_PROGRAMLISTS_H

// The category and program lists of the Program Registration page, as the
// page and the category and program editing both use them: the store
// columns, the selected row and the row icons. Internal: not installed.

#include <gtk/gtk.h>

#include <string>

namespace LibVEKGUI {

enum CategoryColumn { CATEGORY_ICON_COLUMN, CATEGORY_NAME_COLUMN, CATEGORY_POINTER_COLUMN, CATEGORY_COLUMNS };
enum ProgramColumn {
    PROGRAM_ENABLE_COLUMN,
    PROGRAM_ICON_COLUMN,
    PROGRAM_NAME_COLUMN,
    PROGRAM_POINTER_COLUMN,
    PROGRAM_COLUMNS
};

// A list icon: the file at 32 x 32, else the default application icon, else
// null. The caller owns the reference it returns; the picture is shared with
// every other row showing that file, so its pixels are never changed.
GdkPixbuf* LoadListIcon(const std::string& file);

// Gives the row that icon; the store keeps its own reference.
void SetRowIcon(GtkListStore* store, GtkTreeIter* iter, int column, const std::string& file);

// Gives a row of treeView's store that icon at once when the cache holds it,
// otherwise once a worker has decoded it (the row shows no picture until
// then): for lists filled before the window is first drawn, which need not
// wait for their pictures. The requests belong to the view, so they end with
// the window; a row removed meanwhile gets nothing.
void SetRowIconLater(GtkWidget* treeView, GtkTreeIter* iter, int column, const std::string& file);
// Drops the view's requests not yet delivered (before its store is refilled).
void CancelRowIcons(GtkWidget* treeView);
// Icons asked for with SetRowIconLater and not yet given or dropped.
int PendingRowIcons(GtkWidget* treeView);

// A row's new name and icon (the icon file with the fallback).
void SetRowNameAndIcon(GtkListStore* store, GtkTreeIter* iter, int nameColumn, const std::string& name, int iconColumn,
                       const std::string& icon);

// A name the user gave that cannot be taken: the reason in the log and in
// an error box.
void RefuseName(GtkWidget* parent, const std::string& logText, const std::string& shownText);

// The selected row of a list; false without one or without the list.
bool SelectedRow(GtkWidget* treeView, GtkTreeIter* iter);

// The object the selected row points to in column, or null; *rowSelected,
// when asked for, tells a row without an object from no selection.
template <typename Object> Object* SelectedObject(GtkWidget* treeView, int column, bool* rowSelected = NULL)
{
    GtkTreeIter iter;
    bool selected = SelectedRow(treeView, &iter);
    if (rowSelected != NULL)
        *rowSelected = selected;
    Object* object = NULL;
    if (selected)
        gtk_tree_model_get(gtk_tree_view_get_model(GTK_TREE_VIEW(treeView)), &iter, column, &object, -1);
    return object;
}

} // namespace LibVEKGUI

#endif
