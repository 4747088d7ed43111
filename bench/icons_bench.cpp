// Windows that show many pictures: the Edit Category dialog over a full icon
// folder, and the Add Application list reloaded after a search.
//
//   xvfb-run -a -s "-screen 0 1280x1024x24" bench/icons_bench [--part dialog|reload|all] [--icons N]
//                                             [--icon-size PX] [--results N,N,...] [--reps N]
//
// dialog: the icon folder holds N PNG pictures (default 506) of PX pixels
//   (default 256), made once with GdkPixbuf. Ours is CChangeIconDlg as the
//   Program Registration page opens it (folder, current icon, name, "Edit
//   Category"; Init, then ShowModal over a shown window), timed until it is
//   exposed and painted ("shown"), then until every picture has reached its
//   row ("filled"). "First open" empties the process-wide icon cache before
//   each run, so every file is decoded; "reopened" opens it again with the
//   cache as the first open left it. The baseline builds the same dialog by
//   hand from pictures already decoded at 24 px and shows it the same way;
//   the filled dialogs' pictures are compared byte for byte with it.
// reload: the search-result file holds N records (default 1,000, 10,000 and
//   100,000; a third without an icon, a third with one of 200 pictures, a
//   third with a missing file). Ours is LoadXMLData on a shown Add
//   Application window, timed alone and until drawn: "cold" with the
//   process-wide icon cache emptied before (outside the timed part), so it
//   decodes as much as the baseline does, "warm" with the cache as the
//   previous reload left it. The baseline loads the same file with the data
//   library, takes the same window's store off its view, refills it (each
//   picture decoded once) and puts it back.
// Runs alternate; medians are printed.

#include <sys/stat.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <map>
#include <string>
#include <vector>

#include <LibVEKGUI/CAddApplicationWindow.h>
#include <LibVEKGUI/CChangeIconDlg.h>
#include <vekdata/SearchResultData.h>
#include <vekdata/VEKLog.h>

#include "BenchSandbox.h"
#include "PerfSupport.h"
#include "foundation/IconCache.h"

using namespace vekbench;

