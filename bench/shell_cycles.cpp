// Opens and closes the Shell Settings window N times in one process (default
// 200): build the window with all three pages from a filled configuration,
// show it, change a few cells and the USB switch, press OK (apply, then
// close), delete the object. Prints the time per cycle and the resident size
// after the warm-up and at the end; run it under valgrind or LeakSanitizer
// with two cycle counts to see whether anything grows.
//
// It needs an X display (xvfb-run) and runs in its own mount namespace with a
// tmpfs on the configuration folder, so the real one is never written.
//
// usage: shell_cycles [cycles]

#include <sched.h>
#include <sys/mount.h>
#include <sys/stat.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <string>

#include <vekdata/LockScheduleData.h>
#include <vekdata/TabNavigationData.h>
#include <vekdata/VEKLog.h>
#include <vekdata/VEKSystemSettingData.h>

#include "BenchSandbox.h"
#include "BenchWindows.h"
#include "PerfSupport.h"

namespace {

bool WritePng(const std::string& path, int size, guint32 rgba)
{
    GdkPixbuf* pixbuf = gdk_pixbuf_new(GDK_COLORSPACE_RGB, TRUE, 8, size, size);
    gdk_pixbuf_fill(pixbuf, rgba);
    gboolean saved = gdk_pixbuf_save(pixbuf, path.c_str(), "png", NULL, NULL);
    g_object_unref(pixbuf);
    return saved != FALSE;
}

LibVEKData::CApplicationInfo* Program(const char* name, const char* path, const std::string& icon)
{
    LibVEKData::CApplicationInfo* program = new LibVEKData::CApplicationInfo();
    program->SetName(name);
    program->SetPath(path);
    program->SetCustomIcon(icon);
    program->SetEnable(1);
    return program;
}

bool WriteConfiguration()
{
    const std::string dir = VEK_CONFIG_DIR;
    if (mkdir((dir + "image").c_str(), 0755) != 0 || mkdir((dir + "icons").c_str(), 0755) != 0)
        return false;
    bool ok = WritePng(dir + "image/gui_default_app.png", 48, 0x3070c0ff) &&
        WritePng(dir + "image/shellcontroller_main.png", 48, 0x20a040ff) &&
        WritePng(dir + "image/sc_locked.png", 16, 0x6699ccff) &&
        WritePng(dir + "image/sc_unlocked.png", 16, 0xcccc99ff) && WritePng(dir + "icons/office.png", 32, 0x3333aaff) &&
        WritePng(dir + "icons/games.png", 32, 0xaa3333ff);

    LibVEKData::CTabNavigationData tabs;
    LibVEKData::CategoryInfoList* categories = new LibVEKData::CategoryInfoList();
    const char* names[] = {"Office", "Games", "Internet"};
    for (const char* name : names) {
        LibVEKData::CCategory* category = new LibVEKData::CCategory();
        category->SetName(name);
        category->SetCategoryIcon(dir + "icons/office.png");
        for (int i = 0; i < 8; ++i) {
            std::string program = std::string(name) + " program " + std::to_string(i);
            category->GetPApplicationInfoList()->push_back(
                Program(program.c_str(), ("/usr/bin/" + std::to_string(i)).c_str(), dir + "icons/games.png"));
        }
        categories->push_back(category);
    }
    tabs.SetPCategoryInfoList(categories);
    ok = ok && tabs.Save2File(dir + "TabNavigation.xml") == 0;

    LibVEKData::CLockScheduleData schedule;
    schedule.SetAutoLock(1);
    schedule.SetLockStatus(2);
    LibVEKData::LockTimeSectionList* sections = new LibVEKData::LockTimeSectionList();
    for (int hour = 8; hour < 16; ++hour)
        sections->push_back(new LibVEKData::CLockTimeSection(0, hour, hour + 1));
    schedule.SetPAutomaticLockTimeList(sections);
    ok = ok && schedule.Save2File(dir + "LockSchedule.xml") == 0;

    LibVEKData::CVEKSystemSettingData system;
    ok = ok && system.Save2File(dir + "VEKSystemSetting.xml") == 0;
    return ok;
}

void RunUntilIdle()
{
    gdk_threads_leave();
    for (int round = 0; round < 2; ++round) {
        while (g_main_context_iteration(NULL, FALSE)) {}
        gdk_flush();
    }
    gdk_threads_enter();
}

// One open, edit, OK, delete. False when the window did not close.
bool Cycle(int index)
{
    vekbench::BenchShellSetting* window = new vekbench::BenchShellSetting();
    window->Init();
    window->Show();
    RunUntilIdle();
    // flips back and forth between cycles, so every OK has something to save
    bool on = index % 2 == 0;
    gtk_toggle_button_set_active(GTK_TOGGLE_BUTTON(window->ScheduleCell(3, index % 24)), on);
    gtk_toggle_button_set_active(GTK_TOGGLE_BUTTON(window->USBCheckBox()), on);
    gtk_button_clicked(GTK_BUTTON(vekbench::FindButton(window->GetWindow(), "OK")));
    RunUntilIdle();
    bool closed = window->GetWindow() == NULL;
    delete window;
    RunUntilIdle();
    return closed;
}

long ResidentKiB()
{
    long pages = 0, resident = 0;
    FILE* statm = fopen("/proc/self/statm", "r");
    if (statm == NULL)
        return -1;
    if (fscanf(statm, "%ld %ld", &pages, &resident) != 2)
        resident = -1;
    fclose(statm);
    return resident < 0 ? -1 : resident * (sysconf(_SC_PAGESIZE) / 1024);
}

} // namespace

