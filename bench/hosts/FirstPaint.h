#ifndef VEKBENCH_FIRSTPAINT_H
#define VEKBENCH_FIRSTPAINT_H

// What the two programs of open_bench --exec share: stamps of the monotonic
// clock at each step, and at the first paint of the window they are sent to
// the descriptor FIRST_PAINT_FD names as one line, "main gtk_init built shown
// painted" in nanoseconds, and the process ends at once (its teardown is not
// part of what is measured).

#include <gtk/gtk.h>
#include <time.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>

namespace firstpaint {

inline long long Now()
{
    struct timespec ts;
    clock_gettime(CLOCK_MONOTONIC, &ts);
    return ts.tv_sec * 1000000000LL + ts.tv_nsec;
}

struct Stamps {
    long long main = 0, gtkInit = 0, built = 0, shown = 0;
};

inline Stamps& Taken()
{
    static Stamps stamps;
    return stamps;
}

inline gboolean Painted(GtkWidget*, GdkEventExpose*, gpointer)
{
    gdk_flush(); // the drawing has reached the X server
    long long painted = Now();
    const Stamps& s = Taken();
    char line[160];
    int n =
        std::snprintf(line, sizeof line, "%lld %lld %lld %lld %lld\n", s.main, s.gtkInit, s.built, s.shown, painted);
    const char* fd = std::getenv("FIRST_PAINT_FD");
    if (fd != NULL && n > 0)
        (void)!write(std::atoi(fd), line, static_cast<size_t>(n));
    _exit(0);
    return FALSE;
}

// After the window's own handler, so that the whole window has been drawn.
inline void WatchFirstPaint(GtkWidget* window)
{
    g_signal_connect_after(window, "expose-event", G_CALLBACK(Painted), NULL);
}

} // namespace firstpaint

#endif
