// Renaming categories and programs and changing their icons through the
// name-and-icon dialog opened from the Program Registration page.

#include <glib/gstdio.h>

#include <memory>

#include <LibVEKGUI/CChangeIconDlg.h>
#include <vekdata/TabNavigationData.h>

#include "support/TestShellSetting.h"
#include "support/VEKTestHarness.h"

using namespace vektest;
using LibVEKData::CApplicationInfo;
using LibVEKData::CCategory;

namespace {

const guint32 GAMES_COLOUR = 0xaa3333ff;
const guint32 OFFICE_COLOUR = 0x3333aaff;
const guint32 DEFAULT_COLOUR = 0x3070c0ff;

// The colour of a row's picture (the test pictures are single-coloured), 0 when none.
guint32 RowPictureColour(GtkWidget* treeView, int row, int column)
{
    GtkTreeModel* model = gtk_tree_view_get_model(GTK_TREE_VIEW(treeView));
    GtkTreeIter iter;
    if (!gtk_tree_model_iter_nth_child(model, &iter, NULL, row))
        return 0;
    GdkPixbuf* pixbuf = NULL;
    gtk_tree_model_get(model, &iter, column, &pixbuf, -1);
    if (pixbuf == NULL)
        return 0;
    const guchar* p = gdk_pixbuf_get_pixels(pixbuf);
    guint32 colour = ((guint32)p[0] << 24) | ((guint32)p[1] << 16) | ((guint32)p[2] << 8) |
                     (gdk_pixbuf_get_has_alpha(pixbuf) ? p[3] : 0xff);
    g_object_unref(pixbuf);
    return colour;
}

std::vector<std::string> Column(GtkWidget* treeView, int column)
{
    std::vector<std::string> out;
    for (int row = 0; row < RowCount(treeView); ++row)
        out.push_back(CellText(treeView, row, column));
    return out;
}

// The name-and-icon dialog as a user sees it.
struct Dialog {
    GtkWidget* window;
    GtkWidget* NameEntry() const { return FindByType(window, GTK_TYPE_ENTRY, 0); }
    std::string Name() const { return gtk_entry_get_text(GTK_ENTRY(NameEntry())); }
    std::string Icon() const { return gtk_entry_get_text(GTK_ENTRY(FindByType(window, GTK_TYPE_ENTRY, 1))); }
    GtkWidget* Button(const std::string& caption) const { return FindByLabel(window, caption); }
    void PickIcon(const std::string& file) const
    {
        GtkIconView* view = GTK_ICON_VIEW(FindByType(window, GTK_TYPE_ICON_VIEW));
        GtkTreeModel* model = gtk_icon_view_get_model(view);
        GtkTreeIter iter;
        for (gboolean ok = gtk_tree_model_get_iter_first(model, &iter); ok;
             ok = gtk_tree_model_iter_next(model, &iter)) {
            gchar* path = NULL;
            gtk_tree_model_get(model, &iter, 2, &path, -1);
            bool match = path != NULL && file == path;
            g_free(path);
            if (match) {
                GtkTreePath* treePath = gtk_tree_model_get_path(model, &iter);
                gtk_icon_view_set_cursor(view, treePath, NULL, FALSE);
                gtk_icon_view_select_path(view, treePath);
                gtk_tree_path_free(treePath);
                RunUntilIdle();
                return;
            }
        }
        ADD_FAILURE() << "the icon view does not offer " << file;
    }
};

class CategoryEditingTest : public VEKTest {
protected:
    void TearDown() override
    {
        m_Window.reset();
        VEKTest::TearDown();
    }

