// The Program Registration page: listing, new category names, deleting,
// showing and hiding programs, adding chosen programs, restoring the factory
// categories, button sensitivity, the dirty test and renaming in place.

#include <fcntl.h>
#include <gdk/gdkkeysyms.h>
#include <sys/stat.h>

#include <algorithm>
#include <functional>

#include <vekdata/TabNavigationData.h>

#include "foundation/IconCache.h"
#include "support/ProgramPageWindow.h"

using namespace vektest;
using LibVEKData::CApplicationInfo;
using LibVEKData::CCategory;

namespace {

class ProgramPageTest : public ProgramPageWindowTest {
public:
    // Gives the first renderer of column 1, the name column, or null if the column has none. The
    // list is the caller's to free, but the renderer still belongs to the column and must not be
    // released.
    GtkCellRenderer* CategoryNameRenderer()
    {
        GList* cells =
            gtk_cell_layout_get_cells(GTK_CELL_LAYOUT(gtk_tree_view_get_column(GTK_TREE_VIEW(Categories()), 1)));
        GtkCellRenderer* renderer = cells ? GTK_CELL_RENDERER(cells->data) : nullptr;
        g_list_free(cells);
        return renderer;
    }
    // F2 on the category list, as the keyboard gives it.
    void PressF2()
    {
        // The event below is addressed to the top window, which passes keys on to its focus
        // widget. Without the focus here F2 would not reach the category list.
        gtk_widget_grab_focus(Categories());
        GdkEvent* event = gdk_event_new(GDK_KEY_PRESS);
        // gdk_event_free drops a reference on the event's window, so one is taken for it here.
        // Without it the top window would lose a reference it still needs.
        event->key.window = GDK_WINDOW(g_object_ref(gtk_widget_get_window(Top())));
        event->key.send_event = TRUE;
        event->key.keyval = GDK_F2;
        event->key.time = GDK_CURRENT_TIME;
        gtk_main_do_event(event);
        gdk_event_free(event);
        RunUntilIdle();
    }
    // The signal the name cell gives when in-place editing ends with this text.
    void EditCategoryInPlace(int row, const std::string& text)
    {
        // In a flat list a row's tree path is just its number, so row 2 has the path "2".
        std::string path = std::to_string(row);
        g_signal_emit_by_name(CategoryNameRenderer(), "edited", path.c_str(), text.c_str());
        RunUntilIdle();
    }
    // Looked up through the translated caption, so it is also found after UseMarkedTexts.
    GtkWidget* RestoreButton() { return FindByLabel(Top(), T("Restore to Default")); }
};

TEST_F(ProgramPageTest, LayoutTextsAndAccessibleNames)
{
    // Switched on before the window is built, so its captions are made from the marked texts. A
    // text that bypasses translation then lacks the mark and fails its comparison.
    UseMarkedTexts();
    Open();
    GtkWidget* page = ShellPage(Top(), 1);
    GtkWidget* tab = gtk_notebook_get_tab_label(ShellNotebook(Top()), page);
    EXPECT_STREQ(Marked("Program Registration").c_str(), gtk_label_get_text(GTK_LABEL(tab)));
    EXPECT_STREQ("label-font", gtk_widget_get_name(tab));
    EXPECT_NE(nullptr, FindByName(page, "small-button"));

    // A column without a title may give null, which is turned into an empty string here so that
    // the picture columns can be compared like the others.
    auto title = [](GtkWidget* view, int column) {
        const char* t = gtk_tree_view_column_get_title(gtk_tree_view_get_column(GTK_TREE_VIEW(view), column));
        return std::string(t ? t : "");
    };
    EXPECT_EQ("", title(Categories(), 0));
    EXPECT_EQ(Marked("Category"), title(Categories(), 1));
    EXPECT_EQ(Marked("Show"), title(Programs(), 0));
    EXPECT_EQ("", title(Programs(), 1));
    EXPECT_EQ(Marked("Program name"), title(Programs(), 2));
    EXPECT_EQ(GTK_SELECTION_SINGLE,
              gtk_tree_selection_get_mode(gtk_tree_view_get_selection(GTK_TREE_VIEW(Categories()))));

    // The accessible names tell the two Add, Delete and Edit buttons apart, while their tooltips
    // are the same short words. The width is a lower bound in pixels, not the exact size.
    struct Expected {
        GtkWidget* button;
        const char* what;
        const char* tooltip;
        int width;
    } buttons[] = {
        {Accessible("Add category"), "Add category", "Add", 32},
        {Accessible("Delete category"), "Delete category", "Delete", 32},
        {Accessible("Edit category"), "Edit category", "Edit", 55},
        {Accessible("Add program"), "Add program", "Add", 32},
        {Accessible("Delete program"), "Delete program", "Delete", 32},
        {Accessible("Edit program"), "Edit program", "Edit", 55},
        {RestoreButton(), "Restore to Default", "Restore to Default", 155},
    };
    for (const Expected& e : buttons) {
        SCOPED_TRACE(e.what);
        ASSERT_NE(nullptr, e.button);
        // Asks for the nearest ancestor of the page's own type and compares it with the page,
        // which shows that the button sits on this page and not on another one.
        EXPECT_EQ(page, gtk_widget_get_ancestor(e.button, G_OBJECT_TYPE(page)));
        gchar* tip = gtk_widget_get_tooltip_text(e.button);
        EXPECT_EQ(Marked(e.tooltip), tip ? tip : "");
        g_free(tip);
        // the given size, or more where the (marked) caption needs it
        int width = 0, height = 0;
        gtk_widget_get_size_request(e.button, &width, &height);
        // With a given width of 55, a caption needing 70 must lead to a request of 70, while one
        // needing 40 leaves it at 55. The height follows the same rule from 32.
        EXPECT_EQ(std::max(e.width, e.button->requisition.width), width);
        EXPECT_EQ(std::max(32, e.button->requisition.height), height);
    }
    // the category Edit button comes first under its caption
    EXPECT_EQ(Accessible("Edit category"), FindByLabel(page, Marked("Edit")));
}

TEST_F(ProgramPageTest, ListsCategoriesAndTheProgramsOfTheFirst)
{
    ClearLog();
    Open();
    EXPECT_EQ((std::vector<std::string>{"Games", "Office", "Empty"}), Column(Categories(), 1));
    // The first category is selected by the listing itself, which is why its programs are there
    // without a click.
    EXPECT_EQ(0, SelectedRow(Categories()));
    EXPECT_EQ((std::vector<std::string>{"Chess", "Mines"}), Column(Programs(), 2));
    EXPECT_TRUE(CellBool(Programs(), 0, 0));
    EXPECT_FALSE(CellBool(Programs(), 1, 0));
    // each row points at its record: the category row at the category whose programs are listed
    CCategory* games = static_cast<CCategory*>(CellPointer(Categories(), 0, 2));
    ASSERT_NE(nullptr, games);
    EXPECT_EQ("Games", games->GetName());
    // The program row holds the address of the record inside the category's own list, not of a
    // copy, so an edit through the row changes the data that is saved.
    EXPECT_EQ(games->GetPApplicationInfoList()->front(), CellPointer(Programs(), 0, 3));
    // Icons at 32 x 32, the default picture where the file is missing.
    EXPECT_EQ(GAMES_COLOUR, RowPictureColour(Categories(), 0, 0));
    EXPECT_EQ(OFFICE_COLOUR, RowPictureColour(Categories(), 1, 0));
    // This category names no icon at all, and the default picture stands in just as it does for
    // the program Mines below.
    EXPECT_EQ(DEFAULT_COLOUR, RowPictureColour(Categories(), 2, 0));
    EXPECT_EQ(GAMES_COLOUR, RowPictureColour(Programs(), 0, 1));
    EXPECT_EQ(DEFAULT_COLOUR, RowPictureColour(Programs(), 1, 1));
    // The programs are listed from within the listing of the categories, so their trace lies
    // between its start and end lines.
    EXPECT_TRUE(HasSequence({"CShellSettingCtrl::initProgramRegistration >>Start",
                             "CShellSettingCtrl::initProgramRegistration <<End",
                             "CShellSettingCtrl::ShowTabNavPolicy >>Start", "CShellSettingCtrl::showPrograms >>Start",
                             "CShellSettingCtrl::showPrograms <<End", "CShellSettingCtrl::ShowTabNavPolicy <<End"}));
    // the category Edit offers is the shown one
    EXPECT_EQ(std::make_pair(std::string("Games"), ConfigPath("icons/games.png")), CurrentCategory());

    // Moving the cursor shows the other category.
    SelectRow(Categories(), 1);
    EXPECT_EQ((std::vector<std::string>{"Writer"}), Column(Programs(), 2));
    EXPECT_EQ(std::make_pair(std::string("Office"), ConfigPath("icons/office.png")), CurrentCategory());
    SelectRow(Categories(), 2);
    // A category without programs must empty the list, or the programs of Office would stay on
    // show under it.
    EXPECT_EQ(0, RowCount(Programs()));
}

// The rows share one decoded picture per file for the process: listing,
// clicking through the categories and opening the window again decode each
// file once, until the file changes.
TEST_F(ProgramPageTest, EachIconFileIsDecodedOnceUntilItChanges)
{
    namespace IconCache = LibVEKGUI::IconCache;
    const std::string games = ConfigPath("icons/games.png"), office = ConfigPath("icons/office.png");
    // The Games picture is used by its category and by programs in both categories, so a decode
    // per row would give a higher count than a decode per file. Mines has no icon and Go names a
    // missing one; both fall back to the default picture.
    const std::vector<Cat> cats = {
        {"Games",
         games,
         {{"Chess", "/usr/bin/chess", games, 1},
          {"Mines", "/usr/bin/mines", "", 1},
          {"Go", "/usr/bin/go", ConfigPath("icons/missing.png"), 1}}},
        {"Office", office, {{"Writer", "/usr/bin/writer", games, 1}, {"Calc", "/usr/bin/calc", office, 1}}},
        {"Empty", "", {}}};
    // The cache belongs to the process, so pictures decoded by earlier tests must go before
    // decodes are counted.
    IconCache::Clear();
    Open(cats);
    // games, office and the default picture (a missing file is not read),
    // and the two legend pictures of the lock page
    const unsigned long opened = 5;
    EXPECT_EQ(opened, IconCache::GetStats().decodes);
    // Rows 0 and 1 come up twice, so returning to a category is covered as well as seeing it for
    // the first time.
    for (int row : {1, 2, 0, 1, 0}) {
        SCOPED_TRACE(row);
        SelectRow(Categories(), row);
        EXPECT_EQ(opened, IconCache::GetStats().decodes);
    }
    // The last row visited was 0, so these are Chess, Mines and Go. A cached picture must still be
    // the right one for its row.
    EXPECT_EQ((std::vector<guint32>{GAMES_COLOUR, DEFAULT_COLOUR, DEFAULT_COLOUR}),
              (std::vector<guint32>{RowPictureColour(Programs(), 0, 1), RowPictureColour(Programs(), 1, 1),
                                    RowPictureColour(Programs(), 2, 1)}));
    Open(cats);
    EXPECT_EQ(opened, IconCache::GetStats().decodes);

    // Another picture under the same name and size: the new mtime tells it apart.
    const guint32 changed = 0x11cc11ff;
    struct stat before;
    ASSERT_EQ(0, stat(office.c_str(), &before));
    ASSERT_TRUE(WritePng(office, 32, changed));
    struct timespec later[2] = {before.st_mtim, before.st_mtim};
    later[0].tv_sec += 10;
    later[1].tv_sec += 10;
    // Rewriting the file right away could leave the same time stamp, so it is set 10 seconds later
    // than before. The array holds the access time first and the modification time second.
    ASSERT_EQ(0, utimensat(AT_FDCWD, office.c_str(), later, 0));
    // Selecting Office lists its programs anew: Writer still uses the unchanged Games file, Calc
    // the rewritten one. One more decode, 6 in all, is therefore expected.
    SelectRow(Categories(), 1);
    EXPECT_EQ(GAMES_COLOUR, RowPictureColour(Programs(), 0, 1));
    EXPECT_EQ(changed, RowPictureColour(Programs(), 1, 1));
    EXPECT_EQ(opened + 1, IconCache::GetStats().decodes);
}

// Lists filled before the window is drawn get their pictures from the icon
// workers, also when another category is shown before they arrive; once the
// window is up a category shows its pictures at once.
TEST_F(ProgramPageTest, PicturesOfTheFirstListingComeAfterTheFirstDrawing)
{
    namespace IconCache = LibVEKGUI::IconCache;
    const std::string games = ConfigPath("icons/games.png"), office = ConfigPath("icons/office.png");
    WriteCategories("TabNavigation.xml",
                    {{"Games", games, {{"Chess", "/usr/bin/chess", games, 1}, {"Go", "/usr/bin/go", "", 1}}},
                     {"Office", office, {{"Calc", "/usr/bin/calc", office, 1}}}});
    // With a filled cache the rows could have their pictures at once and nothing would be pending
    // below.
    IconCache::Clear();
    m_Window.reset(new TestShellSetting());
    // Init fills the lists but draws nothing, which leaves the icon requests waiting until Show
    // further down.
    m_Window->Init();
    EXPECT_LT(0, LibVEKGUI::PendingRowIcons(Programs())) << "decoded before the first drawing";
    SelectRow(Categories(), 1); // Office, before Games' pictures came
    m_Window->Show();
    // The pictures come from workers, so the rows are compared only after the wait.
    WaitForListIcons(Top());
    EXPECT_EQ((std::vector<std::string>{"Calc"}), Column(Programs(), 2));
    // Row 0 belonged to Chess when its picture was requested and belongs to Calc now. The late
    // Games picture must not end up in it.
    EXPECT_EQ(OFFICE_COLOUR, RowPictureColour(Programs(), 0, 1));
    EXPECT_EQ(GAMES_COLOUR, RowPictureColour(Categories(), 0, 0));
    EXPECT_EQ(OFFICE_COLOUR, RowPictureColour(Categories(), 1, 0));

    RunUntilIdle(); // drawn: now a category's pictures are there when it is shown
    // Emptied again so that the pictures cannot simply come from the cache. No pending icon after
    // the click then means that they were decoded during the listing.
    IconCache::Clear();
    SelectRow(Categories(), 0);
    EXPECT_EQ(0, LibVEKGUI::PendingRowIcons(Programs()));
    EXPECT_EQ((std::vector<guint32>{GAMES_COLOUR, DEFAULT_COLOUR}),
              (std::vector<guint32>{RowPictureColour(Programs(), 0, 1), RowPictureColour(Programs(), 1, 1)}));
}

// A window closed before its pictures came takes its lists' stores with it.
TEST_F(ProgramPageTest, AWindowClosedBeforeItsPicturesLeavesNoStoreBehind)
{
    WriteCategories("TabNavigation.xml", StandardCategories());
    LibVEKGUI::IconCache::Clear();
    m_Window.reset(new TestShellSetting());
    m_Window->Init();
    // If nothing were pending, closing the window would not exercise the case, so the test stops
    // here instead of passing for no reason.
    ASSERT_LT(0, LibVEKGUI::PendingRowIcons(Programs()));
    GObject* stores[] = {G_OBJECT(gtk_tree_view_get_model(GTK_TREE_VIEW(Categories()))),
                         G_OBJECT(gtk_tree_view_get_model(GTK_TREE_VIEW(Programs())))};
    // The loop variable must be a reference: GObject remembers the address given and writes null
    // there when the store is finalized. No reference to the store is taken, so the test does not
    // keep it alive itself.
    for (GObject*& store : stores)
        g_object_add_weak_pointer(store, reinterpret_cast<gpointer*>(&store));
    m_Window.reset();
    // Gives outstanding work the chance to finish and let go of the stores before they are
    // checked.
    RunUntilIdle();
    EXPECT_EQ(nullptr, stores[0]);
    EXPECT_EQ(nullptr, stores[1]);
    // Matters when a check above failed. A store still alive would later write null into this
    // array, which is gone once the test returns.
    for (GObject*& store : stores)
        if (store != nullptr)
            g_object_remove_weak_pointer(store, reinterpret_cast<gpointer*>(&store));
}

// The lists come out when their page is first shown, and the window keeps
// its size when they do.
TEST_F(ProgramPageTest, ListsComeOutWithTheirPageWithoutResizingTheWindow)
{
    WriteCategories("TabNavigation.xml", StandardCategories());
    m_Window.reset(new TestShellSetting());
    m_Window->Init();
    m_Window->Show();
    RunUntilIdle();
    // Taken while another page is in front, as the size to which the window must hold after the
    // lists appear.
    GtkAllocation before;
    gtk_widget_get_allocation(Top(), &before);
    for (GtkWidget* list : {Categories(), Programs()})
        EXPECT_FALSE(gtk_widget_get_visible(list)) << "measured before its page is shown";
    ShowShellPage(Top(), 1);
    RunUntilIdle();
    for (GtkWidget* list : {Categories(), Programs()}) {
        // Mapped asks for more than the visible flag: the list and its parents must really be on
        // display.
        EXPECT_TRUE(gtk_widget_get_mapped(list));
        GtkAllocation shown;
        // A list shown late could be left at its minimum size, so its height is checked as well as
        // its visibility.
        gtk_widget_get_allocation(list, &shown);
        EXPECT_LT(100, shown.height) << "the list fills its scroller";
    }
    GtkAllocation after;
    gtk_widget_get_allocation(Top(), &after);
    EXPECT_EQ(std::make_pair(before.width, before.height), std::make_pair(after.width, after.height));
    EXPECT_EQ(3, RowCount(Categories()));
}

TEST_F(ProgramPageTest, ShowReportsWhetherAnyCategoryWasListed)
{
    // An empty file gives no rows, and the function reports that as false.
    Open({});
    EXPECT_EQ(0, RowCount(Categories()));
    EXPECT_FALSE(m_Window->ShowTabNavPolicy());
    WriteCategories("TabNavigation.xml", {{"Only", "", {}}});
    m_Window->LoadXMLData();
    // Emptied by hand so that the row found afterwards must come from the call below and not from
    // an earlier listing.
    gtk_list_store_clear(GTK_LIST_STORE(gtk_tree_view_get_model(GTK_TREE_VIEW(Categories()))));
    EXPECT_TRUE(m_Window->ShowTabNavPolicy());
    EXPECT_EQ((std::vector<std::string>{"Only"}), Column(Categories(), 1));
}

// A null category is refused before the list is touched: the result is -1, the start line stands
// without its end line, and the programs listed before remain.
TEST_F(ProgramPageTest, ShowProgramsWithoutCategoryGivesUpWithoutExitTrace)
{
    Open();
    ClearLog();
    EXPECT_EQ(-1, m_Window->showPrograms(nullptr));
    EXPECT_EQ(1, CountLine("CShellSettingCtrl::showPrograms >>Start"));
    EXPECT_EQ(0, CountLine("CShellSettingCtrl::showPrograms <<End"));
    EXPECT_EQ((std::vector<std::string>{"Chess", "Mines"}), Column(Programs(), 2));
}

TEST_F(ProgramPageTest, NewCategoryTakesTheFirstFreeName)
{
    // The plain name is tried first, then the numbers from 2 upwards. With "New Category" and "New
    // Category(3)" present, the plain name is taken and (2) is free, so the gap is filled instead
    // of going on to (4).
    struct Case {
        std::vector<std::string> existing;
        std::string expected;
    } cases[] = {
        {{}, "New Category"},
        {{"New Category"}, "New Category(2)"},
        {{"New Category", "New Category(2)"}, "New Category(3)"},
        {{"New Category(2)"}, "New Category"},
        {{"new category", "NEW CATEGORY(2)"}, "New Category(3)"}, // the data library folds case
        {{"New Category", "New Category(3)"}, "New Category(2)"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.expected);
        std::vector<Cat> cats;
        for (const std::string& name : c.existing)
            cats.push_back({name, "", {}});
        Open(cats);
        ASSERT_TRUE(Click(Accessible("Add category")));
        // The new category goes to the end, so with two existing ones it is row 2, the index used
        // in the next check.
        ASSERT_EQ(c.existing.size() + 1, (size_t)RowCount(Categories()));
        EXPECT_EQ(c.expected, CellText(Categories(), (int)c.existing.size(), 1));
        EXPECT_EQ(c.expected, Saved().CategoryNames().back());
    }
}

TEST_F(ProgramPageTest, NewCategoryIsSelectedShownAndCountsBeforeItIsSaved)
{
    Open();
    ClearLog();
    ASSERT_TRUE(Click(Accessible("Add category")));
    // Checked before anything is saved, since the click itself has to mark the data as changed.
    EXPECT_TRUE(m_Window->IsDataDirty());
    EXPECT_TRUE(HasSequence({"CShellSettingCtrl::AddCategory >>Start", "CShellSettingCtrl::showPrograms >>Start",
                             "CShellSettingCtrl::showPrograms <<End", "CShellSettingCtrl::AddCategory <<End"}));
    // Two more clicks without saving in between: the names (2) and (3) come out right only if
    // unsaved categories count as taken.
    ASSERT_TRUE(Click(Accessible("Add category")));
    ASSERT_TRUE(Click(Accessible("Add category")));
    EXPECT_EQ(
        (std::vector<std::string>{"Games", "Office", "Empty", "New Category", "New Category(2)", "New Category(3)"}),
        Column(Categories(), 1));
    // Three categories from the file fill rows 0 to 2 and the new ones rows 3 to 5, so the
    // selection has moved to the latest.
    EXPECT_EQ(5, SelectedRow(Categories()));
    EXPECT_EQ(0, RowCount(Programs()));
    EXPECT_EQ(DEFAULT_COLOUR, RowPictureColour(Categories(), 5, 0));
    // The default picture is stored as a real path in the new category, not left empty, and the
    // saved file must hold the same path.
    EXPECT_EQ(std::make_pair(std::string("New Category(3)"), ConfigPath("image/gui_default_app.png")),
              CurrentCategory());
    SavedTabNav saved = Saved();
    EXPECT_EQ(Column(Categories(), 1), saved.CategoryNames());
    ASSERT_NE(nullptr, saved.Category("New Category(3)"));
    EXPECT_EQ(ConfigPath("image/gui_default_app.png"), saved.Category("New Category(3)")->GetCategoryIcon());
}

TEST_F(ProgramPageTest, NewCategoryNameIsTranslated)
{
    UseMarkedTexts();
    Open();
    ASSERT_TRUE(Click(Accessible("Add category")));
    ASSERT_TRUE(Click(Accessible("Add category")));
    EXPECT_EQ(Marked("New Category"), CellText(Categories(), 3, 1));
    // The number is appended to the translated name and is not part of the translated text.
    EXPECT_EQ(Marked("New Category") + "(2)", CellText(Categories(), 4, 1));
}

TEST_F(ProgramPageTest, DeletingACategoryTakesItsProgramsAndLeavesNoSelection)
{
    Open();
    // Office is in the middle, so both neighbours must survive and neither may take over the
    // selection.
    SelectRow(Categories(), 1);
    ClearLog();
    ASSERT_TRUE(Click(Accessible("Delete category")));
    EXPECT_TRUE(m_Window->IsDataDirty());
    EXPECT_EQ((std::vector<std::string>{"Games", "Empty"}), Column(Categories(), 1));
    EXPECT_EQ(0, RowCount(Programs()));
    // Nothing is selected in its place, and so the program list is empty too, although Games and
    // Empty are still there.
    EXPECT_EQ(-1, SelectedRow(Categories()));
    EXPECT_TRUE(HasSequence({"CShellSettingCtrl::DeleteCategory >>Start", "CShellSettingCtrl::DeleteCategory <<End"}));
    EXPECT_EQ(Column(Categories(), 1), Saved().CategoryNames());
}

// The buttons for a category need a selected category, those for deleting and editing a program
// also need a selected program. Adding a category and restoring the defaults stay possible
// throughout.
TEST_F(ProgramPageTest, ButtonsFollowTheSelection)
{
    struct Case {
        const char* situation;
        std::vector<Cat> file;
        std::function<void(ProgramPageTest*)> act;
        // category +, -, Edit; program +, -, Edit; Restore to Default
        bool sensitive[7];
    } cases[] = {
        {"no categories", {}, [](ProgramPageTest*) {}, {1, 0, 0, 0, 0, 0, 1}},
        {"category with programs, no program selected",
         StandardCategories(),
         [](ProgramPageTest*) {},
         {1, 1, 1, 1, 0, 0, 1}},
        {"program selected",
         StandardCategories(),
         [](ProgramPageTest* t) { SelectRow(t->Programs(), 1); },
         {1, 1, 1, 1, 1, 1, 1}},
        {"category without programs",
         StandardCategories(),
         [](ProgramPageTest* t) { SelectRow(t->Categories(), 2); },
         {1, 1, 1, 1, 0, 0, 1}},
        {"category deleted",
         StandardCategories(),
         [](ProgramPageTest* t) { Click(t->Accessible("Delete category")); },
         {1, 0, 0, 0, 0, 0, 1}},
        {"last category deleted",
         {{"Only", "", {{"A", "/a", "", 1}}}},
         [](ProgramPageTest* t) { Click(t->Accessible("Delete category")); },
         {1, 0, 0, 0, 0, 0, 1}},
        {"last program of a category deleted",
         StandardCategories(),
         [](ProgramPageTest* t) {
             // Office holds Writer alone. Deleting it leaves the category selected, so Add program
             // stays on while Delete and Edit go off.
             SelectRow(t->Categories(), 1);
             SelectRow(t->Programs(), 0);
             Click(t->Accessible("Delete program"));
         },
         {1, 1, 1, 1, 0, 0, 1}},
        {"category added",
         StandardCategories(),
         [](ProgramPageTest* t) { Click(t->Accessible("Add category")); },
         {1, 1, 1, 1, 0, 0, 1}},
        {"other category after a program was selected",
         StandardCategories(),
         [](ProgramPageTest* t) {
             // Changing the category drops the program selection, so the two buttons switched on
             // by the first click must go off again.
             SelectRow(t->Programs(), 0);
             SelectRow(t->Categories(), 1);
         },
         {1, 1, 1, 1, 0, 0, 1}},
    };
    const char* names[] = {"Add category",   "Delete category", "Edit category", "Add program",
                           "Delete program", "Edit program",    nullptr};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.situation);
        Open(c.file);
        c.act(this);
        for (int i = 0; i < 7; ++i) {
            // The seventh entry is null and stands for the restore button, which is found by its
            // caption instead of an accessible name.
            GtkWidget* button = names[i] != nullptr ? Accessible(names[i]) : RestoreButton();
            ASSERT_NE(nullptr, button);
            EXPECT_EQ(c.sensitive[i], (bool)gtk_widget_is_sensitive(button)) << (names[i] ? names[i] : "Restore");
        }
    }
}

