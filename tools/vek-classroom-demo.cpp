// The teacher's side of the classroom demo: the shell controller's Add
// Application window, searching on the online students through the
// classroom broker named in /etc/VEK/ClassroomTeacher.conf.
//
//   vek-classroom-demo PATH [--screenshot FILE]
//
// Without --screenshot the window stays open for the user (PATH is typed
// into the Search Program dialog when it opens). With it, the program runs
// one remote search of PATH itself, closes the dialog, saves the result list
// as a PNG and exits; status 1 when the search did not finish.

#include <gtk/gtk.h>

#include <cstdio>
#include <cstring>
#include <list>
#include <memory>
#include <string>

#include <LibVEKGUI/CAddApplicationWindow.h>
#include <LibVEKGUI/CUtility.h>
#include <ipcapi/IPCTeacherAPI.h>

namespace {

struct Demo {
    std::string path;
    std::string screenshot;
    LibVEKGUI::CAddApplicationWindow* window = nullptr;
    GtkWidget* dialog = nullptr;
    int ticks = 0;
    int status = 1;
    bool searched = false;
};

GtkWidget* Find(GtkWidget* root, GType type, const char* label)
{
    if (G_TYPE_CHECK_INSTANCE_TYPE(root, type) &&
        (!label || (GTK_IS_BUTTON(root) && gtk_button_get_label(GTK_BUTTON(root)) &&
                    std::strcmp(gtk_button_get_label(GTK_BUTTON(root)), label) == 0)))
        return root;
    if (!GTK_IS_CONTAINER(root))
        return nullptr;
    GList* children = gtk_container_get_children(GTK_CONTAINER(root));
    GtkWidget* found = nullptr;
    for (GList* item = children; item && !found; item = item->next)
        found = Find(GTK_WIDGET(item->data), type, label);
    g_list_free(children);
    return found;
}

GtkWidget* SearchDialog()
{
    GList* toplevels = gtk_window_list_toplevels();
    GtkWidget* found = nullptr;
    for (GList* item = toplevels; item && !found; item = item->next) {
        const char* title = gtk_window_get_title(GTK_WINDOW(item->data));
        if (title && std::strcmp(title, "Search Program") == 0 && gtk_widget_get_visible(GTK_WIDGET(item->data)))
            found = GTK_WIDGET(item->data);
    }
    g_list_free(toplevels);
    return found;
}

bool Save(GtkWidget* toplevel, const std::string& file)
{
    GdkWindow* gdkWindow = gtk_widget_get_window(toplevel);
    if (!gdkWindow)
        return false;
    gdk_window_process_all_updates();
    gdk_display_sync(gdk_drawable_get_display(gdkWindow));
    int width = 0, height = 0;
    gdk_drawable_get_size(gdkWindow, &width, &height);
    GdkPixbuf* pixbuf = gdk_pixbuf_get_from_drawable(nullptr, gdkWindow, nullptr, 0, 0, 0, 0, width, height);
    if (!pixbuf)
        return false;
    GError* error = nullptr;
    bool ok = gdk_pixbuf_save(pixbuf, file.c_str(), "png", &error, NULL);
    if (!ok) {
        std::fprintf(stderr, "vek-classroom-demo: cannot write %s: %s\n", file.c_str(), error->message);
        g_error_free(error);
    }
    g_object_unref(pixbuf);
    return ok;
}

// Every 100 ms: open the dialog, start the search, wait for its end, close
// the dialog, let the list reload, take the picture.
gboolean Step(gpointer data)
{
    Demo* demo = static_cast<Demo*>(data);
    GtkWidget* main = demo->window->GetWindow();
    ++demo->ticks;
    if (demo->ticks > 600) { // a minute: the search never ended
        std::fprintf(stderr, "vek-classroom-demo: the search did not finish\n");
        gtk_main_quit();
        return FALSE;
    }
    if (!demo->dialog && !demo->searched) {
        if (demo->ticks < 20)
            return TRUE; // give the students' presences a moment to come in
        gtk_button_clicked(GTK_BUTTON(Find(main, GTK_TYPE_BUTTON, "Search")));
        demo->dialog = SearchDialog();
        if (!demo->dialog) {
            std::fprintf(stderr, "vek-classroom-demo: no search dialog\n");
            gtk_main_quit();
            return FALSE;
        }
        gtk_entry_set_text(GTK_ENTRY(Find(demo->dialog, GTK_TYPE_ENTRY, nullptr)), demo->path.c_str());
        gtk_button_clicked(GTK_BUTTON(Find(demo->dialog, GTK_TYPE_BUTTON, "Search")));
        if (!Find(demo->dialog, GTK_TYPE_BUTTON, "Cancel")) {
            std::fprintf(stderr, "vek-classroom-demo: the search did not start (no student online?)\n");
            gtk_main_quit();
            return FALSE;
        }
        return TRUE;
    }
    if (demo->dialog) {
        GtkWidget* bar = Find(demo->dialog, GTK_TYPE_PROGRESS_BAR, nullptr);
        if (!Find(demo->dialog, GTK_TYPE_BUTTON, "Search"))
            return TRUE; // still "Cancel": searching
        std::printf("search finished, progress %.2f\n", gtk_progress_bar_get_fraction(GTK_PROGRESS_BAR(bar)));
        gtk_widget_destroy(demo->dialog); // the window reloads the result file
        demo->dialog = nullptr;
        demo->searched = true;
        demo->ticks = 590; // the picture in a second
        return TRUE;
    }
    if (demo->ticks < 600 - 5)
        return TRUE;
    if (Save(main, demo->screenshot)) {
        std::printf("%s\n", demo->screenshot.c_str());
        demo->status = 0;
    }
    gtk_main_quit();
    return FALSE;
}

// With a display the dialog gets the path typed in when it opens.
gboolean FillPath(gpointer data)
{
    Demo* demo = static_cast<Demo*>(data);
    GtkWidget* dialog = SearchDialog();
    if (dialog && dialog != demo->dialog) {
        demo->dialog = dialog;
        GtkWidget* entry = Find(dialog, GTK_TYPE_ENTRY, nullptr);
        if (entry && gtk_entry_get_text_length(GTK_ENTRY(entry)) == 0)
            gtk_entry_set_text(GTK_ENTRY(entry), demo->path.c_str());
    }
    return TRUE;
}

void OnDestroyed(GtkWidget*, gpointer data)
{
    *static_cast<bool*>(data) = true;
    gtk_main_quit();
}

} // namespace