    void Open()
    {
        LibVEKData::CategoryInfoList* list = new LibVEKData::CategoryInfoList();
        auto add = [&](const std::string& name, const std::string& icon, std::vector<CApplicationInfo> apps) {
            CCategory* category = new CCategory();
            category->SetName(name);
            category->SetCategoryIcon(icon);
            for (const CApplicationInfo& a : apps)
                category->GetPApplicationInfoList()->push_back(new CApplicationInfo(a));
            list->push_back(category);
        };
        add("Games", ConfigPath("icons/games.png"),
            {CApplicationInfo("Chess", "/usr/bin/chess", ConfigPath("icons/games.png"), 1),
             CApplicationInfo("Mines", "/usr/bin/mines", "", 0)});
        add("Office", ConfigPath("icons/office.png"), {CApplicationInfo("Writer", "/usr/bin/writer", "", 1)});
        LibVEKData::CTabNavigationData data;
        data.SetPCategoryInfoList(list);
        ASSERT_EQ(0, data.Save2File(ConfigPath("TabNavigation.xml")));

        m_Window.reset(new TestShellSetting());
        m_Window->Init();
        m_Window->Show();
        gtk_notebook_set_current_page(GTK_NOTEBOOK(m_Window->m_Notebook), 1);
        RunUntilIdle();
    }

    GtkWidget* Categories() { return m_Window->m_CategoryTreeView; }
    GtkWidget* Programs() { return m_Window->m_ProgramTreeView; }

    void UseMarkedTexts()
    {
        UseTestLanguage();
        m_Marked = true;
    }
    // A shown text as the current language gives it.
    std::string T(const std::string& text) const { return m_Marked ? Marked(text) : text; }

    Dialog Shown(const std::string& title)
    {
        Dialog d{FindToplevelByTitle(title)};
        EXPECT_NE(nullptr, d.window) << "no dialog titled " << title;
        if (d.window != nullptr) {
            EXPECT_EQ(GTK_WINDOW(m_Window->GetWindow()), gtk_window_get_transient_for(GTK_WINDOW(d.window)));
        }
        return d;
    }

    // Opens Edit Category for a row with the Edit button, or Edit Application by double click.
    Dialog EditCategory(int row)
    {
        SelectRow(Categories(), row);
        Click(m_Window->m_EditCategoryButton);
        return Shown(T("Edit Category"));
    }
    Dialog EditProgram(int categoryRow, int programRow)
    {
        SelectRow(Categories(), categoryRow);
        ActivateRow(Programs(), programRow);
        return Shown(T("Edit Application"));
    }

    // Types the name (replacing the old one) and confirms.
    void Confirm(const Dialog& d, const std::string& name)
    {
        ReplaceText(d.NameEntry(), name);
        Click(d.Button(T("OK")));
    }

    CCategory* DataCategory(int index)
    {
        auto it = m_Window->m_TabNavData.GetPCategoryInfoList()->begin();
        std::advance(it, index);
        return *it;
    }
    CApplicationInfo* DataProgram(int category, int index)
    {
        auto it = DataCategory(category)->GetPApplicationInfoList()->begin();
        std::advance(it, index);
        return *it;
    }

