// The teacher's side of the classroom demo, through the classroom broker
// named in /etc/VEK/ClassroomTeacher.conf.
//
//   vek-classroom-demo PATH [--screenshot FILE]
//
// The shell controller's Add Application window, searching on the online
// students. Without --screenshot the window stays open for the user (PATH
// is typed into the Search Program dialog when it opens). With it, the
// program runs one remote search of PATH itself, closes the dialog, saves
// the result list as a PNG and exits; status 1 when the search did not finish.
//
//   vek-classroom-demo --window [--deploy] [--lock NAME] [--stop NAME:PID] [--screenshot FILE]
//
// The Classroom window. With --screenshot it deploys the teacher's settings
// from the window and waits until every student holds them, locks NAME from
// the window, stops the agent PID (SIGTERM) so that NAME goes offline, and
// saves the list once all that shows; status 1 when it did not within a minute.

#include <gtk/gtk.h>
#include <libintl.h>
#include <signal.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <list>
#include <map>
#include <memory>
#include <string>

#include <LibVEKGUI/CAddApplicationWindow.h>
#include <LibVEKGUI/CClassroomWindow.h>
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

struct WindowDemo {
    LibVEKGUI::CClassroomWindow* window = nullptr;
    std::string screenshot, lock, stop;
    bool deploy = false;
    pid_t stopPid = -1;
    int ticks = 0, phase = 0, status = 1;
};

// Every online student holds the room's current policies.
bool EveryoneHoldsTheRoomsPolicies()
{
    IPCAPI::IPCTeacherAPI* api = IPCAPI::IPCTeacherAPI::GetInstance();
    std::map<std::string, std::string> room;
    int result = 0;
    if (api->GetRoomPolicies(room, result) != 0 || room[IPC_KEY_TABNAV_DIGEST].empty() ||
        room[IPC_KEY_SCHEDULE_DIGEST].empty())
        return false;
    std::list<IPCAPI::tagStudent_t> students;
    api->GetStudentList(students, result);
    for (const IPCAPI::tagStudent_t& student : students) {
        std::map<std::string, std::string> fields;
        if (api->GetStudentState(student.strName, fields, result) != 0 ||
            fields[IPC_KEY_TABNAV_DIGEST] != room[IPC_KEY_TABNAV_DIGEST] ||
            fields[IPC_KEY_SCHEDULE_DIGEST] != room[IPC_KEY_SCHEDULE_DIGEST])
            return false;
    }
    return !students.empty();
}

int StatusOf(const std::string& student)
{
    std::map<std::string, std::string> fields;
    int result = 0;
    if (IPCAPI::IPCTeacherAPI::GetInstance()->GetStudentState(student, fields, result) != 0)
        return -1;
    return std::atoi(fields[IPC_KEY_STATUS].c_str());
}

// Selects the row of student only (none for an empty name); the list's
// search column is its name column.
bool SelectStudent(GtkWidget* view, const std::string& student)
{
    GtkTreeSelection* selection = gtk_tree_view_get_selection(GTK_TREE_VIEW(view));
    gtk_tree_selection_unselect_all(selection);
    GtkTreeModel* model = gtk_tree_view_get_model(GTK_TREE_VIEW(view));
    const int column = gtk_tree_view_get_search_column(GTK_TREE_VIEW(view));
    GtkTreeIter iter;
    for (gboolean more = gtk_tree_model_get_iter_first(model, &iter); more;
         more = gtk_tree_model_iter_next(model, &iter)) {
        gchar* name = nullptr;
        gtk_tree_model_get(model, &iter, column, &name, -1);
        const bool match = name != nullptr && student == name;
        g_free(name);
        if (match) {
            gtk_tree_selection_select_iter(selection, &iter);
            return true;
        }
    }
    return student.empty();
}