int main(int argc, char** argv)
{
    gtk_parse_args(&argc, &argv);
    Demo demo;
    for (int i = 1; i < argc; ++i) {
        if (std::strcmp(argv[i], "--screenshot") == 0 && i + 1 < argc)
            demo.screenshot = argv[++i];
        else if (demo.path.empty())
            demo.path = argv[i];
    }
    if (demo.path.empty()) {
        std::fprintf(stderr, "usage: %s PATH [--screenshot FILE]\n", argv[0]);
        return 2;
    }
    // the window object first: it sets up threading and the GDK lock
    std::unique_ptr<LibVEKGUI::CAddApplicationWindow> window(new LibVEKGUI::CAddApplicationWindow(true));
    demo.window = window.get();
    if (!gtk_init_check(&argc, &argv)) {
        std::fprintf(stderr, "vek-classroom-demo: cannot open the display\n");
        return 1;
    }
    LibVEKGUI::CUtility::ParseRCFile();
    gdk_threads_enter();
    // connects to the broker now, so the students are known when Search is pressed
    IPCAPI::IPCTeacherAPI::GetInstance();
    window->Init();
    bool gone = false;
    GtkWidget* toplevel = window->GetWindow();
    gulong destroyed = g_signal_connect(toplevel, "destroy", G_CALLBACK(OnDestroyed), &gone);
    window->Show();
    if (demo.screenshot.empty()) {
        demo.status = 0;
        gdk_threads_add_timeout(200, FillPath, &demo);
    } else {
        gdk_threads_add_timeout(100, Step, &demo);
    }
    gtk_main();
    // the loop is over: the window may no longer quit it
    if (!gone)
        g_signal_handler_disconnect(toplevel, destroyed);
    window.reset();
    gdk_threads_leave();
    return demo.status;
}
