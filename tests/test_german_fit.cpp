// Every window in German, in the Blue theme the windows ship with: no caption
// is wider or taller than the room it is given, nothing stands on top of its
// neighbour or outside the window. In English every window keeps the size it
// was designed with, to the pixel.

#include <LibVEKGUI/CAboutDlg.h>
#include <LibVEKGUI/CAddApplicationWindow.h>
#include <LibVEKGUI/CChangeIconDlg.h>
#include <LibVEKGUI/CClassroomWindow.h>
#include <LibVEKGUI/CSearchProgramForAdminTool.h>
#include <LibVEKGUI/CSearchProgramForShellController.h>
#include <LibVEKGUI/CShellSettingCtrlForShellController.h>
#include <LibVEKGUI/CShellSettingForAdminTool.h>

#include <glib/gstdio.h>
#include <libintl.h>

#include <algorithm>
#include <functional>
#include <memory>
#include <sstream>
#include <string>
#include <vector>

#include "support/HarnessState.h"
#include "support/SearchDialogProbe.h"
#include "support/VEKTestHarness.h"

using namespace vektest;

namespace {

struct Box {
    int x, y, width, height;
};

// The widget's rectangle in the coordinates of its toplevel.
Box InWindow(GtkWidget* widget)
{
    GtkWidget* top = gtk_widget_get_toplevel(widget);
    int x = 0, y = 0;
    gtk_widget_translate_coordinates(widget, top, 0, 0, &x, &y);
    return Box{x, y, widget->allocation.width, widget->allocation.height};
}

bool Overlap(const Box& a, const Box& b)
{
    return a.x < b.x + b.width && b.x < a.x + a.width && a.y < b.y + b.height && b.y < a.y + a.height;
}

bool Inside(const Box& inner, const Box& outer)
{
    return inner.x >= outer.x && inner.y >= outer.y && inner.x + inner.width <= outer.x + outer.width &&
           inner.y + inner.height <= outer.y + outer.height;
}

std::string Describe(GtkWidget* widget)
{
    std::ostringstream out;
    out << G_OBJECT_TYPE_NAME(widget);
    if (GTK_IS_LABEL(widget))
        out << " \"" << gtk_label_get_text(GTK_LABEL(widget)) << "\"";
    else if (GTK_IS_BUTTON(widget) && gtk_button_get_label(GTK_BUTTON(widget)) != NULL)
        out << " \"" << gtk_button_get_label(GTK_BUTTON(widget)) << "\"";
    Box box = InWindow(widget);
    out << " at " << box.x << "," << box.y << " size " << box.width << "x" << box.height;
    return out.str();
}

// Content that scrolls may lie outside its parent.
bool Scrolls(GtkWidget* widget)
{
    for (GtkWidget* up = gtk_widget_get_parent(widget); up != NULL; up = gtk_widget_get_parent(up))
        if (GTK_IS_SCROLLED_WINDOW(up) || GTK_IS_VIEWPORT(up))
            return true;
    return false;
}

// What a user would see cut off or covered in the window as shown now.
std::vector<std::string> Misfits(GtkWidget* top)
{
    std::vector<std::string> found;
    const Box window{0, 0, top->allocation.width, top->allocation.height};
    for (GtkWidget* widget : FindAllByType(top, GTK_TYPE_WIDGET)) {
        if (widget == top || !gtk_widget_get_mapped(widget))
            continue;
        const Box box = InWindow(widget);
        if (!Scrolls(widget) && !Inside(box, window))
            found.push_back("outside the window: " + Describe(widget));
        GtkWidget* parent = gtk_widget_get_parent(widget);
        if (parent != NULL && parent != top && !Scrolls(widget) && !GTK_IS_NOTEBOOK(parent) &&
            !Inside(box, InWindow(parent)))
            found.push_back("outside its parent: " + Describe(widget));

        if (GTK_IS_LABEL(widget) && gtk_label_get_text(GTK_LABEL(widget))[0] != '\0') {
            PangoLayout* layout = gtk_label_get_layout(GTK_LABEL(widget));
            PangoRectangle ink, logical;
            pango_layout_get_pixel_extents(layout, &ink, &logical);
            int xpad = 0, ypad = 0;
            gtk_misc_get_padding(GTK_MISC(widget), &xpad, &ypad);
            if (logical.width > box.width - 2 * xpad || logical.height > box.height - 2 * ypad)
                found.push_back("text needs " + std::to_string(logical.width) + "x" +
                                std::to_string(logical.height) + ": " + Describe(widget));
            if (pango_layout_is_ellipsized(layout))
                found.push_back("text ellipsized: " + Describe(widget));
        }

        if (GTK_IS_BOX(widget)) {
            std::vector<GtkWidget*> children;
            GList* list = gtk_container_get_children(GTK_CONTAINER(widget));
            for (GList* item = list; item != NULL; item = item->next)
                if (gtk_widget_get_mapped(GTK_WIDGET(item->data)))
                    children.push_back(GTK_WIDGET(item->data));
            g_list_free(list);
            for (size_t i = 0; i < children.size(); ++i)
                for (size_t j = i + 1; j < children.size(); ++j)
                    if (Overlap(InWindow(children[i]), InWindow(children[j])))
                        found.push_back("covers its neighbour: " + Describe(children[i]) + " and " +
                                        Describe(children[j]));
        }
    }
    return found;
}

GtkWidget* NotebookOf(GtkWidget* top)
{
    return FindByType(top, GTK_TYPE_NOTEBOOK);
}

// The notice switch is for a host that asks for it, with or without the USB switch.
class AdminSettings : public LibVEKGUI::CShellSettingForAdminTool {
public:
    enum Switches { USB, USB_AND_NOTICE, NOTICE } switches = USB;
    int Init() override
    {
        int result = CShellSettingForAdminTool::Init();
        if (switches == NOTICE)
            GTKHideUSBCheckBox();
        if (switches != USB)
            GTKShowDlgCheckBox();
        return result;
    }
};

LibVEKGUI::CVEKWindowBase* NewAdminSettings(AdminSettings::Switches switches)
{
    AdminSettings* window = new AdminSettings();
    window->switches = switches;
    return window;
}

struct WindowCase {
    const char* name;
    int width; // the size the window is designed with, 0: its parts are wider
    int height;
    std::function<LibVEKGUI::CVEKWindowBase*()> make;
    std::function<void(GtkWidget*)> act = nullptr; // what the user does before we look, if anything
};

// Search with an empty path: the status line shows its longest message.
void SearchWithoutPath(GtkWidget* top)
{
    Click(FindByLabel(top, dgettext("libVEKGUI", "Search")));
}

// A search whose results cannot be stored (a folder stands where the result
// file goes): the status line shows the failure.
void SearchThatFails(GtkWidget* top)
{
    const std::string file = CONFIG_MOUNT "SearchResult.xml";
    const std::string sample = ReadFile(file); // the other windows show it
    g_unlink(file.c_str());
    ASSERT_EQ(0, g_mkdir(file.c_str(), 0755));
    ReplaceText(FindByType(top, GTK_TYPE_ENTRY), CONFIG_MOUNT "icons");
    Click(FindByLabel(top, dgettext("libVEKGUI", "Search")));
    const std::string failed = dgettext("libVEKGUI", "Search program failed!");
    EXPECT_TRUE(WaitFor([&] { return gtk_label_get_text(GTK_LABEL(StatusLabel(top))) == failed; }));
    g_rmdir(file.c_str());
    if (!sample.empty()) {
        EXPECT_TRUE(WriteFile(file, sample));
    }
}

const std::vector<WindowCase> kWindows = {
    {"administration tool's Shell Settings", 525, 350, [] { return NewAdminSettings(AdminSettings::USB); }},
    {"Shell Settings with the notice switch alone", 525, 350, [] { return NewAdminSettings(AdminSettings::NOTICE); }},
    // the 400-pixel notice beside the USB switch is wider than the page
    {"Shell Settings with both switches", 0, 0, [] { return NewAdminSettings(AdminSettings::USB_AND_NOTICE); }},
    {"shell controller's Shell Settings", 525, 350,
     [] { return new LibVEKGUI::CShellSettingCtrlForShellController(); }},
    {"local Search Program", 300, 135, [] { return new LibVEKGUI::CSearchProgramForAdminTool(0); }},
    {"remote Search Program", 300, 135, [] { return new LibVEKGUI::CSearchProgramForShellController(0); }},
    {"local Search Program asking for a path", 300, 135, [] { return new LibVEKGUI::CSearchProgramForAdminTool(0); },
     SearchWithoutPath},
    {"local Search Program after a failed search", 300, 135,
     [] { return new LibVEKGUI::CSearchProgramForAdminTool(0); }, SearchThatFails},
    {"remote Search Program asking for a path", 300, 135,
     [] { return new LibVEKGUI::CSearchProgramForShellController(0); }, SearchWithoutPath},
    {"Add Application", 360, 240, [] { return new LibVEKGUI::CAddApplicationWindow(false); }},
    {"Edit Category", 450, 250,
     [] {
         return new LibVEKGUI::CChangeIconDlg(CONFIG_MOUNT "icons/", CONFIG_MOUNT "icons/office.png", "Office",
                                              "Edit Category");
     }},
    // no classroom settings here: the window explains that in its longest text
    {"Classroom without a classroom", 720, 420, [] { return new LibVEKGUI::CClassroomWindow(); }},
    {"About with its default texts", 350, 230, [] { return new LibVEKGUI::CAboutDlg("", "", "", ""); }},
    {"About of the administration tool", 350, 230,
     [] { return new LibVEKGUI::CAboutDlg("VEK Shell Settings", "VEK", "", "1.0.0"); }},
};

void CopyFolder(const std::string& from, const std::string& to)
{
    GDir* folder = g_dir_open(from.c_str(), 0, nullptr);
    ASSERT_NE(nullptr, folder) << from;
    while (const char* name = g_dir_read_name(folder)) {
        const std::string source = from + "/" + name;
        if (!g_file_test(source.c_str(), G_FILE_TEST_IS_REGULAR))
            continue;
        ASSERT_TRUE(WriteFile(to + name, ReadFile(source))) << source;
    }
    g_dir_close(folder);
}

class GermanFitTest : public VEKTest {
protected:
    // The pictures, icons and sample settings the windows are shown with:
    // their sizes count as much as the texts'.
    void SetUp() override
    {
        VEKTest::SetUp();
        if (IsSkipped())
            return;
        CopyFolder(VEK_BINARY_DIR "/data/image", CONFIG_MOUNT "image/");
        CopyFolder(VEK_BINARY_DIR "/data/icons", CONFIG_MOUNT "icons/");
        CopyFolder(VEK_SOURCE_DIR "/data/samples", CONFIG_MOUNT);
        ASSERT_TRUE(WriteFile(CONFIG_MOUNT "DefaultConfig.xml", ReadFile(VEK_SOURCE_DIR "/data/DefaultConfig.xml")));
    }

