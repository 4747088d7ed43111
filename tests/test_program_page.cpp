// The Program Registration page: listing, new category names, deleting,
// showing and hiding programs, adding chosen programs, restoring the factory
// categories, button sensitivity, the dirty test and renaming in place.

#include <gdk/gdkkeysyms.h>

#include <algorithm>
#include <memory>

#include <vekdata/TabNavigationData.h>

#include "support/TestShellSetting.h"
#include "support/VEKTestHarness.h"

using namespace vektest;
using LibVEKData::CApplicationInfo;
using LibVEKData::CCategory;

namespace {

struct App {
    std::string name, path, icon;
    int enable;
};
struct Cat {
    std::string name, icon;
    std::vector<App> apps;
};

LibVEKData::CategoryInfoList* MakeList(const std::vector<Cat>& cats)
{
    LibVEKData::CategoryInfoList* list = new LibVEKData::CategoryInfoList();
    for (const Cat& c : cats) {
        CCategory* category = new CCategory();
        category->SetName(c.name);
        category->SetCategoryIcon(c.icon);
        for (const App& a : c.apps)
            category->GetPApplicationInfoList()->push_back(new CApplicationInfo(a.name, a.path, a.icon, a.enable));
        list->push_back(category);
    }
    return list;
}

template <class Data>
void WriteCategories(const std::string& file, const std::vector<Cat>& cats)
{
    Data data;
    data.SetPCategoryInfoList(MakeList(cats));
    ASSERT_EQ(0, data.Save2File(ConfigPath(file)));
}

std::vector<Cat> Standard()
{
    return {{"Games", ConfigPath("icons/games.png"),
             {{"Chess", "/usr/bin/chess", ConfigPath("icons/games.png"), 1}, {"Mines", "/usr/bin/mines", "", 0}}},
            {"Office", ConfigPath("icons/office.png"), {{"Writer", "/usr/bin/writer", "", 1}}},
            {"Empty", "", {}}};
}

std::vector<std::string> Column(GtkWidget* treeView, int column)
{
    std::vector<std::string> out;
    for (int row = 0; row < RowCount(treeView); ++row)
        out.push_back(CellText(treeView, row, column));
    return out;
}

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
    EXPECT_EQ(32, gdk_pixbuf_get_width(pixbuf));
    EXPECT_EQ(32, gdk_pixbuf_get_height(pixbuf));
    const guchar* p = gdk_pixbuf_get_pixels(pixbuf);
    guint32 colour = ((guint32)p[0] << 24) | ((guint32)p[1] << 16) | ((guint32)p[2] << 8) |
                     (gdk_pixbuf_get_has_alpha(pixbuf) ? p[3] : 0xff);
    g_object_unref(pixbuf);
    return colour;
}

const guint32 GAMES_COLOUR = 0xaa3333ff;
const guint32 OFFICE_COLOUR = 0x3333aaff;
const guint32 DEFAULT_COLOUR = 0x3070c0ff;

class ProgramPageTest : public VEKTest {
public: // the case tables act through these
    void TearDown() override
    {
        m_Window.reset();
        VEKTest::TearDown();
    }

    void Open(const std::vector<Cat>& cats = Standard())
    {
        WriteCategories<LibVEKData::CTabNavigationData>("TabNavigation.xml", cats);
        m_Window.reset(new TestShellSetting());
        m_Window->Init();
        m_Window->Show();
        gtk_notebook_set_current_page(GTK_NOTEBOOK(m_Window->m_Notebook), 1);
        RunUntilIdle();
    }

    GtkWidget* Categories() { return m_Window->m_CategoryTreeView; }
    GtkWidget* Programs() { return m_Window->m_ProgramTreeView; }
    GtkWidget* Top() { return m_Window->GetWindow(); }
    GtkWidget* Accessible(const std::string& name) { return FindByAccessibleName(Top(), name); }

