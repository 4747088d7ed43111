// Loading search results into the Add Application window.
//
//   addapp_bench [--records N] [--reps N] [--icons none|same|distinct|missing]
//
// Writes a search-result file of N records (default 10,000), then times
// CAddApplicationWindow::Init (building the window and the first load) and a
// second LoadXMLData on the same window once it is shown (the reload after a
// search), alone and with the layout and drawing it queues, several times. --icons chooses the records' custom icons: none (empty, so every row
// takes the default icon), same (one picture for all), distinct (a picture of
// its own per record, at most 200 different files) or missing (a path that
// does not exist, so every row falls back).
//
// It needs an X display (run it under xvfb-run) and runs in a private mount
// namespace with a tmpfs on the configuration folder, so the machine's own
// search-result file and images are never touched.

#include <fcntl.h>
#include <sched.h>
#include <sys/mount.h>
#include <sys/stat.h>
#include <unistd.h>

#include <gtk/gtk.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include <LibVEKGUI/CAddApplicationWindow.h>

#include "BenchSandbox.h"
#include "testkit/Pictures.h"
#include <vekdata/SearchResultData.h>
#include <vekdata/VEKLog.h>

namespace {

bool PrivateConfigFolder()
{
    return vekbench::EnterPrivateConfig() && mkdir(VEK_CONFIG_DIR "image", 0755) == 0 &&
           mkdir(VEK_CONFIG_DIR "icons", 0755) == 0;
}

using vektestkit::WritePng;

double Ms(std::chrono::steady_clock::duration d)
{
    return std::chrono::duration<double, std::milli>(d).count();
}

double Median(std::vector<double> values)
{
    std::sort(values.begin(), values.end());
    return values[values.size() / 2];
}

// Runs what the main loop has queued (layout, drawing), as gtk_main would
// between two events; the GDK lock is released meanwhile, as gtk_main does.
void Drain()
{
    gdk_threads_leave();
    while (gtk_events_pending())
        gtk_main_iteration_do(FALSE);
    gdk_flush();
    gdk_threads_enter();
}

void Usage()
{
    std::fprintf(stderr, "usage: addapp_bench [--records N] [--reps N] [--icons none|same|distinct|missing]\n");
}

} // namespace

int main(int argc, char** argv)
{
    int records = 10000;
    int reps = 5;
    std::string icons = "none";
    for (int i = 1; i < argc; ++i) {
        std::string arg = argv[i];
        if (arg == "--records" && i + 1 < argc)
            records = std::atoi(argv[++i]);
        else if (arg == "--reps" && i + 1 < argc)
            reps = std::atoi(argv[++i]);
        else if (arg == "--icons" && i + 1 < argc)
            icons = argv[++i];
        else {
            Usage();
            return 2;
        }
    }
    if (records < 0 || reps < 1 ||
        (icons != "none" && icons != "same" && icons != "distinct" && icons != "missing")) {
        Usage();
        return 2;
    }
    if (!PrivateConfigFolder()) {
        std::fprintf(stderr, "addapp_bench: cannot set up a private %s: %s\n", VEK_CONFIG_DIR, std::strerror(errno));
        return 1;
    }
    if (!gtk_init_check(&argc, &argv)) {
        std::fprintf(stderr, "addapp_bench: no display (run it under xvfb-run)\n");
        return 1;
    }
    // the traces stay out of the machine's log
    LibVEKData::CVEKLog::SetLogFile("/dev/null");

    const std::string iconDir = std::string(VEK_CONFIG_DIR) + "icons/";
    if (!WritePng(std::string(VEK_CONFIG_DIR) + "image/gui_default_app.png", 48, 0x3070c0ff) ||
        !WritePng(std::string(VEK_CONFIG_DIR) + "image/admintool_main.png", 48, 0xc06020ff)) {
        std::fprintf(stderr, "addapp_bench: cannot write the images\n");
        return 1;
    }
    const int distinctIcons = 200;
    if (icons == "same" || icons == "distinct") {
        for (int n = 0; n < (icons == "same" ? 1 : distinctIcons); ++n)
            WritePng(iconDir + "i" + std::to_string(n) + ".png", 32, 0x102030ff + (guint32)n * 0x010000);
    }

    LibVEKData::CSearchResultData data;
    for (int n = 0; n < records; ++n) {
        std::string icon;
        if (icons == "same")
            icon = iconDir + "i0.png";
        else if (icons == "distinct")
            icon = iconDir + "i" + std::to_string(n % distinctIcons) + ".png";
        else if (icons == "missing")
            icon = "/no/such/icon" + std::to_string(n) + ".png";
        data.AddOrReplace(LibVEKData::CApplicationInfo("Program " + std::to_string(n),
                                                       "/opt/bin/program" + std::to_string(n), icon, 1));
    }
    if (data.Save2File(std::string(VEK_CONFIG_DIR) + "SearchResult.xml") != 0) {
        std::fprintf(stderr, "addapp_bench: cannot write the search-result file\n");
        return 1;
    }

    std::vector<double> initMs, reloadMs, drawnMs;
    bool locked = false;
    for (int rep = 0; rep < reps; ++rep) {
        LibVEKGUI::CAddApplicationWindow* window = new LibVEKGUI::CAddApplicationWindow(false);
        if (!locked) {
            // as a host: the first window object installs the GDK lock
            gdk_threads_enter();
            locked = true;
        }
        auto start = std::chrono::steady_clock::now();
        window->Init();
        auto built = std::chrono::steady_clock::now();
        // the reload happens on a window the user sees
        window->Show();
        Drain();
        auto shown = std::chrono::steady_clock::now();
        int rows = window->LoadXMLData();
        auto reloaded = std::chrono::steady_clock::now();
        Drain();
        auto drawn = std::chrono::steady_clock::now();
        if (rows != records) {
            std::fprintf(stderr, "addapp_bench: %d rows instead of %d\n", rows, records);
            return 1;
        }
        initMs.push_back(Ms(built - start));
        reloadMs.push_back(Ms(reloaded - shown));
        drawnMs.push_back(Ms(drawn - shown));
        delete window;
    }
    if (locked)
        gdk_threads_leave();

    std::printf("records %d, icons %s, %d reps\n", records, icons.c_str(), reps);
    std::printf("Init (build + first load): median %.1f ms, min %.1f ms\n", Median(initMs),
                *std::min_element(initMs.begin(), initMs.end()));
    std::printf("LoadXMLData (reload):      median %.1f ms, min %.1f ms\n", Median(reloadMs),
                *std::min_element(reloadMs.begin(), reloadMs.end()));
    std::printf("reload until drawn:        median %.1f ms, min %.1f ms\n", Median(drawnMs),
                *std::min_element(drawnMs.begin(), drawnMs.end()));
    return 0;
}
