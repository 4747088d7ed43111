// The name-and-icon dialog: layout and texts, accepting and refusing names,
// the icon folder, Browse..., Cancel, and what its opener sees on destroy.

#include <LibVEKGUI/CChangeIconDlg.h>

#include <fcntl.h>
#include <glib/gstdio.h>
#include <sys/stat.h>
#include <unistd.h>

#include <map>
#include <memory>
#include <vector>

#include <vekdata/VEKDataTools.h>

#include "foundation/IconCache.h"
#include "support/VEKTestHarness.h"

using namespace vektest;
using LibVEKGUI::CChangeIconDlg;
namespace IconCache = LibVEKGUI::IconCache;

namespace {

// Fails the test on any GTK or GLib warning or critical.

struct DestroySeen {
    // Counts the calls, so that a callback that comes twice or not at all is noticed.
    int calls = 0;
    // Starts at -1, which is neither the 0 of Cancel nor the 1 of OK, so a callback that did not
    // run cannot pass for an answer.
    int status = -1;
    std::string name;
    std::string icon;
    // Has to be set before ShowModal: the callback uses it without a check.
    CChangeIconDlg* dialog = nullptr;
};

// What an opener does in its ShowModal callback.
void OnDialogDestroyed(GtkWidget*, void* data)
{
    DestroySeen* seen = static_cast<DestroySeen*>(data);
    ++seen->calls;
    // The answer is collected here, while the window is being destroyed. The dialog object is
    // still there and can hand out its status, name and icon without its widgets.
    seen->status = seen->dialog->FetchReturnStatus();
    seen->dialog->FetchData(seen->name, seen->icon);
}

// The chooser selects a file only once it has read the folder; an "Open"
// before that is ignored by GTK, as it is for a user.
void ChooseFile(GtkFileChooser* chooser, const std::string& file)
{
    // This returns before the folder is loaded, so the request is followed by a wait until the
    // chooser reports the file.
    gtk_file_chooser_set_filename(chooser, file.c_str());
    bool selected = WaitFor([&] {
        gchar* current = gtk_file_chooser_get_filename(chooser);
        // The name is NULL until something is selected, and g_free accepts that.
        bool same = current != NULL && file == current;
        g_free(current);
        return same;
    });
    EXPECT_TRUE(selected) << "the chooser never selected " << file;
}

// A picture not decoded yet stands as a fully transparent tile; the test
// pictures are opaque.
bool Decoded(GdkPixbuf* pixbuf)
{
    // Pixels with alpha take four bytes, so byte 3 is the alpha of the top left pixel: 0 for the
    // placeholder, 255 for an opaque picture. A missing picture or one without an alpha channel
    // counts as not decoded.
    return pixbuf != NULL && gdk_pixbuf_get_has_alpha(pixbuf) && gdk_pixbuf_get_pixels(pixbuf)[3] != 0;
}

bool RowDecoded(GtkTreeModel* model, GtkTreeIter* iter)
{
    GdkPixbuf* pixbuf = NULL;
    // The model hands out a reference of its own for the picture, which has to be given back
    // below.
    gtk_tree_model_get(model, iter, 0, &pixbuf, -1);
    bool decoded = Decoded(pixbuf);
    if (pixbuf != NULL)
        g_object_unref(pixbuf);
    return decoded;
}

// A FIFO in the icon folder: the worker that reads it waits until Release,
// so the fill cannot end before. Held once a worker has opened it.
class StalledPicture {
public:
    // mkfifo fails when the path exists, so a test that stalls the same name twice has to unlink
    // it in between.
    explicit StalledPicture(const std::string& path) : m_Path(path) { EXPECT_EQ(0, mkfifo(path.c_str(), 0644)); }
    ~StalledPicture() { Release(); }
    bool Held()
    {
        // Meant to be polled. With O_NONBLOCK, opening a FIFO for writing fails at once while it
        // has no reader, where a plain open would block the test. Once it succeeds, the descriptor
        // is kept and later calls just confirm it.
        if (m_Writer < 0)
            m_Writer = open(m_Path.c_str(), O_WRONLY | O_NONBLOCK); // fails while nobody reads
        return m_Writer >= 0;
    }
    // the reader sees an empty file, which does not decode
    void Release()
    {
        // Closing the writing end gives the reader its end of file. Setting the descriptor to -1
        // lets the destructor call this again after an explicit Release without closing twice.
        if (m_Writer >= 0)
            close(m_Writer);
        m_Writer = -1;
    }

private:
    std::string m_Path;
    int m_Writer = -1;
};

// Fixture that plays the opener of the dialog: it owns the dialog, gives it a parent window and
// records in m_Seen what the destroy callback reads. Start leaves the main loop alone, for tests
// about the first moments; Open also waits for the pictures. The widget helpers search the window
// on each call, so they need an open window.
class ChangeIconDlgTest : public VEKTest {
protected:
    void SetUp() override
    {
        VEKTest::SetUp();
        m_Parent = gtk_window_new(GTK_WINDOW_TOPLEVEL);
    }
    void TearDown() override
    {
        // An open dialog calls OnDialogDestroyed when it is deleted, and that writes to m_Seen.
        // Members are destroyed in reverse order, m_Seen before m_Dialog, so leaving this to the
        // unique_ptr would make the callback write to a destroyed object.
        m_Dialog.reset();
        VEKTest::TearDown();
    }