    std::vector<std::string> DataCategoryNames()
    {
        std::vector<std::string> out;
        for (CCategory* c : *m_Window->m_TabNavData.GetPCategoryInfoList())
            out.push_back(c->GetName());
        return out;
    }
    CCategory* DataCategory(const std::string& name)
    {
        for (CCategory* c : *m_Window->m_TabNavData.GetPCategoryInfoList())
            if (c->GetName() == name)
                return c;
        return nullptr;
    }
    std::vector<std::string> DataProgramNames(const std::string& category)
    {
        std::vector<std::string> out;
        CCategory* c = DataCategory(category);
        if (c != nullptr)
            for (CApplicationInfo* a : *c->GetPApplicationInfoList())
                out.push_back(a->GetName());
        return out;
    }

    GtkCellRenderer* CategoryNameRenderer()
    {
        GList* cells = gtk_cell_layout_get_cells(
            GTK_CELL_LAYOUT(gtk_tree_view_get_column(GTK_TREE_VIEW(Categories()), 1)));
        GtkCellRenderer* renderer = cells ? GTK_CELL_RENDERER(cells->data) : nullptr;
        g_list_free(cells);
        return renderer;
    }
    // F2 on the category list, as the keyboard gives it.
    void PressF2()
    {
        gtk_widget_grab_focus(Categories());
        GdkEvent* event = gdk_event_new(GDK_KEY_PRESS);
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
        std::string path = std::to_string(row);
        g_signal_emit_by_name(CategoryNameRenderer(), "edited", path.c_str(), text.c_str());
        RunUntilIdle();
    }

    WarningGuard m_Warnings;
    std::unique_ptr<TestShellSetting> m_Window;
};

TEST_F(ProgramPageTest, LayoutTextsAndAccessibleNames)
{
    UseTestLanguage();
    Open();
    GtkWidget* page = gtk_notebook_get_nth_page(GTK_NOTEBOOK(m_Window->m_Notebook), 1);
    GtkWidget* tab = gtk_notebook_get_tab_label(GTK_NOTEBOOK(m_Window->m_Notebook), page);
    EXPECT_STREQ(Marked("Program Registration").c_str(), gtk_label_get_text(GTK_LABEL(tab)));
    EXPECT_STREQ("label-font", gtk_widget_get_name(tab));
    EXPECT_NE(nullptr, FindByName(page, "small-button"));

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

    struct Expected {
        GtkWidget* button;
        const char* accessible;
        const char* tooltip;
        int width;
    } buttons[] = {
        {m_Window->m_AddCategoryButton, "Add category", "Add", 32},
        {m_Window->m_DeleteCategoryButton, "Delete category", "Delete", 32},
        {m_Window->m_EditCategoryButton, "Edit category", "Edit", 55},
        {m_Window->m_AddProgramButton, "Add program", "Add", 32},
        {m_Window->m_DeleteProgramButton, "Delete program", "Delete", 32},
        {m_Window->m_EditProgramButton, "Edit program", "Edit", 55},
        {m_Window->m_DefaultButton, nullptr, "Restore to Default", 155},
    };
    for (const Expected& e : buttons) {
        ASSERT_NE(nullptr, e.button);
        if (e.accessible) {
            EXPECT_EQ(e.button, Accessible(Marked(e.accessible))) << e.accessible;
        }
        gchar* tip = gtk_widget_get_tooltip_text(e.button);
        EXPECT_EQ(Marked(e.tooltip), tip ? tip : "");
        g_free(tip);
        // the given size, or more where the (marked) caption needs it
        int width = 0, height = 0;
        gtk_widget_get_size_request(e.button, &width, &height);
        EXPECT_EQ(std::max(e.width, e.button->requisition.width), width) << e.tooltip;
        EXPECT_EQ(std::max(32, e.button->requisition.height), height) << e.tooltip;
    }
    EXPECT_EQ(m_Window->m_DefaultButton, FindByLabel(page, Marked("Restore to Default")));
    EXPECT_EQ(m_Window->m_EditCategoryButton, FindByLabel(page, Marked("Edit")));
}