TEST_F(ProgramPageTest, ShowBoxEnablesAndDisablesAnyRow)
{
    Open();
    // The test is about a box in a row that is not selected, so it stops if a program is selected
    // after opening.
    ASSERT_EQ(-1, SelectedRow(Programs()));
    ClearLog();
    // ToggleCell takes the column before the row, while CellBool takes the row before the column.
    // This is column 0 of row 1.
    ToggleCell(Programs(), 0, 1); // Mines, not selected
    EXPECT_TRUE(m_Window->IsDataDirty());
    EXPECT_TRUE(CellBool(Programs(), 1, 0));
    ToggleCell(Programs(), 0, 0); // Chess
    EXPECT_FALSE(CellBool(Programs(), 0, 0));
    // Toggling must act on the row of the box and leave the selection alone.
    EXPECT_EQ(-1, SelectedRow(Programs()));
    EXPECT_TRUE(HasSequence(
        {"CShellSettingCtrl::EnableDisableProgram >>Start", "CShellSettingCtrl::EnableDisableProgram <<End"}));
    SavedTabNav saved = Saved();
    ASSERT_NE(nullptr, saved.Program("Games", "Mines"));
    // The boxes started as on for Chess and off for Mines, so both directions have to reach the
    // file.
    EXPECT_EQ(1, saved.Program("Games", "Mines")->GetEnable());
    EXPECT_EQ(0, saved.Program("Games", "Chess")->GetEnable());
}