int main(int argc, char** argv)
{
    int cycles = argc > 1 ? atoi(argv[1]) : 200;
    if (cycles < 1) {
        fprintf(stderr, "usage: %s [cycles]\n", argv[0]);
        return 2;
    }
    if (!vekbench::EnterPrivateConfig()) {
        fprintf(stderr, "cannot set up a private %s (mount namespace and tmpfs)\n", VEK_CONFIG_DIR);
        return 1;
    }
    if (!WriteConfiguration()) {
        fprintf(stderr, "cannot write the configuration under %s\n", VEK_CONFIG_DIR);
        return 1;
    }
    // the log writer goes to a file of its own, not the system log
    char logPath[] = "/tmp/shell-cycles-log-XXXXXX";
    int logFd = mkstemp(logPath);
    if (logFd >= 0)
        close(logFd);
    setenv("VEK_LOG_FILE", logPath, 1);

    // the first window object installs the GDK lock; hold it as a host does
    {
        vekbench::BenchShellSetting warmup;
    }
    gdk_threads_enter();
    const int warmupCycles = cycles < 20 ? cycles : 20;
    int failures = 0;
    for (int i = 0; i < warmupCycles; ++i)
        failures += Cycle(i) ? 0 : 1;
    long afterWarmup = ResidentKiB();

    auto start = std::chrono::steady_clock::now();
    for (int i = warmupCycles; i < cycles; ++i)
        failures += Cycle(i) ? 0 : 1;
    auto end = std::chrono::steady_clock::now();
    long atEnd = ResidentKiB();
    gdk_threads_leave();

    int measured = cycles - warmupCycles;
    double ms = std::chrono::duration<double, std::milli>(end - start).count();
    printf("cycles: %d (%d warm-up)\n", cycles, warmupCycles);
    if (measured > 0)
        printf("time per cycle: %.2f ms\n", ms / measured);
    printf("resident after warm-up: %ld KiB, at end: %ld KiB, growth: %ld KiB\n", afterWarmup, atEnd,
           atEnd - afterWarmup);
    printf("windows that did not close: %d\n", failures);
    unlink(logPath);
    return failures == 0 ? 0 : 1;
}