TEST_F(ProgramPageTest, ListsCategoriesAndTheProgramsOfTheFirst)
{
    ClearLog();
    Open();
    EXPECT_EQ((std::vector<std::string>{"Games", "Office", "Empty"}), Column(Categories(), 1));
    EXPECT_EQ(0, SelectedRow(Categories()));
    EXPECT_EQ((std::vector<std::string>{"Chess", "Mines"}), Column(Programs(), 2));
    EXPECT_TRUE(CellBool(Programs(), 0, 0));
    EXPECT_FALSE(CellBool(Programs(), 1, 0));
    EXPECT_EQ(DataCategory("Games"), CellPointer(Categories(), 0, 2));
    EXPECT_EQ(DataCategory("Games")->GetPApplicationInfoList()->front(), CellPointer(Programs(), 0, 3));
    EXPECT_EQ("Games", m_Window->m_CurCategoryName);
    EXPECT_EQ(ConfigPath("icons/games.png"), m_Window->m_CurCategoryIcon);
    // Icons at 32 x 32, the default picture where the file is missing.
    EXPECT_EQ(GAMES_COLOUR, RowPictureColour(Categories(), 0, 0));
    EXPECT_EQ(OFFICE_COLOUR, RowPictureColour(Categories(), 1, 0));
    EXPECT_EQ(DEFAULT_COLOUR, RowPictureColour(Categories(), 2, 0));
    EXPECT_EQ(GAMES_COLOUR, RowPictureColour(Programs(), 0, 1));
    EXPECT_EQ(DEFAULT_COLOUR, RowPictureColour(Programs(), 1, 1));
    EXPECT_TRUE(HasSequence({"CShellSettingCtrl::initProgramRegistration >>Start",
                             "CShellSettingCtrl::initProgramRegistration <<End",
                             "CShellSettingCtrl::ShowTabNavPolicy >>Start", "CShellSettingCtrl::showPrograms >>Start",
                             "CShellSettingCtrl::showPrograms <<End", "CShellSettingCtrl::ShowTabNavPolicy <<End"}));

    // Moving the cursor shows the other category.
    SelectRow(Categories(), 1);
    EXPECT_EQ((std::vector<std::string>{"Writer"}), Column(Programs(), 2));
    EXPECT_EQ("Office", m_Window->m_CurCategoryName);
    SelectRow(Categories(), 2);
    EXPECT_EQ(0, RowCount(Programs()));
}

TEST_F(ProgramPageTest, ShowReportsWhetherAnyCategoryWasListed)
{
    Open({});
    EXPECT_EQ(0, RowCount(Categories()));
    gtk_list_store_clear(GTK_LIST_STORE(gtk_tree_view_get_model(GTK_TREE_VIEW(Categories()))));
    EXPECT_FALSE(m_Window->ShowTabNavPolicy());
    m_Window->m_TabNavData.SetPCategoryInfoList(MakeList({{"Only", "", {}}}));
    EXPECT_TRUE(m_Window->ShowTabNavPolicy());
    EXPECT_EQ((std::vector<std::string>{"Only"}), Column(Categories(), 1));
}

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
        std::vector<Cat> cats;
        for (const std::string& name : c.existing)
            cats.push_back({name, "", {}});
        Open(cats);
        ASSERT_TRUE(Click(Accessible("Add category")));
        ASSERT_EQ(c.existing.size() + 1, (size_t)RowCount(Categories()));
        EXPECT_EQ(c.expected, CellText(Categories(), (int)c.existing.size(), 1));
        EXPECT_EQ(c.expected, DataCategoryNames().back());
    }
}