    // Opens the dialog as the settings window does, and lets its icons come in.
    CChangeIconDlg* Open(const std::string& icon = ConfigPath("icons/games.png"), const std::string& name = "Games",
                         const std::string& iconDir = ConfigPath("icons/"), const std::string& title = "Edit Category")
    {
        Start(icon, name, iconDir, title);
        RunUntilIdle();
        // An empty list counts as filled, so this also ends at once for a folder that does not
        // exist.
        EXPECT_TRUE(WaitFor([this] { return Filled(); })) << "the icons never all came";
        return m_Dialog.get();
    }

    // Init and ShowModal only: the main loop has not run yet.
    void Start(const std::string& icon, const std::string& name = "Games",
               const std::string& iconDir = ConfigPath("icons/"), const std::string& title = "Edit Category")
    {
        m_Dialog.reset(new CChangeIconDlg(iconDir, icon, name, title));
        // Set after the reset on purpose: a previous dialog that is still open runs its callback
        // during the reset, and then m_Seen.dialog has to point to that old one.
        m_Seen.dialog = m_Dialog.get();
        EXPECT_EQ(0, m_Dialog->Init());
        // Returns with the dialog still open; the answer comes later, through the callback.
        EXPECT_EQ(1, m_Dialog->ShowModal(m_Parent, G_CALLBACK(OnDialogDestroyed), &m_Seen));
    }

    // Every row shows its picture.
    bool Filled()
    {
        GtkTreeModel* model = gtk_icon_view_get_model(GTK_ICON_VIEW(IconView()));
        GtkTreeIter iter;
        // Stops at the first row that still has its placeholder. A file that cannot be decoded
        // does not block this for good, because its row is removed.
        for (gboolean ok = gtk_tree_model_get_iter_first(model, &iter); ok; ok = gtk_tree_model_iter_next(model, &iter))
            if (!RowDecoded(model, &iter))
                return false;
        return true;
    }

    // The row of the file name, -1 when there is none.
    int RowOf(const std::string& name)
    {
        // Rows move up when a file that does not decode is removed, so tests ask for the row again
        // after the fill and do not keep an old number.
        GtkTreeModel* model = gtk_icon_view_get_model(GTK_ICON_VIEW(IconView()));
        GtkTreeIter iter;
        int row = 0;
        for (gboolean ok = gtk_tree_model_get_iter_first(model, &iter); ok;
             ok = gtk_tree_model_iter_next(model, &iter), ++row) {
            // Column 1 returns a copy of the name, which is freed on both ways out of the loop,
            // after the comparison.
            gchar* rowName = NULL;
            gtk_tree_model_get(model, &iter, 1, &rowName, -1);
            bool same = name == rowName;
            g_free(rowName);
            if (same)
                return row;
        }
        return -1;
    }

    bool RowDecodedAt(int row)
    {
        GtkTreeModel* model = gtk_icon_view_get_model(GTK_ICON_VIEW(IconView()));
        GtkTreeIter iter;
        // A row past the end gives false, the same as a row that is not decoded yet. The row must
        // not be negative, so a result of RowOf has to be checked first.
        return gtk_tree_model_iter_nth_child(model, &iter, NULL, row) && RowDecoded(model, &iter);
    }

    // The row that is selected and has the cursor, -1 when they differ or none is.
    int SelectedIcon()
    {
        GtkIconView* view = GTK_ICON_VIEW(IconView());
        GList* selected = gtk_icon_view_get_selected_items(view);
        GtkTreePath* cursor = NULL;
        int row = -1;
        // Selection and cursor are separate things in an icon view. The row counts when exactly
        // one item is selected and the cursor stands on that same item.
        if (g_list_length(selected) == 1 && gtk_icon_view_get_cursor(view, &cursor, NULL) &&
            gtk_tree_path_compare(cursor, static_cast<GtkTreePath*>(selected->data)) == 0)
            row = gtk_tree_path_get_indices(cursor)[0];
        // The cursor is still NULL when the checks above ended early; gtk_tree_path_free accepts
        // that.
        gtk_tree_path_free(cursor);
        g_list_free_full(selected, (GDestroyNotify)gtk_tree_path_free);
        return row;
    }

    GtkWidget* Window() { return m_Dialog->GetWindow(); }
    // The entries are told apart by their order in the window: 0 is the name and 1 the icon path.
    // Swapping them in the layout would swap these helpers too.
    GtkWidget* NameEntry() { return FindByType(Window(), GTK_TYPE_ENTRY, 0); }
    GtkWidget* IconEntry() { return FindByType(Window(), GTK_TYPE_ENTRY, 1); }
    GtkWidget* IconView() { return FindByType(Window(), GTK_TYPE_ICON_VIEW); }
    GtkWidget* Button(const char* caption) { return FindByLabel(Window(), caption); }

