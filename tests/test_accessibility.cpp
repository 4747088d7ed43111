// What a screen reader hears: the widgets without a caption of their own, and
// the two Edit buttons, have names, in English and in German, read through
// ATK with GTK's accessibility module loaded as GTK_MODULES=gail loads it.

#include <LibVEKGUI/CAddApplicationWindow.h>
#include <LibVEKGUI/CChangeIconDlg.h>
#include <LibVEKGUI/CSearchProgramForAdminTool.h>
#include <LibVEKGUI/CSearchProgramForShellController.h>

#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "support/HarnessState.h"
#include "support/ShellWindows.h"
#include "support/TestShellSetting.h"
#include "support/VEKTestHarness.h"

using namespace vektest;

namespace {

// The search dialogs' widgets for the assertions.
class LocalSearch : public LibVEKGUI::CSearchProgramForAdminTool {
public:
    // The using-declarations below make the base's widget members public here, so that the table
    // and the status test can reach them.
    LocalSearch() : CSearchProgramForAdminTool(0) {}
    using CSearchProgramForAdminTool::m_AppPathEntry;
    using CSearchProgramForAdminTool::m_ProgressBar;
    using CSearchProgramForAdminTool::m_SearchButton;
    using CSearchProgramForAdminTool::m_StatusLabel;
};

// The same opening-up for the remote dialog. The search button is left out because only the local
// dialog is clicked in these tests.
class RemoteSearch : public LibVEKGUI::CSearchProgramForShellController {
public:
    RemoteSearch() : CSearchProgramForShellController(0) {}
    using CSearchProgramForShellController::m_AppPathEntry;
    using CSearchProgramForShellController::m_ProgressBar;
    using CSearchProgramForShellController::m_StatusLabel;
};

class IconDialog : public LibVEKGUI::CChangeIconDlg {
public:
    // CONFIG_MOUNT has to be a string literal, since "icons/" is joined to it at compile time.
    IconDialog() : CChangeIconDlg(CONFIG_MOUNT "icons/", "", "Office", "Edit Category") {}
    using CChangeIconDlg::m_IconPathEntry;
    using CChangeIconDlg::m_NameEntry;
};

class AddApplication : public LibVEKGUI::CAddApplicationWindow {
public:
    AddApplication() : CAddApplicationWindow(false) {}
    using CAddApplicationWindow::m_TreeView;
};

// Passes null through, so callers can hand over the result of a failed lookup. The object still
// belongs to the widget and must not be unreferenced.
AtkObject* Accessible(GtkWidget* widget) { return widget != nullptr ? gtk_widget_get_accessible(widget) : nullptr; }

// A missing accessible object and an unset name both read as "", which then fails the comparison
// with the expected name.
std::string NameOf(GtkWidget* widget)
{
    AtkObject* accessible = Accessible(widget);
    const char* name = accessible != nullptr ? atk_object_get_name(accessible) : nullptr;
    return name != nullptr ? name : "";
}

// The widget is described by a function because it does not exist until the window has been
// opened. The English name also labels the case in failure output.
struct NameCase {
    const char* english;
    const char* german;
    std::function<GtkWidget*(LibVEKGUI::CVEKWindowBase*)> widget;
};

// make returns a new heap object, and Open takes ownership of it.
struct WindowCase {
    const char* what;
    std::function<LibVEKGUI::CVEKWindowBase*()> make;
    std::vector<NameCase> names;
};

// A member named through a using-declaration keeps the type of the class that declares it. For
// &LocalSearch::m_AppPathEntry, Window is therefore deduced as a base of LocalSearch, and the cast
// goes to that base. The member is read at call time, after Init has run.
template <typename Window> std::function<GtkWidget*(LibVEKGUI::CVEKWindowBase*)> Member(GtkWidget* Window::*member)
{
    return [member](LibVEKGUI::CVEKWindowBase* window) { return static_cast<Window*>(window)->*member; };
}

// The Program Registration page's buttons captioned "Edit" (in the shown
// language), in the order the page builds them: the category's, then the program's.
std::function<GtkWidget*(LibVEKGUI::CVEKWindowBase*)> EditButton(int which)
{
    return [which](LibVEKGUI::CVEKWindowBase* window) -> GtkWidget* {
        // The caption is looked up on each call, not when the table is built: kWindows is
        // initialised before main, long before a test selects its language.
        const std::string caption = g_dgettext("libVEKGUI", "Edit");
        int seen = 0;
        for (GtkWidget* label : FindAllByType(ShellPage(window->GetWindow(), 1), GTK_TYPE_LABEL))
            if (caption == gtk_label_get_text(GTK_LABEL(label)) && seen++ == which)
                return gtk_widget_get_ancestor(label, GTK_TYPE_BUTTON);
        return nullptr;
    };
}

// Both language tests walk this table, so a new row is checked in English and German. Building it
// creates no windows; that waits until make is called. "Name" reads the same in both languages, so
// that row cannot show a missing translation.
const std::vector<WindowCase> kWindows = {
    {"Shell Settings",
     [] { return new TestShellSetting(); },
     {
         {"Automatically lock Orbanel", "Orbanel automatisch sperren",
          [](LibVEKGUI::CVEKWindowBase* window) { return AutoLockBox(window->GetWindow()); }},
         {"Edit category", "Kategorie bearbeiten", EditButton(0)},
         {"Edit program", "Programm bearbeiten", EditButton(1)},
     }},
    {"local Search Program",
     [] { return new LocalSearch(); },
     {
         {"Search path", "Suchpfad", Member(&LocalSearch::m_AppPathEntry)},
         {"Search progress", "Suchfortschritt", Member(&LocalSearch::m_ProgressBar)},
         {"Search status", "Suchstatus", Member(&LocalSearch::m_StatusLabel)},
     }},
    {"remote Search Program",
     [] { return new RemoteSearch(); },
     {
         {"Search path", "Suchpfad", Member(&RemoteSearch::m_AppPathEntry)},
         {"Search progress", "Suchfortschritt", Member(&RemoteSearch::m_ProgressBar)},
         {"Search status", "Suchstatus", Member(&RemoteSearch::m_StatusLabel)},
     }},
    {"name and icon dialog",
     [] { return new IconDialog(); },
     {
         {"Name", "Name", Member(&IconDialog::m_NameEntry)},
         {"Icon path", "Symbolpfad", Member(&IconDialog::m_IconPathEntry)},
     }},
    {"Add Application",
     [] { return new AddApplication(); },
     {
         {"Programs found", "Gefundene Programme", Member(&AddApplication::m_TreeView)},
     }},
};

class AccessibilityTest : public VEKTest {
protected:
    // Runs once, ahead of the suite's first test, so the module is requested before these tests
    // ask a widget for its accessible object. GTK needs an open display by then, as there are no
    // default settings without one.
    static void SetUpTestSuite()
    {
        // what GTK_MODULES=gail does at start-up; without it GTK 2 hands out
        // placeholder objects that no screen reader ever sees
        g_object_set(gtk_settings_get_default(), "gtk-modules", "gail", NULL);
    }

