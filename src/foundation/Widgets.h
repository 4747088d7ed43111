#ifndef LIBVEKGUI_WIDGETS_H
#define LIBVEKGUI_WIDGETS_H

// Small builders and prompts every window shares, so a button, a button
// panel or a question is one call. Internal: not installed.

#include <gtk/gtk.h>

#include <string>

#include <LibVEKGUI/CVEKWindowBase.h>

namespace LibVEKGUI {

// The size the dialog buttons are designed with (a minimum, see SetMinimumSize).
const int DIALOG_BUTTON_WIDTH = 95;
const int DIALOG_BUTTON_HEIGHT = 32;

// A top-level window as the dialogs make it, after gtk_init: title (also its
// window-manager class, with "VEK"), position, a minimum size of width x
// height, not resizable, border 0, modal when asked. Not shown.
GtkWidget* NewTopLevel(const std::string& title, GtkWindowPosition position, int width, int height, bool modal);

// A caption button of at least width x height; "clicked" goes to handler with
// data when a handler is given, the tooltip is set when one is given.
// Neither packed nor shown: where it goes differs from window to window.
GtkWidget* NewButton(const char* caption, int width, int height, GCallback handler = NULL, gpointer data = NULL,
                     const char* tooltip = NULL);

// Makes button (already in window) the window's default: Enter presses it
// wherever the focus is, unless the focused widget takes Enter itself (a
// button presses itself). Entries and lists given to EnterPressesDefault
// pass their Enter (an activated row) on to it.
void SetDefaultButton(GtkWidget* window, GtkWidget* button);
void EnterPressesDefault(GtkWidget* entryOrList);

// The dark panel along the bottom of a window: an event box packed at the end
// of box (no expand, fill), holding a row with the white-font name. Both are
// shown. Returns the row; the panel goes to *panel when asked for.
GtkWidget* NewButtonPanel(GtkWidget* box, guint rowBorder, gint rowSpacing, GtkWidget** panel = NULL);

// The message box as the windows use it: modal, with the shell controller's
// icon. The text is shown as given (translate it first).
// Yes/No question; true only for Yes (No, Escape or the close box is false).
bool AskYesNo(GtkWidget* parent, const std::string& text, GtkDialogFlags flags = GTK_DIALOG_MODAL);
// Yes/No question whose dismissal (Escape, the close box) means "neither":
// returns GTK_RESPONSE_YES, GTK_RESPONSE_NO or another response.
int AskYesNoOrBack(GtkWidget* parent, const std::string& text, GtkDialogFlags flags = GTK_DIALOG_MODAL);
// Information with an OK button; returns the response.
int ShowNotice(GtkWidget* parent, const std::string& text, GtkDialogFlags flags = GTK_DIALOG_MODAL);
// Error with an OK button; returns the response.
int ShowError(GtkWidget* parent, const std::string& text);

// Deletes a child window object the owner keeps in *child: clears the pointer
// first (destroying the window runs callbacks that must find no child), drops
// the handlers on its window that carry owner as user data (they would reach
// an owner that did not ask for them), then deletes it. Null does nothing.
template <typename Window> void DeleteChildWindow(Window*& child, gpointer owner)
{
    Window* window = child;
    child = NULL;
    if (window == NULL)
        return;
    GtkWidget* widget = static_cast<CVEKWindowBase*>(window)->GetWindow();
    if (widget != NULL && owner != NULL)
        g_signal_handlers_disconnect_matched(widget, G_SIGNAL_MATCH_DATA, 0, 0, NULL, NULL, owner);
    delete window;
}

} // namespace LibVEKGUI

#endif
