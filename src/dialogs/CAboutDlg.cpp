#include <LibVEKGUI/CAboutDlg.h>

#include "foundation/VEKCommon.h"

namespace LibVEKGUI {

CAboutDlg::CAboutDlg()
    : m_IconPixbuf(NULL), m_Fixed(NULL), m_HeadingLabel(NULL), m_VersionLabel(NULL), m_NoticeLabel(NULL),
      m_OKButton(NULL), m_IconImage(NULL), m_BackgroundImage(NULL)
{
}

CAboutDlg::CAboutDlg(const std::string& heading, const std::string& productName, const std::string& iconPath,
                     const std::string& version)
    : m_Heading(heading), m_ProductName(productName), m_IconPath(iconPath), m_Version(version),
      m_IconPixbuf(NULL), m_Fixed(NULL), m_HeadingLabel(NULL), m_VersionLabel(NULL), m_NoticeLabel(NULL),
      m_OKButton(NULL), m_IconImage(NULL), m_BackgroundImage(NULL)
{
}

CAboutDlg::~CAboutDlg() {}

int CAboutDlg::Init() { return 0; }

int CAboutDlg::ClickOKBtn(GtkWidget*, void*) { return 0; }

} // namespace LibVEKGUI
