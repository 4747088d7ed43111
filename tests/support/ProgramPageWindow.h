#ifndef VEKTEST_PROGRAMPAGEWINDOW_H
#define VEKTEST_PROGRAMPAGEWINDOW_H

// A test Shell Settings window opened on the Program Registration page, and
// the name-and-icon dialog as a user sees it: what the page and the category
// editing tests share.

#include <memory>
#include <string>
#include <vector>

#include "support/ShellWindows.h"
#include "support/TestShellSetting.h"
#include "support/VEKTestHarness.h"

namespace vektest {

// Games (Chess with the games picture, Mines hidden), Office (Writer), Empty.
inline std::vector<Cat> StandardCategories()
{
    return {{"Games",
             ConfigPath("icons/games.png"),
             {{"Chess", "/usr/bin/chess", ConfigPath("icons/games.png"), 1}, {"Mines", "/usr/bin/mines", "", 0}}},
            {"Office", ConfigPath("icons/office.png"), {{"Writer", "/usr/bin/writer", "", 1}}},
            {"Empty", "", {}}};
}

struct NameIconDialog {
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

class ProgramPageWindowTest : public VEKTest {
public: // case tables act through these
    void TearDown() override
    {
        m_Window.reset();
        VEKTest::TearDown();
    }

    void Open(const std::vector<Cat>& cats = StandardCategories())
    {
        WriteCategories("TabNavigation.xml", cats);
        m_Window.reset(new TestShellSetting());
        m_Window->Init();
        m_Window->Show();
        WaitForListIcons(Top());
        ShowShellPage(Top(), 1);
    }

    GtkWidget* Top() { return m_Window->GetWindow(); }
    GtkWidget* Categories() { return CategoryList(Top()); }
    GtkWidget* Programs() { return ProgramList(Top()); }
    // The page's buttons by their accessible names ("Add category", ...), in the current language.
    GtkWidget* Accessible(const std::string& name) { return FindByAccessibleName(Top(), T(name)); }

    void UseMarkedTexts()
    {
        UseTestLanguage();
        m_Marked = true;
    }
    // A shown text as the current language gives it.
    std::string T(const std::string& text) const { return m_Marked ? Marked(text) : text; }

    NameIconDialog Shown(const std::string& title)
    {
        NameIconDialog d{FindToplevelByTitle(T(title))};
        EXPECT_NE(nullptr, d.window) << "no dialog titled " << T(title);
        if (d.window != nullptr) {
            EXPECT_EQ(GTK_WINDOW(Top()), gtk_window_get_transient_for(GTK_WINDOW(d.window)));
        }
        return d;
    }

    // What the category or program Edit button offers now: the name and icon the page holds as current.
    std::pair<std::string, std::string> CurrentCategory() { return Offered("Edit category", "Edit Category"); }
    std::pair<std::string, std::string> CurrentProgram() { return Offered("Edit program", "Edit Application"); }

    // The settings as Apply stores them.
    SavedTabNav Saved()
    {
        EXPECT_TRUE(Click(FindByLabel(Top(), T("Apply"))));
        return SavedTabNav();
    }

    // Name and icon of a category as Apply stores them.
    std::pair<std::string, std::string> SavedCategory(int index)
    {
        SavedTabNav saved = Saved();
        LibVEKData::CCategory* category = saved.Category(index);
        if (category == nullptr)
            return {};
        return {category->GetName(), category->GetCategoryIcon()};
    }

    WarningGuard m_Warnings;
    std::unique_ptr<TestShellSetting> m_Window;
    bool m_Marked = false;

private:
    std::pair<std::string, std::string> Offered(const std::string& button, const std::string& title)
    {
        if (!Click(Accessible(button)))
            return {};
        NameIconDialog d = Shown(title);
        if (d.window == nullptr)
            return {};
        std::pair<std::string, std::string> offered(d.Name(), d.Icon());
        Click(d.Button(T("Cancel")));
        return offered;
    }
};

} // namespace vektest

#endif
