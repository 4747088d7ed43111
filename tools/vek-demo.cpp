// Demo host: opens one window of the library the way the two host programs do.
//
//   vek-demo admin        the administration tool's Shell Settings window
//   vek-demo controller   the shell controller's Shell Settings window
//   vek-demo about        the About dialog
//   vek-demo add-application
//                         the Add Application window (search results)
//   vek-demo search       the local Search Program dialog
//   vek-demo search-remote
//                         the shell controller's Search Program dialog
//   vek-demo edit-icon    the name-and-icon dialog, as Edit Category opens it
//   vek-demo classroom    the teacher's Classroom window (the classroom named
//                         in /etc/VEK/ClassroomTeacher.conf, if any)
//   vek-demo theme NAME [FONT]
//                         switches theme and/or font for every GTK program of
//                         the display; with --screenshot, then shows the
//                         administration tool's window in the new look
//
// Options:
//   --screenshot FILE     once the window is drawn, save it as a PNG and exit
//   --page N              open the Shell Settings window on notebook page N

#include <glib/gstdio.h>
#include <gtk/gtk.h>

#include <cstdio>
#include <cstdlib>
#include <memory>
#include <string>

#include <LibVEKGUI/CAboutDlg.h>
#include <LibVEKGUI/CAddApplicationWindow.h>
#include <LibVEKGUI/CChangeIconDlg.h>
#include <LibVEKGUI/CClassroomWindow.h>
#include <LibVEKGUI/CSearchProgramForAdminTool.h>
#include <LibVEKGUI/CSearchProgramForShellController.h>
#include <LibVEKGUI/CShellSettingCtrlForShellController.h>
#include <LibVEKGUI/CShellSettingForAdminTool.h>
#include <LibVEKGUI/CUtility.h>

namespace {

struct Options {
    std::string mode;
    std::string theme;
    std::string font;
    std::string screenshot;
    int page = -1;
};

struct Screenshot {
    std::string path;
    GtkWidget* window = nullptr;
    bool scheduled = false;
    bool saved = false;
    bool gone = false; // the toplevel was destroyed
};

int Usage(const char* program)
{
    std::fprintf(stderr,
                 "usage: %s admin|controller|about|add-application|search|search-remote|edit-icon|classroom\n"
                 "          [--screenshot FILE] [--page N]\n"
                 "       %s theme NAME [FONT] [--screenshot FILE]\n",
                 program, program);
    return 2;
}

bool ParseOptions(int argc, char** argv, Options& options)
{
    for (int i = 1; i < argc; ++i) {
        std::string arg = argv[i];
        if (arg == "--screenshot" && i + 1 < argc) {
            options.screenshot = argv[++i];
        } else if (arg == "--page" && i + 1 < argc) {
            char* end = nullptr;
            long page = std::strtol(argv[++i], &end, 10);
            if (end == nullptr || *end != '\0' || page < 0 || page > 9)
                return false;
            options.page = static_cast<int>(page);
        } else if (arg.rfind("--", 0) == 0) {
            return false;
        } else if (options.mode.empty()) {
            options.mode = arg;
        } else if (options.mode == "theme" && options.theme.empty()) {
            options.theme = arg;
        } else if (options.mode == "theme" && options.font.empty()) {
            options.font = arg;
        } else {
            return false;
        }
    }
    if (options.mode == "theme")
        return !options.theme.empty() || !options.font.empty();
    for (const char* mode :
         {"admin", "controller", "about", "add-application", "search", "search-remote", "edit-icon", "classroom"})
        if (options.mode == mode)
            return true;
    return false;
}

// The per-user rc file lives in ~/.vek, which the utility does not create.
void EnsureUserRcFolder()
{
    std::string folder = LibVEKGUI::CUtility::m_Homedir + "/.vek";
    if (!LibVEKGUI::CUtility::m_Homedir.empty())
        g_mkdir_with_parents(folder.c_str(), 0755);
}

void FindNotebook(GtkWidget* widget, gpointer data)
{
    GtkWidget** found = static_cast<GtkWidget**>(data);
    if (*found != nullptr)
        return;
    if (GTK_IS_NOTEBOOK(widget))
        *found = widget;
    else if (GTK_IS_CONTAINER(widget))
        gtk_container_forall(GTK_CONTAINER(widget), FindNotebook, data);
}

gboolean SaveScreenshot(gpointer data)
{
    Screenshot* shot = static_cast<Screenshot*>(data);
    GdkWindow* gdkWindow = shot->window != nullptr ? gtk_widget_get_window(shot->window) : nullptr;
    if (gdkWindow != nullptr) {
        // draw whatever is still pending before reading the pixels back
        gdk_window_process_all_updates();
        gdk_display_sync(gdk_drawable_get_display(gdkWindow));
        int width = 0, height = 0;
        gdk_drawable_get_size(gdkWindow, &width, &height);
        GdkPixbuf* pixbuf = gdk_pixbuf_get_from_drawable(nullptr, gdkWindow, nullptr, 0, 0, 0, 0, width, height);
        if (pixbuf != nullptr) {
            GError* error = nullptr;
            if (gdk_pixbuf_save(pixbuf, shot->path.c_str(), "png", &error, NULL)) {
                shot->saved = true;
                std::printf("%s\n", shot->path.c_str());
            } else {
                std::fprintf(stderr, "vek-demo: cannot write %s: %s\n", shot->path.c_str(), error->message);
                g_error_free(error);
            }
            g_object_unref(pixbuf);
        }
    }
    gtk_main_quit();
    return FALSE;
}

// The first expose means the window is mapped; give its children a moment
// to draw themselves too.
gboolean OnFirstExpose(GtkWidget*, GdkEventExpose*, gpointer data)
{
    Screenshot* shot = static_cast<Screenshot*>(data);
    if (!shot->scheduled) {
        shot->scheduled = true;
        gdk_threads_add_timeout(300, SaveScreenshot, shot);
    }
    return FALSE;
}

void OnWindowDestroyed(GtkWidget*, gpointer data)
{
    Screenshot* shot = static_cast<Screenshot*>(data);
    shot->window = nullptr;
    shot->gone = true;
    gtk_main_quit();
}

std::unique_ptr<LibVEKGUI::CVEKWindowBase> MakeWindow(const std::string& mode)
{
    if (mode == "controller")
        return std::unique_ptr<LibVEKGUI::CVEKWindowBase>(new LibVEKGUI::CShellSettingCtrlForShellController());
    if (mode == "about")
        return std::unique_ptr<LibVEKGUI::CVEKWindowBase>(
            new LibVEKGUI::CAboutDlg("VEK Shell Settings", "VEK", VEK_CONFIG_DIR "image/admintool_main.png",
                                     "1.0.0"));
    if (mode == "add-application")
        return std::unique_ptr<LibVEKGUI::CVEKWindowBase>(new LibVEKGUI::CAddApplicationWindow(false));
    if (mode == "search")
        return std::unique_ptr<LibVEKGUI::CVEKWindowBase>(new LibVEKGUI::CSearchProgramForAdminTool(0));
    if (mode == "search-remote")
        return std::unique_ptr<LibVEKGUI::CVEKWindowBase>(new LibVEKGUI::CSearchProgramForShellController(0));
    if (mode == "classroom")
        return std::unique_ptr<LibVEKGUI::CVEKWindowBase>(new LibVEKGUI::CClassroomWindow());
    if (mode == "edit-icon")
        return std::unique_ptr<LibVEKGUI::CVEKWindowBase>(new LibVEKGUI::CChangeIconDlg(
            VEK_CONFIG_DIR "icons/", VEK_CONFIG_DIR "icons/office.png", "Office", "Edit Category"));
    return std::unique_ptr<LibVEKGUI::CVEKWindowBase>(new LibVEKGUI::CShellSettingForAdminTool());
}

} // namespace

