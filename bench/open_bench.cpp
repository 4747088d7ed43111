// Opening the Shell Settings window until it is drawn, against a bare GTK 2
// program that builds the same widget tree by hand and shows it the same way.
//
//   xvfb-run -a -s "-screen 0 1280x1024x24" bench/open_bench [--categories N] [--programs N] [--reps N]
//                                                             [--icon-size PX] [--exec]
//
// The configuration holds N categories (default 20) of N programs (default
// 30) with real PNG icons (64 px unless told): some shared by many rows, most of their own, some
// missing (the row falls back to the default icon). Ours is the
// administration tool's window (all three pages, local backend): construct,
// Init (which loads the three files), show, run until exposed and painted.
// Ours is timed twice per round: first with the process's icon cache emptied
// (what the first window of a process pays: each picture decoded once, as the
// bare program does), then opened again with the cache as that left it.
// The bare program builds the frame, the three pages, the two lists with
// their stores and columns filled from the same data, the 7 x 24 grid and the
// button rows, and is shown the same way. Both windows' pictures, page by
// page, are compared byte for byte. Runs alternate; the medians are printed.

#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <time.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <map>
#include <string>
#include <vector>

#include <LibVEKGUI/CShellSettingForAdminTool.h>
#include <vekdata/LockScheduleData.h>
#include <vekdata/TabNavigationData.h>
#include <vekdata/VEKLog.h>
#include <vekdata/VEKSystemSettingData.h>

#include "BenchSandbox.h"
#include "PerfSupport.h"
#include "foundation/IconCache.h"
#include "hosts/FirstPaint.h"

using namespace vekbench;