namespace {

const std::string CONFIG = VEK_CONFIG_DIR;
const std::string ICON_DIR = CONFIG + "icons/";
const std::string DEFAULT_ICON = CONFIG + "image/gui_default_app.png";

std::string IconName(int n)
{
    char name[32];
    g_snprintf(name, sizeof name, "icon%03d.png", n);
    return name;
}

// ---- the Edit Category dialog ----

void ScrollToCursor(GtkWidget* view, gpointer)
{
    GtkTreePath* cursor = NULL;
    if (gtk_icon_view_get_cursor(GTK_ICON_VIEW(view), &cursor, NULL) && cursor != NULL)
        gtk_icon_view_scroll_to_path(GTK_ICON_VIEW(view), cursor, TRUE, 0.5, 0.0);
    gtk_tree_path_free(cursor);
}

GtkWidget* Caption(GtkWidget* row, const char* text)
{
    GtkWidget* label = gtk_label_new_with_mnemonic(text);
    gtk_misc_set_alignment(GTK_MISC(label), 0, 0.5);
    gtk_widget_set_size_request(label, 76, 25);
    gtk_box_pack_start(GTK_BOX(row), label, FALSE, FALSE, 10);
    return label;
}

GtkWidget* DialogButton(GtkWidget* row, const char* caption, int height, guint padding)
{
    GtkWidget* button = gtk_button_new_with_label(caption);
    gtk_widget_set_size_request(button, 95, height);
    gtk_box_pack_end(GTK_BOX(row), button, FALSE, FALSE, padding);
    return button;
}

struct Picture {
    std::string name, path;
    GdkPixbuf* pixbuf;
};

// The dialog by hand, its icons taken from memory.
GtkWidget* BareDialog(GtkWidget* parent, const std::vector<Picture>& pictures, const std::string& current,
                      const std::string& name)
{
    GtkWidget* window = gtk_window_new(GTK_WINDOW_TOPLEVEL);
    gtk_window_set_title(GTK_WINDOW(window), "Edit Category");
    gtk_window_set_wmclass(GTK_WINDOW(window), "Edit Category", "VEK");
    gtk_window_set_position(GTK_WINDOW(window), GTK_WIN_POS_CENTER);
    gtk_widget_set_size_request(window, 450, 250);
    gtk_window_set_resizable(GTK_WINDOW(window), FALSE);
    gtk_window_set_modal(GTK_WINDOW(window), TRUE);
    gtk_window_set_icon_from_file(GTK_WINDOW(window), (CONFIG + "image/admintool_main.png").c_str(), NULL);
    GtkWidget* box = gtk_vbox_new(FALSE, 1);
    gtk_container_add(GTK_CONTAINER(window), box);

    GtkWidget* row = gtk_hbox_new(FALSE, 2);
    gtk_box_pack_start(GTK_BOX(box), row, FALSE, FALSE, 7);
    GtkWidget* label = Caption(row, "Name:");
    GtkWidget* entry = gtk_entry_new();
    gtk_widget_set_size_request(entry, 240, 25);
    gtk_entry_set_text(GTK_ENTRY(entry), name.c_str());
    gtk_entry_set_max_length(GTK_ENTRY(entry), 64);
    gtk_label_set_mnemonic_widget(GTK_LABEL(label), entry);
    gtk_box_pack_start(GTK_BOX(row), entry, FALSE, FALSE, 3);

    row = gtk_hbox_new(FALSE, 1);
    gtk_box_pack_start(GTK_BOX(box), row, FALSE, FALSE, 0);
    label = Caption(row, "Icon Path:");
    entry = gtk_entry_new();
    gtk_entry_set_text(GTK_ENTRY(entry), current.c_str());
    gtk_widget_set_size_request(entry, 233, 25);
    gtk_entry_set_alignment(GTK_ENTRY(entry), 0);
    gtk_widget_set_tooltip_text(entry, current.c_str());
    gtk_editable_set_editable(GTK_EDITABLE(entry), FALSE);
    gtk_label_set_mnemonic_widget(GTK_LABEL(label), entry);
    gtk_box_pack_start(GTK_BOX(row), entry, TRUE, TRUE, 3);
    DialogButton(row, "Browse...", 28, 9);

    row = gtk_hbox_new(FALSE, 1);
    gtk_container_set_border_width(GTK_CONTAINER(row), 5);
    gtk_box_pack_start(GTK_BOX(box), row, TRUE, TRUE, 0);
    GtkListStore* store = gtk_list_store_new(3, GDK_TYPE_PIXBUF, G_TYPE_STRING, G_TYPE_STRING);
    int currentRow = -1;
    for (const Picture& picture : pictures) {
        GtkTreeIter iter;
        gtk_list_store_append(store, &iter);
        gtk_list_store_set(store, &iter, 0, picture.pixbuf, 1, picture.name.c_str(), 2, picture.path.c_str(), -1);
        if (picture.path == current)
            currentRow = (int)(&picture - &pictures[0]);
    }
    GtkWidget* view = gtk_icon_view_new_with_model(GTK_TREE_MODEL(store));
    g_object_unref(store);
    gtk_widget_set_size_request(view, 400, 130);
    gtk_icon_view_set_selection_mode(GTK_ICON_VIEW(view), GTK_SELECTION_SINGLE);
    gtk_icon_view_set_pixbuf_column(GTK_ICON_VIEW(view), 0);
    gtk_icon_view_set_text_column(GTK_ICON_VIEW(view), -1);
    if (currentRow >= 0) {
        GtkTreePath* path = gtk_tree_path_new_from_indices(currentRow, -1);
        gtk_icon_view_set_cursor(GTK_ICON_VIEW(view), path, NULL, FALSE);
        gtk_icon_view_select_path(GTK_ICON_VIEW(view), path);
        g_signal_connect_after(view, "realize", G_CALLBACK(ScrollToCursor), NULL);
        gtk_tree_path_free(path);
    }
    GtkObject* vertical = gtk_adjustment_new(5, 5, 5, 1, 1, 1);
    GtkWidget* scroller = gtk_scrolled_window_new(NULL, GTK_ADJUSTMENT(vertical));
    gtk_widget_set_size_request(scroller, 400, 100);
    gtk_scrolled_window_set_policy(GTK_SCROLLED_WINDOW(scroller), GTK_POLICY_NEVER, GTK_POLICY_AUTOMATIC);
    gtk_box_pack_start(GTK_BOX(row), scroller, TRUE, TRUE, 5);
    gtk_scrolled_window_add_with_viewport(GTK_SCROLLED_WINDOW(scroller), view);

    GtkWidget* panel = gtk_event_box_new();
    gtk_widget_set_name(panel, "button-panel.GtkEventBox");
    gtk_box_pack_end(GTK_BOX(box), panel, FALSE, TRUE, 0);
    row = gtk_hbox_new(FALSE, 0);
    gtk_widget_set_name(row, "font-white");
    gtk_container_set_border_width(GTK_CONTAINER(row), 5);
    gtk_container_add(GTK_CONTAINER(panel), row);
    GtkWidget* ok = DialogButton(row, "OK", 32, 5);
    gtk_widget_grab_focus(ok);
    GtkWidget* cancel = DialogButton(row, "Cancel", 32, 5);
    gtk_window_set_focus(GTK_WINDOW(window), cancel);

    gtk_window_set_transient_for(GTK_WINDOW(window), GTK_WINDOW(parent));
    gtk_widget_show_all(window);
    return window;
}

// Whether every row of the dialog's icon view holds its picture: a picture
// not decoded yet stands as a fully transparent tile, and the bench's own
// pictures are half opaque.
bool Filled(GtkWidget* window)
{
    GtkTreeModel* model = gtk_icon_view_get_model(GTK_ICON_VIEW(FindByType(window, GTK_TYPE_ICON_VIEW)));
    GtkTreeIter iter;
    for (gboolean ok = gtk_tree_model_get_iter_first(model, &iter); ok; ok = gtk_tree_model_iter_next(model, &iter)) {
        GdkPixbuf* pixbuf = NULL;
        gtk_tree_model_get(model, &iter, 0, &pixbuf, -1);
        bool blank = pixbuf == NULL || gdk_pixbuf_get_pixels(pixbuf)[3] == 0;
        if (pixbuf != NULL)
            g_object_unref(pixbuf);
        if (blank)
            return false;
    }
    return true;
}

// When a toplevel was first painted. The loop the bench runs drains every
// idle before it looks at the clock, the pictures handed in included, while
// gtk_main paints as soon as the server asks: the time is taken in the
// expose handler itself.
struct FirstPaint {
    Clock::time_point at;
    bool seen = false;
    static gboolean Note(GtkWidget*, GdkEventExpose*, gpointer data)
    {
        FirstPaint* paint = static_cast<FirstPaint*>(data);
        if (!paint->seen)
            paint->at = Clock::now();
        paint->seen = true;
        return FALSE;
    }
    void Attach(GtkWidget* window) { g_signal_connect_after(window, "expose-event", G_CALLBACK(Note), this); }
};

struct DialogTimes {
    double shown, filled;
    bool drawn;
    GdkPixbuf* picture; // of the filled dialog, when asked for
};

// One open of ours: until shown, then until filled (the loop runs as
// gtk_main would, the lock released while the workers decode).
DialogTimes OpenOurs(GtkWidget* parent, const std::string& current, const std::string& name, bool screenshot)
{
    DialogTimes times{0, 0, false, NULL};
    ExposeCounter counter;
    FirstPaint paint;
    Clock::time_point start = Clock::now();
    LibVEKGUI::CChangeIconDlg* dialog = new LibVEKGUI::CChangeIconDlg(ICON_DIR, current, name, "Edit Category");
    dialog->Init();
    counter.Attach(dialog->GetWindow());
    paint.Attach(dialog->GetWindow());
    dialog->ShowModal(parent, NULL, NULL);
    times.drawn = ShowUntilDrawn(dialog->GetWindow(), counter);
    times.shown = Ms(paint.at - start);
    Clock::time_point deadline = Clock::now() + std::chrono::seconds(30);
    while (!Filled(dialog->GetWindow()) && Clock::now() < deadline) {
        gdk_threads_leave();
        g_usleep(200);
        gdk_threads_enter();
        RunUntilIdle();
    }
    times.filled = Ms(Clock::now() - start);
    if (screenshot)
        times.picture = Screenshot(dialog->GetWindow());
    delete dialog;
    RunUntilIdle();
    return times;
}

bool DialogPart(int icons, int iconSize, int reps)
{
    mkdir(ICON_DIR.c_str(), 0755);
    for (int n = 0; n < icons; ++n)
        if (!WritePicture(ICON_DIR + IconName(n), iconSize, iconSize, 0x20406080 + (guint32)n * 0x01020300)) {
            std::fprintf(stderr, "icons_bench: cannot write the icons\n");
            return false;
        }
    const std::string current = ICON_DIR + IconName(icons / 2);
    const std::string name = "Office";

    // the baseline's pictures, decoded before it is timed
    std::vector<Picture> pictures;
    for (int n = 0; n < icons; ++n) {
        std::string path = ICON_DIR + IconName(n);
        pictures.push_back(
            Picture{IconName(n), path, gdk_pixbuf_new_from_file_at_scale(path.c_str(), 24, 24, TRUE, NULL)});
    }

    GtkWidget* parent = gtk_window_new(GTK_WINDOW_TOPLEVEL);
    gtk_window_set_title(GTK_WINDOW(parent), "Shell Settings");
    gtk_widget_set_size_request(parent, 525, 350);
    gtk_widget_show(parent);
    RunUntilIdle();

    std::vector<double> firstShown, firstFilled, againShown, againFilled, bareMs;
    unsigned long againDecodes = 0;
    GdkPixbuf* oursPicture = NULL;
    GdkPixbuf* againPicture = NULL;
    GdkPixbuf* barePicture = NULL;
    int undrawn = 0;
    // the first round warms both up and is not counted
    for (int rep = 0; rep <= reps; ++rep) {
        LibVEKGUI::IconCache::Clear(); // outside the timed part
        DialogTimes first = OpenOurs(parent, current, name, rep == 0);
        const unsigned long decodes = LibVEKGUI::IconCache::GetStats().decodes;
        DialogTimes again = OpenOurs(parent, current, name, rep == 0);
        againDecodes += LibVEKGUI::IconCache::GetStats().decodes - decodes;
        undrawn += (first.drawn ? 0 : 1) + (again.drawn ? 0 : 1);
        if (rep == 0) {
            oursPicture = first.picture;
            againPicture = again.picture;
        }

        ExposeCounter bareCounter;
        FirstPaint barePaint;
        Clock::time_point start = Clock::now();
        GtkWidget* bare = BareDialog(parent, pictures, current, name);
        bareCounter.Attach(bare);
        barePaint.Attach(bare);
        undrawn += ShowUntilDrawn(bare, bareCounter) ? 0 : 1;
        double bareTime = Ms(barePaint.at - start);
        if (rep == 0)
            barePicture = Screenshot(bare);
        gtk_widget_destroy(bare);
        RunUntilIdle();
        if (rep > 0) {
            firstShown.push_back(first.shown);
            firstFilled.push_back(first.filled);
            againShown.push_back(again.shown);
            againFilled.push_back(again.filled);
            bareMs.push_back(bareTime);
        }
    }
    gtk_widget_destroy(parent);
    for (Picture& picture : pictures)
        if (picture.pixbuf != NULL)
            g_object_unref(picture.pixbuf);

    double b = Median(bareMs);
    std::printf("Edit Category dialog, %d icons of %d px, median of %d\n", icons, iconSize, reps);
    std::printf("  ours, first open: shown           %8.2f ms   filled %8.2f ms\n", Median(firstShown),
                Median(firstFilled));
    std::printf("  ours, reopened:   shown           %8.2f ms   filled %8.2f ms   (%lu files decoded again)\n",
                Median(againShown), Median(againFilled), againDecodes);
    std::printf("  same dialog, pictures in memory:  %8.2f ms\n", b);
    std::printf("  ratio shown, first open:          %8.2f\n", b > 0 ? Median(firstShown) / b : 0);
    std::printf("  ratio reopened:                   %8.2f\n", b > 0 ? Median(againFilled) / b : 0);
    std::printf("  screenshots once filled: first open %s, reopened %s\n",
                SamePixels(oursPicture, barePicture) ? "byte-identical" : "DIFFERENT",
                SamePixels(againPicture, barePicture) ? "byte-identical" : "DIFFERENT");
    if (const char* dump = getenv("ICONS_BENCH_SCREENSHOTS")) {
        if (oursPicture != NULL)
            gdk_pixbuf_save(oursPicture, (std::string(dump) + "-ours.png").c_str(), "png", NULL, NULL);
        if (barePicture != NULL)
            gdk_pixbuf_save(barePicture, (std::string(dump) + "-bare.png").c_str(), "png", NULL, NULL);
    }
    for (GdkPixbuf* picture : {oursPicture, againPicture, barePicture})
        if (picture != NULL)
            g_object_unref(picture);
    if (undrawn > 0)
        std::printf("  dialogs not exposed within a second: %d\n", undrawn);
    return undrawn == 0;
}

// ---- the Add Application reload ----

bool WriteResults(int records)
{
    const std::string pictures = CONFIG + "results/";
    mkdir(pictures.c_str(), 0755);
    for (int n = 0; n < 200; ++n) {
        std::string path = pictures + IconName(n);
        if (access(path.c_str(), F_OK) != 0 && !WritePicture(path, 32, 32, 0x102030ff + (guint32)n * 0x010000))
            return false;
    }
    LibVEKData::CSearchResultData data;
    for (int n = 0; n < records; ++n) {
        std::string icon;
        if (n % 3 == 1)
            icon = pictures + IconName(n % 200);
        else if (n % 3 == 2)
            icon = "/no/such/icon" + std::to_string(n) + ".png";
        // every path is new: appended directly (AddOrReplace looks each one up)
        data.GetPApplicationInfoList()->push_back(new LibVEKData::CApplicationInfo(
            "Program " + std::to_string(n), "/opt/bin/program" + std::to_string(n), icon, 1));
    }
    return data.Save2File(CONFIG + "SearchResult.xml") == 0;
}

// The reload as a program would write it with the store off its view: the
// same file, the same rows, each picture decoded once.
int BareReload(GtkTreeView* view, LibVEKData::CSearchResultData& data)
{
    data.LoadFromFile(CONFIG + "SearchResult.xml");
    GtkListStore* store = GTK_LIST_STORE(gtk_tree_view_get_model(view));
    g_object_ref(store);
    gtk_tree_view_set_model(view, NULL);
    gtk_list_store_clear(store);
    std::map<std::string, GdkPixbuf*> loaded;
    GdkPixbuf* fallback = gdk_pixbuf_new_from_file(DEFAULT_ICON.c_str(), NULL);
    int rows = 0;
    LibVEKData::ApplicationInfoList* records = data.GetPApplicationInfoList();
    if (records != NULL)
        for (LibVEKData::CApplicationInfo* record : *records) {
            const std::string icon = record->GetCustomIcon();
            auto found = loaded.find(icon);
            if (found == loaded.end()) {
                GdkPixbuf* pixbuf = icon.empty() ? NULL : gdk_pixbuf_new_from_file(icon.c_str(), NULL);
                found = loaded.emplace(icon, pixbuf).first;
            }
            GdkPixbuf* pixbuf = found->second != NULL ? found->second : fallback;
            GtkTreeIter iter;
            gtk_list_store_insert_with_values(store, &iter, -1, 0, pixbuf, 1, record->GetName().c_str(), 2, record, -1);
            ++rows;
        }
    for (auto& entry : loaded)
        if (entry.second != NULL)
            g_object_unref(entry.second);
    if (fallback != NULL)
        g_object_unref(fallback);
    gtk_tree_view_set_model(view, GTK_TREE_MODEL(store));
    g_object_unref(store);
    return rows;
}

bool ReloadPart(const std::vector<int>& sizes, int reps)
{
    bool ok = true;
    std::printf("Add Application reload of a shown window, median of %d\n", reps);
    for (int records : sizes) {
        if (!WriteResults(records)) {
            std::fprintf(stderr, "icons_bench: cannot write the search results\n");
            return false;
        }
        LibVEKGUI::CAddApplicationWindow* window = new LibVEKGUI::CAddApplicationWindow(false);
        window->Init();
        window->Show();
        RunUntilIdle();
        GtkTreeView* view = GTK_TREE_VIEW(FindByType(window->GetWindow(), GTK_TYPE_TREE_VIEW));
        LibVEKData::CSearchResultData bareData;
        std::vector<double> coldCall, coldDrawn, warmCall, warmDrawn, bareCall, bareDrawn;
        int rowsOurs = 0, rowsBare = 0;
        auto timeOurs = [&](std::vector<double>& call, std::vector<double>& drawn) {
            Clock::time_point start = Clock::now();
            rowsOurs = window->LoadXMLData();
            call.push_back(Ms(Clock::now() - start));
            RunUntilIdle();
            drawn.push_back(Ms(Clock::now() - start));
        };
        for (int rep = 0; rep < reps; ++rep) {
            LibVEKGUI::IconCache::Clear();
            timeOurs(coldCall, coldDrawn);
            timeOurs(warmCall, warmDrawn);

            Clock::time_point start = Clock::now();
            rowsBare = BareReload(view, bareData);
            bareCall.push_back(Ms(Clock::now() - start));
            RunUntilIdle();
            bareDrawn.push_back(Ms(Clock::now() - start));
        }
        delete window;
        RunUntilIdle();
        double bc = Median(bareCall), bd = Median(bareDrawn);
        std::printf("  %6d results: detached refill %8.2f ms (drawn %8.2f)\n", records, bc, bd);
        const struct {
            const char* what;
            const std::vector<double>& call;
            const std::vector<double>& drawn;
        } rounds[] = {{"cold", coldCall, coldDrawn}, {"warm", warmCall, warmDrawn}};
        for (const auto& round : rounds) {
            double oc = Median(round.call), od = Median(round.drawn);
            std::printf("                 LoadXMLData, %s %8.2f ms (drawn %8.2f)   ratio %.2f (drawn %.2f)\n",
                        round.what, oc, od, bc > 0 ? oc / bc : 0, bd > 0 ? od / bd : 0);
        }
        if (rowsOurs != records || rowsBare != records) {
            std::printf("    rows: %d and %d instead of %d\n", rowsOurs, rowsBare, records);
            ok = false;
        }
    }
    return ok;
}

void Usage()
{
    std::fprintf(stderr,
                 "usage: icons_bench [--part dialog|reload|all] [--icons N] [--icon-size PX] "
                 "[--results N,N,...] [--reps N]\n");
}

} // namespace

