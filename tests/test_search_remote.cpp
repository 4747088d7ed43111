// The shell controller's Search Program dialog: searching on the online
// students through the teacher API and counting their answers. Students are
// simulated behind the API; they answer on threads of their own.

#include <LibVEKGUI/CSearchProgramForShellController.h>

#include <memory>
#include <string>

#include <ipcapi/IPCTeacherAPI.h>

#include "support/FakeTransports.h"
#include "support/SearchDialogProbe.h"
#include "support/VEKTestHarness.h"

using namespace vektest;
using LibVEKGUI::CSearchProgramForShellController;

namespace {

// These tests drive the controller's search dialog against simulated students installed in the
// process-wide IPCTeacherAPI. StartSearch clicks the button and checks that one SearchProgram call
// went out; AnswerFrom then sends a student's answer and waits until it has been handled, so the
// checks after it see its effect on bar, button and status text. The answers arrive on other
// threads, so whatever deletes the dialog or reads the result of an answer has to mind those still
// on their way. TearDown therefore waits first, then deletes the dialog, and only then detaches
// the students.
class RemoteSearchTest : public SearchDialogTest<CSearchProgramForShellController> {
protected:
    void SetUp() override
    {
        SearchDialogTest::SetUp();
        // Three names make each answer worth a third of the bar, which is what the fractions in
        // the tests below rest on.
        students = std::make_shared<FakeTeacherTransport>(std::vector<std::string>{"anna", "ben", "cleo"});
        IPCAPI::IPCTeacherAPI::GetInstance()->SetTransport(students);
    }

    void TearDown() override
    {
        // An answer still being delivered could otherwise meet a dialog that is just being
        // deleted. A failed wait returns only from Settle, so the rest of the cleanup runs in that
        // case too.
        Settle();
        dialog.reset();
        // The API object outlives the test, so this test's students must not stay installed for
        // the next one.
        IPCAPI::IPCTeacherAPI::GetInstance()->SetTransport(nullptr);
        SearchDialogTest::TearDown();
    }

    // Every answer sent so far has been handled.
    void Settle()
    {
        ASSERT_TRUE(WaitFor([this] { return students->PendingDeliveries() == 0; }));
    }

    void StartSearch(const std::string& path = "/opt/apps")
    {
        // Only an empty entry is filled: a second StartSearch in the same test keeps the text
        // already there and ignores its path argument.
        if (gtk_entry_get_text_length(GTK_ENTRY(entry)) == 0)
            TypeText(entry, path);
        // The count is compared with the one before the click, so the helper also works for the
        // second search of a test, where it goes from 1 to 2.
        int before = students->CountCalls("SearchProgram");
        Click(Button());
        ASSERT_EQ(before + 1, students->CountCalls("SearchProgram"));
        ASSERT_EQ("Cancel", ButtonLabel());
        ASSERT_EQ(0.0, Fraction());
    }

    void AnswerFrom(const std::string& student)
    {
        students->Answer(student);
        Settle();
    }