namespace {

// Paths are made by plain concatenation, as in DIR + "image/...", so VEK_CONFIG_DIR has to end
// with a slash.
const std::string DIR = VEK_CONFIG_DIR;
// Built from DIR, so it must stay below it: globals of one source file are initialised from top to
// bottom.
const std::string DEFAULT_ICON = DIR + "image/gui_default_app.png";

// The icon is a path that may name a file that was never written; the program is then shown with
// the default icon.
struct Program {
    std::string name, icon;
    bool enabled;
};
// The bare window's list stores keep raw pointers to these structs and to their programs, so the
// vectors must not grow or go away while such a window is open.
struct Category {
    std::string name, icon;
    std::vector<Program> programs;
};

// Lock sections, (day, from, to): what both windows show in the grid.
struct Section {
    // Days count from 0 for Monday. The hours are half open: from is locked, to is not, so {1, 13,
    // 16} locks Tuesday 13, 14 and 15, and a to of 24 reaches the end of the day.
    int day, from, to;
};
const Section SECTIONS[] = {{0, 8, 12}, {1, 13, 16}, {4, 0, 3}, {6, 20, 24}};

// write: make the files too (false: only what the bare program shows, for
// a child process run on files its parent made).
std::vector<Category> MakeConfiguration(int categories, int programs, int iconSize, bool write = true)
{
    std::vector<Category> all;
    if (write) {
        mkdir((DIR + "image").c_str(), 0755);
        mkdir((DIR + "icons").c_str(), 0755);
    }
    auto picture = [write](const std::string& path, int w, int h, guint32 rgba) {
        if (write)
            WritePicture(path, w, h, rgba);
    };
    picture(DEFAULT_ICON, 48, 48, 0x3070c0ff);
    picture(DIR + "image/admintool_main.png", 48, 48, 0xc06020ff);
    picture(DIR + "image/shellcontroller_main.png", 48, 48, 0x20a040ff);
    picture(DIR + "image/sc_locked.png", 16, 16, 0x6699ccff);
    picture(DIR + "image/sc_unlocked.png", 16, 16, 0xcccc99ff);
    picture(DIR + "icons/shared.png", iconSize, iconSize, 0xaa3333ff);
    for (int c = 0; c < categories; ++c) {
        Category category;
        category.name = "Category " + std::to_string(c + 1);
        category.icon = DIR + "icons/category" + std::to_string(c) + ".png";
        picture(category.icon, iconSize, iconSize, 0x203040ff + (guint32)c * 0x08000000);
        for (int p = 0; p < programs; ++p) {
            Program program;
            program.name = "Program " + std::to_string(c + 1) + "." + std::to_string(p + 1);
            program.enabled = p % 4 != 3;
            if (p % 5 == 0) {
                program.icon = DIR + "icons/shared.png";
            } else if (p % 7 == 6) {
                program.icon = DIR + "icons/missing" + std::to_string(p) + ".png";
            } else {
                program.icon = DIR + "icons/program" + std::to_string(c) + "_" + std::to_string(p) + ".png";
                picture(program.icon, iconSize, iconSize, 0x402010ff + (guint32)(c * programs + p) * 0x00010100);
            }
            category.programs.push_back(program);
        }
        all.push_back(category);
    }

    if (!write)
        return all;
    LibVEKData::CTabNavigationData tabs;
    LibVEKData::CategoryInfoList* list = new LibVEKData::CategoryInfoList();
    for (const Category& c : all) {
        LibVEKData::CCategory* category = new LibVEKData::CCategory();
        category->SetName(c.name);
        category->SetCategoryIcon(c.icon);
        for (const Program& p : c.programs)
            category->GetPApplicationInfoList()->push_back(
                new LibVEKData::CApplicationInfo(p.name, "/usr/bin/" + p.name, p.icon, p.enabled ? 1 : 0));
        list->push_back(category);
    }
    tabs.SetPCategoryInfoList(list);
    tabs.Save2File(DIR + "TabNavigation.xml");

    LibVEKData::CLockScheduleData schedule;
    schedule.SetAutoLock(1);
    LibVEKData::LockTimeSectionList* sections = new LibVEKData::LockTimeSectionList();
    for (const Section& s : SECTIONS)
        sections->push_back(new LibVEKData::CLockTimeSection(s.day, s.from, s.to));
    schedule.SetPAutomaticLockTimeList(sections);
    schedule.Save2File(DIR + "LockSchedule.xml");

    LibVEKData::CVEKSystemSettingData system;
    system.Save2File(DIR + "VEKSystemSetting.xml");
    return all;
}

// ---- the bare program ----

GdkColor Paler(GdkColor colour)
{
    colour.red = (guint16)(colour.red + (0xFFFF - colour.red) / 4);
    colour.green = (guint16)(colour.green + (0xFFFF - colour.green) / 4);
    colour.blue = (guint16)(colour.blue + (0xFFFF - colour.blue) / 4);
    return colour;
}

// Widgets packed at the end fill the box from the right, so calls run in the reverse of the
// reading order.
void PackEnd(GtkWidget* box, GtkWidget* widget, guint padding)
{
    gtk_box_pack_end(GTK_BOX(box), widget, FALSE, FALSE, padding);
}

// The size is a request, so a caption that needs more room is not what sets the width unless the
// theme ignores it. The new button is returned for callers that also change its focus or
// sensitivity.
GtkWidget* Button(GtkWidget* box, const char* caption, int width, int height, guint padding, bool atEnd,
                  const char* tooltip)
{
    GtkWidget* button = gtk_button_new_with_label(caption);
    gtk_widget_set_size_request(button, width, height);
    gtk_widget_set_tooltip_text(button, tooltip);
    if (atEnd)
        gtk_box_pack_end(GTK_BOX(box), button, FALSE, FALSE, padding);
    else
        gtk_box_pack_start(GTK_BOX(box), button, FALSE, FALSE, padding);
    return button;
}

// Builds the first notebook page. The cells get their state straight from SECTIONS, the same table
// that was saved to LockSchedule.xml for our window.
GtkWidget* BareLockPage(GtkWidget* notebook)
{
    // The first member of a GdkColor is the pixel value; red, green and blue follow, each with 16
    // bits.
    static const GdkColor FREE = {0, 0xCC00, 0xCC00, 0x9900};
    static const GdkColor LOCKED = {0, 0x6600, 0x9A00, 0xCC00};
    static const char* const DAYS[] = {"Mon", "Tue", "Wed", "Thu", "Fri", "Sat", "Sun"};
    static const char* const HOURS[] = {"0", "2", "4", "6", " 8", "10", "12", "14", "16", "18", "20", "22"};
    // Maps an hour to its table column. Columns 0 to 2 hold the day name, and an empty column is
    // left before hour 8 and before hour 16: hour 7 is in column 10, hour 8 in 12, hour 15 in 19,
    // hour 16 in 21 and hour 23 in 28.
    auto column = [](int hour) { return 3 + hour + (hour >= 8 ? 1 : 0) + (hour >= 16 ? 1 : 0); };

    GtkWidget* page = gtk_vbox_new(FALSE, 5);
    gtk_notebook_append_page(GTK_NOTEBOOK(notebook), page, gtk_label_new("Shell Lock Settings"));
    // GTK 2 resource files can match styles by widget name, so the names set in this program have
    // to agree with those of our window for a style to reach both.
    gtk_widget_set_name(gtk_notebook_get_tab_label(GTK_NOTEBOOK(notebook), page), "label-font");

    GtkWidget* title = gtk_hbox_new(FALSE, 5);
    gtk_box_pack_start(GTK_BOX(page), title, FALSE, FALSE, 0);
    gtk_box_pack_start(GTK_BOX(title), gtk_label_new("Shell Lock Settings"), FALSE, FALSE, 10);

    GtkWidget* row = gtk_hbox_new(FALSE, 0);
    gtk_box_pack_start(GTK_BOX(page), row, FALSE, FALSE, 0);
    GtkWidget* check = gtk_check_button_new();
    // Matches the SetAutoLock(1) in the saved schedule.
    gtk_toggle_button_set_active(GTK_TOGGLE_BUTTON(check), TRUE);
    gtk_box_pack_start(GTK_BOX(row), check, FALSE, FALSE, 10);
    GtkWidget* label = gtk_label_new_with_mnemonic("Automatically lock Orbanel");
    gtk_label_set_ellipsize(GTK_LABEL(label), PANGO_ELLIPSIZE_END);
    gtk_widget_set_size_request(label, 290, 23);
    gtk_misc_set_alignment(GTK_MISC(label), 0.0, 0.5);
    gtk_widget_set_tooltip_text(label, "Automatically lock Orbanel");
    gtk_box_pack_start(GTK_BOX(row), label, FALSE, FALSE, 0);
    // Packed from the right, so the legend reads: unlocked picture, "Unlock", locked picture,
    // "Lock".
    PackEnd(row, gtk_label_new("Lock"), 10);
    PackEnd(row, gtk_image_new_from_file((DIR + "image/sc_locked.png").c_str()), 5);
    PackEnd(row, gtk_label_new("Unlock"), 10);
    PackEnd(row, gtk_image_new_from_file((DIR + "image/sc_unlocked.png").c_str()), 5);

    GtkWidget* scheduleRow = gtk_hbox_new(FALSE, 0);
    gtk_box_pack_start(GTK_BOX(page), scheduleRow, FALSE, FALSE, 0);
    GtkWidget* scheduleBox = gtk_vbox_new(FALSE, 0);
    gtk_container_set_border_width(GTK_CONTAINER(scheduleBox), 5);
    gtk_box_pack_start(GTK_BOX(scheduleRow), scheduleBox, FALSE, FALSE, 0);
    // One header row and seven days; 29 columns are 3 for the day name, 24 hours and the 2 gaps.
    // The table is homogeneous, so the gaps are as wide as an hour.
    GtkTable* table = GTK_TABLE(gtk_table_new(8, 29, TRUE));
    gtk_box_pack_start(GTK_BOX(scheduleBox), GTK_WIDGET(table), FALSE, FALSE, 0);
    for (int i = 0; i < 12; ++i) {
        GtkWidget* hour = gtk_label_new(HOURS[i]);
        gtk_misc_set_alignment(GTK_MISC(hour), 0.1, 0.5);
        // Each label spans the two hours it stands for. The last one, hour 22, takes columns 27
        // and 28, the end of the table.
        gtk_table_attach_defaults(table, hour, column(i * 2), column(i * 2) + 2, 0, 1);
    }
    for (int hour = 0; hour < 24; ++hour) {
        GtkWidget* header = gtk_event_box_new();
        // The event box lies over the hour labels in the same row. Without a visible window it
        // takes events and carries the tooltip but paints no background over them.
        gtk_event_box_set_visible_window(GTK_EVENT_BOX(header), FALSE);
        gtk_widget_set_tooltip_text(header, "Lock or unlock this hour on every day");
        gtk_table_attach_defaults(table, header, column(hour), column(hour) + 1, 0, 1);
    }
    for (int day = 0; day < 7; ++day) {
        GtkWidget* link = gtk_link_button_new_with_label("", DAYS[day]);
        gtk_button_set_alignment(GTK_BUTTON(link), 0.0, 0.5);
        gtk_widget_set_size_request(link, 15, 25);
        gtk_widget_set_name(link, "link-button");
        gtk_table_attach_defaults(table, link, 0, 3, day + 1, day + 2);
    }
    for (int day = 0; day < 7; ++day)
        for (int hour = 0; hour < 24; ++hour) {
            GtkWidget* cell = gtk_toggle_button_new();
            gtk_widget_set_name(cell, "admin-calendar-button.GtkToggleButton");
            gtk_widget_set_size_request(cell, 17, 18);
            gtk_widget_modify_bg(cell, GTK_STATE_NORMAL, &FREE);
            gtk_widget_modify_bg(cell, GTK_STATE_SELECTED, &LOCKED);
            gtk_widget_modify_bg(cell, GTK_STATE_ACTIVE, &LOCKED);
            // A cell is locked if any section covers it. With {4, 0, 3}, Friday is locked at hours
            // 0, 1 and 2 and free at 3. SECTIONS locks 14 cells in all.
            bool locked = false;
            for (const Section& s : SECTIONS)
                locked = locked || (s.day == day && hour >= s.from && hour < s.to);
            // The prelight colour has to follow the state the cell starts in, since GTK keeps one
            // prelight background for both positions of the toggle. No handler updates it later,
            // as this window is only drawn.
            GdkColor hover = Paler(locked ? LOCKED : FREE);
            gtk_widget_modify_bg(cell, GTK_STATE_PRELIGHT, &hover);
            gtk_toggle_button_set_active(GTK_TOGGLE_BUTTON(cell), locked);
            gtk_widget_add_events(cell, GDK_BUTTON1_MOTION_MASK);
            gtk_table_attach_defaults(table, cell, column(hour), column(hour) + 1, day + 1, day + 2);
        }
    return page;
}

// Each file decoded once per window, as a hand-written program would.
GdkPixbuf* ListIcon(std::map<std::string, GdkPixbuf*>& loaded, const std::string& file)
{
    // A hit may hold NULL: a file that could not be loaded is remembered too, and is not tried
    // again.
    auto found = loaded.find(file);
    if (found != loaded.end())
        return found->second;
    // Scales while loading to fit 32 x 32, so a 64 px picture is still decoded in full and then
    // halved.
    GdkPixbuf* pixbuf = gdk_pixbuf_new_from_file_at_size(file.c_str(), 32, 32, NULL);
    // The test against DEFAULT_ICON ends the recursion: if the default icon itself cannot be
    // loaded, the result is NULL and the row has no picture.
    if (pixbuf == NULL && file != DEFAULT_ICON) {
        pixbuf = ListIcon(loaded, DEFAULT_ICON);
        // The pixbuf now stands in the map twice, under the default icon's path and under this
        // one. Each entry needs its own reference, because the page releases one per entry.
        if (pixbuf != NULL)
            g_object_ref(pixbuf);
    }
    loaded[file] = pixbuf;
    return pixbuf;
}

// The one expand flag serves as both expand and fill: the category list stays at its requested
// width, while the program list takes the spare room. Scroll bars appear only when the rows do not
// fit.
GtkWidget* ListScroller(GtkWidget* row, int width, gboolean expand, GtkWidget* view)
{
    GtkWidget* scroller = gtk_scrolled_window_new(NULL, NULL);
    gtk_widget_set_size_request(scroller, width, 120);
    gtk_scrolled_window_set_policy(GTK_SCROLLED_WINDOW(scroller), GTK_POLICY_AUTOMATIC, GTK_POLICY_AUTOMATIC);
    gtk_container_add(GTK_CONTAINER(scroller), view);
    gtk_box_pack_start(GTK_BOX(row), scroller, expand, expand, 0);
    return scroller;
}

// Ties one renderer property to one column of the model, so the view reads text, pixbuf or toggle
// state from the store as it draws. The column number has to match the order of types given to
// gtk_list_store_new.
void Column(GtkWidget* view, const char* title, GtkCellRenderer* renderer, const char* attribute, int column)
{
    gtk_tree_view_append_column(GTK_TREE_VIEW(view),
                                gtk_tree_view_column_new_with_attributes(title, renderer, attribute, column, NULL));
}

// Fills the category list with all categories, but the program list with the first category's
// programs only. With the default sizes this decodes 43 pictures: 20 for categories, 21 programs'
// own, the shared one and the default one; 3 missing files fail and fall back.
void BareProgramPage(GtkWidget* notebook, const std::vector<Category>& data)
{
    std::map<std::string, GdkPixbuf*> loaded;
    GtkWidget* page = gtk_vbox_new(FALSE, 5);
    gtk_widget_set_size_request(page, 480, -1);
    gtk_notebook_append_page(GTK_NOTEBOOK(notebook), page, gtk_label_new("Program Registration"));
    gtk_widget_set_name(gtk_notebook_get_tab_label(GTK_NOTEBOOK(notebook), page), "label-font");

    GtkWidget* lists = gtk_hbox_new(FALSE, 5);
    gtk_box_pack_start(GTK_BOX(page), lists, TRUE, TRUE, 0);
    GtkListStore* categories = gtk_list_store_new(3, GDK_TYPE_PIXBUF, G_TYPE_STRING, G_TYPE_POINTER);
    for (const Category& c : data) {
        GtkTreeIter iter;
        gtk_list_store_append(categories, &iter);
        // The last column stores the address of the element in data, not a copy; c is a reference,
        // so this is the vector's own element. The list of columns ends with -1.
        gtk_list_store_set(categories, &iter, 0, ListIcon(loaded, c.icon), 1, c.name.c_str(), 2, &c, -1);
    }
    GtkWidget* categoryView = gtk_tree_view_new_with_model(GTK_TREE_MODEL(categories));
    // The view holds its own reference to the store, so dropping this one makes the store go away
    // together with the view.
    g_object_unref(categories);
    gtk_tree_selection_set_mode(gtk_tree_view_get_selection(GTK_TREE_VIEW(categoryView)), GTK_SELECTION_SINGLE);
    Column(categoryView, "", gtk_cell_renderer_pixbuf_new(), "pixbuf", 0);
    Column(categoryView, "Category", gtk_cell_renderer_text_new(), "text", 1);
    ListScroller(lists, 160, FALSE, categoryView);

    GtkListStore* programs = gtk_list_store_new(4, G_TYPE_BOOLEAN, GDK_TYPE_PIXBUF, G_TYPE_STRING, G_TYPE_POINTER);
    if (!data.empty())
        for (const Program& p : data[0].programs) {
            GtkTreeIter iter;
            gtk_list_store_append(programs, &iter);
            gtk_list_store_set(programs, &iter, 0, p.enabled, 1, ListIcon(loaded, p.icon), 2, p.name.c_str(), 3, &p,
                               -1);
        }
    GtkWidget* programView = gtk_tree_view_new_with_model(GTK_TREE_MODEL(programs));
    g_object_unref(programs);
    Column(programView, "Show", gtk_cell_renderer_toggle_new(), "active", 0);
    Column(programView, "", gtk_cell_renderer_pixbuf_new(), "pixbuf", 1);
    Column(programView, "Program name", gtk_cell_renderer_text_new(), "text", 2);
    ListScroller(lists, 300, TRUE, programView);
    if (!data.empty()) {
        GtkTreePath* first = gtk_tree_path_new_first();
        // Selects the first category. No handler listens for the change here, which is why the
        // program list was filled directly above.
        gtk_tree_view_set_cursor(GTK_TREE_VIEW(categoryView), first, NULL, FALSE);
        gtk_tree_path_free(first);
    }
    // The list stores hold their own references to the pixbufs, so the map's can go once the rows
    // are filled. Entries that failed to load are NULL and are skipped.
    for (auto& entry : loaded)
        if (entry.second != NULL)
            g_object_unref(entry.second);

    GtkWidget* buttons = gtk_hbox_new(FALSE, 5);
    gtk_container_set_border_width(GTK_CONTAINER(buttons), 3);
    gtk_widget_set_name(buttons, "small-button");
    gtk_box_pack_start(GTK_BOX(page), buttons, FALSE, FALSE, 0);
    GtkWidget* group = gtk_hbox_new(FALSE, 5);
    gtk_box_pack_start(GTK_BOX(buttons), group, FALSE, FALSE, 3);
    Button(group, "+", 32, 32, 0, false, "Add");
    Button(group, "-", 32, 32, 0, false, "Delete");
    group = gtk_hbox_new(FALSE, 3);
    gtk_box_pack_start(GTK_BOX(buttons), group, FALSE, FALSE, 0);
    Button(group, "Edit", 55, 32, 12, false, "Edit");
    Button(group, "+", 32, 32, 0, false, "Add");
    // no program is selected yet
    gtk_widget_set_sensitive(Button(group, "-", 32, 32, 10, false, "Delete"), FALSE);
    gtk_widget_set_sensitive(Button(group, "Edit", 55, 32, 3, false, "Edit"), FALSE);
    group = gtk_hbox_new(FALSE, 20);
    gtk_box_pack_end(GTK_BOX(buttons), group, FALSE, FALSE, 0);
    Button(group, "Restore to Default", 155, 32, 0, true, "Restore to Default");
}

void BareSystemPage(GtkWidget* notebook)
{
    GtkWidget* page = gtk_vbox_new(FALSE, 5);
    gtk_notebook_append_page(GTK_NOTEBOOK(notebook), page, gtk_label_new("System Settings"));
    gtk_widget_set_name(gtk_notebook_get_tab_label(GTK_NOTEBOOK(notebook), page), "label-font");
    GtkWidget* row = gtk_hbox_new(FALSE, 0);
    gtk_box_pack_start(GTK_BOX(page), row, FALSE, FALSE, 0);
    gtk_box_pack_start(GTK_BOX(row), gtk_label_new("System Settings"), FALSE, FALSE, 10);
    row = gtk_hbox_new(FALSE, 0);
    gtk_box_pack_start(GTK_BOX(page), row, FALSE, FALSE, 10);
    // Left unticked, while our window shows what the system settings file holds.
    gtk_box_pack_start(GTK_BOX(row), gtk_check_button_new_with_label("Disable USB Storage"), FALSE, FALSE, 10);
}

// Returns the window built but still hidden, so that building and showing can be timed apart. The
// caller destroys it, and data must live until then.
GtkWidget* BareWindow(const std::vector<Category>& data)
{
    GtkWidget* window = gtk_window_new(GTK_WINDOW_TOPLEVEL);
    gtk_widget_set_size_request(window, 525, 350);
    gtk_window_set_position(GTK_WINDOW(window), GTK_WIN_POS_CENTER_ON_PARENT);
    gtk_window_set_modal(GTK_WINDOW(window), TRUE);
    gtk_window_set_title(GTK_WINDOW(window), "Shell Settings");
    gtk_window_set_wmclass(GTK_WINDOW(window), "Shell Settings", "VEK");
    // A window that cannot be resized takes the size its content asks for, here at least 525 x
    // 350.
    gtk_window_set_resizable(GTK_WINDOW(window), FALSE);
    gtk_window_set_icon_from_file(GTK_WINDOW(window), (DIR + "image/admintool_main.png").c_str(), NULL);

    GtkWidget* frame = gtk_vbox_new(FALSE, 5);
    gtk_container_add(GTK_CONTAINER(window), frame);
    GtkWidget* notebook = gtk_notebook_new();
    gtk_container_set_border_width(GTK_CONTAINER(notebook), 8);
    gtk_box_pack_start(GTK_BOX(frame), notebook, TRUE, TRUE, 0);
    GtkWidget* panel = gtk_event_box_new();
    gtk_widget_set_name(panel, "button-panel.GtkEventBox");
    gtk_box_pack_end(GTK_BOX(frame), panel, FALSE, TRUE, 0);
    GtkWidget* row = gtk_hbox_new(FALSE, 5);
    gtk_widget_set_name(row, "font-white");
    gtk_container_set_border_width(GTK_CONTAINER(row), 3);
    gtk_container_add(GTK_CONTAINER(panel), row);
    // Packed from the right: on screen the buttons read Cancel, Apply, OK.
    GtkWidget* ok = Button(row, "OK", 95, 32, 0, true, "OK");
    gtk_widget_grab_focus(ok);
    Button(row, "Apply", 95, 32, 0, true, "Apply");
    Button(row, "Cancel", 95, 32, 0, true, "Cancel");

    // The order of these calls fixes the page numbers: 0 for the lock grid, 1 for programs, 2 for
    // system settings. Pictures are compared by number, so our window needs the same order.
    BareLockPage(notebook);
    BareProgramPage(notebook, data);
    BareSystemPage(notebook);
    // Shows the content but not the window itself, which stays hidden until ShowUntilDrawn.
    gtk_widget_show_all(frame);
    return window;
}

// Sizes the picture array and bounds the loops over it, so it has to follow the number of pages in
// the notebook.
const int PAGES = 3;

// Both times run from the same start, so ms - buildMs is the time for showing and painting. Each
// picture that is not NULL carries a reference that the receiver of the Run has to release.
struct Run {
    double ms;
    double buildMs; // of ms: until the window is built and filled, before it is shown
    bool drawn;
    GdkPixbuf* pictures[PAGES]; // when asked for: each notebook page in turn
};

// Sets every slot, to NULL where no picture is wanted or no notebook was found, so callers can
// test them all. It runs after the total time has been read and does not count towards it.
void TakePictures(GtkWidget* window, bool wanted, Run& run)
{
    GtkWidget* notebook = FindByType(window, GTK_TYPE_NOTEBOOK);
    for (int page = 0; page < PAGES; ++page) {
        run.pictures[page] = NULL;
        if (!wanted || notebook == NULL)
            continue;
        gtk_notebook_set_current_page(GTK_NOTEBOOK(notebook), page);
        // The page switch is only drawn once pending events are handled; a picture taken before
        // that could still show the previous page.
        RunUntilIdle();
        run.pictures[page] = Screenshot(window);
    }
}

Run OpenOurs(bool keepPicture)
{
    // Declared before the clock starts, and attached before the window is shown, so that the first
    // expose is not missed.
    ExposeCounter counter;
    Clock::time_point start = Clock::now();
    LibVEKGUI::CShellSettingForAdminTool* window = new LibVEKGUI::CShellSettingForAdminTool();
    window->Init();
    double built = Ms(Clock::now() - start);
    counter.Attach(window->GetWindow());
    bool drawn = ShowUntilDrawn(window->GetWindow(), counter);
    // The total is read here, right after the window was drawn and before any pictures are taken.
    Run run = {Ms(Clock::now() - start), built, drawn, {}};
    TakePictures(window->GetWindow(), keepPicture, run);
    delete window;
    // Works off what closing the window left pending, so that it does not fall into the next timed
    // run.
    RunUntilIdle();
    return run;
}

// A click on each category in turn, twice, in a window opened with the icon
// cache emptied: the first round decodes what each category shows for the
// first time, the second nothing. Median ms per click and decodes per round.
struct ClickRound {
    double ms;
    unsigned long decodes;
};

std::vector<ClickRound> ClickThroughCategories(int categories)
{
    LibVEKGUI::IconCache::Clear();
    ExposeCounter counter;
    LibVEKGUI::CShellSettingForAdminTool* window = new LibVEKGUI::CShellSettingForAdminTool();
    window->Init();
    counter.Attach(window->GetWindow());
    ShowUntilDrawn(window->GetWindow(), counter);
    // Page 1 holds the category and program lists. It is brought up and drawn before the timing,
    // so the first click does not pay for the page switch.
    gtk_notebook_set_current_page(GTK_NOTEBOOK(FindByType(window->GetWindow(), GTK_TYPE_NOTEBOOK)), 1);
    RunUntilIdle();
    GtkTreeView* list = GTK_TREE_VIEW(FindByType(window->GetWindow(), GTK_TYPE_TREE_VIEW));
    std::vector<ClickRound> rounds;
    for (int round = 0; round < 2; ++round) {
        // The figure for a round is the growth of the cache's decode count, so the cache must not
        // be cleared between here and the end of the round.
        unsigned long before = LibVEKGUI::IconCache::GetStats().decodes;
        std::vector<double> ms;
        // from the second row on, so the first click of the first round is a change too
        for (int i = 1; i <= categories; ++i) {
            // With 20 categories the rows are 1, 2, ..., 19, 0. Ending on row 0 means the second
            // round also starts with a change. With a single category the row is 0 each time.
            GtkTreePath* path = gtk_tree_path_new_from_indices(i % categories, -1);
            Clock::time_point start = Clock::now();
            // Moving the cursor stands in for the mouse click. The time includes running until
            // idle, so the refill and redraw that follow the selection are counted.
            gtk_tree_view_set_cursor(list, path, NULL, FALSE);
            RunUntilIdle();
            ms.push_back(Ms(Clock::now() - start));
            gtk_tree_path_free(path);
        }
        rounds.push_back({Median(ms), LibVEKGUI::IconCache::GetStats().decodes - before});
    }
    delete window;
    RunUntilIdle();
    return rounds;
}

// Takes the same steps in the same order as OpenOurs, so the times compare like with like. The
// icon cache plays no part: each call decodes its pictures anew.
Run OpenBare(const std::vector<Category>& data, bool keepPicture)
{
    ExposeCounter counter;
    Clock::time_point start = Clock::now();
    GtkWidget* window = BareWindow(data);
    double built = Ms(Clock::now() - start);
    counter.Attach(window);
    bool drawn = ShowUntilDrawn(window, counter);
    Run run = {Ms(Clock::now() - start), built, drawn, {}};
    TakePictures(window, keepPicture, run);
    gtk_widget_destroy(window);
    RunUntilIdle();
    return run;
}

// ---- whole processes, exec to first paint ----

long long MonotonicNs()
{
    struct timespec ts;
    clock_gettime(CLOCK_MONOTONIC, &ts);
    return ts.tv_sec * 1000000000LL + ts.tv_nsec;
}

// The steps of one process, in ms from its fork: main, gtk_init done, built,
// shown, painted, and last the CPU time (user and system) the process used
// until it ended right after its first paint, which a loaded machine
// disturbs less than the times since fork. Empty when it did not paint.
std::vector<double> RunToFirstPaint(const std::vector<std::string>& argv)
{
    const std::string& program = argv[0];
    std::vector<char*> args;
    for (const std::string& arg : argv)
        args.push_back(const_cast<char*>(arg.c_str()));
    args.push_back(NULL);
    int fds[2];
    if (pipe(fds) != 0)
        return {};
    long long start = MonotonicNs();
    pid_t pid = fork();
    if (pid == 0) {
        close(fds[0]);
        setenv("FIRST_PAINT_FD", std::to_string(fds[1]).c_str(), 1);
        execv(program.c_str(), args.data());
        _exit(127);
    }
    close(fds[1]);
    char line[256];
    ssize_t n = read(fds[0], line, sizeof line - 1);
    close(fds[0]);
    struct rusage usage = {};
    wait4(pid, NULL, 0, &usage);
    if (n <= 0)
        return {};
    line[n] = '\0';
    long long stamps[5];
    if (std::sscanf(line, "%lld %lld %lld %lld %lld", &stamps[0], &stamps[1], &stamps[2], &stamps[3], &stamps[4]) != 5)
        return {};
    std::vector<double> steps;
    for (long long stamp : stamps)
        steps.push_back((stamp - start) / 1e6);
    auto ms = [](const struct timeval& t) { return t.tv_sec * 1e3 + t.tv_usec / 1e3; };
    steps.push_back(ms(usage.ru_utime) + ms(usage.ru_stime));
    return steps;
}

int MeasureExec(const std::string& self, int categories, int programs, int iconSize, int reps)
{
    const std::string binDir = self.find('/') == std::string::npos ? "." : self.substr(0, self.rfind('/'));
    const std::vector<std::string> runs[] = {{binDir + "/first_paint_host"},
                                             {binDir + "/first_paint_hello"},
                                             {self, "--child-bare", "--categories", std::to_string(categories),
                                              "--programs", std::to_string(programs), "--icon-size",
                                              std::to_string(iconSize)}};
    const char* names[] = {"to main", "gtk_init", "built", "shown", "painted", "cpu"};
    std::vector<std::vector<double>> steps[3];
    for (auto& s : steps)
        s.resize(6);
    for (const auto& run : runs)
        RunToFirstPaint(run); // warm-up: libraries and pictures in the page cache
    for (int rep = 0; rep < reps; ++rep) {
        for (int k = 0; k < 3; ++k) {
            std::vector<double> got = RunToFirstPaint(runs[k]);
            if (got.size() != 6) {
                std::fprintf(stderr, "open_bench: %s was not painted\n", runs[k][0].c_str());
                return 1;
            }
            for (int i = 0; i < 6; ++i)
                steps[k][i].push_back(got[i]);
        }
    }
    std::printf("exec to first paint, medians of %d alternating runs, ms since fork (cpu: ms used)\n", reps);
    std::printf("  %-10s %10s %10s %14s\n", "step", "host", "hello", "bare same tree");
    for (int i = 0; i < 6; ++i)
        std::printf("  %-10s %10.2f %10.2f %14.2f\n", names[i], Median(steps[0][i]), Median(steps[1][i]),
                    Median(steps[2][i]));
    auto range = [](std::vector<double> v) {
        std::sort(v.begin(), v.end());
        return std::to_string(v.front()).substr(0, 5) + "-" + std::to_string(v.back()).substr(0, 5);
    };
    double o = Median(steps[0][4]), h = Median(steps[1][4]), b = Median(steps[2][4]);
    std::printf("  total: host %.2f ms (%s), hello %.2f ms (%s), bare same tree %.2f ms (%s)\n", o,
                range(steps[0][4]).c_str(), h, range(steps[1][4]).c_str(), b, range(steps[2][4]).c_str());
    std::printf("  ratio host / hello %.2f, host / bare same tree %.2f\n", h > 0 ? o / h : 0, b > 0 ? o / b : 0);
    double oc = Median(steps[0][5]), hc = Median(steps[1][5]);
    std::printf("  cpu: host %.2f ms (%s), hello %.2f ms (%s), ratio %.2f\n", oc, range(steps[0][5]).c_str(), hc,
                range(steps[1][5]).c_str(), hc > 0 ? oc / hc : 0);
    return 0;
}

// --child-bare: the bare program's window in a process of its own, on the
// files the parent made, stamped as bench/hosts/FirstPaint.h does.
int ChildBare(int argc, char** argv, int categories, int programs, int iconSize)
{
    firstpaint::Taken().main = firstpaint::Now();
    gtk_init(&argc, &argv);
    firstpaint::Taken().gtkInit = firstpaint::Now();
    GtkWidget* window = BareWindow(MakeConfiguration(categories, programs, iconSize, false));
    firstpaint::Taken().built = firstpaint::Now();
    firstpaint::WatchFirstPaint(window);
    gtk_widget_show(window);
    firstpaint::Taken().shown = firstpaint::Now();
    gtk_main();
    return 0;
}

} // namespace