TEST_F(ProgramPageTest, NewCategoryIsSelectedShownAndCountsBeforeItIsSaved)
{
    Open();
    ClearLog();
    ASSERT_TRUE(Click(Accessible("Add category")));
    ASSERT_TRUE(Click(Accessible("Add category")));
    ASSERT_TRUE(Click(Accessible("Add category")));
    EXPECT_EQ((std::vector<std::string>{"Games", "Office", "Empty", "New Category", "New Category(2)",
                                        "New Category(3)"}),
              Column(Categories(), 1));
    EXPECT_EQ(Column(Categories(), 1), DataCategoryNames());
    EXPECT_EQ(5, SelectedRow(Categories()));
    EXPECT_EQ(0, RowCount(Programs()));
    EXPECT_EQ("New Category(3)", m_Window->m_CurCategoryName);
    EXPECT_EQ(ConfigPath("image/gui_default_app.png"), DataCategory("New Category(3)")->GetCategoryIcon());
    EXPECT_EQ(DEFAULT_COLOUR, RowPictureColour(Categories(), 5, 0));
    EXPECT_TRUE(m_Window->m_IsTabNavDirty);
    EXPECT_TRUE(HasSequence({"CShellSettingCtrl::AddCategory >>Start", "CShellSettingCtrl::showPrograms >>Start",
                             "CShellSettingCtrl::showPrograms <<End", "CShellSettingCtrl::AddCategory <<End"}));
}

TEST_F(ProgramPageTest, NewCategoryNameIsTranslated)
{
    UseTestLanguage();
    Open();
    ASSERT_TRUE(Click(Accessible(Marked("Add category"))));
    ASSERT_TRUE(Click(Accessible(Marked("Add category"))));
    EXPECT_EQ(Marked("New Category"), CellText(Categories(), 3, 1));
    EXPECT_EQ(Marked("New Category") + "(2)", CellText(Categories(), 4, 1));
}

TEST_F(ProgramPageTest, DeletingACategoryTakesItsProgramsAndLeavesNoSelection)
{
    Open();
    SelectRow(Categories(), 1);
    ClearLog();
    ASSERT_TRUE(Click(Accessible("Delete category")));
    EXPECT_EQ((std::vector<std::string>{"Games", "Empty"}), Column(Categories(), 1));
    EXPECT_EQ(Column(Categories(), 1), DataCategoryNames());
    EXPECT_EQ(0, RowCount(Programs()));
    EXPECT_EQ(-1, SelectedRow(Categories()));
    EXPECT_TRUE(m_Window->m_IsTabNavDirty);
    EXPECT_TRUE(HasSequence({"CShellSettingCtrl::DeleteCategory >>Start", "CShellSettingCtrl::DeleteCategory <<End"}));
}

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
        {"category with programs, no program selected", Standard(), [](ProgramPageTest*) {}, {1, 1, 1, 1, 0, 0, 1}},
        {"program selected", Standard(), [](ProgramPageTest* t) { SelectRow(t->Programs(), 1); },
         {1, 1, 1, 1, 1, 1, 1}},
        {"category without programs", Standard(), [](ProgramPageTest* t) { SelectRow(t->Categories(), 2); },
         {1, 1, 1, 1, 0, 0, 1}},
        {"category deleted", Standard(),
         [](ProgramPageTest* t) { Click(t->Accessible("Delete category")); }, {1, 0, 0, 0, 0, 0, 1}},
        {"last category deleted", {{"Only", "", {{"A", "/a", "", 1}}}},
         [](ProgramPageTest* t) { Click(t->Accessible("Delete category")); }, {1, 0, 0, 0, 0, 0, 1}},
        {"last program of a category deleted", Standard(),
         [](ProgramPageTest* t) {
             SelectRow(t->Categories(), 1);
             SelectRow(t->Programs(), 0);
             Click(t->Accessible("Delete program"));
         },
         {1, 1, 1, 1, 0, 0, 1}},
        {"category added", Standard(), [](ProgramPageTest* t) { Click(t->Accessible("Add category")); },
         {1, 1, 1, 1, 0, 0, 1}},
        {"other category after a program was selected", Standard(),
         [](ProgramPageTest* t) {
             SelectRow(t->Programs(), 0);
             SelectRow(t->Categories(), 1);
         },
         {1, 1, 1, 1, 0, 0, 1}},
    };
    for (const Case& c : cases) {
        Open(c.file);
        c.act(this);
        GtkWidget* buttons[] = {m_Window->m_AddCategoryButton,    m_Window->m_DeleteCategoryButton,
                                m_Window->m_EditCategoryButton,   m_Window->m_AddProgramButton,
                                m_Window->m_DeleteProgramButton,  m_Window->m_EditProgramButton,
                                m_Window->m_DefaultButton};
        const char* names[] = {"category +", "category -", "category Edit", "program +",
                               "program -",  "program Edit", "Restore"};
        for (int i = 0; i < 7; ++i)
            EXPECT_EQ(c.sensitive[i], (bool)gtk_widget_is_sensitive(buttons[i])) << c.situation << ": " << names[i];
    }
}

