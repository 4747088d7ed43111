// Using the windows from the keyboard, in the Blue theme they ship with: the
// focused widget looks different from the same widget unfocused, and Escape
// does what each window's Cancel or close box does.

#include <LibVEKGUI/CAboutDlg.h>
#include <LibVEKGUI/CAddApplicationWindow.h>
#include <LibVEKGUI/CChangeIconDlg.h>
#include <LibVEKGUI/CSearchProgramForAdminTool.h>
#include <LibVEKGUI/CSearchProgramForShellController.h>

#include <gdk/gdkkeysyms.h>

#include <algorithm>
#include <functional>
#include <list>
#include <memory>
#include <string>
#include <vector>

#include "support/HarnessState.h"
#include "support/ShellWindows.h"
#include "support/TestShellSetting.h"
#include "support/VEKTestHarness.h"

using namespace vektest;

namespace {

// An ASSERT in a helper leaves just the helper, so copying stops at the first sample that fails.
// SetUp is the caller, and googletest skips the test body after a fatal failure there, so no test
// runs on a partly filled configuration.
void CopySamples()
{
    for (const char* name : {"TabNavigation.xml", "LockSchedule.xml", "VEKSystemSetting.xml", "SearchResult.xml"})
        ASSERT_TRUE(WriteFile(ConfigPath(name), ReadFile(std::string(VEK_SOURCE_DIR "/data/samples/") + name))) << name;
}

// What the user sees of the widget and a 2-pixel margin around it.
std::vector<guchar> Pixels(GtkWidget* widget)
{
    // The picture is cut out of the toplevel's window, so it works for widgets that have no X
    // window of their own and can include the margin, where a theme may draw a focus ring. The
    // toplevel must be realized.
    GtkWidget* top = gtk_widget_get_toplevel(widget);
    // Pending redraws are carried out now, and the sync waits until the X server has handled them.
    // Without both, the read below could return the picture from before the focus change.
    gdk_window_process_all_updates();
    gdk_display_sync(gtk_widget_get_display(top));
    int x = 0, y = 0;
    gtk_widget_translate_coordinates(widget, top, 0, 0, &x, &y);
    // The margin is clipped to the window, because pixels outside it cannot be read back. A widget
    // at x = 1 that is 50 wide in a window 400 wide gives left = max(0, -1) = 0 and width =
    // min(400, 53) - 0 = 53.
    const int left = std::max(0, x - 2), topEdge = std::max(0, y - 2);
    const int width = std::min(top->allocation.width, x + widget->allocation.width + 2) - left;
    const int height = std::min(top->allocation.height, y + widget->allocation.height + 2) - topEdge;
    std::vector<guchar> pixels;
    // Passing NULL as destination makes GDK allocate a new pixbuf, which belongs to this function
    // and is released after the copy.
    GdkPixbuf* shot = gdk_pixbuf_get_from_drawable(NULL, top->window, NULL, left, topEdge, 0, 0, width, height);
    if (shot == NULL) {
        // The function returns a value, so a fatal ASSERT cannot be used; the failure is recorded
        // and an empty picture goes back to the caller.
        ADD_FAILURE() << "cannot read the window back";
        return pixels;
    }
    // Rows in a pixbuf may end in padding with undefined content, so just the visible bytes are
    // copied. With 5 pixels of 3 channels that is 15 bytes out of a stride of 16; comparing the
    // 16th byte could report a difference nobody sees.
    const int rowBytes = width * gdk_pixbuf_get_n_channels(shot);
    for (int row = 0; row < height; ++row) {
        const guchar* start = gdk_pixbuf_get_pixels(shot) + row * gdk_pixbuf_get_rowstride(shot);
        pixels.insert(pixels.end(), start, start + rowBytes);
    }
    g_object_unref(shot);
    return pixels;
}

// The window manager would tell the window it is active; there is none here.
void ActivateWindow(GtkWidget* top)
{
    // Freeing the event drops a reference on its window, so one is taken here; otherwise the
    // toplevel would lose a reference it still needs.
    GdkEvent* event = gdk_event_new(GDK_FOCUS_CHANGE);
    event->focus_change.window = GDK_WINDOW(g_object_ref(top->window));
    event->focus_change.send_event = TRUE;
    event->focus_change.in = TRUE;
    gtk_main_do_event(event);
    gdk_event_free(event);
    RunUntilIdle();
}

// The widget is given as a function because it is looked up when its case runs, after the notebook
// page has been switched.
struct FocusCase {
    const char* what;
    int page; // notebook page to show first, -1 for none
    std::function<GtkWidget*()> widget;
};

// No focus in the window, then focus on the widget: the two pictures of it differ.
void ExpectFocusShows(GtkWidget* top, GtkWidget* notebook, const std::vector<FocusCase>& cases)
{
    // GTK reports a widget as having the focus only while its toplevel is active; without this
    // call the has_focus assertion below would fail even after a successful grab.
    ActivateWindow(top);
    for (const FocusCase& c : cases) {
        SCOPED_TRACE(c.what);
        // The page comes first, since a widget on a hidden page is not mapped and has nothing to
        // photograph. Cases with page -1 leave the notebook alone, so it may be null for them.
        if (c.page >= 0) {
            gtk_notebook_set_current_page(GTK_NOTEBOOK(notebook), c.page);
            RunUntilIdle();
        }
        GtkWidget* widget = c.widget();
        ASSERT_NE(nullptr, widget);
        ASSERT_TRUE(gtk_widget_get_mapped(widget));
        // A window may open with the focus already on the widget under test, or the previous case
        // may have left it close by. Clearing it makes the first picture a truly unfocused one.
        gtk_window_set_focus(GTK_WINDOW(top), NULL);
        RunUntilIdle();
        ASSERT_FALSE(gtk_widget_has_focus(widget));
        const std::vector<guchar> unfocused = Pixels(widget);
        gtk_widget_grab_focus(widget);
        RunUntilIdle();
        ASSERT_TRUE(gtk_widget_has_focus(widget));
        // A changed size counts as a difference too. If both pictures could not be read, they are
        // both empty and equal, so the check fails instead of passing by accident.
        EXPECT_TRUE(unfocused != Pixels(widget)) << "the focused widget looks the same as before";
    }
}

// A real key press and release, through the X server.
void PressKey(GtkWidget* top, guint key, GdkModifierType modifiers = (GdkModifierType)0)
{
    // Press and release are both queued before the main loop runs. A failed assertion leaves just
    // this helper, and the calling test goes on to its own checks.
    ASSERT_TRUE(gdk_test_simulate_key(top->window, -1, -1, key, modifiers, GDK_KEY_PRESS));
    ASSERT_TRUE(gdk_test_simulate_key(top->window, -1, -1, key, modifiers, GDK_KEY_RELEASE));
    RunUntilIdle();
}

GtkWidget* Focused(GtkWidget* top) { return gtk_window_get_focus(GTK_WINDOW(top)); }

// Where the focus is in the lock grid: "day hour", "day button" or "outside".
std::string GridPlace(GtkWidget* top)
{
    // The place is found by comparing the focused widget with the cells, where the outer index is
    // the day and the inner one the hour: a match at cells[5][23] gives "5 23". With no focus at
    // all the answer is "outside".
    GtkWidget* focus = Focused(top);
    const std::vector<std::vector<GtkWidget*>> cells = LockCells(top);
    for (size_t day = 0; day < cells.size(); ++day)
        for (size_t hour = 0; hour < cells[day].size(); ++hour)
            if (cells[day][hour] == focus)
                return std::to_string(day) + " " + std::to_string(hour);
    // A day button is recognised by its widget type and named by its label, so the one labelled
    // Sun gives "day button Sun".
    if (focus != nullptr && GTK_IS_LINK_BUTTON(focus))
        return std::string("day button ") + gtk_button_get_label(GTK_BUTTON(focus));
    return "outside";
}

// Fixture that owns one window at a time. Open replaces the current one, and tests that go through
// several windows reset it between cases.
class KeyboardTest : public VEKTest {
protected:
    static void SetUpTestSuite()
    {
        // The theme is loaded once for the suite, before a test creates a window; the reset makes
        // styles be looked up again from the newly parsed file.
        gtk_rc_parse(VEK_SOURCE_DIR "/data/theme/Blue/gtkrc");
        gtk_rc_reset_styles(gtk_settings_get_default());
        // a blinking cursor would make an entry's two pictures differ by chance
        g_object_set(gtk_settings_get_default(), "gtk-cursor-blink", FALSE, NULL);
    }