    std::string IconEntryTooltip()
    {
        // The text is a copy that has to be freed, or NULL without a tooltip, which is returned as
        // an empty string.
        gchar* tip = gtk_widget_get_tooltip_text(IconEntry());
        std::string result = tip ? tip : "";
        g_free(tip);
        return result;
    }

    // The icon view's rows: file name -> full path.
    std::map<std::string, std::string> OfferedIcons()
    {
        std::map<std::string, std::string> out;
        GtkTreeModel* model = gtk_icon_view_get_model(GTK_ICON_VIEW(IconView()));
        GtkTreeIter iter;
        for (gboolean ok = gtk_tree_model_get_iter_first(model, &iter); ok;
             ok = gtk_tree_model_iter_next(model, &iter)) {
            gchar* name = NULL;
            gchar* path = NULL;
            GdkPixbuf* pixbuf = NULL;
            // Column 0 is the picture, 1 the file name and 2 the full path. The three values are
            // copies or references that belong to the caller.
            gtk_tree_model_get(model, &iter, 0, &pixbuf, 1, &name, 2, &path, -1);
            EXPECT_NE(nullptr, pixbuf) << name;
            if (pixbuf) {
                // Tiles are at most 24 pixels each way, so a larger file such as the 96 pixel
                // big.png has to be scaled down.
                EXPECT_LE(gdk_pixbuf_get_width(pixbuf), 24);
                EXPECT_LE(gdk_pixbuf_get_height(pixbuf), 24);
                g_object_unref(pixbuf);
            }
            // The map sorts by file name, so the order of the rows is lost here; the test of the
            // order reads the model itself.
            out[name] = path;
            g_free(name);
            g_free(path);
        }
        return out;
    }

    // A click on an icon: the cursor moves to it and it becomes selected.
    void ClickIcon(int index)
    {
        GtkTreePath* path = gtk_tree_path_new_from_indices(index, -1);
        // Setting the cursor does not select the item, so both calls are needed. The cursor goes
        // first because the icon is taken from the item under it when the selection changes.
        gtk_icon_view_set_cursor(GTK_ICON_VIEW(IconView()), path, NULL, FALSE);
        gtk_icon_view_select_path(GTK_ICON_VIEW(IconView()), path);
        gtk_tree_path_free(path);
        RunUntilIdle();
    }

