// Renaming categories and programs and changing their icons through the
// name-and-icon dialog opened from the Program Registration page.

#include <glib/gstdio.h>

#include <LibVEKGUI/CChangeIconDlg.h>
#include <vekdata/TabNavigationData.h>

#include "support/ProgramPageWindow.h"

using namespace vektest;
using LibVEKData::CApplicationInfo;
using LibVEKData::CCategory;

namespace {

// Fixture for a window over two categories and three programs. The Edit helpers return the dialog
// found by its title, so a test checks d.window for null before using it.
class CategoryEditingTest : public ProgramPageWindowTest {
protected:
    void Open()
    {
        // Rows are addressed by number in the tests: category 0 is Games with Chess (0) and Mines
        // (1), category 1 is Office with Writer (0). The last value of a program is its enabled
        // flag, so Mines starts disabled, and it is also a program without an icon of its own.
        ProgramPageWindowTest::Open(
            {{"Games",
              ConfigPath("icons/games.png"),
              {{"Chess", "/usr/bin/chess", ConfigPath("icons/games.png"), 1}, {"Mines", "/usr/bin/mines", "", 0}}},
             {"Office", ConfigPath("icons/office.png"), {{"Writer", "/usr/bin/writer", "", 1}}}});
    }

    // Opens Edit Category for a row with the Edit button, or Edit Application by double click.
    NameIconDialog EditCategory(int row)
    {
        // The button edits the selected row, so the selection has to come before the click.
        SelectRow(Categories(), row);
        Click(Accessible("Edit category"));
        return Shown("Edit Category");
    }
    NameIconDialog EditProgram(int categoryRow, int programRow)
    {
        // The program list shows the programs of the selected category, so programRow counts
        // within categoryRow: (0, 1) is Mines.
        SelectRow(Categories(), categoryRow);
        ActivateRow(Programs(), programRow);
        return Shown("Edit Application");
    }

