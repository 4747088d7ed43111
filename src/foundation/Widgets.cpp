// Shared builders and prompts of the windows.

#include "foundation/Widgets.h"

#include <LibVEKGUI/CMessageBox.h>

#include "foundation/VEKCommon.h"

namespace LibVEKGUI {

// Builds the GTK pieces that the windows share and asks their modal questions. The builders return
// widgets that the caller still has to place, connect further or show, and they keep no state
// between calls. The prompts all go through one message box call and differ in icon, buttons and
// how the response is handed back. Default-button support comes in two halves: one call names the
// button a window activates, the other routes Enter from an entry or list to it.
GtkWidget* NewTopLevel(const std::string& title, GtkWindowPosition position, int width, int height, bool modal)
{
    gtk_init(NULL, NULL);
    GtkWidget* window = gtk_window_new(GTK_WINDOW_TOPLEVEL);
    gtk_window_set_title(GTK_WINDOW(window), title.c_str());
    SetWindowClass(window, title);
    gtk_window_set_position(GTK_WINDOW(window), position);
    SetMinimumSize(window, width, height);
    gtk_window_set_resizable(GTK_WINDOW(window), FALSE);
    gtk_container_set_border_width(GTK_CONTAINER(window), 0);
    if (modal)
        gtk_window_set_modal(GTK_WINDOW(window), TRUE);
    return window;
}

GtkWidget* NewButton(const char* caption, int width, int height, GCallback handler, gpointer data, const char* tooltip)
{
    GtkWidget* button = gtk_button_new_with_label(caption);
    SetMinimumSize(button, width, height);
    if (tooltip != NULL)
        gtk_widget_set_tooltip_text(button, tooltip);
    if (handler != NULL)
        ConnectSignal(button, "clicked", handler, data);
    return button;
}

GtkWidget* NewButtonPanel(GtkWidget* box, guint rowBorder, gint rowSpacing, GtkWidget** panel)
{
    // A box draws no background of its own, so the event box supplies the surface that the panel's
    // style name can colour.
    GtkWidget* eventBox = gtk_event_box_new();
    gtk_widget_set_name(eventBox, STYLE_BUTTON_PANEL);
    // Packed from the end, the panel stays at the bottom even when the caller adds rows to the box
    // with pack_start afterwards.
    gtk_box_pack_end(GTK_BOX(box), eventBox, FALSE, TRUE, 0);
    GtkWidget* row = gtk_hbox_new(FALSE, rowSpacing);
    gtk_widget_set_name(row, STYLE_FONT_WHITE);
    gtk_container_set_border_width(GTK_CONTAINER(row), rowBorder);
    gtk_container_add(GTK_CONTAINER(eventBox), row);
    gtk_widget_show(eventBox);
    gtk_widget_show(row);
    if (panel != NULL)
        *panel = eventBox;
    return row;
}

bool AskYesNo(GtkWidget* parent, const std::string& text, GtkDialogFlags flags)
{
    return CMessageBox::Show(text, parent, GTK_MESSAGE_INFO, GTK_BUTTONS_YES_NO, flags, SHELL_CONTROLLER_ICON) ==
        GTK_RESPONSE_YES;
}

namespace {

void ActivateDefaultOf(GtkWidget* widget)
{
    // Looked up at activation time, so the list may be connected before it is packed. Outside a
    // window this returns the topmost ancestor or the widget itself, hence the type check.
    GtkWidget* top = gtk_widget_get_toplevel(widget);
    if (GTK_IS_WINDOW(top))
        gtk_window_activate_default(GTK_WINDOW(top));
}

void OnRowActivated(GtkTreeView* view, GtkTreePath*, GtkTreeViewColumn*, gpointer)
{
    ActivateDefaultOf(GTK_WIDGET(view));
}

void OnItemActivated(GtkIconView* view, GtkTreePath*, gpointer) { ActivateDefaultOf(GTK_WIDGET(view)); }

} // namespace

void SetDefaultButton(GtkWidget* window, GtkWidget* button)
{
    if (window == NULL || button == NULL)
        return;
    // GTK accepts only a widget that can be the default, so this has to come before
    // gtk_window_set_default.
    gtk_widget_set_can_default(button, TRUE);
    gtk_window_set_default(GTK_WINDOW(window), button);
}

void EnterPressesDefault(GtkWidget* widget)
{
    // Other widget types are ignored. Call this once per list: each call connects another handler,
    // and one activation would then press the default button repeatedly. A double click on a tree
    // row also emits row-activated, so it presses the button too.
    if (GTK_IS_ENTRY(widget))
        gtk_entry_set_activates_default(GTK_ENTRY(widget), TRUE);
    else if (GTK_IS_TREE_VIEW(widget))
        g_signal_connect(widget, "row-activated", G_CALLBACK(OnRowActivated), NULL);
    else if (GTK_IS_ICON_VIEW(widget))
        g_signal_connect(widget, "item-activated", G_CALLBACK(OnItemActivated), NULL);
}

int AskYesNoOrBack(GtkWidget* parent, const std::string& text, GtkDialogFlags flags)
{
    return CMessageBox::Show(text, parent, GTK_MESSAGE_INFO, GTK_BUTTONS_YES_NO, flags, SHELL_CONTROLLER_ICON);
}

int ShowNotice(GtkWidget* parent, const std::string& text, GtkDialogFlags flags)
{
    return CMessageBox::Show(text, parent, GTK_MESSAGE_INFO, GTK_BUTTONS_OK, flags, SHELL_CONTROLLER_ICON);
}

int ShowError(GtkWidget* parent, const std::string& text)
{
    return CMessageBox::Show(text, parent, GTK_MESSAGE_ERROR, GTK_BUTTONS_OK, GTK_DIALOG_MODAL, SHELL_CONTROLLER_ICON);
}

} // namespace LibVEKGUI