    WarningGuard m_Warnings;
    GtkWidget* m_Parent = nullptr;
    std::unique_ptr<CChangeIconDlg> m_Dialog;
    // Its address is given to ShowModal, so it has to stay valid for as long as the dialog can be
    // destroyed.
    DestroySeen m_Seen;
};

TEST_F(ChangeIconDlgTest, ShowsTitleNameIconAndTranslatedCaptions)
{
    UseTestLanguage();
    Open(ConfigPath("icons/games.png"), "Games", ConfigPath("icons/"), "Any Title");
    EXPECT_STREQ("Any Title", gtk_window_get_title(GTK_WINDOW(Window())));
    EXPECT_EQ(GTK_WINDOW(m_Parent), gtk_window_get_transient_for(GTK_WINDOW(Window())));
    EXPECT_TRUE(gtk_window_get_modal(GTK_WINDOW(Window())));
    EXPECT_FALSE(gtk_window_get_resizable(GTK_WINDOW(Window())));
    for (const char* caption : {"Name:", "Icon Path:", "Browse...", "OK", "Cancel"})
        EXPECT_NE(nullptr, FindByLabel(Window(), Marked(caption))) << caption;
    EXPECT_STREQ("Games", gtk_entry_get_text(GTK_ENTRY(NameEntry())));
    EXPECT_EQ(64, gtk_entry_get_max_length(GTK_ENTRY(NameEntry())));
    EXPECT_EQ(ConfigPath("icons/games.png"), gtk_entry_get_text(GTK_ENTRY(IconEntry())));
    EXPECT_EQ(ConfigPath("icons/games.png"), IconEntryTooltip());
    EXPECT_FALSE(gtk_editable_get_editable(GTK_EDITABLE(IconEntry())));
    EXPECT_NE(nullptr, FindByName(Window(), "button-panel.GtkEventBox"));
    EXPECT_NE(nullptr, FindByName(Window(), "font-white"));
    // it opens to rename: the focus is in the name, OK is the default
    EXPECT_EQ(NameEntry(), gtk_window_get_focus(GTK_WINDOW(Window())));
    EXPECT_EQ(Button(Marked("OK").c_str()), gtk_window_get_default_widget(GTK_WINDOW(Window())));
}

TEST_F(ChangeIconDlgTest, EmptyIconBecomesTheTranslatedDefaultIconText)
{
    UseTestLanguage();
    Open("", "Games");
    EXPECT_EQ(Marked("Default Icon"), gtk_entry_get_text(GTK_ENTRY(IconEntry())));
    Click(Button(Marked("OK").c_str()));
    EXPECT_EQ(1, m_Seen.calls);
    EXPECT_EQ(1, m_Seen.status);
    EXPECT_EQ("Games", m_Seen.name);
    // The opener gets the translated text as the icon, not the empty string it passed in.
    EXPECT_EQ(Marked("Default Icon"), m_Seen.icon);
}

TEST_F(ChangeIconDlgTest, OkTrimsTheNameAndClosesTheWindow)
{
    Open();
    // Spaces, tabs and line ends go at both ends and the inner space stays: what is left is
    // "Office Tools".
    ReplaceText(NameEntry(), " \t Office Tools \r\n ");
    ClearLog();
    Click(Button("OK"));
    // The window is gone as soon as the click returns, with the callback already run once.
    EXPECT_EQ(nullptr, Window());
    EXPECT_EQ(1, m_Seen.calls);
    EXPECT_EQ(1, m_Seen.status);
    EXPECT_EQ("Office Tools", m_Seen.name);
    EXPECT_EQ(ConfigPath("icons/games.png"), m_Seen.icon);
    EXPECT_TRUE(HasSequence({"CChangeIconDlg::GTK_OK_BTN_CLICKED >>Start", "CVEKWindowBase::Close >>Start",
                             "CChangeIconDlg::GTK_OK_BTN_CLICKED <<End"}));
}

TEST_F(ChangeIconDlgTest, RefusedNameShowsTheLibraryMessageEmptiesTheEntryAndStaysOpen)
{
    UseTestLanguage(); // the library's message is shown as it comes
    // The first two are empty once trimmed; the other two keep a control character inside, where
    // trimming does not reach.
    const char* refused[] = {"", " \n \t ", "Tab\tinside", "Line\nbreak"};
    Open();
    for (const char* text : refused) {
        std::string trimmed = text;
        // Prepares the text the way the dialog does and asks the library for its message, so the
        // expected wording is not repeated here.
        LibVEKData::CVEKDataTools::TrimSpaceBeforeAndAfterString(trimmed);
        LibVEKData::CVEKDataTools::TrimEnterCharacterOfString(trimmed);
        std::string expected;
        // Makes sure that the library really refuses the text; otherwise expected would hold no
        // message to compare with.
        ASSERT_LT(LibVEKData::CVEKDataTools::IsInputValid(trimmed, expected), 0) << text;

        gtk_entry_set_text(GTK_ENTRY(NameEntry()), text);
        ExpectMessageBox(GTK_RESPONSE_OK);
        Click(Button(Marked("OK").c_str()));
        ASSERT_FALSE(MessageBoxesSeen().empty());
        EXPECT_EQ(expected, MessageBoxesSeen().back().text) << text;
        EXPECT_EQ(GTK_MESSAGE_ERROR, MessageBoxesSeen().back().type);
        ASSERT_NE(nullptr, Window()) << text;
        EXPECT_STREQ("", gtk_entry_get_text(GTK_ENTRY(NameEntry())));
        // The status is 1 although the name was refused and the dialog is still open. It counts as
        // an answer only once the destroy callback has run.
        EXPECT_EQ(1, m_Dialog->FetchReturnStatus());
        EXPECT_EQ(0, m_Seen.calls);
    }
    // Closed by the window manager after the refusal: confirmed, with the name it started with.
    CloseByWindowManager(Window());
    EXPECT_EQ(1, m_Seen.calls);
    EXPECT_EQ(1, m_Seen.status);
    // A refused text does not replace the stored name, so the name passed to the constructor comes
    // back.
    EXPECT_EQ("Games", m_Seen.name);
}

TEST_F(ChangeIconDlgTest, NameEntryTakesAtMost64Characters)
{
    Open("", "");
    TypeText(NameEntry(), std::string(65, 'x'));
    EXPECT_EQ(std::string(64, 'x'), gtk_entry_get_text(GTK_ENTRY(NameEntry())));
    // Characters, not bytes.
    std::string accented;
    // Each accented letter takes two bytes. 65 of them are 130 bytes, and the entry keeps 64
    // letters in 128 bytes; a limit in bytes would have stopped at 32.
    for (int i = 0; i < 65; ++i)
        accented += "\xc3\xa9";
    ReplaceText(NameEntry(), accented);
    EXPECT_EQ(64, (int)g_utf8_strlen(gtk_entry_get_text(GTK_ENTRY(NameEntry())), -1));
}

TEST_F(ChangeIconDlgTest, CancelAnswersNoEvenAfterARefusedOk)
{
    Open();
    gtk_entry_set_text(GTK_ENTRY(NameEntry()), "");
    ExpectMessageBox(GTK_RESPONSE_OK);
    Click(Button("OK"));
    // Confirms that the refused OK left a 1 behind, which Cancel then has to turn into 0.
    ASSERT_EQ(1, m_Dialog->FetchReturnStatus());
    ClearLog();
    Click(Button("Cancel"));
    EXPECT_EQ(nullptr, Window());
    EXPECT_EQ(1, m_Seen.calls);
    EXPECT_EQ(0, m_Seen.status);
    EXPECT_EQ("Games", m_Seen.name);
    EXPECT_TRUE(HasSequence({"CChangeIconDlg::CancelBtn click >>Start", "CChangeIconDlg::CancelBtn click <<End"}));
}

TEST_F(ChangeIconDlgTest, OffersOnlyPicturesWhoseNamesDoNotStartWithADot)
{
    // A real picture, so the leading dot is the one thing that keeps it off the list. The text
    // file and the folder test the other two reasons.
    ASSERT_TRUE(WritePng(ConfigPath("icons/.hidden.png"), 32, 0x00ff00ff));
    ASSERT_TRUE(WriteFile(ConfigPath("icons/readme.txt"), "not a picture"));
    ASSERT_EQ(0, mkdir(ConfigPath("icons/folder").c_str(), 0755));
    ASSERT_TRUE(WritePng(ConfigPath("icons/big.png"), 96, 0x123456ff));
    ClearLog();
    Open();
    std::map<std::string, std::string> expected = {{"games.png", ConfigPath("icons/games.png")},
                                                   {"office.png", ConfigPath("icons/office.png")},
                                                   {"big.png", ConfigPath("icons/big.png")}};
    EXPECT_EQ(expected, OfferedIcons());
    EXPECT_TRUE(HasSequence({"CChangeIconDlg::initIconView >>Start", "CChangeIconDlg::initIconView <<End"}));
}

TEST_F(ChangeIconDlgTest, ListsTheIconsByName)
{
    // Written out of order; the folder's own order is no order at all.
    for (const char* name : {"zoo.png", "icon10.png", "apple.png", "icon2.png"})
        ASSERT_TRUE(WritePng(ConfigPath(std::string("icons/") + name), 32, 0x808080ff)) << name;
    Open();
    // Digits compare as numbers: icon2 comes before icon10, while a plain comparison of characters
    // would put icon10 first. games.png and office.png are in the folder from the start.
    const std::vector<std::string> expected = {"apple.png",  "games.png",  "icon2.png",
                                               "icon10.png", "office.png", "zoo.png"};
    std::vector<std::string> listed;
    GtkTreeModel* model = gtk_icon_view_get_model(GTK_ICON_VIEW(IconView()));
    GtkTreeIter iter;
    for (gboolean ok = gtk_tree_model_get_iter_first(model, &iter); ok; ok = gtk_tree_model_iter_next(model, &iter)) {
        gchar* name = NULL;
        gtk_tree_model_get(model, &iter, 1, &name, -1);
        listed.push_back(name);
        g_free(name);
    }
    EXPECT_EQ(expected, listed);
}

TEST_F(ChangeIconDlgTest, OpensWithTheCurrentIconSelectedAndInView)
{
    // Enough icons to scroll, the current one sorted last.
    for (int i = 0; i < 80; ++i)
        ASSERT_TRUE(WritePng(ConfigPath("icons/icon" + std::to_string(i) + ".png"), 24, 0x808080ff));
    ASSERT_TRUE(WritePng(ConfigPath("icons/zz-current.png"), 24, 0xff0000ff));
    const struct {
        std::string icon;
        const char* selected; // nullptr: nothing selected
    } cases[] = {
        {ConfigPath("icons/zz-current.png"), "zz-current.png"},
        {ConfigPath("icons/games.png"), "games.png"},
        {ConfigPath("icons//./office.png"), "office.png"}, // the same file, written another way
        {ConfigPath("image/sc_locked.png"), nullptr}, // not in the folder
        {"", nullptr}, // shown as "Default Icon"
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.icon);
        // Every round replaces the dialog of the one before, which is still open and is deleted by
        // the reset in Start.
        Open(c.icon, "Games");
        GtkIconView* view = GTK_ICON_VIEW(IconView());
        GList* selected = gtk_icon_view_get_selected_items(view);
        if (c.selected == nullptr) {
            EXPECT_EQ(nullptr, selected);
        } else {
            ASSERT_EQ(1u, g_list_length(selected));
            // Points into the selected list, so that list is freed only after the last use of row.
            GtkTreePath* row = static_cast<GtkTreePath*>(selected->data);
            GtkTreeIter iter;
            ASSERT_TRUE(gtk_tree_model_get_iter(gtk_icon_view_get_model(view), &iter, row));
            gchar* name = NULL;
            gtk_tree_model_get(gtk_icon_view_get_model(view), &iter, 1, &name, -1);
            EXPECT_STREQ(c.selected, name);
            g_free(name);
            GtkTreePath* cursor = NULL;
            ASSERT_TRUE(gtk_icon_view_get_cursor(view, &cursor, NULL));
            EXPECT_EQ(0, gtk_tree_path_compare(row, cursor));
            gtk_tree_path_free(cursor);
            // In view once laid out.
            EXPECT_TRUE(WaitFor([&] {
                // The visible range is known once the view has been laid out, so the loop has to
                // run between tries. Until then both paths may stay NULL, which the frees accept.
                RunUntilIdle();
                GtkTreePath* first = NULL;
                GtkTreePath* last = NULL;
                bool visible = gtk_icon_view_get_visible_range(view, &first, &last) &&
                    gtk_tree_path_compare(first, row) <= 0 && gtk_tree_path_compare(row, last) <= 0;
                gtk_tree_path_free(first);
                gtk_tree_path_free(last);
                return visible;
            }));
        }
        g_list_free_full(selected, (GDestroyNotify)gtk_tree_path_free);
        // Opening changes nothing: the icon is as given until the user picks one.
        std::string name, icon;
        m_Dialog->FetchData(name, icon);
        // The path comes back in the spelling it was given: "icons//./office.png" selects the tile
        // of office.png but is not rewritten to the tile's own path.
        EXPECT_EQ(c.icon.empty() ? std::string("Default Icon") : c.icon, icon);
    }
}