TEST_F(ProgramPageTest, ShowBoxEnablesAndDisablesAnyRow)
{
    Open();
    ASSERT_EQ(-1, SelectedRow(Programs()));
    ClearLog();
    ToggleCell(Programs(), 0, 1); // Mines, not selected
    EXPECT_TRUE(CellBool(Programs(), 1, 0));
    EXPECT_EQ(1, static_cast<CApplicationInfo*>(CellPointer(Programs(), 1, 3))->GetEnable());
    ToggleCell(Programs(), 0, 0); // Chess
    EXPECT_FALSE(CellBool(Programs(), 0, 0));
    EXPECT_EQ(0, static_cast<CApplicationInfo*>(CellPointer(Programs(), 0, 3))->GetEnable());
    EXPECT_EQ(-1, SelectedRow(Programs()));
    EXPECT_TRUE(m_Window->m_IsTabNavDirty);
    EXPECT_TRUE(HasSequence({"CShellSettingCtrl::EnableDisableProgram >>Start",
                             "CShellSettingCtrl::EnableDisableProgram <<End"}));
}

TEST_F(ProgramPageTest, DeletingTheSelectedProgram)
{
    Open();
    SelectRow(Programs(), 1);
    ClearLog();
    ASSERT_TRUE(Click(Accessible("Delete program")));
    EXPECT_EQ((std::vector<std::string>{"Chess"}), Column(Programs(), 2));
    EXPECT_EQ((std::vector<std::string>{"Chess"}), DataProgramNames("Games"));
    EXPECT_TRUE(m_Window->m_IsTabNavDirty);
    EXPECT_TRUE(HasSequence({"CShellSettingCtrl::GtkDeleteProgramBtnClicked >>Start",
                             "CShellSettingCtrl::GtkDeleteProgramBtnClicked <<End"}));
}

TEST_F(ProgramPageTest, ProgramPlusRunsTheHostsSearchAndMarksTheDataChanged)
{
    Open();
    ClearLog();
    ASSERT_TRUE(Click(Accessible("Add program")));
    EXPECT_EQ("OnAddProgram", m_Window->hooks.back());
    EXPECT_TRUE(m_Window->m_IsTabNavDirty);
    EXPECT_TRUE(HasSequence({"CShellSettingCtrl::GtkAddProgramBtnClicked >>Start",
                             "CShellSettingCtrl::GtkAddProgramBtnClicked <<End"}));
}