    static void SetUpTestSuite()
    {
        // the look the windows ship with: its fonts decide what fits
        gtk_rc_parse(VEK_SOURCE_DIR "/data/theme/Blue/gtkrc");
        gtk_rc_reset_styles(gtk_settings_get_default());
    }

    // Opens the window and reports the misfits of every notebook page.
    std::vector<std::string> OpenAndCheck(const WindowCase& c, int* width = nullptr, int* height = nullptr)
    {
        window.reset(c.make());
        window->Init();
        EXPECT_EQ(1, window->Show());
        RunUntilIdle();
        GtkWidget* top = window->GetWindow();
        if (top == nullptr) {
            ADD_FAILURE() << "no window";
            return {};
        }
        if (c.act) {
            c.act(top);
            RunUntilIdle();
        }
        if (width != nullptr)
            *width = top->allocation.width;
        if (height != nullptr)
            *height = top->allocation.height;
        std::vector<std::string> misfits;
        GtkWidget* notebook = NotebookOf(top);
        const int pages = notebook != nullptr ? gtk_notebook_get_n_pages(GTK_NOTEBOOK(notebook)) : 1;
        for (int page = 0; page < pages; ++page) {
            if (notebook != nullptr) {
                gtk_notebook_set_current_page(GTK_NOTEBOOK(notebook), page);
                RunUntilIdle();
            }
            for (const std::string& misfit : Misfits(top))
                misfits.push_back("page " + std::to_string(page) + ": " + misfit);
        }
        return misfits;
    }

