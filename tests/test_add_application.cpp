// The Add Application window: the list of search results, the question above
// 200 results, the Search Program dialog it opens, and the rows it hands back.

#include <LibVEKGUI/CAddApplicationWindow.h>

#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>
#include <list>
#include <memory>
#include <string>
#include <vector>

#include <ipcapi/IPCStudentAPI.h>
#include <ipcapi/IPCTeacherAPI.h>
#include <vekdata/SearchResultData.h>

#include "foundation/IconCache.h"
#include "support/FakeTransports.h"
#include "support/VEKTestHarness.h"

using namespace vektest;
using LibVEKData::CApplicationInfo;
using LibVEKGUI::CAddApplicationWindow;

namespace {

// Checked for equality against the box's text, and passed through Marked() where the translation
// is tested, so it has to match the window's own text letter for letter.
const char* const kQuestion = "The sum of search result has exceeded 200. Do you want to clear the old search result?";

// Makes records that can be told apart by their number: Programs(3) gives "Program 00000" to
// "Program 00002" with enable values 0, 1, 0. Row n of the list is therefore program n, which the
// large tests rely on.
std::vector<CApplicationInfo> Programs(int count)
{
    std::vector<CApplicationInfo> programs;
    for (int n = 0; n < count; ++n) {
        char name[32], path[32];
        snprintf(name, sizeof name, "Program %05d", n);
        snprintf(path, sizeof path, "/opt/bin/p%05d", n);
        programs.emplace_back(name, path, "", n % 2);
    }
    return programs;
}

// Writes the file that the window loads, holding just the given records. The ASSERT leaves only
// this helper when saving fails; the calling test is marked as failed but runs on.
void WriteResults(const std::vector<CApplicationInfo>& programs)
{
    LibVEKData::CSearchResultData data;
    for (const CApplicationInfo& program : programs)
        data.AddOrReplace(program);
    ASSERT_EQ(0, data.Save2File(ConfigPath("SearchResult.xml")));
}

// Compares the four fields by value, because the records handed back are copies in the test's own
// list and not the objects that were written.
bool SameRecord(const CApplicationInfo& a, const CApplicationInfo& b)
{
    return a.GetName() == b.GetName() && a.GetPath() == b.GetPath() && a.GetCustomIcon() == b.GetCustomIcon() &&
        a.GetEnable() == b.GetEnable();
}

std::vector<std::string> Names(const std::list<CApplicationInfo>& records)
{
    std::vector<std::string> names;
    for (const CApplicationInfo& record : records)
        names.push_back(record.GetName());
    return names;
}

// Plays the opener of the window. Both transports are fakes, so a search started in the dialog is
// recorded instead of run, and OnClosed stores what the window hands back for the test to check.
class AddApplicationTest : public VEKTest {
protected:
    void SetUp() override
    {
        // The base fixture comes first and is torn down last. The transports have to be in place
        // before a test opens a window, as the search dialog sends its request through these
        // process-wide API objects.
        VEKTest::SetUp();
        local = std::make_shared<RecordingStudentTransport>();
        local->HoldSearches(true);
        IPCAPI::IPCStudentAPI::GetInstance()->SetTransport(local);
        remote = std::make_shared<FakeTeacherTransport>(std::vector<std::string>{"anna", "ben"});
        IPCAPI::IPCTeacherAPI::GetInstance()->SetTransport(remote);
        parent = gtk_window_new(GTK_WINDOW_TOPLEVEL);
        gtk_widget_show(parent);
    }

    void TearDown() override
    {
        // Deliveries still under way are waited for while the window and both transports exist;
        // after this the window goes first, then the transports, then the parent it was shown
        // over.
        WaitFor([this] { return local->PendingDeliveries() == 0 && remote->PendingDeliveries() == 0; });
        window.reset();
        IPCAPI::IPCStudentAPI::GetInstance()->SetTransport(nullptr);
        IPCAPI::IPCTeacherAPI::GetInstance()->SetTransport(nullptr);
        if (parent != NULL)
            gtk_widget_destroy(parent);
        VEKTest::TearDown();
    }

