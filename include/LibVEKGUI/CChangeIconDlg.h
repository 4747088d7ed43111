/*
 * Lets the user edit a name and choose an icon in a window that follows the base life cycle of
 * construct, Init, then ShowModal. ShowModal returns at once, so the object has to live on until
 * the opener's callback has fetched the outcome.
 */
#ifndef LIBVEKGUI_CCHANGEICONDLG_H
#define LIBVEKGUI_CCHANGEICONDLG_H

#include <gtk/gtk.h>

#include <string>

#include "CVEKWindowBase.h"
#include "VEKGUIExport.h"

namespace LibVEKGUI {

// Name-and-icon dialog: a name entry, a read-only icon path with Browse...,
// and the icons of one folder. The opener reads FetchReturnStatus and
// FetchData in its ShowModal callback.
class VEKGUI_EXPORT CChangeIconDlg : public CVEKWindowBase {
public:
    CChangeIconDlg(std::string iconDir, std::string iconFile, std::string name, std::string title);
    ~CChangeIconDlg() override;

    int Init() override;

    int FetchData(std::string& name, std::string& icon);
    int FetchReturnStatus();
    void OnOKBtnClicked();
    void OnBROWSEBtnClicked();
    void OnIconViewSelectionChanged();
    void initIconView(GtkListStore* store);

    // GTK calls handlers as plain C functions without a this, so these are static and get their
    // object through data.
    static int GTK_OK_BTN_CLICKED(GtkWidget* widget, void* data);
    static int GTK_BROWSE_BTN_CLICKED(GtkWidget* widget, void* data);
    static int GTK_CANCEL_BTN_CLICKED(GtkWidget* widget, void* data);
    static void GtkOnIconViewSelectionChanged(GtkIconView* iconView, void* data);

protected:
    std::string m_IconDir;
    std::string m_Title;
    GtkWidget* m_MainVBox;
    GtkWidget* m_RowHBox;
    GtkWidget* m_ButtonPanel;
    GtkListStore* m_IconStore;
    GtkWidget* m_ScrolledWindow;
    GtkWidget* m_IconView;
    GtkWidget* m_OKButton;
    GtkWidget* m_CancelButton;
    GtkWidget* m_BrowseButton;
    GtkWidget* m_NameLabel;
    GtkWidget* m_NameEntry;
    GtkWidget* m_IconPathLabel;
    GtkWidget* m_IconPathEntry;
    // Held by the object and not by a widget, so the string stays readable after GTK has destroyed
    // the window.
    std::string m_IconPath;
    std::string m_Name;
    int m_ReturnStatus;
};

} // namespace LibVEKGUI

#endif