int main(int argc, char** argv)
{
    int categories = 20, programs = 30, reps = 21, iconSize = 64;
    bool exec = false, childBare = false;
    for (int i = 1; i < argc; ++i) {
        std::string arg = argv[i];
        if (arg == "--exec")
            exec = true;
        else if (arg == "--child-bare")
            childBare = true;
        else if (arg == "--categories" && i + 1 < argc)
            categories = std::atoi(argv[++i]);
        else if (arg == "--programs" && i + 1 < argc)
            programs = std::atoi(argv[++i]);
        else if (arg == "--reps" && i + 1 < argc)
            reps = std::atoi(argv[++i]);
        else if (arg == "--icon-size" && i + 1 < argc)
            iconSize = std::atoi(argv[++i]);
        else {
            std::fprintf(stderr,
                         "usage: open_bench [--categories N] [--programs N] [--reps N] [--icon-size PX] [--exec]\n");
            return 2;
        }
    }
    if (categories < 1 || programs < 0 || reps < 1 || iconSize < 1) {
        std::fprintf(stderr, "usage: open_bench [--categories N] [--programs N] [--reps N] [--icon-size PX]\n");
        return 2;
    }
    if (childBare)
        return ChildBare(argc, argv, categories, programs, iconSize);
    if (!EnterPrivateConfig()) {
        std::fprintf(stderr, "open_bench: cannot set up a private %s\n", VEK_CONFIG_DIR);
        return 1;
    }
    setenv("VEK_STUDENT_BACKEND", "local", 1);
    if (!gtk_init_check(&argc, &argv)) {
        std::fprintf(stderr, "open_bench: no display (run it under xvfb-run)\n");
        return 1;
    }
    LibVEKData::CVEKLog::SetLogFile("/dev/null");
    std::vector<Category> data = MakeConfiguration(categories, programs, iconSize);
    if (exec)
        return MeasureExec(argv[0], categories, programs, iconSize, reps);

    // the first window object installs the GDK lock; hold it as a host does
    {
        LibVEKGUI::CShellSettingForAdminTool warmup;
    }
    gdk_threads_enter();
    // warm-up of both, so fonts, theme and loaders are in memory for each
    Run ours = OpenOurs(true);
    Run bare = OpenBare(data, true);

    std::vector<double> coldMs, warmMs, bareMs, coldBuild, warmBuild, bareBuild;
    int undrawn = 0;
    for (int rep = 0; rep < reps; ++rep) {
        LibVEKGUI::IconCache::Clear(); // outside the timed part
        Run cold = OpenOurs(false);
        Run warm = OpenOurs(false);
        Run bare = OpenBare(data, false);
        undrawn += (cold.drawn ? 0 : 1) + (warm.drawn ? 0 : 1) + (bare.drawn ? 0 : 1);
        coldMs.push_back(cold.ms);
        warmMs.push_back(warm.ms);
        bareMs.push_back(bare.ms);
        coldBuild.push_back(cold.buildMs);
        warmBuild.push_back(warm.buildMs);
        bareBuild.push_back(bare.buildMs);
    }
    std::vector<ClickRound> clicks = ClickThroughCategories(categories);
    gdk_threads_leave();

    double c = Median(coldMs), w = Median(warmMs), b = Median(bareMs);
    std::printf("Shell Settings open until drawn, %d categories x %d programs, icons of %d px, median of %d\n",
                categories, programs, iconSize, reps);
    std::printf("  ours, icon cache empty:            %7.2f ms   ratio %5.2f   (built and filled %5.2f ms)\n", c,
                b > 0 ? c / b : 0, Median(coldBuild));
    std::printf("  ours, opened again:                %7.2f ms   ratio %5.2f   (built and filled %5.2f ms)\n", w,
                b > 0 ? w / b : 0, Median(warmBuild));
    std::printf("  bare GTK 2, same widget tree:      %7.2f ms                 (built and filled %5.2f ms)\n", b,
                Median(bareBuild));
    for (size_t round = 0; round < clicks.size(); ++round)
        std::printf("  category click, %s round:          %7.2f ms   (%lu files decoded in %d clicks)\n",
                    round == 0 ? "first " : "second", clicks[round].ms, clicks[round].decodes, categories);
    const char* dump = getenv("OPEN_BENCH_SCREENSHOTS");
    for (int page = 0; page < PAGES; ++page) {
        GdkPixbuf* a = ours.pictures[page];
        GdkPixbuf* b = bare.pictures[page];
        std::printf("  page %d screenshots %dx%d and %dx%d: %s\n", page + 1, a ? gdk_pixbuf_get_width(a) : 0,
                    a ? gdk_pixbuf_get_height(a) : 0, b ? gdk_pixbuf_get_width(b) : 0, b ? gdk_pixbuf_get_height(b) : 0,
                    SamePixels(a, b) ? "byte-identical" : "DIFFERENT");
        std::string prefix = dump != NULL ? std::string(dump) + "-page" + std::to_string(page + 1) : "";
        if (a != NULL && dump != NULL)
            gdk_pixbuf_save(a, (prefix + "-ours.png").c_str(), "png", NULL, NULL);
        if (b != NULL && dump != NULL)
            gdk_pixbuf_save(b, (prefix + "-bare.png").c_str(), "png", NULL, NULL);
        if (a != NULL)
            g_object_unref(a);
        if (b != NULL)
            g_object_unref(b);
    }
    if (undrawn > 0)
        std::printf("  windows not exposed within a second: %d\n", undrawn);
    return undrawn == 0 ? 0 : 1;
}
