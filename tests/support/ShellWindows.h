#ifndef VEKTEST_SHELLWINDOWS_H
#define VEKTEST_SHELLWINDOWS_H

// What the Shell Settings tests share: the window's widgets found as a user
// finds them (by type, caption or accessible name), list columns and row
// pictures, and the settings as the files on disk hold them.

#include <gtk/gtk.h>

#include <cstdio>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include <vekdata/LockScheduleData.h>
#include <vekdata/TabNavigationData.h>

#include "shellsetting/ProgramLists.h"
#include "support/VEKTestHarness.h"

namespace vektest {

inline GtkNotebook* ShellNotebook(GtkWidget* top)
{
    return top != nullptr ? GTK_NOTEBOOK(FindByType(top, GTK_TYPE_NOTEBOOK)) : nullptr;
}

inline GtkWidget* ShellPage(GtkWidget* top, int page)
{
    GtkNotebook* notebook = ShellNotebook(top);
    return notebook != nullptr ? gtk_notebook_get_nth_page(notebook, page) : nullptr;
}

inline int ShellPageCount(GtkWidget* top)
{
    GtkNotebook* notebook = ShellNotebook(top);
    return notebook != nullptr ? gtk_notebook_get_n_pages(notebook) : 0;
}

inline std::string ShellTabText(GtkWidget* top, int page)
{
    GtkNotebook* notebook = ShellNotebook(top);
    const char* text = notebook != nullptr ? gtk_notebook_get_tab_label_text(notebook, ShellPage(top, page)) : nullptr;
    return text != nullptr ? text : "";
}

inline void ShowShellPage(GtkWidget* top, int page)
{
    gtk_notebook_set_current_page(ShellNotebook(top), page);
    RunUntilIdle();
}

// The Program Registration page's lists: categories left, programs right.
inline GtkWidget* CategoryList(GtkWidget* top) { return FindByType(ShellPage(top, 1), GTK_TYPE_TREE_VIEW, 0); }
inline GtkWidget* ProgramList(GtkWidget* top) { return FindByType(ShellPage(top, 1), GTK_TYPE_TREE_VIEW, 1); }

// The lists filled before the window was drawn get their pictures from the
// icon workers: runs the main loop until both have them.
inline void WaitForListIcons(GtkWidget* top)
{
    auto pending = [top] {
        int count = 0;
        for (GtkWidget* list : {CategoryList(top), ProgramList(top)})
            if (list != nullptr)
                count += LibVEKGUI::PendingRowIcons(list);
        return count;
    };
    EXPECT_TRUE(WaitFor([&pending] { return pending() == 0; })) << pending() << " list icons never came";
}

// The automatic-lock switch: the one check box of the lock page (the grid's cells are plain toggles).
inline GtkWidget* AutoLockBox(GtkWidget* top) { return FindByType(ShellPage(top, 0), GTK_TYPE_CHECK_BUTTON); }

// The lock grid, day by hour, from the cells' accessible names ("Mon 08:00-09:00").
inline std::vector<std::vector<GtkWidget*>> LockCells(GtkWidget* top)
{
    static const char* const days[] = {"Mon", "Tue", "Wed", "Thu", "Fri", "Sat", "Sun"};
    std::vector<std::vector<GtkWidget*>> cells(7, std::vector<GtkWidget*>(24, nullptr));
    for (GtkWidget* w : FindAllByType(ShellPage(top, 0), GTK_TYPE_TOGGLE_BUTTON)) {
        const char* name = atk_object_get_name(gtk_widget_get_accessible(w));
        char day[8] = "";
        int hour = -1, end = -1;
        if (name == nullptr || std::sscanf(name, "%3s %d:00-%d:00", day, &hour, &end) != 3 || end != hour + 1 ||
            hour < 0 || hour > 23)
            continue;
        for (int d = 0; d < 7; ++d)
            if (std::string(days[d]) == day)
                cells[d][hour] = w;
    }
    return cells;
}

inline GtkWidget* LockCell(GtkWidget* top, int day, int hour)
{
    static const char* const days[] = {"Mon", "Tue", "Wed", "Thu", "Fri", "Sat", "Sun"};
    char name[32];
    std::snprintf(name, sizeof name, "%s %02d:00-%02d:00", days[day], hour, hour + 1);
    return FindByAccessibleName(ShellPage(top, 0), name);
}

inline bool IsActive(GtkWidget* toggle)
{
    return toggle != nullptr && gtk_toggle_button_get_active(GTK_TOGGLE_BUTTON(toggle)) != FALSE;
}

inline std::vector<std::string> Column(GtkWidget* treeView, int column)
{
    std::vector<std::string> out;
    for (int row = 0; row < RowCount(treeView); ++row)
        out.push_back(CellText(treeView, row, column));
    return out;
}

// The colour of a row's picture (the test pictures are single-coloured), 0 when none.
inline guint32 RowPictureColour(GtkWidget* treeView, int row, int column)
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

// Colours of the pictures the harness writes into icons/ and of the default picture.
const guint32 GAMES_COLOUR = 0xaa3333ff;
const guint32 OFFICE_COLOUR = 0x3333aaff;
const guint32 DEFAULT_COLOUR = 0x3070c0ff;

struct App {
    std::string name, path, icon;
    int enable;
};
struct Cat {
    std::string name, icon;
    std::vector<App> apps;
};

inline LibVEKData::CategoryInfoList* MakeCategoryList(const std::vector<Cat>& cats)
{
    LibVEKData::CategoryInfoList* list = new LibVEKData::CategoryInfoList();
    for (const Cat& c : cats) {
        LibVEKData::CCategory* category = new LibVEKData::CCategory();
        category->SetName(c.name);
        category->SetCategoryIcon(c.icon);
        for (const App& a : c.apps)
            category->GetPApplicationInfoList()->push_back(
                new LibVEKData::CApplicationInfo(a.name, a.path, a.icon, a.enable));
        list->push_back(category);
    }
    return list;
}

// TabNavigation.xml, or DefaultConfig.xml with CDefaultConfigData.
template <class Data = LibVEKData::CTabNavigationData>
void WriteCategories(const std::string& file, const std::vector<Cat>& cats)
{
    Data data;
    data.SetPCategoryInfoList(MakeCategoryList(cats));
    ASSERT_EQ(0, data.Save2File(ConfigPath(file)));
}

// The tab navigation as TabNavigation.xml holds it now.
struct SavedTabNav {
    LibVEKData::CTabNavigationData data;
    bool loaded;