TEST_F(ProgramPageTest, DeletingTheSelectedProgram)
{
    Open();
    // The second program is chosen, so a deletion that took the first row regardless would be
    // noticed.
    SelectRow(Programs(), 1);
    ClearLog();
    ASSERT_TRUE(Click(Accessible("Delete program")));
    EXPECT_TRUE(m_Window->IsDataDirty());
    EXPECT_EQ((std::vector<std::string>{"Chess"}), Column(Programs(), 2));
    EXPECT_TRUE(HasSequence({"CShellSettingCtrl::GtkDeleteProgramBtnClicked >>Start",
                             "CShellSettingCtrl::GtkDeleteProgramBtnClicked <<End"}));
    EXPECT_EQ((std::vector<std::string>{"Chess"}), Saved().ProgramNames("Games"));
}

// The programs arrive later through AddPrograms; the click alone counts as a change until the comparison.
TEST_F(ProgramPageTest, ProgramPlusRunsTheHostsSearchAndMarksTheDataChanged)
{
    Open();
    ClearLog();
    ASSERT_TRUE(Click(Accessible("Add program")));
    // The page only calls the host's hook, which the test window records. No program has been
    // added when the click returns.
    EXPECT_EQ("OnAddProgram", m_Window->hooks.back());
    EXPECT_TRUE(m_Window->IsDataDirty());
    EXPECT_TRUE(HasSequence(
        {"CShellSettingCtrl::GtkAddProgramBtnClicked >>Start", "CShellSettingCtrl::GtkAddProgramBtnClicked <<End"}));
}