TEST_F(ChangeIconDlgTest, ClickingAnIconSetsTheIconPath)
{
    Open("", "Games");
    GtkTreeModel* model = gtk_icon_view_get_model(GTK_ICON_VIEW(IconView()));
    ASSERT_EQ(2, gtk_tree_model_iter_n_children(model, NULL));
    // Row 1 goes first, so the later click on row 0 is a real change and not a repeat of the first
    // tile.
    for (int index : {1, 0}) {
        ClickIcon(index);
        GtkTreeIter iter;
        ASSERT_TRUE(gtk_tree_model_iter_nth_child(model, &iter, NULL, index));
        gchar* path = NULL;
        gtk_tree_model_get(model, &iter, 2, &path, -1);
        EXPECT_STREQ(path, gtk_entry_get_text(GTK_ENTRY(IconEntry())));
        EXPECT_EQ(path, IconEntryTooltip());
        std::string clicked = path;
        g_free(path);
        std::string name, icon;
        m_Dialog->FetchData(name, icon);
        EXPECT_EQ(clicked, icon);
    }
}

TEST_F(ChangeIconDlgTest, SelectionWithoutACursorItemKeepsTheIcon)
{
    Open(ConfigPath("icons/office.png"), "Office");
    // Selected without the cursor moving (as a program may do), then cleared.
    GtkTreePath* path = gtk_tree_path_new_from_indices(0, -1);
    // Row 0 is games.png, while the cursor stays on office.png, where opening the dialog put it.
    // Neither this selection nor the clearing after it may change the icon.
    gtk_icon_view_select_path(GTK_ICON_VIEW(IconView()), path);
    gtk_tree_path_free(path);
    gtk_icon_view_unselect_all(GTK_ICON_VIEW(IconView()));
    RunUntilIdle();
    EXPECT_EQ(ConfigPath("icons/office.png"), gtk_entry_get_text(GTK_ENTRY(IconEntry())));
    std::string name, icon;
    m_Dialog->FetchData(name, icon);
    EXPECT_EQ(ConfigPath("icons/office.png"), icon);
}

