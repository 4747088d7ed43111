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

TEST_F(RemoteSearchTest, AnAnswerWithoutStudentEndsTheSearch)
{
    Open();
    StartSearch();
    AnswerFrom("anna");
    ClearLog();
    // The empty name ends the search after one answer of three, and the bar jumps from 1/3 to
    // full.
    AnswerFrom("");
    EXPECT_EQ(1.0, Fraction());
    EXPECT_EQ("Search", ButtonLabel());
    EXPECT_EQ("Search program is done!", StatusText());
    // The missing line shows that the search ended on the empty name and not because the count
    // reached the class size.
    EXPECT_EQ(0, CountLine("All Students have been searched."));
    // the counters were reset: a new search starts from nothing
    StartSearch();
    AnswerFrom("ben");
    // Had anna's answer still counted, ben's would bring the bar to 2/3.
    EXPECT_DOUBLE_EQ(1.0 / 3.0, Fraction());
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
        EXPECT_EQ("No student is online!", Tooltip(status));
        EXPECT_EQ("red", Foreground(status));
        EXPECT_EQ("Search", ButtonLabel());
        // The dialog gives up before the search call, so not even the trace that announces that
        // call is written.
        EXPECT_EQ(0, CountLine("CSearchProgramForShellController::OnSearchBtnClicked Call API >>Start"));
        // In the built-in round the fake is detached and sees no calls, so its counts mean
        // something only in the other round.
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

// Answers of a cancelled search still arrive; they count towards the next one.
TEST_F(RemoteSearchTest, LateAnswersAfterACancelCountTowardsTheNextSearch)
{
    Open();
    StartSearch();
    AnswerFrom("anna");
    EXPECT_DOUBLE_EQ(1.0 / 3.0, Fraction());

    Click(Button());
    ASSERT_EQ(1, students->CountCalls("CancelOperation"));
    EXPECT_TRUE(students->RunningSearches().empty());
    EXPECT_EQ("Search", ButtonLabel());
    EXPECT_EQ(0.0, Fraction());
    EXPECT_TRUE(HasSequence({"CSearchProgramForShellController::CancelSearch Cancel Remote Search >>Start",
                             "CSearchProgramForShellController::CancelSearch Cancel Remote Search <<End"}));

    StartSearch();
    AnswerFrom("ben");
    // Cancelling emptied the bar but kept the count: anna's answer from before the cancel and
    // ben's make 2 of 3, so cleo's completes the search.
    EXPECT_DOUBLE_EQ(2.0 / 3.0, Fraction());
    AnswerFrom("cleo");
    EXPECT_EQ("Search program is done!", StatusText());
    EXPECT_EQ("Search", ButtonLabel());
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

// Answers are not tied to a running search: they keep coming after the
// window is gone and must leave its widgets alone.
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
    EXPECT_EQ(1, CountLine("All Students have been searched."));
    // An answer without a name takes the path that ends a search, which must cope with the missing
    // window too.
    AnswerFrom("");
    // Three named answers and the nameless one, each of which ran the callback to its end.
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