    std::shared_ptr<FakeTeacherTransport> students;
};

TEST_F(RemoteSearchTest, OpensIdleWithoutBrowse)
{
    UseTestLanguage();
    Open();
    EXPECT_EQ(Marked("Search Program"), gtk_window_get_title(GTK_WINDOW(window)));
    EXPECT_NE(nullptr, FindByLabel(window, Marked("App Path")));
    EXPECT_NE(nullptr, FindByLabel(window, Marked("Search")));
    EXPECT_EQ(nullptr, FindByLabel(window, Marked("Browse...")));
    // A single button in all, so nothing like Browse hides under another caption either.
    EXPECT_EQ(1u, FindAllByType(window, GTK_TYPE_BUTTON).size());
    EXPECT_EQ("", StatusText());
    EXPECT_EQ(0.0, Fraction());
}

TEST_F(RemoteSearchTest, ThreeStudentsFillTheBarInThirds)
{
    Open(1);
    StartSearch("/opt/apps");
    TransportCall call = students->CallsNamed("SearchProgram").at(0);
    // The fake records arguments as text, so the number is compared as a string.
    EXPECT_EQ((std::vector<std::string>{"/opt/apps", "1"}), call.args);

    AnswerFrom("anna");
    // Thirds have no exact binary value, hence the tolerant comparison; the full bar further down
    // is exactly 1.0 and is compared directly.
    EXPECT_DOUBLE_EQ(1.0 / 3.0, Fraction());
    EXPECT_EQ("Cancel", ButtonLabel());
    EXPECT_EQ("", StatusText());
    AnswerFrom("ben");
    EXPECT_DOUBLE_EQ(2.0 / 3.0, Fraction());
    EXPECT_EQ("Cancel", ButtonLabel());
    // From here the log holds only what the third answer causes, so the completion lines cannot
    // stem from an earlier one.
    ClearLog();
    AnswerFrom("cleo");
    EXPECT_EQ(1.0, Fraction());
    EXPECT_EQ("Search", ButtonLabel());
    EXPECT_EQ("Search program is done!", StatusText());
    EXPECT_EQ("Search program is done!", Tooltip(status));
    EXPECT_EQ("black", Foreground(status));
    EXPECT_TRUE(HasLine("All Students have been searched.", 0, -1));
    EXPECT_TRUE(HasSequence({"CSearchProgramForShellController::SearchProgramCallBack >>Start",
                             "CSearchProgramForShellController::SearchProgramCallBack one student search result return",
                             "All Students have been searched.",
                             "CSearchProgramForShellController::SearchProgramCallBack All Students have been searched.",
                             "CSearchProgramForShellController::SearchProgramCallBack <<End"}));

    // idle again: the next click starts a new search rather than cancelling
    StartSearch();
    // The same button starts and cancels; the calls that reach the students tell which of the two
    // a click did.
    EXPECT_EQ(0, students->CountCalls("CancelOperation"));
}

// The end marker ends the search at once; "Search program is done!" only
// when every listed student answered, otherwise how many did, in red, and a
// level-2 line naming who is missing. A marker without counts is judged by
// the dialog's own count.
TEST_F(RemoteSearchTest, TheEndMarkerSaysHowCompleteTheSearchIs)
{
    struct Case {
        int answers; // of anna and ben, before the marker
        std::string marker;
        const char* status;
        const char* colour;
        double fraction;
    } cases[] = {
        {1, "", "1 of 3 students answered", "red", 1.0 / 3},
        // the backend listed two: both answered
        {2, "asked=2 answered=2 unanswered=0 left=0 refused=0", "Search program is done!", "black", 1.0},
        {2, "asked=3 answered=2 unanswered=1 left=1 refused=0 missing=cleo", "2 of 3 students answered", "red",
         2.0 / 3},
        {1, "asked=3 answered=1 unanswered=0 left=0 refused=2 missing=ben,cleo",
         "The results of 1 of 3 students were stored", "red", 1.0 / 3},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.marker);
        Open();
        StartSearch();
        const std::string id = "id=" + std::to_string(students->RunningSearches().back());
        for (int i = 0; i < c.answers; ++i)
            students->Answer(i == 0 ? "anna" : "ben", id + " found=2 result=0");
        Settle();
        ClearLog();
        students->Answer("", c.marker.empty() ? std::string() : id + " " + c.marker);
        Settle();
        EXPECT_EQ(c.status, StatusText());
        EXPECT_EQ(c.colour, Foreground(status));
        EXPECT_DOUBLE_EQ(c.fraction, Fraction());
        EXPECT_EQ("Search", ButtonLabel());
        EXPECT_EQ(0, CountLine("All Students have been searched."));
        bool complete = std::string(c.colour) == "black";
        EXPECT_EQ(!complete, HasErrorLine("Remote search incomplete: not every student's results are in"));
        if (c.marker.find("missing=cleo") != std::string::npos) {
            EXPECT_EQ(1u, LinesWhere([](const LibVEKData::CVEKLogRecord& r) {
                              return r.level == LibVEKData::LOG_LEVEL_ERROR &&
                                  r.second.find("missing: cleo") != std::string::npos;
                          }).size());
        }
        // the counters were reset: a new search starts from nothing
        StartSearch();
        AnswerFrom("ben");
        EXPECT_DOUBLE_EQ(1.0 / 3.0, Fraction());
        Click(Button());
    }
}