TEST_F(ChangeIconDlgTest, MissingIconFolderIsLoggedAndTheDialogStillWorks)
{
    ClearLog();
    // With no folder there are no rows, so the wait in Open ends at once.
    Open("", "Games", ConfigPath("no-such-folder/"));
    EXPECT_EQ(0, gtk_tree_model_iter_n_children(gtk_icon_view_get_model(GTK_ICON_VIEW(IconView())), NULL));
    EXPECT_TRUE(HasErrorLine("Can not open specified dir!"));
    ReplaceText(NameEntry(), "Renamed");
    Click(Button("OK"));
    EXPECT_EQ("Renamed", m_Seen.name);
}

TEST_F(ChangeIconDlgTest, BrowseTakesTheChosenFile)
{
    UseTestLanguage();
    Open("", "Games");
    std::string chooserTitle;
    std::vector<std::string> filters;
    // The callback answers in place of the user while the click on Browse is still being handled,
    // so it has to be set up before the click. The locals it captures are still alive then.
    ExpectFileChooser([&](GtkFileChooser* chooser) {
        chooserTitle = gtk_window_get_title(GTK_WINDOW(chooser));
        EXPECT_EQ(GTK_FILE_CHOOSER_ACTION_OPEN, gtk_file_chooser_get_action(chooser));
        // The chooser belongs to this dialog and not to the window that opened the dialog.
        EXPECT_EQ(GTK_WINDOW(Window()), gtk_window_get_transient_for(GTK_WINDOW(chooser)));
        GSList* list = gtk_file_chooser_list_filters(chooser);
        for (GSList* item = list; item; item = item->next)
            filters.push_back(gtk_file_filter_get_name(GTK_FILE_FILTER(item->data)));
        // The list belongs to the caller but the filters in it do not, so the cells alone are
        // freed.
        g_slist_free(list);
        ChooseFile(chooser, ConfigPath("image/sc_locked.png"));
        return GTK_RESPONSE_ACCEPT;
    });
    Click(Button(Marked("Browse...").c_str()));
    EXPECT_EQ(Marked("Choose Icon"), chooserTitle);
    EXPECT_EQ(std::vector<std::string>{Marked("Image types")}, filters);
    EXPECT_EQ(ConfigPath("image/sc_locked.png"), gtk_entry_get_text(GTK_ENTRY(IconEntry())));
    EXPECT_EQ(ConfigPath("image/sc_locked.png"), IconEntryTooltip());

    // A cancelled chooser leaves the icon alone.
    ExpectFileChooser([&](GtkFileChooser* chooser) {
        // Another file is selected before cancelling, so a dialog that ignored the response would
        // show the wrong path.
        ChooseFile(chooser, ConfigPath("image/sc_unlocked.png"));
        return GTK_RESPONSE_CANCEL;
    });
    Click(Button(Marked("Browse...").c_str()));
    EXPECT_EQ(ConfigPath("image/sc_locked.png"), gtk_entry_get_text(GTK_ENTRY(IconEntry())));
    for (GtkWidget* toplevel : VisibleToplevels())
        EXPECT_FALSE(GTK_IS_FILE_CHOOSER_DIALOG(toplevel)) << "the chooser is destroyed";
}

