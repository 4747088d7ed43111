#include <LibVEKGUI/CSearchProgramBase.h>

#include "foundation/VEKCommon.h"

namespace LibVEKGUI {

CSearchProgramBase::CSearchProgramBase()
    : m_MainVBox(NULL), m_AppPathLabel(NULL), m_AppPathEntry(NULL), m_StatusLabel(NULL), m_PathHBox(NULL),
      m_ButtonHBox(NULL), m_StatusHBox(NULL), m_ButtonPanel(NULL), m_SearchButton(NULL), m_ProgressBar(NULL),
      m_ErrorColor(), m_NormalColor(), m_Owner(NULL), m_OperationId(0), m_ClearOldResults(0)
{
}

CSearchProgramBase::~CSearchProgramBase() {}

int CSearchProgramBase::AttachBaseClassGTKHandler(CSearchProgramBase* owner)
{
    return owner ? -1 : -2;
}

gboolean CSearchProgramBase::GtkOnCloseBtnClicked(GtkWidget*, GdkEvent*, void*) { return TRUE; }
void CSearchProgramBase::GtkSearchBtnClicked(GtkWidget*, void*) {}
void CSearchProgramBase::ClearStatus() {}
void CSearchProgramBase::ShowStatus(const std::string&, const GdkColor&) {}
void CSearchProgramBase::ShowSearching() {}
void CSearchProgramBase::ShowIdle(double) {}

} // namespace LibVEKGUI