int main(int argc, char** argv)
{
    // GTK's own options (--display and so on) first, without opening the display
    gtk_parse_args(&argc, &argv);
    Options options;
    if (!ParseOptions(argc, argv, options))
        return Usage(argv[0]);

    // theme alone changes the look and exits; with a screenshot it shows it
    std::string windowMode = options.mode == "theme" ? "admin" : options.mode;
    bool openWindow = options.mode != "theme" || !options.screenshot.empty();

    // the first window object sets up threading and the GDK lock, so it
    // comes before GTK is initialised
    std::unique_ptr<LibVEKGUI::CVEKWindowBase> window;
    if (openWindow)
        window = MakeWindow(windowMode);

    if (!gtk_init_check(&argc, &argv)) {
        std::fprintf(stderr, "vek-demo: cannot open the display (no $DISPLAY? try xvfb-run)\n");
        return 1;
    }

    EnsureUserRcFolder();
    if (options.mode == "theme") {
        LibVEKGUI::CUtility::SwitchTheme(options.theme, options.font);
        std::printf("theme %s, font %s: %s\n", LibVEKGUI::CUtility::m_ThemePath.c_str(),
                    LibVEKGUI::CUtility::m_Font.c_str(), LibVEKGUI::CUtility::m_RCFilePath.c_str());
        if (!openWindow)
            return 0;
    }
    LibVEKGUI::CUtility::ParseRCFile();

    Screenshot shot;
    shot.path = options.screenshot;
    int status = 0;

    gdk_threads_enter();
    window->Init();
    GtkWidget* toplevel = window->GetWindow();
    if (toplevel == nullptr) {
        std::fprintf(stderr, "vek-demo: the window could not be built\n");
        status = 1;
    } else {
        if (options.page >= 0) {
            GtkWidget* notebook = nullptr;
            FindNotebook(toplevel, &notebook);
            if (notebook != nullptr)
                gtk_notebook_set_current_page(GTK_NOTEBOOK(notebook), options.page);
        }
        gulong destroyHandler = g_signal_connect(toplevel, "destroy", G_CALLBACK(OnWindowDestroyed), &shot);
        shot.window = toplevel;
        if (!shot.path.empty()) {
            g_signal_connect_after(toplevel, "expose-event", G_CALLBACK(OnFirstExpose), &shot);
        }
        window->Show();
        gtk_main();
        if (!shot.path.empty() && !shot.saved)
            status = 1;
        // the loop is over: the window may no longer quit it
        if (!shot.gone)
            g_signal_handler_disconnect(toplevel, destroyHandler);
    }
    // deleting the object destroys a window still open (after a screenshot)
    window.reset();
    gdk_threads_leave();
    return status;
}