    SavedTabNav() { loaded = data.LoadFromFile(ConfigPath("TabNavigation.xml")) == 0; }
    explicit SavedTabNav(const std::string& xml) { loaded = data.LoadFromString(xml) == 0; }

    LibVEKData::CCategory* Category(const std::string& name)
    {
        for (LibVEKData::CCategory* c : *data.GetPCategoryInfoList())
            if (c->GetName() == name)
                return c;
        return nullptr;
    }
    LibVEKData::CCategory* Category(int index)
    {
        int i = 0;
        for (LibVEKData::CCategory* c : *data.GetPCategoryInfoList())
            if (i++ == index)
                return c;
        return nullptr;
    }
    LibVEKData::CApplicationInfo* Program(const std::string& category, const std::string& program)
    {
        LibVEKData::CCategory* c = Category(category);
        if (c != nullptr)
            for (LibVEKData::CApplicationInfo* app : *c->GetPApplicationInfoList())
                if (app->GetName() == program)
                    return app;
        return nullptr;
    }
    std::vector<std::string> CategoryNames()
    {
        std::vector<std::string> out;
        for (LibVEKData::CCategory* c : *data.GetPCategoryInfoList())
            out.push_back(c->GetName());
        return out;
    }
    std::vector<std::string> ProgramNames(const std::string& category)
    {
        std::vector<std::string> out;
        if (LibVEKData::CCategory* c = Category(category))
            for (LibVEKData::CApplicationInfo* app : *c->GetPApplicationInfoList())
                out.push_back(app->GetName());
        return out;
    }
};

// A one-hour section of a schedule.
inline bool HasSection(LibVEKData::CLockScheduleData& data, int day, int start)
{
    for (const LibVEKData::CLockTimeSection* s : *data.GetPAutomaticLockTimeList())
        if (s->GetDayOfWeek() == day && s->GetStartTime() == start && s->GetEndTime() == start + 1)
            return true;
    return false;
}

// One Shell Settings window of class Window per test, opened and shown;
// before runs ahead of Init (a host's choices such as leaving out a page).
template <class Window> class ShellWindowTest : public VEKTest {
protected:
    void TearDown() override
    {
        window.reset();
        VEKTest::TearDown();
    }

    Window* Open(const std::function<void(Window&)>& before = nullptr)
    {
        window.reset(new Window());
        if (before)
            before(*window);
        window->Init();
        EXPECT_EQ(1, window->Show());
        RunUntilIdle();
        WaitForListIcons(window->GetWindow());
        return window.get();
    }

    std::unique_ptr<Window> window;
};

} // namespace vektest

#endif
