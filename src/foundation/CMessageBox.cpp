#include <LibVEKGUI/CMessageBox.h>

#include "VEKCommon.h"

namespace LibVEKGUI {

CMessageBox::CMessageBox() {}

CMessageBox::~CMessageBox() {}

namespace {

const char* TitleForType(GtkMessageType type)
{
    switch (type) {
    case GTK_MESSAGE_INFO:
    case GTK_MESSAGE_QUESTION: // questions have no title of their own
        return Translate("Information");
    case GTK_MESSAGE_WARNING:
        return Translate("Warning");
    case GTK_MESSAGE_ERROR:
        return Translate("Error");
    default:
        return Translate("Unknown");
    }
}

} // namespace

int CMessageBox::Show(std::string text, GtkWidget* parent, GtkMessageType type, GtkButtonsType buttons,
                      GtkDialogFlags flags, std::string iconPath)
{
    GtkWindow* parentWindow = (parent != NULL && GTK_IS_WINDOW(parent)) ? GTK_WINDOW(parent) : NULL;
    // GTK warns about values outside its enum; such a box is shown without an image.
    GtkMessageType shownType = (type >= GTK_MESSAGE_INFO && type <= GTK_MESSAGE_OTHER) ? type : GTK_MESSAGE_OTHER;
    // "%s" keeps the text from being read as a format.
    GtkWidget* dialog = gtk_message_dialog_new(parentWindow, flags, shownType, buttons, "%s", text.c_str());
    if (dialog == NULL)
        return -1;
    gtk_window_set_title(GTK_WINDOW(dialog), TitleForType(type));
    if (parent == NULL) {
        gtk_window_set_position(GTK_WINDOW(dialog), GTK_WIN_POS_CENTER);
        // An unreadable icon leaves the default one; the error is not shown.
        GError* error = NULL;
        if (!gtk_window_set_icon_from_file(GTK_WINDOW(dialog), iconPath.c_str(), &error))
            g_clear_error(&error);
    }
    int response = gtk_dialog_run(GTK_DIALOG(dialog));
    gtk_widget_destroy(dialog);
    return response;
}

} // namespace LibVEKGUI
