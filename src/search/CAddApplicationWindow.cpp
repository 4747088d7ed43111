#include <LibVEKGUI/CAddApplicationWindow.h>

#include "foundation/VEKCommon.h"

namespace LibVEKGUI {

CAddApplicationWindow::CAddApplicationWindow(bool remoteSearch)
    : m_MainVBox(NULL), m_ButtonPanel(NULL), m_ButtonHBox(NULL), m_SearchButton(NULL), m_OKButton(NULL),
      m_CancelButton(NULL), m_ListStore(NULL), m_TreeView(NULL), m_Iter(), m_ScrolledWindow(NULL), m_Renderer(NULL),
      m_Column(NULL), m_IsRemoteSearch(remoteSearch), m_ResultCount(0), m_SearchDialog(NULL)
{
}

CAddApplicationWindow::~CAddApplicationWindow() {}
int CAddApplicationWindow::Init() { return -1; }
int CAddApplicationWindow::Close() { return CVEKWindowBase::Close(); }
int CAddApplicationWindow::LoadXMLData() { return -1; }
void CAddApplicationWindow::OnSearchBtnClicked() {}
int CAddApplicationWindow::AddNewApplication(const LibVEKData::CApplicationInfo&) { return -1; }
int CAddApplicationWindow::GetSelectApplicationList(std::list<LibVEKData::CApplicationInfo>& out)
{
    out.clear();
    return 0;
}
void CAddApplicationWindow::GtkSearchBtnClicked(GtkWidget*, void*) {}
void CAddApplicationWindow::GtkOKBtnClicked(GtkWidget*, void*) {}
void CAddApplicationWindow::GtkCancelBtnClicked(GtkWidget*, void*) {}
gboolean CAddApplicationWindow::GtkOnCloseBtnClicked(GtkWidget*, GdkEvent*, void*) { return TRUE; }
void CAddApplicationWindow::GtkSearchProgramDlgClosed(GtkWidget*, void*) {}
void CAddApplicationWindow::GtkTreeSelectionForeachFunc(GtkTreeModel*, GtkTreePath*, GtkTreeIter*, void*) {}

} // namespace LibVEKGUI
