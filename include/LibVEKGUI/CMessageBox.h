#ifndef LIBVEKGUI_CMESSAGEBOX_H
#define LIBVEKGUI_CMESSAGEBOX_H

#include <gtk/gtk.h>

#include <string>

#include "VEKGUIExport.h"

namespace LibVEKGUI {

// The one blocking message box: runs its own nested loop and returns the
// response (-8 yes, -9 no, -5 OK, -4 closed by the window manager, -1 when no
// dialog could be made). The text is shown verbatim.
class VEKGUI_EXPORT CMessageBox {
public:
    CMessageBox();
    virtual ~CMessageBox();

    static int Show(std::string text, GtkWidget* parent, GtkMessageType type, GtkButtonsType buttons,
                    GtkDialogFlags flags, std::string iconPath);
};

} // namespace LibVEKGUI

#endif