TEST_F(ProgramPageTest, AddProgramsSkipsWhatTheCategoryHoldsAndSaysSoOnce)
{
    UseMarkedTexts();
    Open();
    // The address is kept to show later that the existing record was neither replaced nor copied
    // by the addition.
    void* chess = CellPointer(Programs(), 0, 3);
    // Of these five, CHESS matches a name, Sweeper a path and the second Solitaire an entry
    // accepted earlier in the same call. Two are left to be added. The first Solitaire comes in
    // switched off, which shows that the given state is not carried over.
    std::list<CApplicationInfo> chosen = {
        CApplicationInfo("Solitaire", "/usr/bin/sol", ConfigPath("icons/office.png"), 0),
        CApplicationInfo("CHESS", "/opt/other-chess", "", 1), // same name, case folded
        CApplicationInfo("Sweeper", "/usr/bin/mines", "", 1), // same path
        CApplicationInfo("Solitaire", "/opt/sol2", "", 1), // accepted just before
        CApplicationInfo("Tetris", "/usr/bin/tetris", "", 1),
    };
    ExpectMessageBox(GTK_RESPONSE_OK);
    ClearLog();
    EXPECT_EQ(0, m_Window->AddPrograms(chosen));
    // Three programs were dropped, but a single message covers them.
    ASSERT_EQ(1u, MessageBoxesSeen().size());
    EXPECT_EQ(Marked("The same applications have been filtered!"), MessageBoxesSeen()[0].text);
    EXPECT_EQ(GTK_MESSAGE_INFO, MessageBoxesSeen()[0].type);
    EXPECT_EQ((std::vector<std::string>{"Chess", "Mines", "Solitaire", "Tetris"}), Column(Programs(), 2));
    // Every added program starts shown.
    EXPECT_TRUE(CellBool(Programs(), 2, 0));
    EXPECT_EQ(OFFICE_COLOUR, RowPictureColour(Programs(), 2, 1));
    EXPECT_EQ(DEFAULT_COLOUR, RowPictureColour(Programs(), 3, 1));
    // The program that was there stays as it was.
    EXPECT_EQ(chess, CellPointer(Programs(), 0, 3));
    EXPECT_TRUE(HasSequence({"CShellSettingCtrl::AddPrograms >>Start", "CShellSettingCtrl::AddPrograms <<End"}));

    // name, path and icon are copied
    SavedTabNav saved = Saved();
    EXPECT_EQ(Column(Programs(), 2), saved.ProgramNames("Games"));
    CApplicationInfo* solitaire = saved.Program("Games", "Solitaire");
    ASSERT_NE(nullptr, solitaire);
    EXPECT_EQ(1, solitaire->GetEnable());
    EXPECT_EQ("/usr/bin/sol", solitaire->GetPath());
    EXPECT_EQ(ConfigPath("icons/office.png"), solitaire->GetCustomIcon());
    // The refused CHESS had another path, which must not have leaked into the existing program.
    EXPECT_EQ("/usr/bin/chess", saved.Program("Games", "Chess")->GetPath());
}

