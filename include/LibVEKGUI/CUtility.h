#ifndef LIBVEKGUI_CUTILITY_H
#define LIBVEKGUI_CUTILITY_H

#include <string>

#include "VEKGUIExport.h"

namespace LibVEKGUI {

// Keeps the per-user gtkrc file (~/.vek/gtkrc-2.0) that includes the current
// theme and imposes the user's font, switches theme or font and tells every
// GTK program to re-read its rc files, and binds a text domain.
class VEKGUI_EXPORT CUtility {
public:
    CUtility();
    virtual ~CUtility();

    static int ParseRCFile();
    static int WriteRCFile();
    static int SwitchTheme(std::string theme, std::string font);
    static int LoadLocalResource(std::string domain);

    static std::string m_Font;
    static std::string m_ThemePath;
    static std::string m_Homedir;
    static std::string m_RCFilePath;
};

} // namespace LibVEKGUI

#endif
