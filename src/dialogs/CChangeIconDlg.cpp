// Name-and-icon dialog.

#include <LibVEKGUI/CChangeIconDlg.h>

#include "foundation/VEKCommon.h"

namespace LibVEKGUI {

CChangeIconDlg::CChangeIconDlg(std::string iconDir, std::string iconFile, std::string name, std::string title)
    : m_IconDir(iconDir), m_Title(title), m_MainVBox(NULL), m_RowHBox(NULL), m_ButtonPanel(NULL), m_IconStore(NULL),
      m_ScrolledWindow(NULL), m_IconView(NULL), m_OKButton(NULL), m_CancelButton(NULL), m_BrowseButton(NULL),
      m_NameLabel(NULL), m_NameEntry(NULL), m_IconPathLabel(NULL), m_IconPathEntry(NULL), m_IconPath(iconFile),
      m_Name(name), m_ReturnStatus(0)
{
}

CChangeIconDlg::~CChangeIconDlg() {}

int CChangeIconDlg::Init() { return 0; }

int CChangeIconDlg::FetchData(std::string& name, std::string& icon)
{
    name = m_Name;
    icon = m_IconPath;
    return 0;
}

int CChangeIconDlg::FetchReturnStatus() { return m_ReturnStatus; }
void CChangeIconDlg::OnOKBtnClicked() {}
void CChangeIconDlg::OnBROWSEBtnClicked() {}
void CChangeIconDlg::OnIconViewSelectionChanged() {}
void CChangeIconDlg::initIconView(GtkListStore*) {}
int CChangeIconDlg::GTK_OK_BTN_CLICKED(GtkWidget*, void*) { return 0; }
int CChangeIconDlg::GTK_BROWSE_BTN_CLICKED(GtkWidget*, void*) { return 0; }
int CChangeIconDlg::GTK_CANCEL_BTN_CLICKED(GtkWidget*, void*) { return 0; }
void CChangeIconDlg::GtkOnIconViewSelectionChanged(GtkIconView*, void*) {}

} // namespace LibVEKGUI
