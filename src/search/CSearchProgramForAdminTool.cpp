#include <LibVEKGUI/CSearchProgramForAdminTool.h>

#include "foundation/VEKCommon.h"

namespace LibVEKGUI {

CSearchProgramForAdminTool::CSearchProgramForAdminTool(int clearOldResults) : m_BrowseButton(NULL)
{
    m_ClearOldResults = clearOldResults;
}

CSearchProgramForAdminTool::~CSearchProgramForAdminTool() {}
int CSearchProgramForAdminTool::Init() { return -1; }
int CSearchProgramForAdminTool::OnBrowseBtnClicked() { return -1; }
void CSearchProgramForAdminTool::GtkBrowseBtnClicked(GtkWidget*, void*) {}
int CSearchProgramForAdminTool::OnSearchBtnClicked() { return -1; }
int CSearchProgramForAdminTool::CancelSearch() { return 0; }
void CSearchProgramForAdminTool::SearchLocalProgramCallBack(std::string) {}

} // namespace LibVEKGUI