    WarningGuard m_Warnings;
    std::unique_ptr<TestShellSetting> m_Window;
    bool m_Marked = false;
};

TEST_F(CategoryEditingTest, EditCategoryOpensWithTheCurrentCategoryAndMarksTheDataChanged)
{
    UseMarkedTexts();
    Open();
    ASSERT_FALSE(m_Window->m_IsTabNavDirty);
    SelectRow(Categories(), 1);
    ClearLog();
    Click(m_Window->m_EditCategoryButton);
    Dialog d = Shown(T("Edit Category"));
    ASSERT_NE(nullptr, d.window);
    EXPECT_TRUE(gtk_window_get_modal(GTK_WINDOW(d.window)));
    EXPECT_EQ("Office", d.Name());
    EXPECT_EQ(ConfigPath("icons/office.png"), d.Icon());
    EXPECT_TRUE(m_Window->m_IsTabNavDirty); // set when the dialog opens
    EXPECT_TRUE(HasSequence({"CShellSettingCtrl::GtkOnEditCateoryBtnClicked >>Start",
                             "CShellSettingCtrl::OnEditCategoryBtnClicked >>Start",
                             "CShellSettingCtrl::OnEditCategoryBtnClicked <<End",
                             "CShellSettingCtrl::GtkOnEditCateoryBtnClicked <<End"}));

    ReplaceText(d.NameEntry(), "Cancelled");
    Click(d.Button(T("Cancel")));
    EXPECT_EQ(nullptr, FindToplevelByTitle(Marked("Edit Category")));
    EXPECT_EQ((std::vector<std::string>{"Games", "Office"}), Column(Categories(), 1));
    EXPECT_EQ("Office", m_Window->m_CurCategoryName);
}

TEST_F(CategoryEditingTest, ActivatingACategoryRowOpensTheDialogForThatRow)
{
    Open();
    ClearLog();
    ActivateRow(Categories(), 1);
    Dialog d = Shown("Edit Category");
    ASSERT_NE(nullptr, d.window);
    EXPECT_EQ("Office", d.Name());
    EXPECT_TRUE(m_Window->m_IsTabNavDirty);
    EXPECT_TRUE(HasSequence({"CShellSettingCtrl::GtkOnCategoryTreeRowActivated >>Start",
                             "CShellSettingCtrl::OnEditCategoryBtnClicked >>Start",
                             "CShellSettingCtrl::GtkOnCategoryTreeRowActivated <<End"}));
}

TEST_F(CategoryEditingTest, RenamingACategoryWithAnotherIcon)
{
    Open();
    Dialog d = EditCategory(0);
    ASSERT_NE(nullptr, d.window);
    d.PickIcon(ConfigPath("icons/office.png"));
    Confirm(d, "  Board Games ");
    EXPECT_TRUE(MessageBoxesSeen().empty());
    EXPECT_EQ("Board Games", CellText(Categories(), 0, 1));
    EXPECT_EQ(OFFICE_COLOUR, RowPictureColour(Categories(), 0, 0));
    EXPECT_EQ("Board Games", DataCategory(0)->GetName());
    EXPECT_EQ(ConfigPath("icons/office.png"), DataCategory(0)->GetCategoryIcon());
    EXPECT_EQ("Board Games", m_Window->m_CurCategoryName);
    EXPECT_EQ(ConfigPath("icons/office.png"), m_Window->m_CurCategoryIcon);

    // The next dialog starts from the new values.
    d = EditCategory(0);
    ASSERT_NE(nullptr, d.window);
    EXPECT_EQ("Board Games", d.Name());
    EXPECT_EQ(ConfigPath("icons/office.png"), d.Icon());
}

TEST_F(CategoryEditingTest, SameNameWithAnotherIconChangesOnlyTheIcon)
{
    Open();
    Dialog d = EditCategory(1);
    ASSERT_NE(nullptr, d.window);
    d.PickIcon(ConfigPath("icons/games.png"));
    Click(d.Button("OK"));
    EXPECT_TRUE(MessageBoxesSeen().empty());
    EXPECT_EQ((std::vector<std::string>{"Games", "Office"}), Column(Categories(), 1));
    EXPECT_EQ(GAMES_COLOUR, RowPictureColour(Categories(), 1, 0));
    EXPECT_EQ(ConfigPath("icons/games.png"), DataCategory(1)->GetCategoryIcon());
    EXPECT_EQ("Office", DataCategory(1)->GetName());
}

TEST_F(CategoryEditingTest, NameOfAnotherCategoryIsRefused)
{
    UseMarkedTexts();
    Open();
    // "office" differs from "Games" and, folded, matches the other category.
    for (const char* taken : {"Office", "office", "OFFICE"}) {
        Dialog d = EditCategory(0);
        ASSERT_NE(nullptr, d.window);
        d.PickIcon(ConfigPath("icons/office.png"));
        ExpectMessageBox(GTK_RESPONSE_OK);
        Confirm(d, taken);
        ASSERT_FALSE(MessageBoxesSeen().empty()) << taken;
        EXPECT_EQ(Marked("The specified category name already exists!"), MessageBoxesSeen().back().text);
        EXPECT_EQ(GTK_MESSAGE_ERROR, MessageBoxesSeen().back().type);
        EXPECT_EQ((std::vector<std::string>{"Games", "Office"}), Column(Categories(), 1));
        EXPECT_EQ(GAMES_COLOUR, RowPictureColour(Categories(), 0, 0));
        EXPECT_EQ("Games", DataCategory(0)->GetName());
        EXPECT_EQ(ConfigPath("icons/games.png"), DataCategory(0)->GetCategoryIcon());
        EXPECT_EQ("Games", m_Window->m_CurCategoryName);
    }
    EXPECT_TRUE(HasErrorLine("The specified category name already exists!"));
}

TEST_F(CategoryEditingTest, NameTheDataLibraryRefusesKeepsTheDialogOpen)
{
    Open();
    Dialog d = EditCategory(0);
    ASSERT_NE(nullptr, d.window);
    ExpectMessageBox(GTK_RESPONSE_OK);
    Confirm(d, "Tab\tinside");
    ASSERT_EQ(1u, MessageBoxesSeen().size());
    EXPECT_EQ("The name must not contain control characters.", MessageBoxesSeen()[0].text);
    EXPECT_EQ(d.window, FindToplevelByTitle("Edit Category"));
    EXPECT_EQ("", d.Name());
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
    Dialog d = EditProgram(0, 0);
    ASSERT_NE(nullptr, d.window);
    EXPECT_EQ("Chess", d.Name());
    EXPECT_EQ(ConfigPath("icons/games.png"), d.Icon());
    EXPECT_FALSE(m_Window->m_IsTabNavDirty); // program openers leave the flag alone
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
    for (const char* taken : {"Mines", "MINES"}) {
        Dialog d = EditProgram(0, 0);
        ASSERT_NE(nullptr, d.window);
        ExpectMessageBox(GTK_RESPONSE_OK);
        Confirm(d, taken);
        ASSERT_FALSE(MessageBoxesSeen().empty());
        EXPECT_EQ(Marked("The specified application name already exists!"), MessageBoxesSeen().back().text);
        EXPECT_EQ((std::vector<std::string>{"Chess", "Mines"}), Column(Programs(), 2));
        EXPECT_EQ("Chess", DataProgram(0, 0)->GetName());
        EXPECT_EQ("Chess", m_Window->m_CurProgramName);
    }

    // The name of a program in another category is free here.
    Dialog d = EditProgram(0, 0);
    ASSERT_NE(nullptr, d.window);
    d.PickIcon(ConfigPath("icons/office.png"));
    Confirm(d, "Writer");
    EXPECT_EQ((std::vector<std::string>{"Writer", "Mines"}), Column(Programs(), 2));
    EXPECT_EQ(OFFICE_COLOUR, RowPictureColour(Programs(), 0, 1));
    EXPECT_EQ("Writer", DataProgram(0, 0)->GetName());
    EXPECT_EQ(ConfigPath("icons/office.png"), DataProgram(0, 0)->GetCustomIcon());
    EXPECT_EQ("/usr/bin/chess", DataProgram(0, 0)->GetPath());
    EXPECT_EQ(1, DataProgram(0, 0)->GetEnable());
    EXPECT_EQ("Writer", m_Window->m_CurProgramName);
    EXPECT_EQ(ConfigPath("icons/office.png"), m_Window->m_CurProgramIcon);
}

TEST_F(CategoryEditingTest, ProgramEditButtonWithoutPickingAnIconGivesTheDefaultIconText)
{
    UseMarkedTexts();
    Open();
    SelectRow(Programs(), 1);
    ClearLog();
    Click(m_Window->m_EditProgramButton);
    Dialog d = Shown(T("Edit Application"));
    ASSERT_NE(nullptr, d.window);
    EXPECT_TRUE(HasSequence({"CShellSettingCtrl::GtkAddProgramButtonClicked >>Start",
                             "CShellSettingCtrl::GtkAddProgramButtonClicked <<End"}));
    Confirm(d, "Minesweeper");
    EXPECT_EQ("Minesweeper", CellText(Programs(), 1, 2));
    EXPECT_EQ(Marked("Default Icon"), DataProgram(0, 1)->GetCustomIcon());
    EXPECT_EQ(DEFAULT_COLOUR, RowPictureColour(Programs(), 1, 1));
    EXPECT_EQ(0, DataProgram(0, 1)->GetEnable()); // the enabled flag is not touched
}

TEST_F(CategoryEditingTest, BrowseChoosesTheCategoryIcon)
{
    Open();
    Dialog d = EditCategory(1);
    ASSERT_NE(nullptr, d.window);
    const std::string chosen = ConfigPath("image/sc_locked.png");
    ExpectFileChooser([&](GtkFileChooser* chooser) {
        gtk_file_chooser_set_filename(chooser, chosen.c_str());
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
    EXPECT_EQ(chosen, DataCategory(1)->GetCategoryIcon());
    EXPECT_EQ(0x6699ccffu, RowPictureColour(Categories(), 1, 0));
}

TEST_F(CategoryEditingTest, OpeningEditCategoryAgainDeletesTheFirstDialog)
{
    Open();
    Dialog first = EditCategory(0);
    ASSERT_NE(nullptr, first.window);
    GtkWidget* firstWindow = first.window;
    g_object_add_weak_pointer(G_OBJECT(firstWindow), (gpointer*)&firstWindow);
    ReplaceText(first.NameEntry(), "Never confirmed");
    ClearLog();
    Click(m_Window->m_EditCategoryButton); // the button still answers a direct click
    EXPECT_EQ(nullptr, firstWindow);
    EXPECT_TRUE(HasSequence({"CShellSettingCtrl::OnEditCategoryBtnClicked >>Start",
                             "CVEKWindowBase::~CVEKWindowBase >>Start", "CVEKWindowBase::~CVEKWindowBase <<End",
                             "CShellSettingCtrl::OnEditCategoryBtnClicked <<End"}));
    Dialog second = Shown("Edit Category");
    ASSERT_NE(nullptr, second.window);
    EXPECT_EQ("Games", second.Name());
    EXPECT_EQ((std::vector<std::string>{"Games", "Office"}), Column(Categories(), 1));
}

TEST_F(CategoryEditingTest, DeletingTheWindowWhileTheDialogIsOpenDeletesTheDialog)
{
    Open();
    Dialog d = EditProgram(1, 0);
    ASSERT_NE(nullptr, d.window);
    GtkWidget* dialogWindow = d.window;
    g_object_add_weak_pointer(G_OBJECT(dialogWindow), (gpointer*)&dialogWindow);
    ReplaceText(d.NameEntry(), "Unconfirmed");
    m_Window.reset();
    RunUntilIdle();
    EXPECT_EQ(nullptr, dialogWindow);
    EXPECT_TRUE(VisibleToplevels().empty());
}

TEST_F(CategoryEditingTest, UpdatesRefuseEmptyValuesAndAMissingSelection)
{
    Open();
    SelectRow(Programs(), 0);
    const std::string icon = ConfigPath("icons/office.png");
    EXPECT_EQ(-1, m_Window->UpdateCategory("", icon));
    EXPECT_EQ(-1, m_Window->UpdateCategory("Name", ""));
    EXPECT_EQ(-1, m_Window->UpdateApplication("", icon));
    EXPECT_EQ(-1, m_Window->UpdateApplication("Name", ""));
    EXPECT_EQ((std::vector<std::string>{"Games", "Office"}), Column(Categories(), 1));
    EXPECT_EQ((std::vector<std::string>{"Chess", "Mines"}), Column(Programs(), 2));

    gtk_tree_selection_unselect_all(gtk_tree_view_get_selection(GTK_TREE_VIEW(Categories())));
    EXPECT_EQ(-1, m_Window->UpdateCategory("Name", icon));
    EXPECT_EQ(-1, m_Window->UpdateApplication("Name", icon));
    EXPECT_EQ("Games", DataCategory(0)->GetName());
    EXPECT_EQ("Chess", DataProgram(0, 0)->GetName());
}

TEST_F(CategoryEditingTest, ProgramCursorIsRemembered)
{
    Open();
    SelectRow(Programs(), 1);
    EXPECT_EQ("Mines", m_Window->m_CurProgramName);
    EXPECT_EQ("", m_Window->m_CurProgramIcon);
    SelectRow(Categories(), 1);
    SelectRow(Programs(), 0);
    EXPECT_EQ("Writer", m_Window->m_CurProgramName);
}

} // namespace
