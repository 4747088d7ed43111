#include <LibVEKGUI/CSearchProgramForShellController.h>

#include "foundation/VEKCommon.h"

namespace LibVEKGUI {

CSearchProgramForShellController::CSearchProgramForShellController(int clearOldResults)
    : m_AnsweredCount(0), m_StudentCount(0)
{
    m_ClearOldResults = clearOldResults;
}

CSearchProgramForShellController::~CSearchProgramForShellController() {}
int CSearchProgramForShellController::Init() { return -1; }
int CSearchProgramForShellController::OnSearchBtnClicked() { return -1; }
int CSearchProgramForShellController::CancelSearch() { return 0; }
void CSearchProgramForShellController::SearchProgramCallBack(std::string, std::string) {}

} // namespace LibVEKGUI