int main(int argc, char** argv)
{
    std::string part = "all";
    int icons = 506, iconSize = 256, reps = 0;
    std::vector<int> sizes;
    for (int i = 1; i < argc; ++i) {
        std::string arg = argv[i];
        if (arg == "--part" && i + 1 < argc) {
            part = argv[++i];
        } else if (arg == "--icons" && i + 1 < argc) {
            icons = std::atoi(argv[++i]);
        } else if (arg == "--icon-size" && i + 1 < argc) {
            iconSize = std::atoi(argv[++i]);
        } else if (arg == "--reps" && i + 1 < argc) {
            reps = std::atoi(argv[++i]);
        } else if (arg == "--results" && i + 1 < argc) {
            sizes = ParseSizes(argv[++i]);
        } else {
            Usage();
            return 2;
        }
    }
    if ((part != "dialog" && part != "reload" && part != "all") || icons < 1 || iconSize < 1 || reps < 0) {
        Usage();
        return 2;
    }
    if (sizes.empty())
        sizes = {1000, 10000, 100000};
    if (!EnterPrivateConfig()) {
        std::fprintf(stderr, "icons_bench: cannot set up a private %s\n", VEK_CONFIG_DIR);
        return 1;
    }
    setenv("VEK_STUDENT_BACKEND", "local", 1);
    if (!gtk_init_check(&argc, &argv)) {
        std::fprintf(stderr, "icons_bench: no display (run it under xvfb-run)\n");
        return 1;
    }
    LibVEKData::CVEKLog::SetLogFile("/dev/null");
    mkdir((CONFIG + "image").c_str(), 0755);
    WritePicture(DEFAULT_ICON, 48, 48, 0x3070c0ff);
    WritePicture(CONFIG + "image/admintool_main.png", 48, 48, 0xc06020ff);
    WritePicture(CONFIG + "image/shellcontroller_main.png", 48, 48, 0x20a040ff);

    // the first window object installs the GDK lock; hold it as a host does
    {
        LibVEKGUI::CAddApplicationWindow warmup(false);
    }
    gdk_threads_enter();
    bool ok = true;
    if (part != "reload")
        ok = DialogPart(icons, iconSize, reps > 0 ? reps : 5) && ok;
    if (part != "dialog")
        ok = ReloadPart(sizes, reps > 0 ? reps : 3) && ok;
    gdk_threads_leave();
    return ok ? 0 : 1;
}