    void TearDown() override
    {
        // A failed assertion leaves ExpectNames early with its window still open. It has to go
        // before the base class takes down the environment it was created in.
        window.reset();
        VEKTest::TearDown();
    }

    LibVEKGUI::CVEKWindowBase* Open(LibVEKGUI::CVEKWindowBase* opened)
    {
        // Takes ownership and deletes the window held before, if any. The returned pointer is
        // borrowed and ends with the next reset.
        window.reset(opened);
        window->Init();
        EXPECT_EQ(1, window->Show());
        RunUntilIdle();
        return window.get();
    }

    void ExpectNames(bool german)
    {
        // ASSERT macros return from this function at once, so the first missing widget or
        // placeholder object also skips the remaining windows.
        for (const WindowCase& w : kWindows) {
            SCOPED_TRACE(w.what);
            LibVEKGUI::CVEKWindowBase* opened = Open(w.make());
            for (const NameCase& n : w.names) {
                SCOPED_TRACE(n.english);
                GtkWidget* widget = n.widget(opened);
                ASSERT_NE(nullptr, widget);
                AtkObject* accessible = Accessible(widget);
                const bool real = GTK_IS_ACCESSIBLE(accessible);
                ASSERT_TRUE(real) << G_OBJECT_TYPE_NAME(accessible) << " is a placeholder, not gail's";
                EXPECT_EQ(german ? n.german : n.english, NameOf(widget));
                // a screen reader finds it by that name
                EXPECT_EQ(widget, FindByAccessibleName(opened->GetWindow(), german ? n.german : n.english));
            }
            // Each window is closed and its pending events handled before the next one is made, so
            // only one is open at a time.
            window.reset();
            RunUntilIdle();
        }
    }

    std::unique_ptr<LibVEKGUI::CVEKWindowBase> window;
};

TEST_F(AccessibilityTest, UncaptionedWidgetsAndEditButtonsHaveNames) { ExpectNames(false); }

TEST_F(AccessibilityTest, NamesAreTranslated)
{
    // Must come before ExpectNames, which creates the windows and looks up the "Edit" caption in
    // the language then active.
    UseLanguage("de");
    ExpectNames(true);
}

TEST_F(AccessibilityTest, StatusLineIsAStatusBarThatSaysWhatItShows)
{
    // Open returns the base pointer; the cast back is valid because the object was created as a
    // LocalSearch in the same line.
    LocalSearch* search = static_cast<LocalSearch*>(Open(new LocalSearch()));
    AtkObject* status = Accessible(search->m_StatusLabel);
    ASSERT_NE(nullptr, status);
    EXPECT_EQ(ATK_ROLE_STATUSBAR, atk_object_get_role(status));
    ASSERT_TRUE(Click(search->m_SearchButton)); // with an empty path
    // The description may be unset, and the fallback to "" turns that into an ordinary mismatch.
    const char* description = atk_object_get_description(status);
    EXPECT_STREQ("Please input search path first!", description != nullptr ? description : "");
    // Read after the click on purpose: the message goes into the description, and the name must
    // still say what the line is for.
    EXPECT_EQ("Search status", NameOf(search->m_StatusLabel));
}

} // namespace