TEST_F(ProgramPageTest, AddProgramsSkipsWhatTheCategoryHoldsAndSaysSoOnce)
{
    UseTestLanguage();
    Open();
    CApplicationInfo* chess = DataCategory("Games")->GetPApplicationInfoList()->front();
    std::list<CApplicationInfo> chosen = {
        CApplicationInfo("Solitaire", "/usr/bin/sol", ConfigPath("icons/office.png"), 0),
        CApplicationInfo("CHESS", "/opt/other-chess", "", 1),  // same name, case folded
        CApplicationInfo("Sweeper", "/usr/bin/mines", "", 1),  // same path
        CApplicationInfo("Solitaire", "/opt/sol2", "", 1),     // accepted just before
        CApplicationInfo("Tetris", "/usr/bin/tetris", "", 1),
    };
    ExpectMessageBox(GTK_RESPONSE_OK);
    ClearLog();
    EXPECT_EQ(0, m_Window->AddPrograms(chosen));
    ASSERT_EQ(1u, MessageBoxesSeen().size());
    EXPECT_EQ(Marked("The same applications have been filtered!"), MessageBoxesSeen()[0].text);
    EXPECT_EQ(GTK_MESSAGE_INFO, MessageBoxesSeen()[0].type);
    EXPECT_EQ((std::vector<std::string>{"Chess", "Mines", "Solitaire", "Tetris"}), Column(Programs(), 2));
    EXPECT_EQ(Column(Programs(), 2), DataProgramNames("Games"));
    // Every added program starts shown; name, path and icon are copied.
    EXPECT_TRUE(CellBool(Programs(), 2, 0));
    CApplicationInfo* solitaire = static_cast<CApplicationInfo*>(CellPointer(Programs(), 2, 3));
    EXPECT_EQ(1, solitaire->GetEnable());
    EXPECT_EQ("/usr/bin/sol", solitaire->GetPath());
    EXPECT_EQ(ConfigPath("icons/office.png"), solitaire->GetCustomIcon());
    EXPECT_EQ(OFFICE_COLOUR, RowPictureColour(Programs(), 2, 1));
    EXPECT_EQ(DEFAULT_COLOUR, RowPictureColour(Programs(), 3, 1));
    // The program that was there stays as it was.
    EXPECT_EQ(chess, CellPointer(Programs(), 0, 3));
    EXPECT_EQ("/usr/bin/chess", chess->GetPath());
    EXPECT_TRUE(HasSequence({"CShellSettingCtrl::AddPrograms >>Start", "CShellSettingCtrl::AddPrograms <<End"}));
}

TEST_F(ProgramPageTest, AddProgramsRefusesWithoutListOrSelection)
{
    Open();
    ClearLog();
    EXPECT_EQ(-1, m_Window->AddPrograms({}));
    EXPECT_EQ((std::vector<std::string>{"Chess", "Mines"}), Column(Programs(), 2));
    EXPECT_TRUE(MessageBoxesSeen().empty());
    EXPECT_EQ(1, CountLine("CShellSettingCtrl::AddPrograms >>Start"));
    EXPECT_EQ(0, CountLine("CShellSettingCtrl::AddPrograms <<End"));

    ASSERT_TRUE(Click(Accessible("Delete category")));
    EXPECT_EQ(-1, m_Window->AddPrograms({CApplicationInfo("New", "/usr/bin/new", "", 1)}));
    EXPECT_EQ(0, RowCount(Programs()));
    EXPECT_EQ(0, CountLine("CShellSettingCtrl::AddPrograms <<End"));
}

TEST_F(ProgramPageTest, AddProgramsToARowWithoutCategoryLogsAndAddsNothing)
{
    Open();
    GtkListStore* store = GTK_LIST_STORE(gtk_tree_view_get_model(GTK_TREE_VIEW(Categories())));
    GtkTreeIter iter;
    gtk_list_store_append(store, &iter);
    gtk_list_store_set(store, &iter, 1, "Broken", 2, NULL, -1);
    SelectRow(Categories(), 3);
    ClearLog();
    EXPECT_EQ(0, m_Window->AddPrograms({CApplicationInfo("New", "/usr/bin/new", "", 1)}));
    // The list still shows the category before, untouched.
    EXPECT_EQ((std::vector<std::string>{"Chess", "Mines"}), Column(Programs(), 2));
    EXPECT_EQ((std::vector<std::string>{"Chess", "Mines"}), DataProgramNames("Games"));
    EXPECT_TRUE(HasErrorLine("Cannot fetch category pointer!"));
    // Not a refusal: the call ends normally and closes its trace.
    EXPECT_EQ(1, CountLine("CShellSettingCtrl::AddPrograms <<End"));
}

