/*
 * Drives GTK windows the way a user would and reads back what they show, store and log. The
 * fixture gives each test fresh folders, a dialog watcher and a warning guard, and its TearDown
 * turns unexpected dialogs and unused answers into failures. Dialogs that block in their own loop
 * are answered from a queue, which a test fills before the action that opens them. Search
 * functions walk the widget tree, acting functions change a widget and then let the main loop
 * settle, and log functions filter the captured records. The state is global to the process, so
 * only one test can run at a time.
 */
#include "testkit/MainLoop.h"
#include "testkit/Pictures.h"
#include "support/VEKTestHarness.h"

#include <dirent.h>
#include <fcntl.h>
#include <ftw.h>
#include <libintl.h>
#include <locale.h>
#include <sys/mount.h>
#include <sys/stat.h>
#include <unistd.h>

#include <deque>
#include <fstream>
#include <sstream>

#include <vekdata/VEKLog.h>

#include "support/HarnessState.h"

namespace vektest {

namespace {

// For a message box, response is what gets sent, or closeByWindowManager selects a delete event
// instead. For a file chooser only action counts, and its return value becomes the response.
struct PlannedAnswer {
    bool fileChooser;
    int response;
    bool closeByWindowManager;
    std::function<int(GtkFileChooser*)> action;
};

// Only the front entry is ever compared with a dialog, so answers must be planned in the order in
// which the dialogs appear.
std::deque<PlannedAnswer> g_Planned;
std::vector<MessageBoxSeen> g_Seen;
// Filled inside the watcher and reported by TearDown, so the dialog still gets an answer and the
// test does not hang.
std::vector<std::string> g_Unexpected;
guint g_WatchSource = 0;
std::string g_Home;
// On the heap because it has to live from the end of SetUp to the end of TearDown.
WarningGuard* g_Guard = nullptr;

// g_object_get hands out a copy of a string property, which is freed here; a NULL value becomes an
// empty string.
std::string PropertyString(gpointer object, const char* property)
{
    gchar* value = NULL;
    g_object_get(object, property, &value, NULL);
    std::string result = value != NULL ? value : "";
    g_free(value);
    return result;
}

void SendDelete(GtkWidget* toplevel)
{
    // The event needs a GdkWindow, which exists only once the widget is realized.
    if (!gtk_widget_get_realized(toplevel))
        gtk_widget_realize(toplevel);
    GdkEvent* event = gdk_event_new(GDK_DELETE);
    // gdk_event_free drops a reference to the window, so the event has to own one.
    event->any.window = GDK_WINDOW(g_object_ref(gtk_widget_get_window(toplevel)));
    event->any.send_event = TRUE;
    gtk_main_do_event(event);
    gdk_event_free(event);
}

// Answers dialogs that run their own loop: the planned answer when there is
// one, otherwise -4 (closed) and a recorded failure.
gboolean WatchDialogs(gpointer)
{
    // The timeout also fires inside the nested loop of gtk_dialog_run, which is how a dialog gets
    // its answer while the test itself is blocked.
    GList* toplevels = gtk_window_list_toplevels();
    for (GList* item = toplevels; item != NULL; item = item->next) {
        GtkWidget* widget = GTK_WIDGET(item->data);
        if (!GTK_IS_DIALOG(widget) || !gtk_widget_get_visible(widget))
            continue;
        // A dialog that stays visible after its response would otherwise use up another answer on
        // the next tick.
        if (g_object_get_data(G_OBJECT(widget), "vektest-answered") != NULL)
            continue;
        if (GTK_IS_MESSAGE_DIALOG(widget)) {
            MessageBoxSeen seen;
            seen.title = gtk_window_get_title(GTK_WINDOW(widget)) ? gtk_window_get_title(GTK_WINDOW(widget)) : "";
            seen.text = PropertyString(widget, "text");
            GtkMessageType type = GTK_MESSAGE_OTHER;
            g_object_get(widget, "message-type", &type, NULL);
            seen.type = type;
            // A planned file chooser at the front does not match a message box. The box then
            // counts as unexpected and the plan stays queued, so TearDown reports both.
            seen.expected = !g_Planned.empty() && !g_Planned.front().fileChooser;
            seen.response = seen.expected ? g_Planned.front().response : GTK_RESPONSE_DELETE_EVENT;
            if (!seen.expected)
                g_Unexpected.push_back("message box \"" + seen.text + "\"");
            g_Seen.push_back(seen);
            // Read before pop_front, which destroys the entry.
            bool viaWindowManager = seen.expected && g_Planned.front().closeByWindowManager;
            if (seen.expected)
                g_Planned.pop_front();
            // Set before responding, because response handlers may destroy the widget.
            g_object_set_data(G_OBJECT(widget), "vektest-answered", GINT_TO_POINTER(1));
            if (viaWindowManager)
                SendDelete(widget);
            else
                gtk_dialog_response(GTK_DIALOG(widget), seen.response);
        } else if (GTK_IS_FILE_CHOOSER_DIALOG(widget)) {
            // An unplanned file chooser is cancelled, whereas an unplanned message box gets the
            // delete-event response.
            int response = GTK_RESPONSE_CANCEL;
            if (!g_Planned.empty() && g_Planned.front().fileChooser) {
                // The copy keeps the action alive after pop_front has destroyed the queue's own
                // entry.
                PlannedAnswer answer = g_Planned.front();
                g_Planned.pop_front();
                response = answer.action(GTK_FILE_CHOOSER(widget));
            } else {
                g_Unexpected.push_back("file chooser");
            }
            g_object_set_data(G_OBJECT(widget), "vektest-answered", GINT_TO_POINTER(1));
            gtk_dialog_response(GTK_DIALOG(widget), response);
        }
    }
    g_list_free(toplevels);
    // TRUE keeps the timeout installed until TearDown removes it.
    return TRUE;
}

int RemoveEntry(const char* path, const struct stat*, int, struct FTW*)
{
    remove(path);
    // Zero lets nftw continue, so one entry that cannot be removed does not stop the rest.
    return 0;
}

void RemoveTree(const std::string& path)
{
    // FTW_DEPTH visits the contents before their folder, as remove needs an empty one. FTW_PHYS
    // treats a symbolic link as an entry of its own, so its target is left untouched.
    if (!path.empty())
        nftw(path.c_str(), RemoveEntry, 16, FTW_DEPTH | FTW_PHYS);
}

// Keeps the folder itself, since GLib goes on using the HOME path it read first.
void EmptyFolder(const std::string& path)
{
    DIR* folder = opendir(path.c_str());
    if (folder == NULL)
        return;
    while (struct dirent* entry = readdir(folder)) {
        std::string name = entry->d_name;
        if (name != "." && name != "..")
            RemoveTree(path + "/" + name);
    }
    closedir(folder);
}

// Walks depth first and adds a parent before its children, so the order of out is the order that
// FindFirst and the index of FindByType rely on. With firstOnly set, deeper calls return as soon
// as something was found.
void Collect(GtkWidget* widget, const std::function<bool(GtkWidget*)>& match, std::vector<GtkWidget*>& out,
             bool firstOnly)
{
    if (widget == NULL || (firstOnly && !out.empty()))
        return;
    if (match(widget))
        out.push_back(widget);
    if (GTK_IS_CONTAINER(widget)) {
        GList* children = NULL;
        // Unlike foreach, forall also reports a container's internal children. They are gathered
        // first and visited afterwards, so match does not run inside GTK's own iteration.
        gtk_container_forall(
            GTK_CONTAINER(widget),
            [](GtkWidget* child, gpointer data) {
                GList** list = static_cast<GList**>(data);
                *list = g_list_append(*list, child);
            },
            &children);
        for (GList* item = children; item != NULL; item = item->next)
            Collect(GTK_WIDGET(item->data), match, out, firstOnly);
        g_list_free(children);
    }
    // Tab labels of a notebook are not reached through forall in every case.
    if (GTK_IS_NOTEBOOK(widget)) {
        GtkNotebook* notebook = GTK_NOTEBOOK(widget);
        for (int i = 0; i < gtk_notebook_get_n_pages(notebook); ++i) {
            GtkWidget* tab = gtk_notebook_get_tab_label(notebook, gtk_notebook_get_nth_page(notebook, i));
            // The search in out prevents a second entry for a tab label that forall had already
            // reached.
            if (tab != NULL && std::find(out.begin(), out.end(), tab) == out.end() && match(tab))
                out.push_back(tab);
        }
    }
}

GtkWidget* FindFirst(GtkWidget* root, const std::function<bool(GtkWidget*)>& match)
{
    std::vector<GtkWidget*> out;
    Collect(root, match, out, true);
    return out.empty() ? NULL : out.front();
}

GtkTreeModel* ModelOf(GtkWidget* treeView) { return gtk_tree_view_get_model(GTK_TREE_VIEW(treeView)); }

// The NULL parent means that row counts top-level rows. On false, iter must not be used.
bool IterForRow(GtkWidget* treeView, int row, GtkTreeIter* iter)
{
    GtkTreeModel* model = ModelOf(treeView);
    return model != NULL && gtk_tree_model_iter_nth_child(model, iter, NULL, row);
}

// Empty means that no LANGUAGE override is set and the locale alone decides.
std::string g_Language;

void ApplyLanguage()
{
    if (g_Language.empty())
        unsetenv("LANGUAGE");
    else
        setenv("LANGUAGE", g_Language.c_str(), 1);
    // gettext caches lookups per language; re-reading the locale flushes it.
    setlocale(LC_ALL, "");
}

} // namespace

namespace {

// WarningGuard pairs these with m_Ids by index, so the list must stay the same between constructor
// and destructor.
const char* const kWarningDomains[] = {"Gtk", "Gdk", "GLib", "GLib-GObject", "GdkPixbuf", "Atk", "Pango"};

// Adds a non-fatal failure to the running test, which continues after the warning.
void FailOnLog(const gchar* domain, GLogLevelFlags, const gchar* message, gpointer)
{
    ADD_FAILURE() << "GTK/GLib warning in " << (domain ? domain : "?") << ": " << message;
}

} // namespace

WarningGuard::WarningGuard()
{
    // A message also carries the fatal or recursion flag when it applies, and a handler registered
    // without these flags would not receive it.
    for (const char* domain : kWarningDomains)
        m_Ids.push_back(g_log_set_handler(
            domain,
            (GLogLevelFlags)(G_LOG_LEVEL_WARNING | G_LOG_LEVEL_CRITICAL | G_LOG_FLAG_FATAL | G_LOG_FLAG_RECURSION),
            FailOnLog, NULL));
}

WarningGuard::~WarningGuard()
{
    for (size_t i = 0; i < m_Ids.size(); ++i)
        g_log_remove_handler(kWarningDomains[i], m_Ids[i]);
}

bool SandboxAvailable() { return HarnessSandboxReady(); }

void VEKTest::SetUp()
{
    // The skip leaves SetUp at once, but googletest still calls TearDown, which therefore makes
    // the same check.
    if (!SandboxAvailable())
        GTEST_SKIP() << "no private mount namespace available: " << HarnessSandboxError();
    // Drops the mount left by main or by an earlier test. The lazy detach works even while a file
    // in it is still open.
    umount2(CONFIG_MOUNT, MNT_DETACH);
    ASSERT_EQ(0, mount("tmpfs", CONFIG_MOUNT, "tmpfs", 0, "mode=0755")) << "cannot mount a tmpfs on " CONFIG_MOUNT;
    ASSERT_EQ(0, mkdir(CONFIG_MOUNT "image", 0755));
    ASSERT_EQ(0, mkdir(CONFIG_MOUNT "icons", 0755));
    WritePng(CONFIG_MOUNT "image/gui_default_app.png", 48, 0x3070c0ff);
    WritePng(CONFIG_MOUNT "image/shellcontroller_main.png", 48, 0x20a040ff);
    WritePng(CONFIG_MOUNT "image/admintool_main.png", 48, 0xc06020ff);
    WritePng(CONFIG_MOUNT "image/sc_locked.png", 16, 0x6699ccff);
    WritePng(CONFIG_MOUNT "image/sc_unlocked.png", 16, 0xcccc99ff);
    WritePng(CONFIG_MOUNT "icons/games.png", 32, 0xaa3333ff);
    WritePng(CONFIG_MOUNT "icons/office.png", 32, 0x3333aaff);

    // One folder for the whole process, emptied for each test: GLib reads HOME
    // once and keeps it (the file chooser opens it).
    if (g_Home.empty()) {
        char home[] = "/tmp/vektest-home-XXXXXX";
        ASSERT_NE(nullptr, mkdtemp(home));
        g_Home = home;
        // Registered after g_Home was constructed, so the handler runs before that string is
        // destroyed at exit.
        atexit([] { RemoveTree(g_Home); });
    }
    EmptyFolder(g_Home);
    setenv("HOME", g_Home.c_str(), 1);
    // GTK stores the recently used files there a moment after a file chooser
    // closed, possibly during the next test.
    g_mkdir_with_parents((g_Home + "/.local/share").c_str(), 0700);

    // TearDown leaves g_Seen filled, so clearing it here is what separates one test's boxes from
    // the next.
    g_Planned.clear();
    g_Seen.clear();
    g_Unexpected.clear();
    // The gdk_threads variant takes the GDK lock around the callback, which the GTK calls in
    // WatchDialogs need.
    g_WatchSource = gdk_threads_add_timeout(10, WatchDialogs, NULL);
    UseEnglish();
    LibVEKData::CVEKLog::SetCapture(true);
    LibVEKData::CVEKLog::ClearCaptured();
    g_Guard = new WarningGuard();
}

void VEKTest::TearDown()
{
    if (!SandboxAvailable())
        return;
    // Lets pending work finish while the watcher is still active, so a dialog opened late is still
    // answered and recorded.
    RunUntilIdle();
    GList* toplevels = gtk_window_list_toplevels();
    for (GList* item = toplevels; item != NULL; item = item->next) {
        GtkWidget* widget = GTK_WIDGET(item->data);
        // GTK keeps some internal toplevels (tooltips, menus); only ours are plain windows.
        if (GTK_IS_WINDOW(widget) && gtk_window_get_window_type(GTK_WINDOW(widget)) == GTK_WINDOW_TOPLEVEL &&
            !HarnessIsInternalWindow(widget))
            gtk_widget_destroy(widget);
    }
    g_list_free(toplevels);
    RunUntilIdle();
    // Stopped only after the windows are gone, and before the two queues are evaluated.
    if (g_WatchSource != 0)
        g_source_remove(g_WatchSource);
    g_WatchSource = 0;
    for (const std::string& what : g_Unexpected)
        ADD_FAILURE() << "unexpected " << what;
    // A leftover answer means that a dialog the test expected never appeared.
    if (!g_Planned.empty())
        ADD_FAILURE() << g_Planned.size() << " planned dialog answer(s) were never used";
    g_Planned.clear();
    g_Unexpected.clear();
    UseEnglish();
    umount2(CONFIG_MOUNT, MNT_DETACH);
    EmptyFolder(g_Home);
    // Removed last, so warnings raised while the windows are destroyed still fail this test.
    delete g_Guard;
    g_Guard = nullptr;
}

void RunUntilIdle() { vektestkit::RunUntilIdle(); }

// Must be called with the GDK lock held. The predicate runs at least once, even with a timeout of
// 0, and always under the lock.
bool WaitFor(const std::function<bool()>& predicate, int timeoutMs)
{
    // The cast comes before the multiplication: 3,000,000 ms times 1000 is 3,000,000,000
    // microseconds, too large for a 32-bit int.
    gint64 deadline = g_get_monotonic_time() + (gint64)timeoutMs * 1000;
    for (;;) {
        RunUntilIdle();
        if (predicate())
            return true;
        if (g_get_monotonic_time() > deadline)
            return false;
        // Other threads waiting for the GDK lock can only make progress during this pause.
        gdk_threads_leave();
        g_usleep(1000);
        gdk_threads_enter();
    }
}

// GTK returns the type name for a widget without a name of its own, so "GtkButton" finds the first
// unnamed button.
GtkWidget* FindByName(GtkWidget* root, const std::string& name)
{
    return FindFirst(root, [&](GtkWidget* w) { return name == gtk_widget_get_name(w); });
}

GtkWidget* FindByLabel(GtkWidget* root, const std::string& text)
{
    // Buttons are searched in the whole tree before any label, so the result can be clicked where
    // possible. The button text keeps its mnemonic underscore: for a button "_Save", searching
    // "_Save" finds the button, while "Save" finds only the label inside it.
    GtkWidget* button = FindFirst(root, [&](GtkWidget* w) {
        return GTK_IS_BUTTON(w) && gtk_button_get_label(GTK_BUTTON(w)) != NULL &&
            text == gtk_button_get_label(GTK_BUTTON(w));
    });
    if (button != NULL)
        return button;
    return FindFirst(root, [&](GtkWidget* w) { return GTK_IS_LABEL(w) && text == gtk_label_get_text(GTK_LABEL(w)); });
}

GtkWidget* FindByTooltip(GtkWidget* root, const std::string& text)
{
    return FindFirst(root, [&](GtkWidget* w) {
        // Returns a new string, which has to be freed even when it does not match.
        gchar* tip = gtk_widget_get_tooltip_text(w);
        bool same = tip != NULL && text == tip;
        g_free(tip);
        return same;
    });
}

// Returns the text the renderer would display, after any cell data function, whereas CellText
// reads the model. Problems come back as a text in angle brackets, which then shows up in the
// failed comparison.
std::string Shown(GtkWidget* view, int row, const std::string& title)
{
    GtkTreeModel* model = gtk_tree_view_get_model(GTK_TREE_VIEW(view));
    GtkTreeIter iter;
    if (!gtk_tree_model_iter_nth_child(model, &iter, NULL, row))
        return "<no row>";
    for (int i = 0; GtkTreeViewColumn* column = gtk_tree_view_get_column(GTK_TREE_VIEW(view), i); ++i) {
        if (title != gtk_tree_view_column_get_title(column))
            continue;
        // Loads the row's values into the renderers without drawing; until then they hold whatever
        // row was handled last.
        gtk_tree_view_column_cell_set_cell_data(column, model, &iter, FALSE, FALSE);
        GList* cells = gtk_cell_layout_get_cells(GTK_CELL_LAYOUT(column));
        std::string text = "<no text>";
        // With several text renderers in one column, the last one decides.
        for (GList* cell = cells; cell != NULL; cell = cell->next)
            if (GTK_IS_CELL_RENDERER_TEXT(cell->data)) {
                gchar* value = NULL;
                g_object_get(cell->data, "text", &value, NULL);
                text = value != NULL ? value : "";
                g_free(value);
            }
        g_list_free(cells);
        return text;
    }
    return "<no column " + title + ">";
}

// The caller owns the event and frees it with gdk_event_free. The toplevel must already be
// realized, because its window is referenced here.
GdkEvent* NewKeyEvent(GtkWidget* toplevel, guint keyval, GdkModifierType state, GdkEventType type)
{
    GdkEvent* event = gdk_event_new(type);
    event->key.window = GDK_WINDOW(g_object_ref(toplevel->window));
    event->key.send_event = TRUE;
    event->key.time = GDK_CURRENT_TIME;
    event->key.keyval = keyval;
    event->key.state = state;
    GdkKeymapKey* keys = NULL;
    gint n = 0;
    // Takes the first key that produces keyval; the keycode stays 0 when the keymap has none.
    if (gdk_keymap_get_entries_for_keyval(gdk_keymap_get_default(), keyval, &keys, &n) && n > 0)
        event->key.hardware_keycode = (guint16)keys[0].keycode;
    g_free(keys);
    return event;
}

// The index counts from 0 in the tree order of Collect; an index out of range gives NULL.
GtkWidget* FindByType(GtkWidget* root, GType type, int index)
{
    std::vector<GtkWidget*> all = FindAllByType(root, type);
    return index >= 0 && index < (int)all.size() ? all[index] : NULL;
}

std::vector<GtkWidget*> FindAllByType(GtkWidget* root, GType type)
{
    std::vector<GtkWidget*> out;
    // Derived types match as well, so asking for GtkButton also returns check buttons.
    Collect(
        root, [&](GtkWidget* w) { return G_TYPE_CHECK_INSTANCE_TYPE(w, type); }, out, false);
    return out;
}

GtkWidget* FindByAccessibleName(GtkWidget* root, const std::string& name)
{
    return FindFirst(root, [&](GtkWidget* w) {
        AtkObject* accessible = gtk_widget_get_accessible(w);
        const char* accessibleName = accessible != NULL ? atk_object_get_name(accessible) : NULL;
        return accessibleName != NULL && name == accessibleName;
    });
}

std::vector<GtkWidget*> VisibleToplevels()
{
    std::vector<GtkWidget*> out;
    GList* toplevels = gtk_window_list_toplevels();
    for (GList* item = toplevels; item != NULL; item = item->next) {
        GtkWidget* widget = GTK_WIDGET(item->data);
        // Popup windows are included, since the window type is not tested here as it is in
        // TearDown.
        if (gtk_widget_get_visible(widget) && !HarnessIsInternalWindow(widget))
            out.push_back(widget);
    }
    g_list_free(toplevels);
    return out;
}

GtkWidget* FindToplevelByTitle(const std::string& title)
{
    for (GtkWidget* widget : VisibleToplevels()) {
        const char* current = gtk_window_get_title(GTK_WINDOW(widget));
        if (current != NULL && title == current)
            return widget;
    }
    return NULL;
}

bool Click(GtkWidget* widget)
{
    if (widget == NULL) {
        ADD_FAILURE() << "Click on a widget that does not exist";
        return false;
    }
    // Checked here because gtk_button_clicked emits the signal even for a widget that a user could
    // not press.
    if (!gtk_widget_is_sensitive(widget) || !gtk_widget_get_visible(widget)) {
        ADD_FAILURE() << "Click on an insensitive or hidden " << G_OBJECT_TYPE_NAME(widget);
        return false;
    }
    // Handlers run inside this call, and a dialog they run blocks it until WatchDialogs responds,
    // so the answer must be planned beforehand.
    gtk_button_clicked(GTK_BUTTON(widget));
    RunUntilIdle();
    return true;
}

void SetToggle(GtkWidget* toggle, bool active)
{
    ASSERT_NE(nullptr, toggle);
    // GTK emits "toggled" only when the state really changes; setting the current state again runs
    // no handler.
    gtk_toggle_button_set_active(GTK_TOGGLE_BUTTON(toggle), active ? TRUE : FALSE);
    RunUntilIdle();
}

void TypeText(GtkWidget* entry, const std::string& text)
{
    ASSERT_NE(nullptr, entry);
    // The position counts characters but the inserted length counts bytes: after "é" the position
    // is 1, although that text has a size of 2.
    gint position = gtk_entry_get_text_length(GTK_ENTRY(entry));
    gtk_editable_insert_text(GTK_EDITABLE(entry), text.c_str(), (gint)text.size(), &position);
    RunUntilIdle();
}

void ReplaceText(GtkWidget* entry, const std::string& text)
{
    ASSERT_NE(nullptr, entry);
    // An end of -1 means up to the end. Handlers see the emptied entry first and then the new
    // text.
    gtk_editable_delete_text(GTK_EDITABLE(entry), 0, -1);
    TypeText(entry, text);
}

void SelectRow(GtkWidget* treeView, int row)
{
    ASSERT_NE(nullptr, treeView);
    // The -1 ends the list of indices, so the path names a top-level row.
    GtkTreePath* path = gtk_tree_path_new_from_indices(row, -1);
    gtk_tree_view_set_cursor(GTK_TREE_VIEW(treeView), path, NULL, FALSE);
    gtk_tree_path_free(path);
    RunUntilIdle();
}

void ActivateRow(GtkWidget* treeView, int row)
{
    ASSERT_NE(nullptr, treeView);
    GtkTreePath* path = gtk_tree_path_new_from_indices(row, -1);
    // A double click first moves the cursor, then activates.
    gtk_tree_view_set_cursor(GTK_TREE_VIEW(treeView), path, NULL, FALSE);
    GtkTreeViewColumn* column = gtk_tree_view_get_column(GTK_TREE_VIEW(treeView), 0);
    gtk_tree_view_row_activated(GTK_TREE_VIEW(treeView), path, column);
    gtk_tree_path_free(path);
    RunUntilIdle();
}

void ToggleCell(GtkWidget* treeView, int column, int row)
{
    ASSERT_NE(nullptr, treeView);
    GtkTreeViewColumn* treeColumn = gtk_tree_view_get_column(GTK_TREE_VIEW(treeView), column);
    ASSERT_NE(nullptr, treeColumn);
    GList* cells = gtk_cell_layout_get_cells(GTK_CELL_LAYOUT(treeColumn));
    GtkCellRenderer* toggle = NULL;
    for (GList* item = cells; item != NULL; item = item->next)
        if (GTK_IS_CELL_RENDERER_TOGGLE(item->data))
            toggle = GTK_CELL_RENDERER(item->data);
    // Only the list is freed, as the column owns the renderers; doing it before the assertion
    // avoids a leak on early return.
    g_list_free(cells);
    ASSERT_NE(nullptr, toggle) << "no check box in column " << column;
    gchar* path = g_strdup_printf("%d", row);
    // The renderer only reports the click, with the row as a path string such as "2"; changing the
    // model is left to the connected handler.
    g_signal_emit_by_name(toggle, "toggled", path);
    g_free(path);
    RunUntilIdle();
}

void CloseByWindowManager(GtkWidget* toplevel)
{
    ASSERT_NE(nullptr, toplevel);
    SendDelete(toplevel);
    RunUntilIdle();
}

int RowCount(GtkWidget* treeView)
{
    GtkTreeModel* model = ModelOf(treeView);
    return model != NULL ? gtk_tree_model_iter_n_children(model, NULL) : 0;
}

// Here column is a model column holding strings, while ToggleCell counts the columns of the view.
std::string CellText(GtkWidget* treeView, int row, int column)
{
    GtkTreeIter iter;
    if (!IterForRow(treeView, row, &iter))
        return "<no row>";
    gchar* text = NULL;
    gtk_tree_model_get(ModelOf(treeView), &iter, column, &text, -1);
    std::string result = text != NULL ? text : "";
    g_free(text);
    return result;
}

// A missing row also reads as false, so check RowCount first where the difference matters.
bool CellBool(GtkWidget* treeView, int row, int column)
{
    GtkTreeIter iter;
    gboolean value = FALSE;
    if (IterForRow(treeView, row, &iter))
        gtk_tree_model_get(ModelOf(treeView), &iter, column, &value, -1);
    return value != FALSE;
}

void* CellPointer(GtkWidget* treeView, int row, int column)
{
    GtkTreeIter iter;
    gpointer value = NULL;
    if (IterForRow(treeView, row, &iter))
        gtk_tree_model_get(ModelOf(treeView), &iter, column, &value, -1);
    return value;
}

// Gives -1 without a selection and the first row of a multiple one. For a nested row such as 3:1
// it returns the top-level index 3.
int SelectedRow(GtkWidget* treeView)
{
    GtkTreeSelection* selection = gtk_tree_view_get_selection(GTK_TREE_VIEW(treeView));
    GtkTreeModel* model = NULL;
    GList* rows = gtk_tree_selection_get_selected_rows(selection, &model);
    int row = -1;
    if (rows != NULL)
        row = gtk_tree_path_get_indices((GtkTreePath*)rows->data)[0];
    g_list_free_full(rows, (GDestroyNotify)gtk_tree_path_free);
    return row;
}

void ExpectMessageBox(int response) { g_Planned.push_back(PlannedAnswer{false, response, false, nullptr}); }

// Sends a real delete event, so the window's close handling runs, which a plain response would
// bypass.
void ExpectMessageBoxClosedByWindowManager()
{
    g_Planned.push_back(PlannedAnswer{false, GTK_RESPONSE_DELETE_EVENT, true, nullptr});
}

// The action sets up the chooser and returns the response to send; the 0 stored here is not used.
void ExpectFileChooser(const std::function<int(GtkFileChooser*)>& action)
{
    g_Planned.push_back(PlannedAnswer{true, 0, false, action});
}

std::vector<MessageBoxSeen> MessageBoxesSeen() { return g_Seen; }

int PendingDialogAnswers() { return (int)g_Planned.size(); }

std::vector<std::string> LogTexts()
{
    std::vector<std::string> texts;
    for (const LibVEKData::CVEKLogRecord& record : LibVEKData::CVEKLog::GetCaptured())
        texts.push_back(record.text);
    return texts;
}

std::vector<LibVEKData::CVEKLogRecord> LogLines() { return LibVEKData::CVEKLog::GetCaptured(); }

void ClearLog() { LibVEKData::CVEKLog::ClearCaptured(); }

::testing::AssertionResult HasSequence(const std::vector<std::string>& lines)
{
    std::vector<std::string> texts = LogTexts();
    // Other log lines may lie in between. With the log A, B, A, C the sequence A, C is found at 0
    // and 3, while C, A fails because nothing follows C.
    size_t at = 0;
    for (size_t i = 0; i < lines.size(); ++i) {
        while (at < texts.size() && texts[at] != lines[i])
            ++at;
        if (at == texts.size()) {
            std::ostringstream message;
            message << "log line " << i << " \"" << lines[i] << "\" not found in order; log was:";
            for (const std::string& text : texts)
                message << "\n  " << text;
            return ::testing::AssertionFailure() << message.str();
        }
        // Moves past the match, so a line listed twice must also be logged twice.
        ++at;
    }
    return ::testing::AssertionSuccess();
}

int CountLine(const std::string& text)
{
    int count = 0;
    for (const std::string& line : LogTexts())
        if (line == text)
            ++count;
    return count;
}

std::vector<LibVEKData::CVEKLogRecord> LinesWhere(const std::function<bool(const LibVEKData::CVEKLogRecord&)>& match)
{
    std::vector<LibVEKData::CVEKLogRecord> found;
    for (const LibVEKData::CVEKLogRecord& record : LogLines())
        if (match(record))
            found.push_back(record);
    return found;
}

bool HasLine(const std::string& text, int level, int tag)
{
    // Text, level and tag must all match in the same record.
    return !LinesWhere([&](const LibVEKData::CVEKLogRecord& record) {
                return record.text == text && record.level == level && record.tag == tag;
            }).empty();
}

bool HasErrorLine(const std::string& text) { return CountErrorLines(text) > 0; }

bool HasErrorLine()
{
    return !LinesWhere([](const LibVEKData::CVEKLogRecord& record) {
                return record.level == LibVEKData::LOG_LEVEL_ERROR;
            }).empty();
}

int CountErrorLines(const std::string& text)
{
    return static_cast<int>(LinesWhere([&](const LibVEKData::CVEKLogRecord& record) {
                                return record.level == LibVEKData::LOG_LEVEL_ERROR && record.text == text;
                            }).size());
}

int CountErrorLines(const std::string& prefix, const std::string& part)
{
    return static_cast<int>(LinesWhere([&](const LibVEKData::CVEKLogRecord& record) {
                                // The rfind from 0 accepts the prefix only at the very start, and
                                // part is searched behind it. With prefix "Save" and part "a",
                                // "Save failed" counts but "Save" alone does not.
                                return record.level == LibVEKData::LOG_LEVEL_ERROR &&
                                    record.text.rfind(prefix, 0) == 0 &&
                                    record.text.find(part, prefix.size()) != std::string::npos;
                            }).size());
}

// A missing file gives the same empty string as an empty one.
std::string ReadFile(const std::string& path)
{
    std::ifstream in(path, std::ios::binary);
    std::ostringstream content;
    content << in.rdbuf();
    return content.str();
}

bool WriteFile(const std::string& path, const std::string& content)
{
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    out << content;
    return static_cast<bool>(out);
}

std::string ConfigPath(const std::string& name) { return std::string(CONFIG_MOUNT) + name; }

std::string HomeDir() { return g_Home; }

bool WritePng(const std::string& path, int size, guint32 rgba) { return vektestkit::WritePng(path, size, rgba); }

void UseTestLanguage() { UseLanguage("xx"); }

// Affects later lookups only; widgets already built keep their texts. TearDown switches back.
void UseLanguage(const std::string& language)
{
    g_Language = language;
    ApplyLanguage();
}

void UseEnglish()
{
    // With LANGUAGE unset, lookups fall back to the locale that main put into LC_ALL.
    g_Language.clear();
    ApplyLanguage();
}

std::string Marked(const std::string& text) { return "«" + text + "»"; }

} // namespace vektest