    void TearDown() override
    {
        window.reset();
        VEKTest::TearDown();
    }

    std::unique_ptr<LibVEKGUI::CVEKWindowBase> window;
};

TEST_F(GermanFitTest, EveryTextFitsInGerman)
{
    UseLanguage("de");
    // the German catalogue is there: otherwise this would measure English
    ASSERT_STRNE("Cancel", dgettext("libVEKGUI", "Cancel"));
    for (const WindowCase& c : kWindows) {
        SCOPED_TRACE(c.name);
        for (const std::string& misfit : OpenAndCheck(c))
            ADD_FAILURE() << misfit;
        window.reset();
        RunUntilIdle();
    }
}

// The font a user picks (as CUtility writes it into the per-user rc file):
// every window grows with its texts from 8 to 20 points, in English and German.
void UseFont(int points)
{
    const std::string font = "Sans " + std::to_string(points);
    const std::string rc = "style \"user-font\"\n{\n  font_name=\"" + font +
        "\"\n}\nwidget_class \"*\" style \"user-font\"\n\ngtk-font-name=\"" + font + "\"\n";
    gtk_rc_parse_string(rc.c_str());
    gtk_rc_reset_styles(gtk_settings_get_default());
}

// The hour labels over the lock grid, left to right: where each one's text
// starts and ends on screen. Empty when the window has no grid.
std::vector<std::pair<int, int>> HourTexts(GtkWidget* top)
{
    std::vector<std::pair<int, int>> texts;
    for (GtkWidget* label : FindAllByType(top, GTK_TYPE_LABEL)) {
        GtkWidget* parent = gtk_widget_get_parent(label);
        if (!GTK_IS_TABLE(parent) || !gtk_widget_get_mapped(label))
            continue;
        const std::string text = gtk_label_get_text(GTK_LABEL(label));
        if (text.empty() || text.find_first_not_of(" 0123456789") != std::string::npos)
            continue;
        PangoRectangle ink, logical;
        pango_layout_get_pixel_extents(gtk_label_get_layout(GTK_LABEL(label)), &ink, &logical);
        int x = 0, y = 0;
        gtk_label_get_layout_offsets(GTK_LABEL(label), &x, &y);
        int wx = 0, wy = 0;
        gtk_widget_translate_coordinates(label, top, 0, 0, &wx, &wy);
        // layout offsets are in the window the label draws on
        x += wx - label->allocation.x;
        texts.emplace_back(x + ink.x, x + ink.x + ink.width);
    }
    std::sort(texts.begin(), texts.end());
    return texts;
}

TEST_F(GermanFitTest, EveryTextFitsAtEveryFontSize)
{
    for (const char* language : {"en", "de"}) {
        if (std::string(language) == "de")
            UseLanguage("de");
        for (int points : {8, 12, 16, 20}) {
            SCOPED_TRACE(std::string(language) + ", Sans " + std::to_string(points));
            UseFont(points);
            for (const WindowCase& c : kWindows) {
                SCOPED_TRACE(c.name);
                for (const std::string& misfit : OpenAndCheck(c))
                    ADD_FAILURE() << misfit;
                if (window->GetWindow() != nullptr) {
                    // the font is in force: a plain label of the window is set in it
                    GtkWidget* label = FindByType(window->GetWindow(), GTK_TYPE_LABEL);
                    ASSERT_NE(nullptr, label);
                    EXPECT_EQ(points * PANGO_SCALE,
                              pango_font_description_get_size(gtk_widget_get_style(label)->font_desc));
                    GtkWidget* notebook = NotebookOf(window->GetWindow());
                    if (notebook != nullptr) {
                        gtk_notebook_set_current_page(GTK_NOTEBOOK(notebook), 0);
                        RunUntilIdle();
                        // every second, fourth or eighth hour, a digit's width apart at least
                        const auto hours = HourTexts(window->GetWindow());
                        EXPECT_TRUE(hours.size() == 12u || hours.size() == 6u || hours.size() == 3u) << hours.size();
                        for (size_t i = 1; i < hours.size(); ++i)
                            EXPECT_LE(hours[i - 1].second + points / 2, hours[i].first)
                                << "hour labels " << i - 1 << " and " << i;
                    }
                }
                window.reset();
                RunUntilIdle();
            }
        }
    }
    UseFont(10); // the theme's own size for the tests after this one
}

TEST_F(GermanFitTest, EnglishWindowsKeepTheirDesignedSize)
{
    for (const WindowCase& c : kWindows) {
        SCOPED_TRACE(c.name);
        int width = 0, height = 0;
        for (const std::string& misfit : OpenAndCheck(c, &width, &height))
            ADD_FAILURE() << misfit;
        if (c.width != 0) {
            EXPECT_EQ(c.width, width);
            EXPECT_EQ(c.height, height);
        }
        window.reset();
        RunUntilIdle();
    }
}

} // namespace