TEST_F(ChangeIconDlgTest, DeletingAnOpenDialogAnswersNoAndDestroysTheWindow)
{
    Open();
    GtkWidget* window = Window();
    g_object_add_weak_pointer(G_OBJECT(window), (gpointer*)&window);
    // Even after an OK that was refused, deleting the object is no answer.
    gtk_entry_set_text(GTK_ENTRY(NameEntry()), "");
    ExpectMessageBox(GTK_RESPONSE_OK);
    Click(Button("OK"));
    ASSERT_EQ(1, m_Dialog->FetchReturnStatus());
    // The entry now holds a name that OK would accept, so the 0 below comes from the deletion and
    // not from a bad name.
    ReplaceText(NameEntry(), "Unconfirmed");
    m_Dialog.reset();
    RunUntilIdle();
    EXPECT_EQ(nullptr, window);
    EXPECT_EQ(1, m_Seen.calls);
    EXPECT_EQ(0, m_Seen.status);
}

// The dialog shows before its pictures are decoded: the current icon is
// there and selected at once, names can be typed and OK answers while a
// picture is still being read; a file that turns out not to decode leaves.
TEST_F(ChangeIconDlgTest, UsableWhileThePicturesComeIn)
{
    for (int i = 0; i < 40; ++i)
        ASSERT_TRUE(WritePng(ConfigPath("icons/icon" + std::to_string(i) + ".png"), 128, 0x806040ff));
    // Has to exist before Start, because the folder is listed when the dialog opens.
    StalledPicture stalled(ConfigPath("icons/stalled.png"));
    // Pictures decoded earlier would be served from the cache and leave nothing to wait for.
    IconCache::Clear();
    // Open cannot be used here: it waits for every picture, and the stalled one does not come
    // before Release.
    Start(ConfigPath("icons/icon20.png"), "Games");
    // before the main loop has run once
    const int current = RowOf("icon20.png");
    ASSERT_LE(0, current);
    EXPECT_EQ(current, SelectedIcon());
    EXPECT_TRUE(RowDecodedAt(current));

    ASSERT_TRUE(WaitFor([&] { return stalled.Held(); }));
    // icon0.png gets its picture while the FIFO is still held, so one slow file does not stop the
    // others.
    EXPECT_TRUE(WaitFor([&] { return RowOf("stalled.png") >= 0 && RowDecodedAt(RowOf("icon0.png")); }));
    EXPECT_FALSE(Filled());
    ReplaceText(NameEntry(), "Renamed");
    EXPECT_STREQ("Renamed", gtk_entry_get_text(GTK_ENTRY(NameEntry())));

    // The reader now sees an empty file that does not decode. Its row is removed, and without that
    // placeholder Filled can become true.
    stalled.Release();
    ASSERT_TRUE(WaitFor([&] { return Filled(); }));
    EXPECT_EQ(-1, RowOf("stalled.png"));
    // The current icon is still selected and under the cursor after the other rows were filled and
    // one was removed.
    EXPECT_EQ(RowOf("icon20.png"), SelectedIcon());
    Click(Button("OK"));
    EXPECT_EQ(nullptr, Window());
    EXPECT_EQ("Renamed", m_Seen.name);
    EXPECT_EQ(ConfigPath("icons/icon20.png"), m_Seen.icon);
}

// A tile picked before its picture came: a file that is no picture is not
// taken (the dialog would hand it on), and its row goes as the fill's would.
TEST_F(ChangeIconDlgTest, PickedTileThatIsNoPictureIsNotTaken)
{
    // The name looks like a picture and the content is none. Names are listed before anything is
    // read, so the file has a row at first.
    ASSERT_TRUE(WriteFile(ConfigPath("icons/notes.png"), "not a picture"));
    IconCache::Clear();
    Start(ConfigPath("icons/games.png"), "Games");
    const int notes = RowOf("notes.png");
    ASSERT_LE(0, notes) << "listed before anything is decoded";
    GtkTreePath* path = gtk_tree_path_new_from_indices(notes, -1);
    // The same steps as ClickIcon but without running the main loop, so the file has to be checked
    // and its row removed during the selection itself, before any worker could report back.
    gtk_icon_view_set_cursor(GTK_ICON_VIEW(IconView()), path, NULL, FALSE);
    gtk_icon_view_select_path(GTK_ICON_VIEW(IconView()), path);
    gtk_tree_path_free(path);
    EXPECT_EQ(-1, RowOf("notes.png"));
    EXPECT_EQ(ConfigPath("icons/games.png"), gtk_entry_get_text(GTK_ENTRY(IconEntry())));

    ASSERT_TRUE(WaitFor([&] { return Filled(); }));
    Click(Button("OK"));
    EXPECT_EQ(ConfigPath("icons/games.png"), m_Seen.icon);
}

