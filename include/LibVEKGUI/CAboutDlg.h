/*
 * Declares a dialog on top of CVEKWindowBase that keeps its texts and picture paths as strings
 * beside the GTK widgets. ClickOKBtn is static because GTK calls handlers as plain C functions
 * without a this pointer, so an object can reach it only through the data argument.
 */
#ifndef LIBVEKGUI_CABOUTDLG_H
#define LIBVEKGUI_CABOUTDLG_H

#include <gtk/gtk.h>

#include <string>

#include "CVEKWindowBase.h"
#include "VEKGUIExport.h"

namespace LibVEKGUI {

// The hosts' About window: background picture, product icon, bold heading and
// version, ownership notice, OK.
class VEKGUI_EXPORT CAboutDlg : public CVEKWindowBase {
public:
    CAboutDlg();
    CAboutDlg(const std::string& heading, const std::string& productName, const std::string& iconPath,
              const std::string& version);
    ~CAboutDlg() override;

    int Init() override;
    static int ClickOKBtn(GtkWidget* widget, void* data);

protected:
    std::string m_Heading;
    std::string m_ProductName;
    std::string m_Title;
    std::string m_BackgroundPath;
    std::string m_IconPath;
    std::string m_Version;
    std::string m_VersionText;
    std::string m_Notice;
    std::string m_DefaultIconPath;
    GdkPixbuf* m_IconPixbuf;
    GtkWidget* m_Fixed;
    GtkWidget* m_HeadingLabel;
    GtkWidget* m_VersionLabel;
    GtkWidget* m_NoticeLabel;
    GtkWidget* m_OKButton;
    GtkWidget* m_IconImage;
    GtkWidget* m_BackgroundImage;
};

} // namespace LibVEKGUI

#endif