// Every 100 ms: wait for the list, lock one student from the window, stop
// another one's agent, take the picture once both show.
gboolean WindowStep(gpointer data)
{
    WindowDemo* demo = static_cast<WindowDemo*>(data);
    GtkWidget* main = demo->window->GetWindow();
    GtkWidget* view = main ? Find(main, GTK_TYPE_TREE_VIEW, nullptr) : nullptr;
    if (++demo->ticks > 600 || !view) {
        std::fprintf(stderr, "vek-classroom-demo: the students did not show as asked (phase %d)\n", demo->phase);
        gtk_main_quit();
        return FALSE;
    }
    switch (demo->phase) {
    case 0: // the presences came in
        if (demo->ticks < 20 || (!demo->lock.empty() && StatusOf(demo->lock) < 1))
            return TRUE;
        if (demo->deploy)
            gtk_button_clicked(GTK_BUTTON(Find(main, GTK_TYPE_BUTTON, dgettext("libVEKGUI", "_Deploy settings"))));
        demo->phase = 4;
        return TRUE;
    case 4:
        if (demo->deploy && !EveryoneHoldsTheRoomsPolicies())
            return TRUE;
        if (!demo->lock.empty()) {
            if (!SelectStudent(view, demo->lock))
                return TRUE;
            gtk_button_clicked(GTK_BUTTON(Find(main, GTK_TYPE_BUTTON, dgettext("libVEKGUI", "_Lock"))));
        }
        demo->phase = 1;
        return TRUE;
    case 1:
        if (!demo->lock.empty() && StatusOf(demo->lock) != IPCAPI::STUDENT_STATUS_LOCKED_BY_HAND)
            return TRUE;
        if (demo->stopPid > 0)
            kill(demo->stopPid, SIGTERM);
        demo->phase = 2;
        return TRUE;
    case 2:
        if (!demo->stop.empty() && StatusOf(demo->stop) != IPCAPI::STUDENT_STATUS_OFFLINE)
            return TRUE;
        SelectStudent(view, "");
        demo->phase = 3;
        demo->ticks = 590; // the picture in a second, once the list has drawn
        return TRUE;
    default:
        if (demo->ticks < 600 - 5)
            return TRUE;
        if (Save(main, demo->screenshot)) {
            std::printf("%s\n", demo->screenshot.c_str());
            demo->status = 0;
        }
        gtk_main_quit();
        return FALSE;
    }
}

void OnDestroyed(GtkWidget*, gpointer data)
{
    *static_cast<bool*>(data) = true;
    gtk_main_quit();
}

} // namespace

int RunWindow(int argc, char** argv)
{
    WindowDemo demo;
    for (int i = 1; i < argc; ++i) {
        std::string arg = argv[i];
        if (arg == "--screenshot" && i + 1 < argc) {
            demo.screenshot = argv[++i];
        } else if (arg == "--deploy") {
            demo.deploy = true;
        } else if (arg == "--lock" && i + 1 < argc) {
            demo.lock = argv[++i];
        } else if (arg == "--stop" && i + 1 < argc) {
            std::string value = argv[++i];
            size_t colon = value.rfind(':');
            if (colon == std::string::npos)
                return 2;
            demo.stop = value.substr(0, colon);
            demo.stopPid = std::atoi(value.c_str() + colon + 1);
        }
    }
    std::unique_ptr<LibVEKGUI::CClassroomWindow> window(new LibVEKGUI::CClassroomWindow());
    demo.window = window.get();
    if (!gtk_init_check(&argc, &argv)) {
        std::fprintf(stderr, "vek-classroom-demo: cannot open the display\n");
        return 1;
    }
    LibVEKGUI::CUtility::ParseRCFile();
    gdk_threads_enter();
    window->Init();
    bool gone = false;
    GtkWidget* toplevel = window->GetWindow();
    gulong destroyed = g_signal_connect(toplevel, "destroy", G_CALLBACK(OnDestroyed), &gone);
    // room for every column, in German too
    gtk_window_resize(GTK_WINDOW(toplevel), 960, 420);
    window->Show();
    if (demo.screenshot.empty())
        demo.status = 0;
    else
        gdk_threads_add_timeout(100, WindowStep, &demo);
    gtk_main();
    if (!gone)
        g_signal_handler_disconnect(toplevel, destroyed);
    window.reset();
    gdk_threads_leave();
    return demo.status;
}

int main(int argc, char** argv)
{
    gtk_parse_args(&argc, &argv);
    for (int i = 1; i < argc; ++i)
        if (std::strcmp(argv[i], "--window") == 0)
            return RunWindow(argc, argv);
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