    // The opener's side, as the Shell Settings window does it.
    static void OnClosed(GtkWidget*, void* data)
    {
        // The data pointer is the fixture that Open passed to ShowModal. The function is static
        // because GTK calls it as a plain C callback.
        AddApplicationTest* self = static_cast<AddApplicationTest*>(data);
        // unique_ptr::reset clears the pointer before it runs the destructor, so a close signal
        // sent during deletion finds it null here. Without this check the callback would call into
        // a half-destroyed window.
        if (!self->window)
            return; // being deleted: no answer
        ++self->closedCalls;
        self->handedCount = self->window->GetSelectApplicationList(self->handedBack);
    }

    // Starts each round afresh and may be called several times in a test. The old window is
    // deleted before the new one is made, so lookups by title or label cannot find a leftover, and
    // the counters then describe the new window only.
    void Open(bool remoteSearch = false)
    {
        window.reset();
        closedCalls = 0;
        handedCount = -1;
        handedBack.clear();
        window.reset(new CAddApplicationWindow(remoteSearch));
        ASSERT_EQ(0, window->Init());
        ASSERT_EQ(1, window->ShowModal(parent, G_CALLBACK(OnClosed), this));
        // Borrowed from the window's widget tree: it is good until the window closes, and each
        // Open has to look it up again.
        view = FindByType(window->GetWindow(), GTK_TYPE_TREE_VIEW);
        ASSERT_NE(nullptr, view);
    }

    GtkWidget* Button(const std::string& label) const { return FindByLabel(window->GetWindow(), label); }

    // Presses Search and returns the Search Program dialog it opened.
    GtkWidget* OpenSearchDialog()
    {
        Click(Button("Search"));
        return FindToplevelByTitle("Search Program");
    }

    // Adds rows to the selection without clearing it, which works because the list is in multiple
    // selection mode. The order of the numbers is the order of selecting, not of the rows.
    void SelectRows(const std::vector<int>& rows)
    {
        GtkTreeSelection* selection = gtk_tree_view_get_selection(GTK_TREE_VIEW(view));
        for (int row : rows) {
            // The list is flat, so a path has one index, ended by -1. The selection does not take
            // the path over, so it is freed here.
            GtkTreePath* path = gtk_tree_path_new_from_indices(row, -1);
            gtk_tree_selection_select_path(selection, path);
            gtk_tree_path_free(path);
        }
        RunUntilIdle();
    }

    // Returns a borrowed picture, or NULL when the row does not exist or has no icon. It must not
    // be unreferenced by the caller nor kept past a reload or another Open.
    GdkPixbuf* RowIcon(int row) const
    {
        GtkTreeModel* model = gtk_tree_view_get_model(GTK_TREE_VIEW(view));
        GtkTreeIter iter;
        GdkPixbuf* pixbuf = NULL;
        if (gtk_tree_model_iter_nth_child(model, &iter, NULL, row))
            gtk_tree_model_get(model, &iter, 0, &pixbuf, -1);
        if (pixbuf != NULL)
            g_object_unref(pixbuf); // the row keeps its own reference
        return pixbuf;
    }

    // Column 1 is the name shown. Column 0 holds the icon and column 2 the pointer to the record
    // behind the row.
    std::vector<std::string> RowNames() const
    {
        std::vector<std::string> names;
        for (int row = 0; row < RowCount(view); ++row)
            names.push_back(CellText(view, row, 1));
        return names;
    }

