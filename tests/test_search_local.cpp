// The administration tool's Search Program dialog: searching a folder of this
// machine through the student API, cancelling, bad input, the folder chooser
// and closing while a search runs.

#include <LibVEKGUI/CSearchProgramForAdminTool.h>

#include <sys/stat.h>

#include <filesystem>
#include <memory>
#include <string>

#include <ipcapi/IPCStudentAPI.h>
#include <vekdata/SearchResultData.h>

#include "support/FakeTransports.h"
#include "support/LocalSearch.h"
#include "support/SearchDialogProbe.h"
#include "support/VEKTestHarness.h"

using namespace vektest;
using LibVEKGUI::CSearchProgramForAdminTool;

namespace {

// The chooser takes a folder only once it has read it, as for a user.
bool InFolder(GtkFileChooser* chooser, const std::string* folder)
{
    // GTK returns a newly allocated string that the caller must free, or NULL when the chooser has
    // no current folder. Hence the NULL test before the comparison; g_free accepts NULL. A NULL
    // folder argument matches whatever folder is current.
    gchar* current = gtk_file_chooser_get_current_folder(chooser);
    bool in = current != NULL && (folder == NULL || *folder == current);
    g_free(current);
    return in;
}

// The chooser takes a folder only once it has read it, as for a user.
void ChooseFolder(GtkFileChooser* chooser, const std::string& folder)
{
    // Setting the folder only starts loading it, so the wait runs until the chooser reports the
    // same path. Answering the chooser earlier could return whatever folder it showed before.
    gtk_file_chooser_set_current_folder(chooser, folder.c_str());
    EXPECT_TRUE(WaitFor([&] { return InFolder(chooser, &folder); })) << "the chooser never reached " << folder;
}

// Joins the dialog probe with a scratch folder on disk and a recording transport under the student
// API. A test opens the dialog, drives its widgets, then checks both what the user sees and which
// calls reached the transport. Searches either run for real over the scratch tree or are held
// until the test completes them.
class LocalSearchDialogTest : public SearchDialogTest<CSearchProgramForAdminTool>, protected ScratchFolder {
protected:
    void SetUp() override
    {
        SearchDialogTest::SetUp();
        MakeScratch("vek-search-local");
        transport = std::make_shared<RecordingStudentTransport>();
        // The API object is shared by the whole process, so the transport put in here must be
        // taken out again in TearDown, or it would outlast this test.
        IPCAPI::IPCStudentAPI::GetInstance()->SetTransport(transport);
    }

    void TearDown() override
    {
        // Completions still on their way call back into the dialog, so they are let through before
        // it is destroyed. The dialog then goes while the transport and the scratch folder still
        // exist.
        WaitFor([this] { return transport->PendingDeliveries() == 0; });
        dialog.reset();
        IPCAPI::IPCStudentAPI::GetInstance()->SetTransport(nullptr);
        RemoveScratch();
        SearchDialogTest::TearDown();
    }

    // A pulse moves the bar's block and switches it to activity mode.
    int BlockPosition() const { return GTK_PROGRESS_BAR(bar)->activity_pos; }
    bool Pulsing() const
    {
        // This must be a gboolean, not a bool: g_object_get writes a value of gboolean size
        // through the pointer, which is wider than a bool and would overwrite what lies beside it.
        gboolean activity = FALSE;
        g_object_get(bar, "activity-mode", &activity, NULL);
        return activity;
    }
    // Leaves the dialog in the middle of a search that ends only when the test says so. It needs
    // an open, idle dialog and no search held from before, since exactly one is expected
    // afterwards. Holding stays switched on for later clicks too.
    void StartHeldSearch()
    {
        transport->HoldSearches(true);
        ReplaceText(entry, m_Root);
        Click(Button());
        ASSERT_EQ(1u, transport->HeldSearches().size());
    }

