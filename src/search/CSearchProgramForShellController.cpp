// Search Program dialog of the shell controller: searches a folder on every
// online student through the teacher API and counts their answers on the
// progress bar.

#include <LibVEKGUI/CSearchProgramForShellController.h>

#include <cstdlib>
#include <cstring>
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

// A field "key=value" of a callback's summary ("id=17 asked=20 ...").
bool SummaryField(const std::string& summary, const char* key, std::string& value)
{
    const std::string prefix = std::string(key) + "=";
    for (size_t at = 0; at < summary.size();) {
        size_t end = summary.find(' ', at);
        if (end == std::string::npos)
            end = summary.size();
        if (summary.compare(at, prefix.size(), prefix) == 0) {
            value = summary.substr(at + prefix.size(), end - at - prefix.size());
            return true;
        }
        at = end + 1;
    }
    return false;
}

// A number field; -1 when it is missing or not a number.
int SummaryNumber(const std::string& summary, const char* key)
{
    std::string text;
    if (!SummaryField(summary, key, text) || text.empty() || text.size() > 9 ||
        text.find_first_not_of("0123456789") != std::string::npos)
        return -1;
    return std::atoi(text.c_str());
}

std::string Fill(std::string text, const char* mark, int value)
{
    size_t at = text.find(mark);
    if (at != std::string::npos)
        text.replace(at, std::strlen(mark), std::to_string(value));
    return text;
}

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
        // the tooltip says why: no classroom, or a broker out of reach
        std::string why = m_pTeacherAPI != NULL ? m_pTeacherAPI->GetConnectionProblem() : std::string();
        if (!why.empty()) {
            CVEKLog::WriteLine("No student is online", LibVEKData::LOG_LEVEL_ERROR, why, false);
            if (m_Window != NULL)
                gtk_widget_set_tooltip_text(m_StatusLabel,
                                            (std::string(Translate("No student is online!")) + "\n" + why).c_str());
        }
        return -1;
    }
    // Each search counts its own answers: the backend drops those of a
    // cancelled one, and so do we.
    m_StudentCount = static_cast<int>(students.size());
    m_AnsweredCount = 0;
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
// been destroyed before the answer came; the display helpers leave the dead
// widgets alone. Only the running search's answers count: a summary naming
// another operation (a cancelled search's late answer) is passed over, one
// naming none is taken as the running search's.
void CSearchProgramForShellController::SearchProgramCallBack(std::string student, std::string result)
{
    TraceScope trace("CSearchProgramForShellController::SearchProgramCallBack");
    ApiLine("CSearchProgramForShellController::SearchProgramCallBack one student search result return");
    gdk_threads_enter();
    int id = SummaryNumber(result, "id");
    if (m_OperationId == 0 || (id >= 0 && id != m_OperationId)) {
        gdk_threads_leave();
        return;
    }
    bool finished = true;
    bool complete = true;
    int answered = m_AnsweredCount, asked = m_StudentCount;
    std::string missing;
    if (student.empty()) {
        // the library's end-of-search marker says how complete the search is
        int markerAsked = SummaryNumber(result, "asked");
        int markerAnswered = SummaryNumber(result, "answered");
        if (markerAsked >= 0 && markerAnswered >= 0) {
            asked = markerAsked;
            answered = markerAnswered;
        }
        SummaryField(result, "missing", missing);
        complete = answered >= asked;
        ShowProgress(complete || asked <= 0 ? 1.0 : static_cast<double>(answered) / asked);
    } else {
        ++m_AnsweredCount;
        double fraction = m_StudentCount > 0 ? static_cast<double>(m_AnsweredCount) / m_StudentCount : 1.0;
        ShowProgress(fraction > 1.0 ? 1.0 : fraction);
        finished = m_AnsweredCount >= m_StudentCount;
    }
    if (finished) {
        ShowIdle(complete ? 1.0 : (asked > 0 ? static_cast<double>(answered) / asked : 0.0));
        m_AnsweredCount = 0;
        m_StudentCount = 0;
        m_OperationId = 0;
        if (!student.empty()) {
            TraceLine("All Students have been searched.");
            ApiLine("CSearchProgramForShellController::SearchProgramCallBack All Students have been searched.");
        }
        if (complete) {
            ShowStatus(Translate("Search program is done!"), m_NormalColor);
        } else {
            int refused = SummaryNumber(result, "refused");
            const char* text = refused > 0 ? Translate("The results of %1 of %2 students were stored")
                                           : Translate("%1 of %2 students answered");
            ShowStatus(Fill(Fill(text, "%1", answered), "%2", asked), m_ErrorColor);
            CVEKLog::WriteLine("Remote search incomplete: not every student's results are in",
                               LibVEKData::LOG_LEVEL_ERROR,
                               "answered " + std::to_string(answered) + " of " + std::to_string(asked) +
                                   (missing.empty() ? std::string() : "; missing: " + missing),
                               false);
        }
    }
    gdk_threads_leave();
}

} // namespace LibVEKGUI