// Nobody online: with the built-in backend (it knows no students) and with
// an empty class behind the API alike.
TEST_F(RemoteSearchTest, NoStudentOnline)
{
    for (bool builtIn : {true, false}) {
        SCOPED_TRACE(builtIn ? "built-in backend" : "empty class");
        if (builtIn) {
            IPCAPI::IPCTeacherAPI::GetInstance()->SetTransport(nullptr);
        } else {
            students->SetStudents(std::vector<std::string>{});
            IPCAPI::IPCTeacherAPI::GetInstance()->SetTransport(students);
        }
        Open();
        ClearLog();
        TypeText(entry, "/opt/apps");
        Click(Button());
        EXPECT_EQ("No student is online!", StatusText());
        // the tooltip and the log say why when the backend knows
        EXPECT_EQ(builtIn ? "No student is online!\nno classroom is configured (" +
                          ConfigPath("ClassroomTeacher.conf") + " is missing)"
                          : std::string("No student is online!"),
                  Tooltip(status));
        EXPECT_EQ(builtIn, HasErrorLine("No student is online"));
        EXPECT_EQ("red", Foreground(status));
        EXPECT_EQ("Search", ButtonLabel());
        EXPECT_EQ(0, CountLine("CSearchProgramForShellController::OnSearchBtnClicked Call API >>Start"));
        if (!builtIn) {
            EXPECT_EQ(1, students->CountCalls("GetStudentList"));
            EXPECT_EQ(0, students->CountCalls("SearchProgram"));
        }
    }
}

TEST_F(RemoteSearchTest, EmptyPathIsRefusedBeforeAskingForStudents)
{
    UseTestLanguage();
    Open();
    Click(FindByLabel(window, Marked("Search")));
    EXPECT_EQ(Marked("Please input search path first!"), StatusText());
    EXPECT_EQ(Marked("Please input search path first!"), Tooltip(status));
    EXPECT_EQ("red", Foreground(status));
    // The path is checked first: a click with an empty entry does not even ask for the student
    // list.
    EXPECT_EQ(0, students->CountCalls("GetStudentList"));
    EXPECT_EQ(0, students->CountCalls("SearchProgram"));

    // With a path typed and the class now empty, the same click gets past the first check and is
    // refused by the second.
    students->SetStudents(std::vector<std::string>{});
    TypeText(entry, "/opt/apps");
    Click(FindByLabel(window, Marked("Search")));
    EXPECT_EQ(Marked("No student is online!"), StatusText());
    EXPECT_EQ(Marked("No student is online!"), Tooltip(status));
}

TEST_F(RemoteSearchTest, AFailedStartLeavesTheDialogIdle)
{
    Open();
    // StartSearch cannot be used here, since it asserts that the button turns to "Cancel".
    students->FailCall("SearchProgram", 3);
    TypeText(entry, "/opt/apps");
    Click(Button());
    EXPECT_TRUE(HasLine("Cannot start search!", 2, -1));
    EXPECT_EQ("Search", ButtonLabel());
    EXPECT_EQ("", StatusText());
    // nothing runs, so closing cancels nothing
    CloseByWindowManager(window);
    EXPECT_EQ(0, students->CountCalls("CancelOperation"));
}