    std::shared_ptr<RecordingStudentTransport> local;
    std::shared_ptr<FakeTeacherTransport> remote;
    std::unique_ptr<CAddApplicationWindow> window;
    GtkWidget* parent = NULL;
    GtkWidget* view = NULL;
    // Counts real closings only; a close signal during deletion is not counted.
    int closedCalls = 0;
    // What GetSelectApplicationList returned. The start value -1 means the callback never asked,
    // which keeps that apart from 0, an answer with no records.
    int handedCount = -1;
    std::list<CApplicationInfo> handedBack;
};

TEST_F(AddApplicationTest, ListsTheResultFileInOrder)
{
    UseTestLanguage();
    // The names are neither in ascending nor in descending order, so a list that sorted them would
    // fail the check on RowNames.
    WriteResults({CApplicationInfo("Writer", "/opt/w", ""), CApplicationInfo("Browser", "/opt/b", ""),
                  CApplicationInfo("Atlas", "/opt/a", "")});
    Open();
    GtkWidget* toplevel = window->GetWindow();
    EXPECT_EQ(Marked("Add Application"), gtk_window_get_title(GTK_WINDOW(toplevel)));
    EXPECT_NE(nullptr, Button(Marked("Search")));
    EXPECT_NE(nullptr, Button(Marked("OK")));
    EXPECT_NE(nullptr, Button(Marked("Cancel")));
    EXPECT_EQ((std::vector<std::string>{"Writer", "Browser", "Atlas"}), RowNames());
    for (int row = 0; row < 3; ++row) {
        // The record is reached through the row itself, so this shows that the pointer belongs to
        // the same program as the name beside it.
        const CApplicationInfo* record = static_cast<const CApplicationInfo*>(CellPointer(view, row, 2));
        ASSERT_NE(nullptr, record);
        EXPECT_EQ(CellText(view, row, 1), record->GetName());
    }
    // gtk_widget_has_focus also needs the toplevel to have the input focus, which a test display
    // may not give it. gtk_widget_is_focus asks only whether OK is the focus widget inside its
    // window.
    EXPECT_TRUE(gtk_widget_has_focus(Button(Marked("OK"))) || gtk_widget_is_focus(Button(Marked("OK"))));
    EXPECT_EQ(GTK_SELECTION_MULTIPLE, gtk_tree_selection_get_mode(gtk_tree_view_get_selection(GTK_TREE_VIEW(view))));
}

// Up to 200 listed results Search opens the dialog at once; above, the user
// is asked first whether to clear them, and the answer travels with the search
// request as its clear flag.
TEST_F(AddApplicationTest, QuestionAboveTwoHundredResults)
{
    // CLOSED is the question box being closed without pressing a button, and NONE means that no
    // box may appear at all.
    enum Answer { NONE, YES, NO, CLOSED };
    struct Case {
        int results;
        bool remoteSearch;
        Answer answer;
        const char* flag;
    };
    // The limit itself is still without a question: 200 rows send "0" unasked, 201 rows ask. Only
    // Yes sends "1"; No and closing the box both go on with the search and keep the old results.
    const Case cases[] = {
        {200, false, NONE, "0"}, {201, false, YES, "1"}, {201, false, NO, "0"}, {201, false, CLOSED, "0"},
        {200, true, NONE, "0"},  {201, true, YES, "1"},  {201, true, NO, "0"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << c.results << (c.remoteSearch ? " remote " : " local ") << c.answer);
        WriteResults(Programs(c.results));
        Open(c.remoteSearch);
        ASSERT_EQ(c.results, RowCount(view));
        // The list of boxes seen keeps growing over the cases, so each case compares with the
        // count before its own click.
        size_t boxesBefore = MessageBoxesSeen().size();
        // The answer is arranged before the click, because the question has already been shown and
        // answered by the time OpenSearchDialog returns.
        if (c.answer == YES)
            ExpectMessageBox(GTK_RESPONSE_YES);
        else if (c.answer == NO)
            ExpectMessageBox(GTK_RESPONSE_NO);
        else if (c.answer == CLOSED)
            ExpectMessageBoxClosedByWindowManager();
        GtkWidget* search = OpenSearchDialog();
        ASSERT_NE(nullptr, search);
        std::vector<MessageBoxSeen> boxes = MessageBoxesSeen();
        ASSERT_EQ(boxesBefore + (c.answer == NONE ? 0 : 1), boxes.size());
        if (c.answer != NONE) {
            EXPECT_EQ(kQuestion, boxes.back().text);
            EXPECT_EQ(GTK_MESSAGE_INFO, boxes.back().type);
        }
        // the remote dialog has no Browse...: the path is on the students
        EXPECT_EQ(!c.remoteSearch, FindByLabel(search, "Browse...") != NULL);
        // The dialog has to belong to this window and not to the parent behind it.
        EXPECT_EQ(GTK_WINDOW(window->GetWindow()), gtk_window_get_transient_for(GTK_WINDOW(search)));

        TypeText(FindByType(search, GTK_TYPE_ENTRY), "/opt");
        Click(FindByLabel(search, "Search"));
        const char* call = c.remoteSearch ? "SearchProgram" : "SearchLocalProgram";
        // Each kind of search goes to its own transport under its own name. The fakes live through
        // all cases, so only the last call is the one just made.
        std::vector<TransportCall> calls = c.remoteSearch ? remote->CallsNamed(call) : local->CallsNamed(call);
        ASSERT_FALSE(calls.empty());
        EXPECT_EQ((std::vector<std::string>{"/opt", c.flag}), calls.back().args);
        // Closed before the next case, whose Open deletes the window this dialog belongs to.
        CloseByWindowManager(search);
    }
}

TEST_F(AddApplicationTest, TheQuestionIsTranslated)
{
    UseTestLanguage();
    WriteResults(Programs(201));
    Open();
    // No is enough here: it still leads on to the Search Program dialog, so one pass checks the
    // translated question and the translated dialog title.
    ExpectMessageBox(GTK_RESPONSE_NO);
    Click(Button(Marked("Search")));
    ASSERT_EQ(1u, MessageBoxesSeen().size());
    EXPECT_EQ(Marked(kQuestion), MessageBoxesSeen()[0].text);
    GtkWidget* search = FindToplevelByTitle(Marked("Search Program"));
    ASSERT_NE(nullptr, search);
    CloseByWindowManager(search);
}

TEST_F(AddApplicationTest, OkHandsTheSelectedRecordsInRowOrder)
{
    // The records differ in all four fields that SameRecord compares, so a field lost on the way
    // back shows up.
    std::vector<CApplicationInfo> programs = {
        CApplicationInfo("Zeta", "/opt/z", "", 1),
        CApplicationInfo("Alpha", "/usr/bin/alpha", "/no/such/icon.png", 0),
        CApplicationInfo("Mid", "/opt/m", ConfigPath("icons/games.png"), 1),
        CApplicationInfo("Beta", "/opt/b", "", 0),
        CApplicationInfo("Gamma", "/opt/g", "", 1),
    };
    WriteResults(programs);
    Open();
    // Selected as 3, 0, 2 but expected as 0, 2, 3, that is Zeta, Mid, Beta: the order comes from
    // the rows and not from the clicks.
    SelectRows({3, 0, 2});
    Click(Button("OK"));
    // Only the GTK window is gone. The C++ object lives on until it is reset, which is why
    // GetWindow can still be asked.
    EXPECT_EQ(nullptr, window->GetWindow());
    EXPECT_EQ(1, closedCalls);
    ASSERT_EQ(3, handedCount);
    ASSERT_EQ(3u, handedBack.size());
    auto it = handedBack.begin();
    for (int row : {0, 2, 3}) {
        EXPECT_TRUE(SameRecord(programs[row], *it)) << "row " << row << " handed back as " << it->GetName();
        ++it;
    }
}

TEST_F(AddApplicationTest, OkWithNothingSelectedHandsAnEmptyList)
{
    WriteResults(Programs(4));
    Open();
    Click(Button("OK"));
    EXPECT_EQ(nullptr, window->GetWindow());
    EXPECT_EQ(1, closedCalls);
    // 0 and not -1: the opener was called and asked, and got an empty answer.
    EXPECT_EQ(0, handedCount);
    EXPECT_TRUE(handedBack.empty());
}

// Cancel and the close box both close without handing anything back.
TEST_F(AddApplicationTest, CancelAndTheCloseBoxHandNothing)
{
    for (bool closeBox : {false, true}) {
        SCOPED_TRACE(closeBox ? "close box" : "Cancel");
        WriteResults(Programs(4));
        Open();
        // Rows are selected on purpose, so that the 0 below shows the selection being dropped and
        // not merely missing.
        SelectRows({1, 2});
        if (closeBox)
            CloseByWindowManager(window->GetWindow());
        else
            Click(Button("Cancel"));
        EXPECT_EQ(nullptr, window->GetWindow());
        EXPECT_EQ(1, closedCalls);
        EXPECT_EQ(0, handedCount);
    }
}

TEST_F(AddApplicationTest, UnusableIconsShowTheDefaultIcon)
{
    // This file exists but cannot be decoded, which is a different failure from the empty path and
    // the path without a file in the other two rows.
    std::string broken = ConfigPath("icons/broken.png");
    ASSERT_TRUE(WriteFile(broken, "not a picture"));
    std::string own = ConfigPath("icons/own.png");
    // 20 pixels wide, so this picture cannot be mistaken for the 48 pixel default.
    ASSERT_TRUE(WritePng(own, 20, 0xff0000ff));
    WriteResults({CApplicationInfo("No Icon", "/opt/1", ""), CApplicationInfo("Missing", "/opt/2", "/no/such.png"),
                  CApplicationInfo("Broken", "/opt/3", broken), CApplicationInfo("Own", "/opt/4", own)});
    Open();
    for (int row = 0; row < 3; ++row) {
        SCOPED_TRACE(CellText(view, row, 1));
        GdkPixbuf* icon = RowIcon(row);
        ASSERT_NE(nullptr, icon);
        // the generated default picture: 48 pixels, blue-grey
        EXPECT_EQ(48, gdk_pixbuf_get_width(icon));
        // The first three bytes are the red, green and blue of the top left pixel.
        const guchar* pixel = gdk_pixbuf_get_pixels(icon);
        EXPECT_EQ((std::vector<int>{0x30, 0x70, 0xc0}), (std::vector<int>{pixel[0], pixel[1], pixel[2]}));
    }
    ASSERT_NE(nullptr, RowIcon(3));
    EXPECT_EQ(20, gdk_pixbuf_get_width(RowIcon(3)));
    EXPECT_EQ(0xff, gdk_pixbuf_get_pixels(RowIcon(3))[0]);

    // without the default picture such a row has no icon, and is still listed
    ASSERT_EQ(0, unlink(ConfigPath("image/gui_default_app.png").c_str()));
    // The list is loaded anew in a fresh window, now that the default picture's file is gone. Row
    // 3 must keep its icon, as it never needed the default.
    Open();
    ASSERT_EQ(4, RowCount(view));
    EXPECT_EQ(nullptr, RowIcon(0));
    EXPECT_NE(nullptr, RowIcon(3));
}

// The icons come from the process-wide cache: a reload decodes nothing
// again, and results whose icon files are gone, however many, take no place
// in the cache that the pictures need.
TEST_F(AddApplicationTest, ReloadsDecodeNothingAgainAndMissingIconsTakeNoCachePlace)
{
    // The cache is shared by the whole process, so its capacity is remembered here and put back at
    // the end for the tests that follow.
    const std::size_t capacity = LibVEKGUI::IconCache::Capacity();
    LibVEKGUI::IconCache::Clear();
    // With 4 places and 50 missing files, failed lookups that took a place would push out the two
    // real pictures, and the reload would have to decode them again.
    LibVEKGUI::IconCache::SetCapacity(4);
    std::vector<CApplicationInfo> programs;
    programs.emplace_back("Own", "/opt/own", ConfigPath("icons/games.png"));
    for (int n = 0; n < 50; ++n)
        programs.emplace_back("Gone " + std::to_string(n), "/opt/g" + std::to_string(n),
                              "/no/such/icon" + std::to_string(n) + ".png");
    WriteResults(programs);
    Open();
    ASSERT_EQ(51, RowCount(view));
    // the own picture and the default one
    EXPECT_EQ(2u, LibVEKGUI::IconCache::GetStats().decodes);
    // LoadXMLData returns the number of rows loaded. The decode count has to stay at 2 after it.
    EXPECT_EQ(51, window->LoadXMLData());
    EXPECT_EQ(2u, LibVEKGUI::IconCache::GetStats().decodes);
    // The widths tell the pictures apart: row 0 shows its own at 32 pixels, row 50 the default at
    // 48.
    EXPECT_EQ(32, gdk_pixbuf_get_width(RowIcon(0)));
    EXPECT_EQ(48, gdk_pixbuf_get_width(RowIcon(50)));
    LibVEKGUI::IconCache::SetCapacity(capacity);
}

// Closing the Search Program dialog reloads the file as it is then.
TEST_F(AddApplicationTest, TheListFollowsTheFileWhenTheSearchDialogCloses)
{
    WriteResults({CApplicationInfo("Old One", "/opt/o1", ""), CApplicationInfo("Old Two", "/opt/o2", "")});
    Open();
    ASSERT_EQ(2, RowCount(view));

    GtkWidget* search = OpenSearchDialog();
    ASSERT_NE(nullptr, search);
    WriteResults({CApplicationInfo("New A", "/opt/a", ""), CApplicationInfo("New B", "/opt/b", ""),
                  CApplicationInfo("New C", "/opt/c", "")});
    EXPECT_EQ(2, RowCount(view)) << "nothing is reloaded while the dialog is open";
    CloseByWindowManager(search);
    EXPECT_EQ((std::vector<std::string>{"New A", "New B", "New C"}), RowNames());

    // a file that cannot be read leaves what was loaded, without a message
    search = OpenSearchDialog();
    // Half of the text is no complete XML document, so the load fails and the three rows from
    // before stay.
    std::string text = ReadFile(ConfigPath("SearchResult.xml"));
    ASSERT_TRUE(WriteFile(ConfigPath("SearchResult.xml"), text.substr(0, text.size() / 2)));
    CloseByWindowManager(search);
    EXPECT_EQ((std::vector<std::string>{"New A", "New B", "New C"}), RowNames());

    // An empty but readable file is not a failure: it does clear the list, unlike the cut one
    // above.
    search = OpenSearchDialog();
    WriteResults({});
    CloseByWindowManager(search);
    EXPECT_EQ(0, RowCount(view));

    // the rows point into the new data: OK still hands back real records
    search = OpenSearchDialog();
    WriteResults({CApplicationInfo("Last", "/opt/last", "")});
    CloseByWindowManager(search);
    SelectRows({0});
    Click(Button("OK"));
    EXPECT_EQ(std::vector<std::string>{"Last"}, Names(handedBack));
}

TEST_F(AddApplicationTest, TruncatedOrMissingFileGivesAnEmptyList)
{
    // The missing case has to run first, while no result file has been written yet; the second
    // pass creates one.
    for (bool missing : {true, false}) {
        SCOPED_TRACE(missing ? "missing" : "truncated");
        if (!missing) {
            WriteResults(Programs(3));
            std::string text = ReadFile(ConfigPath("SearchResult.xml"));
            // Cutting the last 20 characters damages the end of the document. A new window has no
            // earlier rows to fall back on, so the list is empty here.
            ASSERT_TRUE(WriteFile(ConfigPath("SearchResult.xml"), text.substr(0, text.size() - 20)));
        }
        Open();
        EXPECT_EQ(0, RowCount(view));
        Click(Button("OK"));
        EXPECT_EQ(0, handedCount);
    }
}

TEST_F(AddApplicationTest, TenThousandResults)
{
    std::vector<CApplicationInfo> programs = Programs(10000);
    WriteResults(programs);
    Open();
    ASSERT_EQ(10000, RowCount(view));
    EXPECT_EQ("Program 00000", CellText(view, 0, 1));
    EXPECT_EQ("Program 09999", CellText(view, 9999, 1));
    // Selected from the bottom up again, and handed back with row 5000 first.
    SelectRows({9999, 5000});
    Click(Button("OK"));
    ASSERT_EQ(2u, handedBack.size());
    EXPECT_TRUE(SameRecord(programs[5000], handedBack.front()));
    EXPECT_TRUE(SameRecord(programs[9999], handedBack.back()));
}

// From Search to the list with the real local search behind the API.
TEST_F(AddApplicationTest, ARealLocalSearchEndsUpInTheList)
{
    // Takes out the recording transport that SetUp put in, so that the request reaches the real
    // search.
    IPCAPI::IPCStudentAPI::GetInstance()->SetTransport(nullptr);
    // An array and not a pointer to a literal, because mkdtemp writes the final name over the X
    // characters.
    char pattern[] = "/tmp/vek-addapp-XXXXXX";
    ASSERT_NE(nullptr, mkdtemp(pattern));
    std::string root = pattern;
    ASSERT_TRUE(WriteFile(root + "/runme", "#!/bin/sh\n"));
    // The execute permission is what sets runme apart from readme; only runme may turn up, hence
    // the single row below.
    ASSERT_EQ(0, chmod((root + "/runme").c_str(), 0755));
    ASSERT_TRUE(WriteFile(root + "/readme", "text"));

    Open();
    EXPECT_EQ(0, RowCount(view));
    GtkWidget* search = OpenSearchDialog();
    ASSERT_NE(nullptr, search);
    TypeText(FindByType(search, GTK_TYPE_ENTRY), root);
    Click(FindByLabel(search, "Search"));
    // The search ends some time after the click. The dialog may be closed only then, as closing it
    // is what reloads the list.
    EXPECT_TRUE(WaitFor([&] { return FindByLabel(search, "Search program is done!") != NULL; }));
    CloseByWindowManager(search);
    ASSERT_EQ(1, RowCount(view));
    EXPECT_EQ(root + "/runme", static_cast<const CApplicationInfo*>(CellPointer(view, 0, 2))->GetPath());
    std::error_code ignored;
    // With an error code given, a failed clean-up does not throw and cannot fail the test.
    std::filesystem::remove_all(root, ignored);
}

// Deleting the window while its search dialog is open takes both down.
TEST_F(AddApplicationTest, DeletingTheWindowWithItsSearchDialogOpen)
{
    WriteResults(Programs(2));
    Open();
    GtkWidget* search = OpenSearchDialog();
    ASSERT_NE(nullptr, search);
    TypeText(FindByType(search, GTK_TYPE_ENTRY), "/opt");
    Click(FindByLabel(search, "Search"));
    // Opening the window has already logged a load, so the log is emptied for the count below to
    // cover the deletion alone.
    ClearLog();
    window.reset();
    RunUntilIdle();
    EXPECT_EQ(nullptr, FindToplevelByTitle("Search Program"));
    EXPECT_EQ(nullptr, FindToplevelByTitle("Add Application"));
    // A search dialog that closes normally makes the window reload its list. During deletion that
    // must not happen, as the window is already going away.
    EXPECT_EQ(0, CountLine("CAddApplicationWindow::LoadXMLData >>Start"));
}

} // namespace