    // Types the name (replacing the old one) and confirms.
    void Confirm(const NameIconDialog& d, const std::string& name)
    {
        // An icon has to be picked before this is called, because an accepted OK closes the
        // dialog. T() gives the caption in the language in use, so the helper also works after
        // UseMarkedTexts.
        ReplaceText(d.NameEntry(), name);
        Click(d.Button(T("OK")));
    }
};

TEST_F(CategoryEditingTest, EditCategoryOpensWithTheCurrentCategoryAndMarksTheDataChanged)
{
    UseMarkedTexts();
    Open();
    // The flag has to start out clear, otherwise the check after the click would prove nothing.
    ASSERT_FALSE(m_Window->IsDataDirty());
    SelectRow(Categories(), 1);
    // Drops what opening the window and selecting the row logged, so the sequence below can come
    // from the click alone.
    ClearLog();
    Click(Accessible("Edit category"));
    NameIconDialog d = Shown("Edit Category");
    ASSERT_NE(nullptr, d.window);
    EXPECT_TRUE(m_Window->IsDataDirty()); // set when the dialog opens, before any answer
    EXPECT_TRUE(gtk_window_get_modal(GTK_WINDOW(d.window)));
    EXPECT_EQ("Office", d.Name());
    EXPECT_EQ(ConfigPath("icons/office.png"), d.Icon());
    // Both handlers have logged their end while the dialog is still open: the opener shows the
    // dialog and returns, and does not wait for the answer.
    EXPECT_TRUE(HasSequence(
        {"CShellSettingCtrl::GtkOnEditCateoryBtnClicked >>Start", "CShellSettingCtrl::OnEditCategoryBtnClicked >>Start",
         "CShellSettingCtrl::OnEditCategoryBtnClicked <<End", "CShellSettingCtrl::GtkOnEditCateoryBtnClicked <<End"}));

    // A new name is typed before Cancel, so a Cancel that stored the entry would show up in the
    // list.
    ReplaceText(d.NameEntry(), "Cancelled");
    Click(d.Button(T("Cancel")));
    EXPECT_EQ(nullptr, FindToplevelByTitle(Marked("Edit Category")));
    EXPECT_EQ((std::vector<std::string>{"Games", "Office"}), Column(Categories(), 1));
    EXPECT_EQ("Office", CurrentCategory().first);
}

TEST_F(CategoryEditingTest, ActivatingACategoryRowOpensTheDialogForThatRow)
{
    Open();
    ClearLog();
    // No row is selected first; the activation itself has to decide which category is edited. Row
    // 1 is used because a dialog that fell back to the first row would show "Games".
    ActivateRow(Categories(), 1);
    NameIconDialog d = Shown("Edit Category");
    ASSERT_NE(nullptr, d.window);
    EXPECT_TRUE(m_Window->IsDataDirty());
    EXPECT_EQ("Office", d.Name());
    // Activating a row goes through the same handler as the Edit button, nested inside the
    // callback of the tree.
    EXPECT_TRUE(HasSequence({"CShellSettingCtrl::GtkOnCategoryTreeRowActivated >>Start",
                             "CShellSettingCtrl::OnEditCategoryBtnClicked >>Start",
                             "CShellSettingCtrl::GtkOnCategoryTreeRowActivated <<End"}));
}

TEST_F(CategoryEditingTest, RenamingACategoryWithAnotherIcon)
{
    Open();
    NameIconDialog d = EditCategory(0);
    ASSERT_NE(nullptr, d.window);
    d.PickIcon(ConfigPath("icons/office.png"));
    // The spaces at both ends are trimmed and the one between the words stays: "  Board Games " is
    // stored as "Board Games".
    Confirm(d, "  Board Games ");
    EXPECT_TRUE(MessageBoxesSeen().empty());
    EXPECT_EQ("Board Games", CellText(Categories(), 0, 1));
    // Column 0 is the picture and column 1 the name. The colour shows that the row was redrawn
    // with the new file, which the stored path alone would not tell.
    EXPECT_EQ(OFFICE_COLOUR, RowPictureColour(Categories(), 0, 0));

    // The next dialog starts from the new values.
    d = EditCategory(0);
    ASSERT_NE(nullptr, d.window);
    EXPECT_EQ("Board Games", d.Name());
    EXPECT_EQ(ConfigPath("icons/office.png"), d.Icon());
    Click(d.Button("Cancel"));

    EXPECT_EQ(std::make_pair(std::string("Board Games"), ConfigPath("icons/office.png")), SavedCategory(0));
}

TEST_F(CategoryEditingTest, SameNameWithAnotherIconChangesOnlyTheIcon)
{
    Open();
    NameIconDialog d = EditCategory(1);
    ASSERT_NE(nullptr, d.window);
    d.PickIcon(ConfigPath("icons/games.png"));
    // The name entry is left as it is. A category must not be refused as a duplicate of itself, so
    // "Office" is accepted for the row already called Office.
    Click(d.Button("OK"));
    EXPECT_TRUE(MessageBoxesSeen().empty());
    EXPECT_EQ((std::vector<std::string>{"Games", "Office"}), Column(Categories(), 1));
    EXPECT_EQ(GAMES_COLOUR, RowPictureColour(Categories(), 1, 0));
    EXPECT_EQ(std::make_pair(std::string("Office"), ConfigPath("icons/games.png")), SavedCategory(1));
}

TEST_F(CategoryEditingTest, NameOfAnotherCategoryIsRefused)
{
    UseMarkedTexts();
    Open();
    // "office" differs from "Games" and, folded, matches the other category.
    for (const char* taken : {"Office", "office", "OFFICE"}) {
        SCOPED_TRACE(taken);
        NameIconDialog d = EditCategory(0);
        ASSERT_NE(nullptr, d.window);
        // A valid new icon goes along with the refused name; the refusal has to drop both, which
        // the colour and path checks below confirm.
        d.PickIcon(ConfigPath("icons/office.png"));
        // The answer is arranged before the click, because the box appears while OK is being
        // handled.
        ExpectMessageBox(GTK_RESPONSE_OK);
        Confirm(d, taken);
        // Three rounds run in one test, so the last box seen is the one that belongs to this
        // round.
        ASSERT_FALSE(MessageBoxesSeen().empty());
        EXPECT_EQ(Marked("The specified category name already exists!"), MessageBoxesSeen().back().text);
        EXPECT_EQ(GTK_MESSAGE_ERROR, MessageBoxesSeen().back().type);
        EXPECT_EQ((std::vector<std::string>{"Games", "Office"}), Column(Categories(), 1));
        EXPECT_EQ(GAMES_COLOUR, RowPictureColour(Categories(), 0, 0));
        EXPECT_EQ(std::make_pair(std::string("Games"), ConfigPath("icons/games.png")), CurrentCategory());
    }
    // The log carries the untranslated text, while the box above showed the marked translation.
    EXPECT_TRUE(HasErrorLine("The specified category name already exists!"));
    // nothing changed to store
    EXPECT_FALSE(m_Window->IsTabNavDataDirty());
}

TEST_F(CategoryEditingTest, NameTheDataLibraryRefusesKeepsTheDialogOpen)
{
    Open();
    NameIconDialog d = EditCategory(0);
    ASSERT_NE(nullptr, d.window);
    ExpectMessageBox(GTK_RESPONSE_OK);
    // The tab is inside the name, so trimming the ends does not remove it and the name is refused
    // for its content, not as a duplicate.
    Confirm(d, "Tab\tinside");
    ASSERT_EQ(1u, MessageBoxesSeen().size());
    EXPECT_EQ("The name must not contain control characters.", MessageBoxesSeen()[0].text);
    // Comparing the pointers shows that the same window stayed open, not that another with this
    // title replaced it. Its name entry has been emptied by the refusal.
    EXPECT_EQ(d.window, FindToplevelByTitle("Edit Category"));
    EXPECT_EQ("", d.Name());
    // 65 characters are typed into the emptied entry and the last one is dropped, which leaves 64.
    TypeText(d.NameEntry(), std::string(65, 'n'));
    EXPECT_EQ(std::string(64, 'n'), d.Name());
    Click(d.Button("Cancel"));
    EXPECT_EQ((std::vector<std::string>{"Games", "Office"}), Column(Categories(), 1));
}

TEST_F(CategoryEditingTest, DoubleClickOnAProgramOpensEditApplication)
{
    UseMarkedTexts();
    Open();
    m_Window->FetchTabNavData();
    ClearLog();
    NameIconDialog d = EditProgram(0, 0);
    ASSERT_NE(nullptr, d.window);
    EXPECT_FALSE(m_Window->IsDataDirty()); // program openers leave the flag alone
    EXPECT_EQ("Chess", d.Name());
    EXPECT_EQ(ConfigPath("icons/games.png"), d.Icon());
    // Editing a program runs the handler logged as OnAddProgramButtonClicked, nested in the row
    // callback. ChangeProgrm has finished before that callback starts, so the current program is
    // up to date when the dialog opens.
    EXPECT_TRUE(HasSequence({"CShellSettingCtrl::ChangeProgrm >>Start", "CShellSettingCtrl::ChangeProgrm <<End",
                             "CShellSettingCtrl::GtkOnApplicationTreeRowActivated >>Start",
                             "CShellSettingCtrl::OnAddProgramButtonClicked >>Start",
                             "CShellSettingCtrl::OnAddProgramButtonClicked <<End",
                             "CShellSettingCtrl::GtkOnApplicationTreeRowActivated <<End"}));
    Click(d.Button(T("Cancel")));

    // Without a custom icon the dialog offers the translated default text.
    d = EditProgram(0, 1);
    ASSERT_NE(nullptr, d.window);
    EXPECT_EQ(Marked("Edit Application"), gtk_window_get_title(GTK_WINDOW(d.window)));
    EXPECT_EQ("Mines", d.Name());
    EXPECT_EQ(Marked("Default Icon"), d.Icon());
}

TEST_F(CategoryEditingTest, ProgramNamesMustBeUniqueOnlyWithinTheirCategory)
{
    UseMarkedTexts();
    Open();
    // "MINES" is refused like "Mines", so the comparison ignores case for programs as it does for
    // categories.
    for (const char* taken : {"Mines", "MINES"}) {
        SCOPED_TRACE(taken);
        NameIconDialog d = EditProgram(0, 0);
        ASSERT_NE(nullptr, d.window);
        ExpectMessageBox(GTK_RESPONSE_OK);
        Confirm(d, taken);
        ASSERT_FALSE(MessageBoxesSeen().empty());
        EXPECT_EQ(Marked("The specified application name already exists!"), MessageBoxesSeen().back().text);
        EXPECT_EQ((std::vector<std::string>{"Chess", "Mines"}), Column(Programs(), 2));
        // Row 0 is selected again so that CurrentProgram reads the program whose renaming was
        // refused.
        SelectRow(Programs(), 0);
        EXPECT_EQ("Chess", CurrentProgram().first);
    }
    EXPECT_FALSE(m_Window->IsTabNavDataDirty());

    // The name of a program in another category is free here.
    NameIconDialog d = EditProgram(0, 0);
    ASSERT_NE(nullptr, d.window);
    d.PickIcon(ConfigPath("icons/office.png"));
    Confirm(d, "Writer");
    EXPECT_EQ((std::vector<std::string>{"Writer", "Mines"}), Column(Programs(), 2));
    EXPECT_EQ(OFFICE_COLOUR, RowPictureColour(Programs(), 0, 1));
    SelectRow(Programs(), 0);
    EXPECT_EQ(std::make_pair(std::string("Writer"), ConfigPath("icons/office.png")), CurrentProgram());
    SavedTabNav saved = Saved();
    // Finding the program under its new name in the same category, with the old path and enabled
    // flag, shows that the record was renamed in place and not rebuilt from the dialog's two
    // values.
    CApplicationInfo* renamed = saved.Program("Games", "Writer");
    ASSERT_NE(nullptr, renamed);
    EXPECT_EQ(ConfigPath("icons/office.png"), renamed->GetCustomIcon());
    EXPECT_EQ("/usr/bin/chess", renamed->GetPath());
    EXPECT_EQ(1, renamed->GetEnable());
}

TEST_F(CategoryEditingTest, ProgramEditButtonWithoutPickingAnIconGivesTheDefaultIconText)
{
    UseMarkedTexts();
    Open();
    // Games is the category shown after opening, so row 1 is Mines without selecting a category
    // first.
    SelectRow(Programs(), 1);
    ClearLog();
    Click(Accessible("Edit program"));
    NameIconDialog d = Shown("Edit Application");
    ASSERT_NE(nullptr, d.window);
    EXPECT_TRUE(HasSequence({"CShellSettingCtrl::GtkAddProgramButtonClicked >>Start",
                             "CShellSettingCtrl::GtkAddProgramButtonClicked <<End"}));
    // Mines has no icon, so the dialog shows the default text. OK hands that text back as the
    // icon, and it is stored as such in place of the empty value, while the row draws the default
    // picture.
    Confirm(d, "Minesweeper");
    EXPECT_EQ("Minesweeper", CellText(Programs(), 1, 2));
    EXPECT_EQ(DEFAULT_COLOUR, RowPictureColour(Programs(), 1, 1));
    SavedTabNav saved = Saved();
    CApplicationInfo* renamed = saved.Program("Games", "Minesweeper");
    ASSERT_NE(nullptr, renamed);
    EXPECT_EQ(Marked("Default Icon"), renamed->GetCustomIcon());
    EXPECT_EQ(0, renamed->GetEnable()); // the enabled flag is not touched
}

TEST_F(CategoryEditingTest, BrowseChoosesTheCategoryIcon)
{
    Open();
    NameIconDialog d = EditCategory(1);
    ASSERT_NE(nullptr, d.window);
    // The file lies outside the icons folder, so it can be reached through Browse but not by
    // picking a tile.
    const std::string chosen = ConfigPath("image/sc_locked.png");
    ExpectFileChooser([&](GtkFileChooser* chooser) {
        gtk_file_chooser_set_filename(chooser, chosen.c_str());
        // The chooser takes a file name only after it has read the folder. Accepting earlier would
        // answer without a selection, so the callback waits until the chooser reports the same
        // path.
        EXPECT_TRUE(WaitFor([&] {
            gchar* current = gtk_file_chooser_get_filename(chooser);
            bool same = current != NULL && chosen == current;
            g_free(current);
            return same;
        }));
        return GTK_RESPONSE_ACCEPT;
    });
    Click(d.Button("Browse..."));
    EXPECT_EQ(chosen, d.Icon());
    Click(d.Button("OK"));
    EXPECT_EQ(0x6699ccffu, RowPictureColour(Categories(), 1, 0));
    EXPECT_EQ(std::make_pair(std::string("Office"), chosen), SavedCategory(1));
}

TEST_F(CategoryEditingTest, OpeningEditCategoryAgainDeletesTheFirstDialog)
{
    Open();
    NameIconDialog first = EditCategory(0);
    ASSERT_NE(nullptr, first.window);
    GtkWidget* firstWindow = first.window;
    // GLib sets firstWindow to null when the window goes. A plain pointer could not show this, as
    // a later window may get the same address.
    g_object_add_weak_pointer(G_OBJECT(firstWindow), (gpointer*)&firstWindow);
    ReplaceText(first.NameEntry(), "Never confirmed");
    ClearLog();
    Click(Accessible("Edit category")); // the button still answers a direct click
    EXPECT_EQ(nullptr, firstWindow);
    // The destructor lines lie between the start and end of the handler: the old dialog is deleted
    // while the new one is being opened, not at some later time.
    EXPECT_TRUE(
        HasSequence({"CShellSettingCtrl::OnEditCategoryBtnClicked >>Start", "CVEKWindowBase::~CVEKWindowBase >>Start",
                     "CVEKWindowBase::~CVEKWindowBase <<End", "CShellSettingCtrl::OnEditCategoryBtnClicked <<End"}));
    NameIconDialog second = Shown("Edit Category");
    ASSERT_NE(nullptr, second.window);
    // The second dialog reads the category afresh; the text typed into the first one is lost with
    // it.
    EXPECT_EQ("Games", second.Name());
    EXPECT_EQ((std::vector<std::string>{"Games", "Office"}), Column(Categories(), 1));
}

TEST_F(CategoryEditingTest, DeletingTheWindowWhileTheDialogIsOpenDeletesTheDialog)
{
    Open();
    NameIconDialog d = EditProgram(1, 0);
    ASSERT_NE(nullptr, d.window);
    GtkWidget* dialogWindow = d.window;
    g_object_add_weak_pointer(G_OBJECT(dialogWindow), (gpointer*)&dialogWindow);
    ReplaceText(d.NameEntry(), "Unconfirmed");
    // The settings window goes first and takes its open dialog along, so d must not be used after
    // this line. The idle run lets pending destruction finish before the checks.
    m_Window.reset();
    RunUntilIdle();
    EXPECT_EQ(nullptr, dialogWindow);
    EXPECT_TRUE(VisibleToplevels().empty());
}

TEST_F(CategoryEditingTest, UpdatesRefuseEmptyValuesAndAMissingSelection)
{
    Open();
    // With a category and a program selected, the first four refusals can only come from the empty
    // argument.
    SelectRow(Programs(), 0);
    const std::string icon = ConfigPath("icons/office.png");
    EXPECT_EQ(-1, m_Window->UpdateCategory("", icon));
    EXPECT_EQ(-1, m_Window->UpdateCategory("Name", ""));
    EXPECT_EQ(-1, m_Window->UpdateApplication("", icon));
    EXPECT_EQ(-1, m_Window->UpdateApplication("Name", ""));
    EXPECT_EQ((std::vector<std::string>{"Games", "Office"}), Column(Categories(), 1));
    EXPECT_EQ((std::vector<std::string>{"Chess", "Mines"}), Column(Programs(), 2));

    // Clearing the category selection is enough to stop both updates, although their arguments are
    // now valid.
    gtk_tree_selection_unselect_all(gtk_tree_view_get_selection(GTK_TREE_VIEW(Categories())));
    EXPECT_EQ(-1, m_Window->UpdateCategory("Name", icon));
    EXPECT_EQ(-1, m_Window->UpdateApplication("Name", icon));
    // nothing reached the working copy
    EXPECT_FALSE(m_Window->IsTabNavDataDirty());
}

TEST_F(CategoryEditingTest, ProgramCursorIsRemembered)
{
    UseMarkedTexts();
    Open();
    SelectRow(Programs(), 1);
    // no custom icon: the dialog offers the default text
    EXPECT_EQ(std::make_pair(std::string("Mines"), Marked("Default Icon")), CurrentProgram());
    // Changing the category replaces the program list, so row 0 now means Writer and the current
    // program has to follow, not stay on Mines.
    SelectRow(Categories(), 1);
    SelectRow(Programs(), 0);
    EXPECT_EQ("Writer", CurrentProgram().first);
}

} // namespace