TEST_F(ProgramPageTest, RestoreToDefaultOnlyAfterYes)
{
    UseTestLanguage();
    WriteCategories<LibVEKData::CDefaultConfigData>(
        "DefaultConfig.xml", {{"Internet", "", {{"Browser", "/usr/bin/browser", "", 1}}}, {"Tools", "", {}}});
    Open();
    SelectRow(Categories(), 1);

    ExpectMessageBox(GTK_RESPONSE_NO);
    ASSERT_TRUE(Click(FindByLabel(Top(), Marked("Restore to Default"))));
    ASSERT_EQ(1u, MessageBoxesSeen().size());
    EXPECT_EQ(Marked("Do you want to restore the default configuration?"), MessageBoxesSeen()[0].text);
    EXPECT_EQ((std::vector<std::string>{"Games", "Office", "Empty"}), Column(Categories(), 1));
    EXPECT_EQ((std::vector<std::string>{"Writer"}), Column(Programs(), 2));
    EXPECT_EQ(1, SelectedRow(Categories()));
    EXPECT_EQ(Column(Categories(), 1), DataCategoryNames());
    EXPECT_TRUE(m_Window->m_IsTabNavDirty);

    ExpectMessageBox(GTK_RESPONSE_YES);
    ClearLog();
    ASSERT_TRUE(Click(FindByLabel(Top(), Marked("Restore to Default"))));
    EXPECT_EQ((std::vector<std::string>{"Internet", "Tools"}), Column(Categories(), 1));
    EXPECT_EQ(Column(Categories(), 1), DataCategoryNames());
    EXPECT_EQ(0, SelectedRow(Categories()));
    EXPECT_EQ((std::vector<std::string>{"Browser"}), Column(Programs(), 2));
    EXPECT_TRUE(HasSequence({"CShellSettingCtrl::GtkOnDefaultBtnClicked >>Start",
                             "CShellSettingCtrl::OnDefaultBtnClicked >>Start",
                             "CShellSettingCtrl::ShowTabNavPolicy >>Start",
                             "CShellSettingCtrl::OnDefaultBtnClicked <<End",
                             "CShellSettingCtrl::GtkOnDefaultBtnClicked <<End"}));
    // Nothing is written until the host applies.
    LibVEKData::CTabNavigationData onDisk;
    onDisk.LoadFromFile(ConfigPath("TabNavigation.xml"));
    EXPECT_EQ(3u, onDisk.GetPCategoryInfoList()->size());
}

TEST_F(ProgramPageTest, DirtyTestComparesWithTheFile)
{
    Open();
    m_Window->FetchTabNavData();
    EXPECT_FALSE(m_Window->m_IsTabNavDirty);

    // Undone by hand: a box toggled twice, a category added and deleted again.
    ToggleCell(Programs(), 0, 1);
    ToggleCell(Programs(), 0, 1);
    ASSERT_TRUE(Click(Accessible("Add category")));
    ASSERT_TRUE(Click(Accessible("Delete category")));
    EXPECT_TRUE(m_Window->m_IsTabNavDirty);
    EXPECT_EQ(0, m_Window->FetchTabNavData());
    EXPECT_FALSE(m_Window->m_IsTabNavDirty);
    EXPECT_FALSE(m_Window->IsDataDirty());

    SelectRow(Categories(), 0);
    ToggleCell(Programs(), 0, 1);
    m_Window->FetchTabNavData();
    EXPECT_TRUE(m_Window->m_IsTabNavDirty);

    // An unreadable file compares as an empty copy.
    ASSERT_TRUE(WriteFile(ConfigPath("TabNavigation.xml"), "not xml"));
    ToggleCell(Programs(), 0, 1);
    EXPECT_TRUE(m_Window->IsTabNavDataDirty());
}