TEST_F(ProgramPageTest, AddProgramsRefusesWithoutListOrSelection)
{
    Open();
    ClearLog();
    // An empty list is refused although a category is selected, and without a message.
    EXPECT_EQ(-1, m_Window->AddPrograms({}));
    EXPECT_EQ((std::vector<std::string>{"Chess", "Mines"}), Column(Programs(), 2));
    EXPECT_TRUE(MessageBoxesSeen().empty());
    EXPECT_EQ(1, CountLine("CShellSettingCtrl::AddPrograms >>Start"));
    EXPECT_EQ(0, CountLine("CShellSettingCtrl::AddPrograms <<End"));

    ASSERT_TRUE(Click(Accessible("Delete category")));
    // Here the list is good but the deletion left no category selected, so there is nowhere to add
    // to.
    EXPECT_EQ(-1, m_Window->AddPrograms({CApplicationInfo("New", "/usr/bin/new", "", 1)}));
    EXPECT_EQ(0, RowCount(Programs()));
    // The log was not cleared in between, so this covers both refusals: neither of them wrote the
    // end line.
    EXPECT_EQ(0, CountLine("CShellSettingCtrl::AddPrograms <<End"));
}

TEST_F(ProgramPageTest, AddProgramsToARowWithoutCategoryLogsAndAddsNothing)
{
    Open();
    GtkListStore* store = GTK_LIST_STORE(gtk_tree_view_get_model(GTK_TREE_VIEW(Categories())));
    GtkTreeIter iter;
    // Such a row cannot come from the file, so it is put into the store by hand: it has a name,
    // but its category pointer is null.
    gtk_list_store_append(store, &iter);
    gtk_list_store_set(store, &iter, 1, "Broken", 2, NULL, -1);
    // The three standard categories are rows 0 to 2, which makes the appended row number 3.
    SelectRow(Categories(), 3);
    ClearLog();
    EXPECT_EQ(0, m_Window->AddPrograms({CApplicationInfo("New", "/usr/bin/new", "", 1)}));
    // The list still shows the category before, untouched.
    EXPECT_EQ((std::vector<std::string>{"Chess", "Mines"}), Column(Programs(), 2));
    EXPECT_TRUE(HasErrorLine("Cannot fetch category pointer!"));
    // Not a refusal: the call ends normally and closes its trace.
    EXPECT_EQ(1, CountLine("CShellSettingCtrl::AddPrograms <<End"));
    // The new program must not have gone to the category whose programs are still on show.
    EXPECT_EQ((std::vector<std::string>{"Chess", "Mines"}), Saved().ProgramNames("Games"));
}

