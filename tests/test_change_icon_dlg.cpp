// The name-and-icon dialog: layout and texts, accepting and refusing names,
// the icon folder, Browse..., Cancel, and what its opener sees on destroy.

#include <LibVEKGUI/CChangeIconDlg.h>

#include <glib/gstdio.h>
#include <sys/stat.h>

#include <map>
#include <memory>
#include <vector>

#include <vekdata/VEKDataTools.h>

#include "support/VEKTestHarness.h"

using namespace vektest;
using LibVEKGUI::CChangeIconDlg;

namespace {

// Fails the test on any GTK or GLib warning or critical.

struct DestroySeen {
    int calls = 0;
    int status = -1;
    std::string name;
    std::string icon;
    CChangeIconDlg* dialog = nullptr;
};

// What an opener does in its ShowModal callback.
void OnDialogDestroyed(GtkWidget*, void* data)
{
    DestroySeen* seen = static_cast<DestroySeen*>(data);
    ++seen->calls;
    seen->status = seen->dialog->FetchReturnStatus();
    seen->dialog->FetchData(seen->name, seen->icon);
}

// The chooser selects a file only once it has read the folder; an "Open"
// before that is ignored by GTK, as it is for a user.
void ChooseFile(GtkFileChooser* chooser, const std::string& file)
{
    gtk_file_chooser_set_filename(chooser, file.c_str());
    bool selected = WaitFor([&] {
        gchar* current = gtk_file_chooser_get_filename(chooser);
        bool same = current != NULL && file == current;
        g_free(current);
        return same;
    });
    EXPECT_TRUE(selected) << "the chooser never selected " << file;
}

class ChangeIconDlgTest : public VEKTest {
protected:
    void SetUp() override
    {
        VEKTest::SetUp();
        m_Parent = gtk_window_new(GTK_WINDOW_TOPLEVEL);
    }
    void TearDown() override
    {
        m_Dialog.reset();
        VEKTest::TearDown();
    }

    // Opens the dialog as the settings window does.
    CChangeIconDlg* Open(const std::string& icon = ConfigPath("icons/games.png"), const std::string& name = "Games",
                         const std::string& iconDir = ConfigPath("icons/"), const std::string& title = "Edit Category")
    {
        m_Dialog.reset(new CChangeIconDlg(iconDir, icon, name, title));
        m_Seen.dialog = m_Dialog.get();
        EXPECT_EQ(0, m_Dialog->Init());
        EXPECT_EQ(1, m_Dialog->ShowModal(m_Parent, G_CALLBACK(OnDialogDestroyed), &m_Seen));
        RunUntilIdle();
        return m_Dialog.get();
    }

    GtkWidget* Window() { return m_Dialog->GetWindow(); }
    GtkWidget* NameEntry() { return FindByType(Window(), GTK_TYPE_ENTRY, 0); }
    GtkWidget* IconEntry() { return FindByType(Window(), GTK_TYPE_ENTRY, 1); }
    GtkWidget* IconView() { return FindByType(Window(), GTK_TYPE_ICON_VIEW); }
    GtkWidget* Button(const char* caption) { return FindByLabel(Window(), caption); }

    std::string IconEntryTooltip()
    {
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
            gtk_tree_model_get(model, &iter, 0, &pixbuf, 1, &name, 2, &path, -1);
            EXPECT_NE(nullptr, pixbuf) << name;
            if (pixbuf) {
                EXPECT_LE(gdk_pixbuf_get_width(pixbuf), 24);
                EXPECT_LE(gdk_pixbuf_get_height(pixbuf), 24);
                g_object_unref(pixbuf);
            }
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
        gtk_icon_view_set_cursor(GTK_ICON_VIEW(IconView()), path, NULL, FALSE);
        gtk_icon_view_select_path(GTK_ICON_VIEW(IconView()), path);
        gtk_tree_path_free(path);
        RunUntilIdle();
    }

