#ifndef LIBVEKGUI_PAGEPARTS_H
#define LIBVEKGUI_PAGEPARTS_H

// What the pages of the Shell Settings window share: the boxes they are
// built from and the comparison of a working copy with its file. Internal:
// not installed.

#include <gtk/gtk.h>

#include <string>

#include "foundation/VEKCommon.h"

namespace LibVEKGUI {

// A page box (vertical, spacing 5, no border) appended to the notebook under
// a tab with that title; the tab label goes to *tabLabel.
inline GtkWidget* AppendPage(GtkWidget* notebook, const char* title, GtkWidget** tabLabel)
{
    GtkWidget* page = gtk_vbox_new(FALSE, 5);
    gtk_container_set_border_width(GTK_CONTAINER(page), 0);
    *tabLabel = gtk_label_new(title);
    gtk_widget_set_name(*tabLabel, STYLE_LABEL_FONT);
    gtk_widget_show(*tabLabel);
    gtk_notebook_append_page(GTK_NOTEBOOK(notebook), page, *tabLabel);
    gtk_widget_show(page);
    return page;
}

// A horizontal box packed at the start of box, neither expanding nor
// filling, and shown.
inline GtkWidget* PackRow(GtkWidget* box, gint spacing, guint border, guint padding)
{
    GtkWidget* row = gtk_hbox_new(FALSE, spacing);
    gtk_container_set_border_width(GTK_CONTAINER(row), border);
    gtk_box_pack_start(GTK_BOX(box), row, FALSE, FALSE, padding);
    gtk_widget_show(row);
    return row;
}

// A widget packed at the start of box, neither expanding nor filling, and shown.
inline GtkWidget* PackStart(GtkWidget* box, GtkWidget* widget, guint padding)
{
    gtk_box_pack_start(GTK_BOX(box), widget, FALSE, FALSE, padding);
    gtk_widget_show(widget);
    return widget;
}

// Whether a working copy differs from what its file holds now. An unreadable
// file compares as a freshly constructed copy; a missing one, quietly, too.
template <typename Data> bool DiffersFromFile(const Data& copy, const char* fileName)
{
    Data onDisk;
    std::string reason;
    onDisk.LoadFromFile(std::string(CONFIG_DIR) + fileName, reason);
    return onDisk.IsEqual(copy) == 0;
}

} // namespace LibVEKGUI

#endif