TEST_F(ProgramPageTest, RestoreToDefaultOnlyAfterYes)
{
    UseMarkedTexts();
    // The factory categories differ from the ones in use in both names and number, so it is plain
    // which set is listed.
    WriteCategories<LibVEKData::CDefaultConfigData>(
        "DefaultConfig.xml", {{"Internet", "", {{"Browser", "/usr/bin/browser", "", 1}}}, {"Tools", "", {}}});
    Open();
    // The second category is selected, so the first answer can be seen to keep the selection and
    // the second to move it back to row 0.
    SelectRow(Categories(), 1);

    ExpectMessageBox(GTK_RESPONSE_NO);
    ASSERT_TRUE(Click(RestoreButton()));
    ASSERT_EQ(1u, MessageBoxesSeen().size());
    EXPECT_EQ(Marked("Do you want to restore the default configuration?"), MessageBoxesSeen()[0].text);
    EXPECT_TRUE(m_Window->IsDataDirty()); // whatever the answer
    EXPECT_EQ((std::vector<std::string>{"Games", "Office", "Empty"}), Column(Categories(), 1));
    EXPECT_EQ((std::vector<std::string>{"Writer"}), Column(Programs(), 2));
    EXPECT_EQ(1, SelectedRow(Categories()));

    ExpectMessageBox(GTK_RESPONSE_YES);
    ClearLog();
    ASSERT_TRUE(Click(RestoreButton()));
    EXPECT_EQ((std::vector<std::string>{"Internet", "Tools"}), Column(Categories(), 1));
    EXPECT_EQ(0, SelectedRow(Categories()));
    EXPECT_EQ((std::vector<std::string>{"Browser"}), Column(Programs(), 2));
    EXPECT_TRUE(HasSequence(
        {"CShellSettingCtrl::GtkOnDefaultBtnClicked >>Start", "CShellSettingCtrl::OnDefaultBtnClicked >>Start",
         "CShellSettingCtrl::ShowTabNavPolicy >>Start", "CShellSettingCtrl::OnDefaultBtnClicked <<End",
         "CShellSettingCtrl::GtkOnDefaultBtnClicked <<End"}));
    // Nothing is written until the host applies.
    EXPECT_EQ((std::vector<std::string>{"Games", "Office", "Empty"}), SavedTabNav().CategoryNames());
    // SavedTabNav reads the file as it stands, while Saved has the window store its data first.
    // The order of the two checks matters, since the second one overwrites the old file.
    EXPECT_EQ((std::vector<std::string>{"Internet", "Tools"}), Saved().CategoryNames());
}