// Each search counts its own answers from 0: a cancelled search's late
// answers count towards no other (answers naming no search count for the
// running one).
TEST_F(RemoteSearchTest, EachSearchCountsItsOwnAnswers)
{
    Open();
    StartSearch();
    const std::string first = "id=" + std::to_string(students->RunningSearches().back());
    students->Answer("anna", first + " found=1 result=0");
    Settle();
    EXPECT_DOUBLE_EQ(1.0 / 3.0, Fraction());

    Click(Button());
    ASSERT_EQ(1, students->CountCalls("CancelOperation"));
    EXPECT_TRUE(students->RunningSearches().empty());
    EXPECT_EQ("Search", ButtonLabel());
    EXPECT_EQ(0.0, Fraction());
    EXPECT_TRUE(HasSequence({"CSearchProgramForShellController::CancelSearch Cancel Remote Search >>Start",
                             "CSearchProgramForShellController::CancelSearch Cancel Remote Search <<End"}));

    StartSearch();
    const std::string second = "id=" + std::to_string(students->RunningSearches().back());
    // the cancelled search's late answers, and its end marker
    students->Answer("ben", first + " found=1 result=0");
    students->Answer("", first + " asked=3 answered=2 unanswered=1 left=0 refused=0");
    Settle();
    EXPECT_EQ(0.0, Fraction());
    EXPECT_EQ("Cancel", ButtonLabel());
    for (const char* name : {"anna", "ben"}) {
        students->Answer(name, second + " found=1 result=0");
        Settle();
    }
    EXPECT_DOUBLE_EQ(2.0 / 3.0, Fraction());
    EXPECT_EQ("Cancel", ButtonLabel());
    EXPECT_EQ("", StatusText());
    AnswerFrom("cleo");
    EXPECT_EQ("Search program is done!", StatusText());
    EXPECT_EQ("Search", ButtonLabel());
    // an answer while idle changes nothing
    AnswerFrom("anna");
    EXPECT_EQ(1.0, Fraction());
}

// A failed cancel keeps the search running; the button reverts only for a
// positive failure value.
TEST_F(RemoteSearchTest, FailedCancel)
{
    struct Case {
        int failure;
        const char* label;
    };
    // All three values count as failures, 0 included, since each logs "CancelSearch Failure!";
    // only 4 turns the caption back to "Search".
    const Case cases[] = {{-2, "Cancel"}, {0, "Cancel"}, {4, "Search"}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.failure);
        Open();
        // The students are shared by all cases, so calls left from the previous one would spoil
        // the exact counts below.
        students->ClearCalls();
        ClearLog();
        StartSearch();
        students->FailCall("CancelOperation", 4, c.failure);
        Click(Button());
        EXPECT_EQ(c.label, ButtonLabel());
        EXPECT_TRUE(HasLine("CancelSearch Failure!", 2, -1));
        // still searching: the next click tries to cancel again
        Click(Button());
        EXPECT_EQ(2, students->CountCalls("CancelOperation"));
        // This holds for the value 4 as well, where the button reads "Search": the click follows
        // the state of the search, not the caption, and starts no second one.
        EXPECT_EQ(1, students->CountCalls("SearchProgram"));
        students->ClearFailure("CancelOperation");
        // With the failure lifted the cancel succeeds.
        Click(Button());
        EXPECT_EQ("Search", ButtonLabel());
    }
}

// Answers can keep coming after the window is gone; they must leave its
// widgets alone.
TEST_F(RemoteSearchTest, AnswersAfterTheWindowIsGone)
{
    Open();
    StartSearch();
    CloseByWindowManager(window);
    ASSERT_EQ(nullptr, dialog->GetWindow());
    ClearLog();
    students->AnswerAll();
    Settle();
    EXPECT_EQ(3, CountLine("CSearchProgramForShellController::SearchProgramCallBack one student search result return"));
    // closing cancelled the search: nothing counts any more
    EXPECT_EQ(0, CountLine("All Students have been searched."));
    AnswerFrom("");
    EXPECT_EQ(4, CountLine("CSearchProgramForShellController::SearchProgramCallBack <<End"));
}

// A deleted dialog hears nothing more.
TEST_F(RemoteSearchTest, NoAnswerReachesADeletedDialog)
{
    Open();
    StartSearch();
    dialog.reset();
    ClearLog();
    students->AnswerAll();
    // Without this wait the count below could be 0 merely because the answers had not arrived yet.
    Settle();
    EXPECT_EQ(0, CountLine("CSearchProgramForShellController::SearchProgramCallBack >>Start"));
}

} // namespace