    void SetUp() override
    {
        // The base may decide to skip the test, and then no samples are written. TearDown still
        // runs in that case, with window empty.
        VEKTest::SetUp();
        if (!IsSkipped())
            CopySamples();
    }

    void TearDown() override
    {
        // The window goes before the base cleans up. Left to the fixture's destructor, it would
        // outlive VEKTest::TearDown, for instance after an assertion ended a test early.
        window.reset();
        VEKTest::TearDown();
    }

    // Takes ownership of the new object and destroys the one held before. Init must come before
    // Show. The check on Show is not fatal, so the result can be null and several callers assert
    // on it.
    GtkWidget* Open(LibVEKGUI::CVEKWindowBase* opened)
    {
        window.reset(opened);
        window->Init();
        EXPECT_EQ(1, window->Show());
        RunUntilIdle();
        return window->GetWindow();
    }

    // The object outlives its GTK window: after closing, GetWindow returns null while the object
    // can still be asked for its results. Tests rely on both.
    std::unique_ptr<LibVEKGUI::CVEKWindowBase> window;
};

TEST_F(KeyboardTest, FocusShowsInTheShellSettingsWindow)
{
    GtkWidget* top = Open(new TestShellSetting());
    GtkWidget* notebook = GTK_WIDGET(ShellNotebook(top));
    // Searches inside a single page, so an equal caption elsewhere in the window is not picked up.
    auto onPage = [&](int page, const char* caption) {
        return FindByLabel(gtk_notebook_get_nth_page(GTK_NOTEBOOK(notebook), page), caption);
    };
    // An unlocked and a locked cell are separate cases, because the theme can draw the two states
    // differently and the focus has to show on both.
    ExpectFocusShows(top, notebook,
                     {
                         {"a cell of the lock grid", 0, [&] { return LockCell(top, 2, 10); }},
                         {"a locked cell", 0, [&] { return LockCell(top, 0, 0); }},
                         {"a day name", 0, [&] { return onPage(0, "Wed"); }},
                         {"the auto-lock box", 0, [&] { return AutoLockBox(top); }},
                         {"the notebook tabs", 0, [&] { return notebook; }},
                         {"the category list", 1, [&] { return CategoryList(top); }},
                         {"a small button", 1, [&] { return FindByAccessibleName(top, "Edit category"); }},
                         {"Restore to Default", 1, [&] { return onPage(1, "Restore to Default"); }},
                         {"the USB switch", 2, [&] { return onPage(2, "Disable USB Storage"); }},
                         {"OK on the button band", 2, [&] { return FindByLabel(top, "OK"); }},
                     });
}

TEST_F(KeyboardTest, FocusShowsInTheDialogs)
{
    // Each dialog is built by a function, so it comes into being when its turn comes and not while
    // the table is set up.
    struct DialogCase {
        const char* what;
        std::function<LibVEKGUI::CVEKWindowBase*()> make;
        std::vector<const char*> captions; // buttons, by caption
        std::vector<GType> kinds; // the first widget of each kind
    };
    const DialogCase dialogs[] = {
        {"local Search Program",
         [] { return new LibVEKGUI::CSearchProgramForAdminTool(0); },
         {"Browse...", "Search"},
         {GTK_TYPE_ENTRY}},
        {"remote Search Program",
         [] { return new LibVEKGUI::CSearchProgramForShellController(0); },
         {"Search"},
         {GTK_TYPE_ENTRY}},
        {"Add Application",
         [] { return new LibVEKGUI::CAddApplicationWindow(false); },
         {"Search", "OK"},
         {GTK_TYPE_TREE_VIEW}},
        {"name and icon dialog",
         [] {
             return new LibVEKGUI::CChangeIconDlg(CONFIG_MOUNT "icons/", CONFIG_MOUNT "icons/office.png", "Office",
                                                  "Edit Category");
         },
         {"Browse...", "OK"},
         {GTK_TYPE_ENTRY, GTK_TYPE_ICON_VIEW}},
        {"About", [] { return new LibVEKGUI::CAboutDlg("", "", "", ""); }, {"OK"}, {}},
    };
    for (const DialogCase& d : dialogs) {
        SCOPED_TRACE(d.what);
        GtkWidget* top = Open(d.make());
        ASSERT_NE(nullptr, top);
        // The cases are built after the dialog is open, because their lookups capture top.
        // Captions are literals and type names live as long as the type system, so FocusCase can
        // keep plain pointers to them.
        std::vector<FocusCase> cases;
        for (const char* caption : d.captions)
            cases.push_back({caption, -1, [top, caption] { return FindByLabel(top, caption); }});
        for (GType kind : d.kinds)
            cases.push_back({g_type_name(kind), -1, [top, kind] { return FindByType(top, kind); }});
        ExpectFocusShows(top, nullptr, cases);
        // The old dialog is destroyed and its leftover events are handled before the next one
        // opens.
        window.reset();
        RunUntilIdle();
    }
}

TEST_F(KeyboardTest, EscapeDoesWhatCancelOrTheCloseBoxDoes)
{
    // A null trace means that closing is the whole check, as for About.
    struct EscapeCase {
        const char* what;
        std::function<LibVEKGUI::CVEKWindowBase*()> make;
        const char* trace; // the handler that Cancel or the close box runs
    };
    const EscapeCase cases[] = {
        {"Shell Settings", [] { return new TestShellSetting(); }, "CShellSettingCtrl::OnCancelBtnClicked >>Start"},
        {"local Search Program", [] { return new LibVEKGUI::CSearchProgramForAdminTool(0); },
         "CSearchProgramBase::GtkOnCloseBtnClicked >>Start"},
        {"remote Search Program", [] { return new LibVEKGUI::CSearchProgramForShellController(0); },
         "CSearchProgramBase::GtkOnCloseBtnClicked >>Start"},
        {"Add Application", [] { return new LibVEKGUI::CAddApplicationWindow(false); },
         "CAddApplicationWindow::GtkCancelBtnClicked >>Start"},
        {"name and icon dialog",
         [] { return new LibVEKGUI::CChangeIconDlg(CONFIG_MOUNT "icons/", "", "Office", "Edit Category"); },
         "CChangeIconDlg::CancelBtn click >>Start"},
        {"About", [] { return new LibVEKGUI::CAboutDlg("", "", "", ""); }, nullptr},
    };
    for (const EscapeCase& c : cases) {
        SCOPED_TRACE(c.what);
        GtkWidget* top = Open(c.make());
        ASSERT_NE(nullptr, top);
        // Opening a window may write to the log as well; clearing it here makes the count below
        // concern the Escape key alone.
        ClearLog();
        PressKey(top, GDK_Escape);
        EXPECT_TRUE(WaitFor([&] { return window->GetWindow() == nullptr; })) << "still open";
        if (c.trace != nullptr) {
            // Exactly one line is expected, so a handler that ran twice for one key press would
            // fail as well.
            EXPECT_EQ(1, CountLine(c.trace));
        }
        window.reset();
        RunUntilIdle();
    }
}

// The 168 cells and 7 day buttons are one Tab stop; the keys move inside.
TEST_F(KeyboardTest, TheLockGridIsOneTabStop)
{
    GtkWidget* top = Open(new TestShellSetting());
    ActivateWindow(top);
    // The auto-lock box is the stop just before the grid, which makes it the starting point for
    // entering by Tab.
    gtk_widget_grab_focus(AutoLockBox(top));
    PressKey(top, GDK_Tab);
    EXPECT_EQ("0 0", GridPlace(top));
    PressKey(top, GDK_Tab);
    EXPECT_EQ("outside", GridPlace(top));
    // The stop behind the grid is remembered, so the later round trip can check that Tab leaves to
    // the same widget from another cell.
    GtkWidget* after = Focused(top);
    EXPECT_NE(AutoLockBox(top), after);
    PressKey(top, GDK_Tab, GDK_SHIFT_MASK);
    EXPECT_EQ("0 0", GridPlace(top));

    // The moves form a chain, each starting where the one before ended, so inserting or reordering
    // one changes the places expected after it. From "6 0", Left reaches the button of row 6, Sun;
    // Up goes to Sat in row 5; Right then enters that row at "5 0".
    const struct {
        guint key;
        GdkModifierType modifiers;
        const char* place;
    } moves[] = {
        {GDK_Right, GdkModifierType(0), "0 1"},
        {GDK_End, GdkModifierType(0), "0 23"},
        {GDK_Page_Down, GdkModifierType(0), "6 23"},
        {GDK_Home, GdkModifierType(0), "6 0"},
        {GDK_Left, GdkModifierType(0), "day button Sun"},
        {GDK_Up, GdkModifierType(0), "day button Sat"},
        {GDK_Right, GdkModifierType(0), "5 0"},
        {GDK_Page_Up, GdkModifierType(0), "0 0"},
        {GDK_End, GDK_CONTROL_MASK, "6 23"},
        {GDK_Up, GdkModifierType(0), "5 23"},
    };
    // Flattens the grid row by row into one list, where day d and hour h land at d * 24 + h; cell
    // 5 23 is entry 143 of 0 to 167.
    auto states = [&] {
        std::vector<bool> locked;
        for (const auto& row : LockCells(top))
            for (GtkWidget* cell : row)
                locked.push_back(IsActive(cell));
        return locked;
    };
    const std::vector<bool> before = states();
    for (const auto& move : moves) {
        PressKey(top, move.key, move.modifiers);
        EXPECT_EQ(move.place, GridPlace(top)) << gdk_keyval_name(move.key);
    }
    // nothing was painted by moving; Space toggles the focused cell
    EXPECT_EQ(before, states());
    // This cell is the right one because the last move above ended on "5 23".
    const bool was = IsActive(LockCell(top, 5, 23));
    PressKey(top, GDK_space);
    EXPECT_NE(was, IsActive(LockCell(top, 5, 23)));

    // out and back in: Tab comes back to the cell last focused, from either side
    PressKey(top, GDK_Tab);
    EXPECT_EQ(after, Focused(top));
    PressKey(top, GDK_Tab, GDK_SHIFT_MASK);
    EXPECT_EQ("5 23", GridPlace(top));
    // One Shift+Tab from the middle of the grid reaches the auto-lock box directly, without
    // stopping at other cells or day buttons.
    PressKey(top, GDK_Tab, GDK_SHIFT_MASK);
    EXPECT_EQ(AutoLockBox(top), Focused(top));
    PressKey(top, GDK_Tab);
    EXPECT_EQ("5 23", GridPlace(top));
}

// Enter presses the default button of each window, also from its entries and lists.
TEST_F(KeyboardTest, EnterPressesTheDefaultButton)
{
    ASSERT_TRUE(WriteFile(ConfigPath("SearchResult.xml"), ReadFile(VEK_SOURCE_DIR "/data/samples/SearchResult.xml")));
    // The focus function gets the open window and may also prepare it, as the Add Application case
    // does by choosing a row. A search leaves its window open, so closes is false there.
    struct EnterCase {
        const char* what;
        std::function<LibVEKGUI::CVEKWindowBase*()> make;
        std::function<GtkWidget*(GtkWidget*)> focus; // where Enter is pressed
        const char* trace; // what the default button runs
        bool closes;
    };
    const EnterCase cases[] = {
        {"Edit Category, in the name",
         [] { return new LibVEKGUI::CChangeIconDlg(CONFIG_MOUNT "icons/", "", "Office", "Edit Category"); },
         [](GtkWidget* top) { return Focused(top); }, "CChangeIconDlg::GTK_OK_BTN_CLICKED >>Start", true},
        {"Edit Category, in the icons",
         [] { return new LibVEKGUI::CChangeIconDlg(CONFIG_MOUNT "icons/", "", "Office", "Edit Category"); },
         [](GtkWidget* top) { return FindByType(top, GTK_TYPE_ICON_VIEW); },
         "CChangeIconDlg::GTK_OK_BTN_CLICKED >>Start", true},
        {"local Search Program, in the path", [] { return new LibVEKGUI::CSearchProgramForAdminTool(0); },
         [](GtkWidget* top) { return FindByType(top, GTK_TYPE_ENTRY); },
         "CSearchProgramBase::GtkSearchBtnClicked >>Start", false},
        {"remote Search Program, in the path", [] { return new LibVEKGUI::CSearchProgramForShellController(0); },
         [](GtkWidget* top) { return FindByType(top, GTK_TYPE_ENTRY); },
         "CSearchProgramBase::GtkSearchBtnClicked >>Start", false},
        {"Add Application, on a chosen row", [] { return new LibVEKGUI::CAddApplicationWindow(false); },
         [](GtkWidget* top) {
             GtkWidget* list = FindByType(top, GTK_TYPE_TREE_VIEW);
             // Setting the cursor also selects the row, which gives OK something to return; the
             // path stays ours and is freed after the call.
             GtkTreePath* first = gtk_tree_path_new_first();
             gtk_tree_view_set_cursor(GTK_TREE_VIEW(list), first, NULL, FALSE);
             gtk_tree_path_free(first);
             return list;
         },
         "CAddApplicationWindow::GtkOKBtnClicked >>Start", true},
        {"Shell Settings, on the notebook tabs", [] { return new TestShellSetting(); },
         [](GtkWidget* top) { return GTK_WIDGET(ShellNotebook(top)); }, "CShellSettingCtrl::OnOKBtnClicked >>Start",
         true},
        {"About", [] { return new LibVEKGUI::CAboutDlg("", "", "", ""); }, [](GtkWidget* top) { return Focused(top); },
         "CAboutDlg::OKBtn click >>Start", true},
    };
    for (const EnterCase& c : cases) {
        SCOPED_TRACE(c.what);
        GtkWidget* top = Open(c.make());
        ASSERT_NE(nullptr, top);
        ActivateWindow(top);
        GtkWidget* target = c.focus(top);
        // A null target means the window has no focused widget of its own, and Enter is then tried
        // just like that.
        if (target != nullptr)
            gtk_widget_grab_focus(target);
        RunUntilIdle();
        ClearLog();
        PressKey(top, GDK_Return);
        EXPECT_TRUE(WaitFor([&] { return CountLine(c.trace) == 1; })) << "the default button was not pressed";
        if (c.closes) {
            EXPECT_TRUE(WaitFor([&] { return window->GetWindow() == nullptr; })) << "still open";
        }
        // The cast relies on the case name: a case whose name starts with "Add Application" has to
        // create a CAddApplicationWindow. The selection is read after the window has closed but
        // before reset destroys the object.
        if (std::string(c.what).find("Add Application") == 0) {
            std::list<LibVEKData::CApplicationInfo> chosen;
            static_cast<LibVEKGUI::CAddApplicationWindow*>(window.get())->GetSelectApplicationList(chosen);
            EXPECT_EQ(1u, chosen.size());
        }
        window.reset();
        RunUntilIdle();
    }
}

// Renaming is what Edit Category and Edit Application are opened for.
TEST_F(KeyboardTest, NameDialogsOpenWithTheFocusInTheName)
{
    for (const char* title : {"Edit Category", "Edit Application"}) {
        SCOPED_TRACE(title);
        GtkWidget* top = Open(new LibVEKGUI::CChangeIconDlg(CONFIG_MOUNT "icons/", "", "Office", title));
        // The window is not activated here, because the focus widget of a GTK window can be read
        // while the window is inactive.
        GtkWidget* focus = Focused(top);
        ASSERT_TRUE(focus != nullptr && GTK_IS_ENTRY(focus));
        EXPECT_STREQ("Office", gtk_entry_get_text(GTK_ENTRY(focus)));
        EXPECT_TRUE(gtk_editable_get_editable(GTK_EDITABLE(focus)));
        window.reset();
    }
}

TEST_F(KeyboardTest, EscapeClosesNothingWhileAWidgetUsesIt)
{
    GtkWidget* top = Open(new TestShellSetting());
    ShowShellPage(top, 1);
    GtkWidget* categories = CategoryList(top);
    ASSERT_NE(nullptr, categories);
    // The name is kept so that the end of the test can tell a cancelled renaming from one that was
    // applied.
    const std::string name = CellText(categories, 0, 1);
    gtk_widget_grab_focus(categories);
    PressKey(top, GDK_F2); // renames the category in place
    // While a cell is edited, its entry is a child of the list, so finding an entry inside the
    // list shows that editing has begun. Escape must wait for this, or it would go to the window.
    ASSERT_TRUE(WaitFor([&] { return FindByType(categories, GTK_TYPE_ENTRY) != nullptr; }));
    PressKey(top, GDK_Escape); // ends the renaming, not the window
    EXPECT_TRUE(WaitFor([&] { return FindByType(categories, GTK_TYPE_ENTRY) == nullptr; }));
    // Three things together show that the entry used the key: the window is the same, its cancel
    // handler did not run, and the category has its old name.
    EXPECT_EQ(top, window->GetWindow());
    EXPECT_EQ(0, CountLine("CShellSettingCtrl::OnCancelBtnClicked >>Start"));
    EXPECT_EQ(name, CellText(categories, 0, 1));

    // with the renaming over, Escape is the window's again
    PressKey(top, GDK_Escape);
    // This also proves that Escape works in this window at all, without which the checks above
    // would mean little.
    EXPECT_TRUE(WaitFor([&] { return window->GetWindow() == nullptr; }));
}

} // namespace