TEST_F(ProgramPageTest, DirtyTestComparesWithTheFile)
{
    Open();
    // Compares the data in the window with the file and sets the flag from the result. Right after
    // opening there can be no difference.
    m_Window->FetchTabNavData();
    EXPECT_FALSE(m_Window->IsDataDirty());

    // Undone by hand: a box toggled twice, a category added and deleted again.
    ToggleCell(Programs(), 0, 1);
    ToggleCell(Programs(), 0, 1);
    ASSERT_TRUE(Click(Accessible("Add category")));
    ASSERT_TRUE(Click(Accessible("Delete category")));
    // The clicks set the flag without looking at the outcome, and deleting took away the new
    // category because adding had selected it. The data now equals the file, and the comparison in
    // the next line finds that out.
    EXPECT_TRUE(m_Window->IsDataDirty());
    EXPECT_EQ(0, m_Window->FetchTabNavData());
    EXPECT_FALSE(m_Window->IsDataDirty());
    // and closing does not ask
    ASSERT_TRUE(Click(FindByLabel(Top(), "Cancel")));
    EXPECT_TRUE(MessageBoxesSeen().empty());

    // The counterpart: with a single toggle a difference remains, so the flag has to survive the
    // comparison.
    Open();
    ToggleCell(Programs(), 0, 1);
    m_Window->FetchTabNavData();
    EXPECT_TRUE(m_Window->IsDataDirty());

    // An unreadable file compares as an empty copy.
    ASSERT_TRUE(WriteFile(ConfigPath("TabNavigation.xml"), "not xml"));
    // This second toggle restores the data as it was opened. The difference found below therefore
    // comes from the unreadable file and not from the box.
    ToggleCell(Programs(), 0, 1);
    EXPECT_TRUE(m_Window->IsTabNavDataDirty());
}