TEST_F(ProgramPageTest, F2RenamesTheCategoryUnderTheCursorInPlace)
{
    Open();
    // Not editable on a click: a double click must still open Edit Category.
    gboolean editable = TRUE;
    g_object_get(CategoryNameRenderer(), "editable", &editable, NULL);
    EXPECT_FALSE(editable);
    EXPECT_EQ(nullptr, FindByType(Categories(), GTK_TYPE_ENTRY));

    SelectRow(Categories(), 1);
    PressF2();
    GtkWidget* entry = FindByType(Categories(), GTK_TYPE_ENTRY);
    ASSERT_NE(nullptr, entry);
    EXPECT_STREQ("Office", gtk_entry_get_text(GTK_ENTRY(entry)));
    ReplaceText(entry, "Documents");
    gtk_widget_activate(entry); // Enter
    RunUntilIdle();
    EXPECT_EQ(nullptr, FindByType(Categories(), GTK_TYPE_ENTRY));
    EXPECT_EQ("Documents", CellText(Categories(), 1, 1));
    EXPECT_EQ("Documents", DataCategory("Documents") ? DataCategory("Documents")->GetName() : "");
    EXPECT_TRUE(m_Window->m_IsTabNavDirty);
}

TEST_F(ProgramPageTest, RenamingInPlace)
{
    UseTestLanguage();
    Open();
    ClearLog();

    EditCategoryInPlace(0, "Board Games");
    EXPECT_EQ("Board Games", CellText(Categories(), 0, 1));
    EXPECT_EQ("Board Games", DataCategoryNames()[0]);
    EXPECT_EQ("Board Games", m_Window->m_CurCategoryName);
    EXPECT_TRUE(m_Window->m_IsTabNavDirty);
    EXPECT_TRUE(
        HasSequence({"CShellSettingCtrl::GtkEditCategory >>Start", "CShellSettingCtrl::GtkEditCategory <<End"}));

    // Another row than the shown one: the current name stays.
    EditCategoryInPlace(2, "Spare");
    EXPECT_EQ("Spare", CellText(Categories(), 2, 1));
    EXPECT_EQ("Board Games", m_Window->m_CurCategoryName);

    // Refused: the name of another category (case folded), a name the data library refuses.
    struct Refused {
        std::string text;
        std::string message;
    } refused[] = {
        {"OFFICE", Marked("The specified category name already exists!")},
        {"Tab\there", "The name must not contain control characters."},
        {std::string(65, 'x'), "The name must not be longer than 64 characters."},
    };
    for (const Refused& r : refused) {
        ExpectMessageBox(GTK_RESPONSE_OK);
        EditCategoryInPlace(0, r.text);
        ASSERT_FALSE(MessageBoxesSeen().empty());
        EXPECT_EQ(r.message, MessageBoxesSeen().back().text);
        EXPECT_EQ(GTK_MESSAGE_ERROR, MessageBoxesSeen().back().type);
        EXPECT_EQ((std::vector<std::string>{"Board Games", "Office", "Spare"}), Column(Categories(), 1));
        EXPECT_EQ(Column(Categories(), 1), DataCategoryNames());
    }
}

TEST_F(ProgramPageTest, RenamingInPlaceToNothingAsksForANameInTheDialog)
{
    UseTestLanguage();
    Open();
    ExpectMessageBox(GTK_RESPONSE_OK);
    EditCategoryInPlace(0, "");
    ASSERT_EQ(1u, MessageBoxesSeen().size());
    EXPECT_EQ(Marked("Please enter category name!"), MessageBoxesSeen()[0].text);
    EXPECT_EQ(GTK_MESSAGE_INFO, MessageBoxesSeen()[0].type);
    EXPECT_EQ("Games", CellText(Categories(), 0, 1));
    GtkWidget* dialog = FindToplevelByTitle(Marked("Edit Category"));
    ASSERT_NE(nullptr, dialog);
    EXPECT_STREQ("Games", gtk_entry_get_text(GTK_ENTRY(FindByType(dialog, GTK_TYPE_ENTRY, 0))));
}

} // namespace
