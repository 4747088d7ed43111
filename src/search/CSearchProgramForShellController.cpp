// Search Program dialog of the shell controller: searches a folder on every
// online student through the teacher API and counts their answers on the
// progress bar.

#include <LibVEKGUI/CSearchProgramForShellController.h>

#include <list>

#include <ipcapi/IPCTeacherAPI.h>
#include <vekdata/VEKLog.h>

#include "foundation/VEKCommon.h"
#include "search/SearchSteps.h"

using LibVEKData::CVEKLog;
using LibVEKData::CVEKLogData;

namespace LibVEKGUI {

namespace {

const CVEKLogData::FunctionTag API_TAG = CVEKLogData::TAG_TEACHER_API;

void ApiLine(const char* text) { CVEKLog::WriteLine(API_TAG, text, ""); }

} // namespace

CSearchProgramForShellController::CSearchProgramForShellController(int clearOldResults)
    : m_AnsweredCount(0), m_StudentCount(0)
{
    TraceScope trace("CSearchProgramForShellController::CSearchProgramForShellController");
    m_ClearOldResults = clearOldResults;
}

// No cancel and no unregistering here: the callback base unregisters under the
// dispatch lock (the GDK lock), which the host holds while it deletes us, so no
// answer can be running in this object or start in it afterwards.
CSearchProgramForShellController::~CSearchProgramForShellController()
{
    TraceScope trace("CSearchProgramForShellController::~CSearchProgramForShellController");
}

int CSearchProgramForShellController::Init()
{
    TraceScope trace("CSearchProgramForShellController::Init");
    AttachBaseClassGTKHandler(this);
    SetWindowIconWithFallback(m_Window, "shellcontroller_main.png");

    // no Browse...: the path names a folder on the student machines
    SearchSteps::PackPathEntry(m_PathHBox, m_AppPathEntry, 205, true, 5);

    SearchSteps::RegisterWith(m_pTeacherAPI, this);
    m_IsInitialized = true;
    return 0;
}

int CSearchProgramForShellController::OnSearchBtnClicked()
{
    TraceScope trace("CSearchProgramForShellController::OnSearchBtnClicked");
    ClearStatus();
    if (m_OperationId != 0) {
        // a failed cancel keeps "Cancel" unless its failure value is positive
        if (CancelSearch() > 0)
            ShowIdle(0.0);
        return -1;
    }
    if (!SearchSteps::TakeEnteredPath(m_Window, m_AppPathEntry, m_SearchPath)) {
        // nothing on screen once the window is gone
        ShowStatus(Translate("Please input search path first!"), m_ErrorColor);
        return -1;
    }

    std::list<IPCAPI::tagStudent_t> students;
    int listResult = 0;
    if (m_pTeacherAPI != NULL)
        m_pTeacherAPI->GetStudentList(students, listResult);
    if (students.empty()) {
        m_StudentCount = 0;
        ShowStatus(Translate("No student is online!"), m_ErrorColor);
        return -1;
    }
    // Answers still on their way from a cancelled search count towards this
    // one: m_AnsweredCount is only reset on completion.
    m_StudentCount = static_cast<int>(students.size());
    if (m_pTeacherAPI == NULL)
        return -1;

    if (!SearchSteps::StartSearch(API_TAG, "CSearchProgramForShellController::OnSearchBtnClicked Call API",
                                  "Cannot start search!", m_OperationId, [this] {
                                      return m_pTeacherAPI->SearchProgram(m_SearchPath, m_OperationId,
                                                                          m_ClearOldResults);
                                  }))
        return -1;
    ShowSearching();
    return 0;
}

int CSearchProgramForShellController::CancelSearch()
{
    TraceScope trace("CSearchProgramForShellController::CancelSearch");
    return SearchSteps::CancelRunningSearch(m_pTeacherAPI, m_OperationId, API_TAG,
                                            "CSearchProgramForShellController::CancelSearch Cancel Remote Search")
        .AsDialogResult();
}

// Runs on a thread of the inter-process library. The counters are shared with
// the main thread and only touched inside the GDK lock. The window may have
// been destroyed before the answer came (answers are not tied to a running
// search); the counting goes on and the display helpers leave the dead
// widgets alone.
void CSearchProgramForShellController::SearchProgramCallBack(std::string student, std::string)
{
    TraceScope trace("CSearchProgramForShellController::SearchProgramCallBack");
    ApiLine("CSearchProgramForShellController::SearchProgramCallBack one student search result return");
    gdk_threads_enter();
    bool finished = true;
    if (student.empty()) {
        // the library's end-of-search marker, whatever the count says
        ShowProgress(1.0);
    } else {
        ++m_AnsweredCount;
        double fraction = m_StudentCount > 0 ? static_cast<double>(m_AnsweredCount) / m_StudentCount : 1.0;
        ShowProgress(fraction > 1.0 ? 1.0 : fraction);
        finished = m_AnsweredCount >= m_StudentCount;
    }
    if (finished) {
        ShowIdle(1.0);
        m_AnsweredCount = 0;
        m_StudentCount = 0;
        m_OperationId = 0;
        if (!student.empty()) {
            TraceLine("All Students have been searched.");
            ApiLine("CSearchProgramForShellController::SearchProgramCallBack All Students have been searched.");
        }
        ShowStatus(Translate("Search program is done!"), m_NormalColor);
    }
    gdk_threads_leave();
}

} // namespace LibVEKGUI