TEST_F(ProgramPageTest, F2RenamesTheCategoryUnderTheCursorInPlace)
{
    Open();
    // Not editable on a click: a double click must still open Edit Category.
    gboolean editable = TRUE;
    // The property starts as true here, so the check fails if the call does not fill it in.
    g_object_get(CategoryNameRenderer(), "editable", &editable, NULL);
    EXPECT_FALSE(editable);
    EXPECT_EQ(nullptr, FindByType(Categories(), GTK_TYPE_ENTRY));

    SelectRow(Categories(), 1);
    // The key makes the cell editable for this one edit, and the entry then appears as a child of
    // the list.
    PressF2();
    GtkWidget* entry = FindByType(Categories(), GTK_TYPE_ENTRY);
    ASSERT_NE(nullptr, entry);
    EXPECT_STREQ("Office", gtk_entry_get_text(GTK_ENTRY(entry)));
    ReplaceText(entry, "Documents");
    gtk_widget_activate(entry); // Enter
    RunUntilIdle();
    EXPECT_TRUE(m_Window->IsDataDirty());
    // The entry must be gone after Enter, or the cell would still be in editing when the name is
    // checked.
    EXPECT_EQ(nullptr, FindByType(Categories(), GTK_TYPE_ENTRY));
    EXPECT_EQ("Documents", CellText(Categories(), 1, 1));
    EXPECT_EQ((std::vector<std::string>{"Games", "Documents", "Empty"}), Saved().CategoryNames());
}

TEST_F(ProgramPageTest, RenamingInPlace)
{
    UseMarkedTexts();
    Open();
    ClearLog();

    EditCategoryInPlace(0, "Board Games");
    EXPECT_TRUE(m_Window->IsDataDirty());
    EXPECT_EQ("Board Games", CellText(Categories(), 0, 1));
    EXPECT_TRUE(
        HasSequence({"CShellSettingCtrl::GtkEditCategory >>Start", "CShellSettingCtrl::GtkEditCategory <<End"}));
    // The shown category was renamed, so the name that the Edit dialog would offer has to follow.
    EXPECT_EQ("Board Games", CurrentCategory().first);

    // Another row than the shown one: the current name stays.
    EditCategoryInPlace(2, "Spare");
    EXPECT_EQ("Spare", CellText(Categories(), 2, 1));
    // Row 2 was renamed while row 0 is shown. Taking over the edited text without comparing the
    // rows would give "Spare" here.
    EXPECT_EQ("Board Games", CurrentCategory().first);
    EXPECT_EQ((std::vector<std::string>{"Board Games", "Office", "Spare"}), Saved().CategoryNames());

    // Refused: the name of another category (case folded), a name the data library refuses.
    struct Refused {
        // OFFICE matches the category in row 1 apart from case. The name of 65 characters is one
        // over the limit of 64. The last two messages are expected without the translation mark.
        std::string text;
        std::string message;
    } refused[] = {
        {"OFFICE", Marked("The specified category name already exists!")},
        {"Tab\there", "The name must not contain control characters."},
        {std::string(65, 'x'), "The name must not be longer than 64 characters."},
    };
    for (const Refused& r : refused) {
        SCOPED_TRACE(r.message);
        ExpectMessageBox(GTK_RESPONSE_OK);
        EditCategoryInPlace(0, r.text);
        // Stops before back is called on an empty list, which would be undefined.
        ASSERT_FALSE(MessageBoxesSeen().empty());
        EXPECT_EQ(r.message, MessageBoxesSeen().back().text);
        EXPECT_EQ(GTK_MESSAGE_ERROR, MessageBoxesSeen().back().type);
        EXPECT_EQ((std::vector<std::string>{"Board Games", "Office", "Spare"}), Column(Categories(), 1));
        // The saved file is compared too, since a refused name could be kept out of the row and
        // still have reached the data.
        EXPECT_EQ(Column(Categories(), 1), Saved().CategoryNames());
    }
}

TEST_F(ProgramPageTest, RenamingInPlaceToNothingAsksForANameInTheDialog)
{
    UseMarkedTexts();
    Open();
    ExpectMessageBox(GTK_RESPONSE_OK);
    // An empty name is not an error like the refused ones: it brings an information message, and
    // after that the dialog.
    EditCategoryInPlace(0, "");
    ASSERT_EQ(1u, MessageBoxesSeen().size());
    EXPECT_EQ(Marked("Please enter category name!"), MessageBoxesSeen()[0].text);
    EXPECT_EQ(GTK_MESSAGE_INFO, MessageBoxesSeen()[0].type);
    // The row keeps its old name while the dialog is open.
    EXPECT_EQ("Games", CellText(Categories(), 0, 1));
    NameIconDialog dialog = Shown("Edit Category");
    ASSERT_NE(nullptr, dialog.window);
    // The dialog starts from the name the category still has and not from the empty text typed in
    // the cell.
    EXPECT_EQ("Games", dialog.Name());
}

} // namespace