// Closed while a picture is still being read: that picture reaches no row,
// and the store goes once the worker is done with it.
TEST_F(ChangeIconDlgTest, ClosingMidFillDeliversNothingLater)
{
    // The first round closes the window with OK and then deletes the dialog object; the second
    // deletes it with the window still open.
    for (bool byOk : {true, false}) {
        SCOPED_TRACE(byOk ? "OK" : "deleted while open");
        StalledPicture stalled(ConfigPath("icons/stalled.png"));
        IconCache::Clear();
        Start(ConfigPath("icons/games.png"));
        ASSERT_TRUE(WaitFor([&] { return stalled.Held(); }));
        GtkTreeModel* store = gtk_icon_view_get_model(GTK_ICON_VIEW(IconView()));
        // Becomes null when the store is gone, which is how the wait below notices it.
        g_object_add_weak_pointer(G_OBJECT(store), (gpointer*)&store);
        int changes = 0;
        // The plus sign turns a lambda without captures into the plain function pointer that
        // G_CALLBACK needs. The counter therefore travels as user data, and the two signals need
        // different parameter lists.
        auto changed = +[](GtkTreeModel*, GtkTreePath*, GtkTreeIter*, gpointer data) { ++*static_cast<int*>(data); };
        auto deleted = +[](GtkTreeModel*, GtkTreePath*, gpointer data) { ++*static_cast<int*>(data); };
        g_signal_connect(store, "row-changed", G_CALLBACK(changed), &changes);
        g_signal_connect(store, "row-deleted", G_CALLBACK(deleted), &changes);
        if (byOk) {
            Click(Button("OK"));
            EXPECT_EQ(1, m_Seen.status);
        }
        // The dialog goes before the worker is let go, so the result arrives when nobody is there
        // to take it.
        m_Dialog.reset();
        stalled.Release();
        // The counter is a local that the signal handlers point to; waiting for the store to go
        // also makes sure that no handler can run after this round.
        EXPECT_TRUE(WaitFor([&] { return store == nullptr; })) << "the store outlived its dialog";
        EXPECT_EQ(0, changes);
        // The next round creates a FIFO with the same name, which fails if this one is still
        // there.
        ASSERT_EQ(0, unlink(ConfigPath("icons/stalled.png").c_str()));
    }
}

// Each file is decoded once while it stays as it is: a reopened dialog is
// complete before the main loop runs, and only a changed file is read again.
TEST_F(ChangeIconDlgTest, ReopeningDecodesOnlyWhatChanged)
{
    ASSERT_TRUE(WriteFile(ConfigPath("icons/readme.txt"), "not a picture"));
    for (int i = 0; i < 10; ++i)
        ASSERT_TRUE(WritePng(ConfigPath("icons/icon" + std::to_string(i) + ".png"), 64, 0x406080ff));
    IconCache::Clear();
    Open();
    // twelve pictures and the text file
    EXPECT_EQ(13u, IconCache::GetStats().decodes);
    // The result of the first, complete fill is the measure for the reopened dialogs: twelve
    // pictures, without the text file.
    const std::map<std::string, std::string> offered = OfferedIcons();

    for (bool touch : {false, true}) {
        SCOPED_TRACE(touch ? "one file changed" : "nothing changed");
        if (touch) {
            // Gives the file another modification time and leaves its content alone. That is
            // enough for it to count as changed, and a fixed time does not depend on how fast the
            // test runs.
            struct timespec times[2] = {{2000000, 0}, {2000000, 0}};
            ASSERT_EQ(0, utimensat(AT_FDCWD, ConfigPath("icons/icon3.png").c_str(), times, 0));
        }
        // The counter keeps running over the whole test, so each round compares against its own
        // starting value.
        const unsigned long before = IconCache::GetStats().decodes;
        Start(ConfigPath("icons/office.png"), "Office");
        // The main loop has not run since Start, so with nothing changed the pictures can only
        // have come from the cache. After the touch both outcomes are allowed, as icon3.png may
        // still be on its way.
        EXPECT_TRUE(touch || Filled());
        EXPECT_EQ(offered.size(),
                  (size_t)gtk_tree_model_iter_n_children(gtk_icon_view_get_model(GTK_ICON_VIEW(IconView())), NULL));
        ASSERT_TRUE(WaitFor([this] { return Filled(); }));
        EXPECT_EQ(offered, OfferedIcons());
        // One decode for the touched icon3.png, none otherwise. The text file is not tried again
        // either, so a failed decode is remembered like a good one.
        EXPECT_EQ(touch ? 1u : 0u, IconCache::GetStats().decodes - before);
    }
}

} // namespace