    // Shared with the API while the test runs; the test keeps its own reference to script replies
    // and read the recorded calls.
    std::shared_ptr<RecordingStudentTransport> transport;
};

TEST_F(LocalSearchDialogTest, OpensIdleWithEmptyStatus)
{
    Open();
    EXPECT_STREQ("Search Program", gtk_window_get_title(GTK_WINDOW(window)));
    EXPECT_NE(nullptr, FindByLabel(window, "App Path"));
    EXPECT_NE(nullptr, FindByLabel(window, "Browse..."));
    EXPECT_EQ("Search", ButtonLabel());
    EXPECT_EQ(0.0, Fraction());
    EXPECT_EQ("", StatusText());
    EXPECT_EQ("", Tooltip(status));
    EXPECT_NE(nullptr, FindByName(window, "button-panel.GtkEventBox"));
    // the Search button stands in the styled panel
    EXPECT_EQ(FindByName(window, "button-panel.GtkEventBox"), gtk_widget_get_ancestor(Button(), GTK_TYPE_EVENT_BOX));
}

TEST_F(LocalSearchDialogTest, TextsAreTranslatedWhereShown)
{
    // The language has to be set before the dialog opens, because the window title and labels are
    // checked as they stand right after building.
    UseTestLanguage();
    Open();
    EXPECT_EQ(Marked("Search Program"), gtk_window_get_title(GTK_WINDOW(window)));
    EXPECT_NE(nullptr, FindByLabel(window, Marked("App Path")));
    EXPECT_NE(nullptr, FindByLabel(window, Marked("Browse...")));
    // The widget is kept by pointer because its label, by which it is found here, changes to the
    // translated "Cancel" during a search.
    GtkWidget* search = FindByLabel(window, Marked("Search"));
    ASSERT_NE(nullptr, search);
    Click(search);
    EXPECT_EQ(Marked("Please input search path first!"), StatusText());
    EXPECT_EQ(Marked("Please input search path first!"), Tooltip(status));

    transport->HoldSearches(true);
    TypeText(entry, m_Root);
    Click(search);
    EXPECT_STREQ(Marked("Cancel").c_str(), gtk_button_get_label(GTK_BUTTON(search)));
    ASSERT_TRUE(transport->CompleteSearch(transport->HeldSearches().at(0)));
    ASSERT_TRUE(WaitFor([&] { return StatusText() == Marked("Search program is done!"); }));
    EXPECT_STREQ(Marked("Search").c_str(), gtk_button_get_label(GTK_BUTTON(search)));

    // Holding is still on and the path is still in the entry, so this click starts a second
    // search. Completing the first one removed it from the held list, which makes index 0 the new
    // search.
    Click(search);
    ASSERT_TRUE(transport->CompleteSearch(transport->HeldSearches().at(0), "id=2 error=results not stored"));
    ASSERT_TRUE(WaitFor([&] { return StatusText() == Marked("Search program failed!"); }));
    EXPECT_EQ(Marked("Search program failed!"), Tooltip(status));
}

// The real local search over a small tree: the dialog shows the end, and the
// result file holds what was found.
TEST_F(LocalSearchDialogTest, RealSearchFillsTheResultFileAndShowsTheEnd)
{
    // Of these four files two should be reported: bin/editor and deep/a/b/runme. notes.txt has no
    // execute bit, and the desktop entry adds no record of its own but gives bin/editor the name
    // "Text Editor".
    File("bin/editor", "#!/bin/sh\n", 0755);
    File("bin/notes.txt", "text", 0644);
    File("deep/a/b/runme", "#!/bin/sh\n", 0755);
    File("apps/editor.desktop", "[Desktop Entry]\nType=Application\nName=Text Editor\nExec=" + P("bin/editor") + "\n",
         0644);
    Open(1);
    TypeText(entry, m_Root);
    Click(Button());
    ASSERT_EQ(1, transport->CountCalls("SearchLocalProgram"));
    EXPECT_EQ(m_Root, transport->CallsNamed("SearchLocalProgram")[0].args[0]);
    // The number given to Open arrives as the second argument of the call, in text form.
    EXPECT_EQ("1", transport->CallsNamed("SearchLocalProgram")[0].args[1]);

    ASSERT_TRUE(WaitFor([&] { return StatusText() == "Search program is done!"; }));
    EXPECT_EQ("Search", ButtonLabel());
    EXPECT_EQ(1.0, Fraction());
    EXPECT_EQ("Search program is done!", Tooltip(status));
    EXPECT_EQ("black", Foreground(status));
    // The order matters: the API call has returned before the callback starts, so the completion
    // is delivered later and not from inside the click.
    EXPECT_TRUE(HasSequence({"CSearchProgramForAdminTool::OnSearchBtnClicked Call API >>Start",
                             "CSearchProgramForAdminTool::OnSearchBtnClicked Call API <<End",
                             "CSearchProgramForAdminTool::SearchLocalProgramCallBack >>Start",
                             "CSearchProgramForAdminTool::SearchLocalProgramCallBack Local Search Return.",
                             "CSearchProgramForAdminTool::SearchLocalProgramCallBack <<End"}));
    EXPECT_TRUE(HasLine("CSearchProgramForAdminTool::OnSearchBtnClicked Call API >>Start", -1, 1));

    LibVEKData::CSearchResultData results;
    ASSERT_EQ(0, results.LoadFromFile(ConfigPath("SearchResult.xml")));
    std::vector<std::string> paths;
    for (LibVEKData::CApplicationInfo* info : *results.GetPApplicationInfoList())
        paths.push_back(info->GetPath());
    // The vectors are compared in order, so this also fixes the sequence of records in the file,
    // and it shows that bin/editor is listed once although both its file and its desktop entry
    // lead to it.
    EXPECT_EQ((std::vector<std::string>{P("bin/editor"), P("deep/a/b/runme")}), paths);
    EXPECT_EQ("Text Editor", results.GetPApplicationInfoList()->front()->GetName());
}

// The real local search when its results cannot be stored (a folder stands
// where the result file goes): the user is told it failed, not that it is done.
TEST_F(LocalSearchDialogTest, RealSearchWhoseResultsCannotBeStoredShowsTheFailure)
{
    File("bin/editor", "#!/bin/sh\n", 0755);
    // A folder cannot be replaced by writing a file to its path, even by root, so the failure does
    // not depend on which user runs the tests.
    ASSERT_TRUE(std::filesystem::create_directory(ConfigPath("SearchResult.xml")));
    Open(1);
    TypeText(entry, m_Root);
    ClearLog();
    Click(Button());
    // The start itself is accepted here; the failure comes later through the callback, unlike a
    // bad path, which is refused at once.
    ASSERT_EQ(1, transport->CountCalls("SearchLocalProgram"));

    ASSERT_TRUE(WaitFor([&] { return StatusText() == "Search program failed!"; })) << StatusText();
    EXPECT_EQ("Search program failed!", Tooltip(status));
    EXPECT_EQ("red", Foreground(status));
    EXPECT_EQ("Search", ButtonLabel());
    EXPECT_TRUE(gtk_widget_is_sensitive(Button()));
    EXPECT_EQ(0.0, Fraction());
    // This wait is meant to run out. It keeps the main loop turning, so a pulse timer left running
    // would show itself by switching the bar back to activity mode.
    EXPECT_FALSE(WaitFor([&] { return Pulsing(); }, 300)) << "the bar went on pulsing";
    // The id between the two pieces is not known beforehand, so the line is matched by its
    // beginning and its end.
    EXPECT_EQ(1, CountErrorLines("SearchLocalProgram ended without results: id=", " error=results not stored"));
    EXPECT_TRUE(HasSequence({"CSearchProgramForAdminTool::SearchLocalProgramCallBack >>Start",
                             "CSearchProgramForAdminTool::SearchLocalProgramCallBack Local Search Return.",
                             "CSearchProgramForAdminTool::SearchLocalProgramCallBack <<End"}));

    // idle again: the next click starts a search, which ends well once the file can be written
    std::filesystem::remove(ConfigPath("SearchResult.xml"));
    Click(Button());
    EXPECT_EQ(2, transport->CountCalls("SearchLocalProgram"));
    ASSERT_TRUE(WaitFor([&] { return StatusText() == "Search program is done!"; })) << StatusText();
    EXPECT_EQ("black", Foreground(status));
    EXPECT_EQ(1.0, Fraction());
}

// Only the failure form of the end text is a failure: any other text a
// backend sends ends the search as done.
TEST_F(LocalSearchDialogTest, EndTextDecidesBetweenDoneAndFailed)
{
    struct Case {
        const char* text;
        bool failed;
    };
    // A failure needs a reason after "error=": "id=4 error=" ends as done, while "id=4
    // error=results not stored" ends as failed. An empty text and a count of zero are ordinary
    // ends.
    const Case cases[] = {
        {"", false},
        {"id=4 found=2", false},
        {"id=4 found=0", false},
        {"whatever the backend says", false},
        {"id=4 error=", false},
        {"id=4 error=results not stored", true},
        {"id=4 error=student service stopped", true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.text);
        Open();
        ClearLog();
        StartHeldSearch();
        ASSERT_TRUE(transport->CompleteSearch(transport->HeldSearches().at(0), c.text));
        const std::string shown = c.failed ? "Search program failed!" : "Search program is done!";
        ASSERT_TRUE(WaitFor([&] { return StatusText() == shown; })) << StatusText();
        EXPECT_EQ(shown, Tooltip(status));
        EXPECT_EQ(c.failed ? "red" : "black", Foreground(status));
        // A finished search fills the bar and a failed one empties it, so the bar alone tells the
        // two apart.
        EXPECT_EQ(c.failed ? 0.0 : 1.0, Fraction());
        EXPECT_EQ("Search", ButtonLabel());
        EXPECT_FALSE(Pulsing());
        EXPECT_EQ(c.failed, HasErrorLine(std::string("SearchLocalProgram ended without results: ") + c.text));
        // idle: closing has nothing to cancel
        transport->ClearCalls();
        // The calls were cleared just before, so a cancel counted below could come only from
        // closing. Closing also makes room for the next case's Open.
        CloseByWindowManager(window);
        EXPECT_EQ(0, transport->CountCalls("CancelOperation"));
    }
}

// Input that no search can start from. An empty path never reaches the API;
// the others are refused there and the dialog stays idle.
TEST_F(LocalSearchDialogTest, BadInputLeavesTheDialogIdle)
{
    struct Case {
        const char* what;
        std::string path;
        bool reachesApi;
    };
    // The file is an executable script, so it would count as a program inside a searched folder;
    // it is refused because the search must start at a folder.
    File("plain-file", "#!/bin/sh\n", 0755);
    const Case cases[] = {
        {"empty path", "", false},
        {"missing folder", P("no-such-folder"), true},
        {"a file, not a folder", P("plain-file"), true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        Open();
        transport->ClearCalls();
        ClearLog();
        TypeText(entry, c.path);
        Click(Button());
        EXPECT_EQ(c.reachesApi ? 1 : 0, transport->CountCalls("SearchLocalProgram"));
        EXPECT_EQ(c.reachesApi, HasErrorLine("SearchLocalProgram Failure!"));
        if (c.reachesApi) {
            // A start refused by the API is reported in the log alone; the status line stays empty
            // and the button does not turn to "Cancel".
            EXPECT_EQ("", StatusText());
        } else {
            EXPECT_EQ("Please input search path first!", StatusText());
            EXPECT_EQ("Please input search path first!", Tooltip(status));
            EXPECT_EQ("red", Foreground(status));
        }
        EXPECT_EQ("Search", ButtonLabel());
        EXPECT_EQ(0.0, Fraction());
        // idle: closing has nothing to cancel
        CloseByWindowManager(window);
        EXPECT_EQ(0, transport->CountCalls("CancelOperation"));
        // Closing destroys the window but not the dialog object, which then reports no window.
        EXPECT_EQ(nullptr, dialog->GetWindow());
    }
}

TEST_F(LocalSearchDialogTest, WithoutAnApiTheInputIsStillChecked)
{
    Open();
    // Taking the API away after opening shows the order of the checks: an empty path is reported
    // first, and only a filled entry gets as far as the missing API.
    dialog->m_pStudentAPI = nullptr;
    ClearLog();
    Click(Button());
    EXPECT_EQ("Please input search path first!", StatusText());
    EXPECT_EQ("red", Foreground(status));

    TypeText(entry, m_Root);
    // With a path typed, the click clears the red message from before and then stops, without
    // logging the start of a call.
    Click(Button());
    EXPECT_EQ("", StatusText());
    EXPECT_EQ("Search", ButtonLabel());
    EXPECT_EQ(0, transport->CountCalls("SearchLocalProgram"));
    EXPECT_EQ(0, CountLine("CSearchProgramForAdminTool::OnSearchBtnClicked Call API >>Start"));
}

TEST_F(LocalSearchDialogTest, PathIsUsedAsTyped)
{
    Open();
    transport->HoldSearches(true);
    // The path goes to the API with both spaces, since a folder name may itself begin or end with
    // one and trimming would search somewhere else.
    TypeText(entry, " " + m_Root + " ");
    Click(Button());
    ASSERT_EQ(1, transport->CountCalls("SearchLocalProgram"));
    EXPECT_EQ(" " + m_Root + " ", transport->CallsNamed("SearchLocalProgram")[0].args[0]);
}

TEST_F(LocalSearchDialogTest, BrowseFillsTheEntryOnlyWhenAccepted)
{
    std::filesystem::create_directories(P("chosen"));
    Open();
    TypeText(entry, "typed");
    std::string chooserTitle;
    // The answer has to be registered before the click, because the click returns only once the
    // chooser has been answered; the checks below rely on that and do not wait.
    ExpectFileChooser([&](GtkFileChooser* chooser) {
        chooserTitle = gtk_window_get_title(GTK_WINDOW(chooser));
        // A folder is picked even though the answer is cancel, so the unchanged entry proves that
        // the response decides and not the selection.
        ChooseFolder(chooser, P("chosen"));
        return GTK_RESPONSE_CANCEL;
    });
    Click(FindByLabel(window, "Browse..."));
    EXPECT_EQ("Browse", chooserTitle);
    EXPECT_STREQ("typed", gtk_entry_get_text(GTK_ENTRY(entry)));

    ExpectFileChooser([&](GtkFileChooser* chooser) {
        EXPECT_EQ(GTK_FILE_CHOOSER_ACTION_SELECT_FOLDER, gtk_file_chooser_get_action(chooser));
        ChooseFolder(chooser, P("chosen"));
        return GTK_RESPONSE_ACCEPT;
    });
    Click(FindByLabel(window, "Browse..."));
    // The chosen path replaces the typed text; nothing of "typed" is left in front of it.
    EXPECT_EQ(P("chosen"), gtk_entry_get_text(GTK_ENTRY(entry)));
    // no chooser is left behind
    for (GtkWidget* toplevel : VisibleToplevels())
        EXPECT_FALSE(GTK_IS_FILE_CHOOSER_DIALOG(toplevel));
}

TEST_F(LocalSearchDialogTest, SecondClickCancelsAndALateCompletionChangesNothing)
{
    Open();
    StartHeldSearch();
    // The id is read before the cancel, because a cancelled search leaves the held list.
    int op = transport->HeldSearches()[0];
    EXPECT_EQ("Cancel", ButtonLabel());
    EXPECT_EQ(0.0, Fraction());

    Click(Button());
    ASSERT_EQ(1, transport->CountCalls("CancelOperation"));
    EXPECT_EQ(std::to_string(op), transport->CallsNamed("CancelOperation")[0].args[0]);
    EXPECT_EQ("Search", ButtonLabel());
    EXPECT_EQ(0.0, Fraction());
    EXPECT_TRUE(HasSequence({"CSearchProgramForAdminTool::CancelSearch Call API >>Start",
                             "CSearchProgramForAdminTool::CancelSearch Call API <<End"}));

    transport->SendDone();
    ASSERT_TRUE(WaitFor([&] { return transport->PendingDeliveries() == 0; }));
    // Shows that the late completion did reach the callback. Without this, the unchanged widgets
    // below would prove nothing, as the callback might simply not have run.
    EXPECT_EQ(1, CountLine("CSearchProgramForAdminTool::SearchLocalProgramCallBack Local Search Return."));
    EXPECT_EQ("", StatusText());
    EXPECT_EQ(0.0, Fraction());
    EXPECT_EQ("Search", ButtonLabel());
}

// While a search runs the bar keeps pulsing; it stops at the end value, full
// when the search ended and empty when it was cancelled, and stays still.
TEST_F(LocalSearchDialogTest, TheBarPulsesWhileASearchRuns)
{
    struct Case {
        const char* what;
        bool completes;
        double end;
    };
    const Case cases[] = {{"search ends", true, 1.0}, {"search cancelled", false, 0.0}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        Open();
        EXPECT_FALSE(Pulsing());
        StartHeldSearch();
        // Three moves are required because a single one could come from the click itself; repeated
        // moves need a timer that keeps pulsing. A move missed between two looks only makes the
        // wait longer.
        int moves = 0, last = BlockPosition();
        EXPECT_TRUE(WaitFor([&] {
            if (BlockPosition() != last) {
                ++moves;
                last = BlockPosition();
            }
            return moves >= 3;
        })) << "the block moved "
            << moves << " times";
        EXPECT_TRUE(Pulsing());
        EXPECT_EQ(0.0, Fraction());

        if (c.completes) {
            ASSERT_TRUE(transport->CompleteSearch(transport->HeldSearches().at(0)));
            ASSERT_TRUE(WaitFor([&] { return StatusText() == "Search program is done!"; }));
        } else {
            // Cancelling takes effect within the click, so the button is checked at once, whereas
            // a completion has to be waited for.
            Click(Button());
            ASSERT_EQ("Search", ButtonLabel());
        }
        // Setting a fraction takes a GTK progress bar out of activity mode, so the end value and
        // the end of pulsing go together. A later pulse would undo this, which the long wait below
        // rules out.
        EXPECT_EQ(c.end, Fraction());
        EXPECT_FALSE(Pulsing());
        EXPECT_FALSE(WaitFor([&] { return Pulsing() || Fraction() != c.end; }, 500)) << "the bar went on pulsing";
        CloseByWindowManager(window);
    }
}

// A completion while searching finishes in black, even after a red message.
TEST_F(LocalSearchDialogTest, CompletionAfterAnErrorShowsDoneInBlack)
{
    Open();
    // The entry is still empty, so this click gives the red message that the next search has to
    // clear away.
    Click(Button());
    ASSERT_EQ("red", Foreground(status));
    StartHeldSearch();
    // the click emptied the message but kept its colour
    EXPECT_EQ("", StatusText());
    EXPECT_EQ("", Tooltip(status));
    EXPECT_EQ("red", Foreground(status));
    ASSERT_TRUE(transport->CompleteSearch(transport->HeldSearches()[0]));
    ASSERT_TRUE(WaitFor([&] { return StatusText() == "Search program is done!"; }));
    EXPECT_EQ("black", Foreground(status));
    EXPECT_EQ(1.0, Fraction());
    EXPECT_EQ("Search", ButtonLabel());
    EXPECT_TRUE(gtk_widget_is_sensitive(Button()));
}

// A failed cancel keeps the search: a negative failure value keeps "Cancel",
// any other reverts the button; the next click tries to cancel again.
TEST_F(LocalSearchDialogTest, FailedCancelKeepsTheSearchRunning)
{
    struct Case {
        int failure;
        const char* label;
    };
    // For example, -1 leaves the button at "Cancel", while 0 and 3 turn it back to "Search". In
    // these three cases the search itself goes on.
    const Case cases[] = {{-1, "Cancel"}, {0, "Search"}, {3, "Search"}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.failure);
        Open();
        // One transport and one log serve all the rounds, and the counts below are absolute, so
        // both start empty here.
        transport->ClearCalls();
        ClearLog();
        StartHeldSearch();
        transport->FailCall("CancelOperation", 3, c.failure);
        Click(Button());
        EXPECT_EQ(c.label, ButtonLabel());
        EXPECT_TRUE(HasErrorLine("CancelSearch Failure!"));
        EXPECT_EQ(1, transport->CountCalls("CancelOperation"));

        // Even where the label already reads "Search", this click cancels and starts nothing: two
        // cancels and still one search are counted. What a click does follows the running search,
        // not the button's text.
        Click(Button());
        EXPECT_EQ(2, transport->CountCalls("CancelOperation"));
        EXPECT_EQ(1, transport->CountCalls("SearchLocalProgram"));

        // the search still ends normally
        transport->ClearFailure("CancelOperation");
        ASSERT_TRUE(transport->CompleteSearch(transport->HeldSearches().at(0)));
        ASSERT_TRUE(WaitFor([&] { return StatusText() == "Search program is done!"; }));
        EXPECT_EQ("Search", ButtonLabel());
        Click(Button());
        EXPECT_EQ(2, transport->CountCalls("SearchLocalProgram")) << "idle again: a click starts a new search";
        // The failure has been lifted, so this cancel succeeds and empties the held list, which
        // the next round's StartHeldSearch depends on.
        Click(Button());
        EXPECT_TRUE(transport->HeldSearches().empty());
    }
}

// Closed after a failed cancel: the search still completes, and its callback
// must leave the destroyed widgets alone (AddressSanitizer watches this).
TEST_F(LocalSearchDialogTest, CompletionAfterTheWindowIsGoneTouchesNothing)
{
    Open();
    StartHeldSearch();
    // Closing the window cancels the running search. Making that cancel fail keeps the search
    // alive past the window, as the held count confirms below.
    transport->FailCall("CancelOperation", 3, 3);
    CloseByWindowManager(window);
    ASSERT_EQ(nullptr, dialog->GetWindow());
    ASSERT_EQ(1u, transport->HeldSearches().size());
    ASSERT_TRUE(transport->CompleteSearch(transport->HeldSearches()[0]));
    ASSERT_TRUE(WaitFor([&] { return transport->PendingDeliveries() == 0; }));
    // The callback ran through to its last log line with no window there, so it was neither
    // skipped nor cut short.
    EXPECT_TRUE(HasSequence({"CSearchProgramForAdminTool::SearchLocalProgramCallBack Local Search Return.",
                             "CSearchProgramForAdminTool::SearchLocalProgramCallBack <<End"}));
}

TEST_F(LocalSearchDialogTest, AnOwnerlessBaseBuildsNothing)
{
    // A separate object that is never opened. Without an owner widget, attaching returns -2 and
    // leaves it with no window and not initialized; cancelling with no search running returns 0.
    CSearchProgramForAdminTool local(0);
    EXPECT_EQ(-2, local.AttachBaseClassGTKHandler(NULL));
    EXPECT_EQ(nullptr, local.GetWindow());
    EXPECT_FALSE(local.IsInitialized());
    EXPECT_EQ(0, local.CancelSearch());
}

} // namespace