    WarningGuard m_Warnings;
    GtkWidget* m_Parent = nullptr;
    std::unique_ptr<CChangeIconDlg> m_Dialog;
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
    EXPECT_EQ(Button(Marked("Cancel").c_str()), gtk_window_get_focus(GTK_WINDOW(Window())));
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
    EXPECT_EQ(Marked("Default Icon"), m_Seen.icon);
}

TEST_F(ChangeIconDlgTest, OkTrimsTheNameAndClosesTheWindow)
{
    Open();
    ReplaceText(NameEntry(), " \t Office Tools \r\n ");
    ClearLog();
    Click(Button("OK"));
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
    const char* refused[] = {"", " \n \t ", "Tab\tinside", "Line\nbreak"};
    Open();
    for (const char* text : refused) {
        std::string trimmed = text;
        LibVEKData::CVEKDataTools::TrimSpaceBeforeAndAfterString(trimmed);
        LibVEKData::CVEKDataTools::TrimEnterCharacterOfString(trimmed);
        std::string expected;
        ASSERT_LT(LibVEKData::CVEKDataTools::IsInputValid(trimmed, expected), 0) << text;

        gtk_entry_set_text(GTK_ENTRY(NameEntry()), text);
        ExpectMessageBox(GTK_RESPONSE_OK);
        Click(Button(Marked("OK").c_str()));
        ASSERT_FALSE(MessageBoxesSeen().empty());
        EXPECT_EQ(expected, MessageBoxesSeen().back().text) << text;
        EXPECT_EQ(GTK_MESSAGE_ERROR, MessageBoxesSeen().back().type);
        ASSERT_NE(nullptr, Window()) << text;
        EXPECT_STREQ("", gtk_entry_get_text(GTK_ENTRY(NameEntry())));
        EXPECT_EQ(1, m_Dialog->FetchReturnStatus());
        EXPECT_EQ(0, m_Seen.calls);
    }
    // Closed by the window manager after the refusal: confirmed, with the name it started with.
    CloseByWindowManager(Window());
    EXPECT_EQ(1, m_Seen.calls);
    EXPECT_EQ(1, m_Seen.status);
    EXPECT_EQ("Games", m_Seen.name);
}

TEST_F(ChangeIconDlgTest, NameEntryTakesAtMost64Characters)
{
    Open("", "");
    TypeText(NameEntry(), std::string(65, 'x'));
    EXPECT_EQ(std::string(64, 'x'), gtk_entry_get_text(GTK_ENTRY(NameEntry())));
    // Characters, not bytes.
    std::string accented;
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
    const std::vector<std::string> expected = {"apple.png", "games.png", "icon2.png",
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
        {ConfigPath("image/sc_locked.png"), nullptr},      // not in the folder
        {"", nullptr},                                     // shown as "Default Icon"
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.icon);
        Open(c.icon, "Games");
        GtkIconView* view = GTK_ICON_VIEW(IconView());
        GList* selected = gtk_icon_view_get_selected_items(view);
        if (c.selected == nullptr) {
            EXPECT_EQ(nullptr, selected);
        } else {
            ASSERT_EQ(1u, g_list_length(selected));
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
        EXPECT_EQ(c.icon.empty() ? std::string("Default Icon") : c.icon, icon);
    }
}

TEST_F(ChangeIconDlgTest, ClickingAnIconSetsTheIconPath)
{
    Open("", "Games");
    GtkTreeModel* model = gtk_icon_view_get_model(GTK_ICON_VIEW(IconView()));
    ASSERT_EQ(2, gtk_tree_model_iter_n_children(model, NULL));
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
    ExpectFileChooser([&](GtkFileChooser* chooser) {
        chooserTitle = gtk_window_get_title(GTK_WINDOW(chooser));
        EXPECT_EQ(GTK_FILE_CHOOSER_ACTION_OPEN, gtk_file_chooser_get_action(chooser));
        EXPECT_EQ(GTK_WINDOW(Window()), gtk_window_get_transient_for(GTK_WINDOW(chooser)));
        GSList* list = gtk_file_chooser_list_filters(chooser);
        for (GSList* item = list; item; item = item->next)
            filters.push_back(gtk_file_filter_get_name(GTK_FILE_FILTER(item->data)));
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
    ReplaceText(NameEntry(), "Unconfirmed");
    m_Dialog.reset();
    RunUntilIdle();
    EXPECT_EQ(nullptr, window);
    EXPECT_EQ(1, m_Seen.calls);
    EXPECT_EQ(0, m_Seen.status);
}

} // namespace
