#ifndef VEKBENCH_PERFSUPPORT_H
#define VEKBENCH_PERFSUPPORT_H

// What the window-opening benchmarks share: timing, medians, test pictures,
// "run until drawn" and window screenshots. Header-only, one copy per program.

#include <gtk/gtk.h>

#include "testkit/MainLoop.h"

#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

namespace vekbench {

typedef std::chrono::steady_clock Clock;

inline double Ms(Clock::duration d) { return std::chrono::duration<double, std::milli>(d).count(); }

inline double Median(std::vector<double> values)
{
    if (values.empty())
        return 0;
    std::sort(values.begin(), values.end());
    return values[values.size() / 2];
}

inline bool WritePicture(const std::string& path, int width, int height, guint32 rgba)
{
    GdkPixbuf* pixbuf = gdk_pixbuf_new(GDK_COLORSPACE_RGB, TRUE, 8, width, height);
    if (pixbuf == NULL)
        return false;
    gdk_pixbuf_fill(pixbuf, rgba);
    // a gradient, so the files are not all the same few bytes and decoding costs what a real icon does
    guchar* pixels = gdk_pixbuf_get_pixels(pixbuf);
    int stride = gdk_pixbuf_get_rowstride(pixbuf);
    for (int y = 0; y < height; ++y)
        for (int x = 0; x < width; ++x)
            pixels[y * stride + x * 4 + 1] = (guchar)((x * 255) / std::max(1, width - 1));
    gboolean ok = gdk_pixbuf_save(pixbuf, path.c_str(), "png", NULL, NULL);
    g_object_unref(pixbuf);
    return ok != FALSE;
}

// The loop runs with pending redraws made: a bench times until drawn.
inline void RunUntilIdle() { vektestkit::RunUntilIdle(true); }

// Counts the expose events a toplevel receives, so "drawn" means the server
// asked for the picture and GTK painted it.
struct ExposeCounter {
    int count = 0;
    static gboolean Count(GtkWidget*, GdkEventExpose*, gpointer data)
    {
        ++static_cast<ExposeCounter*>(data)->count;
        return FALSE;
    }
    void Attach(GtkWidget* window) { g_signal_connect_after(window, "expose-event", G_CALLBACK(Count), this); }
};

// Shows a built toplevel and runs the loop until it has been exposed and
// painted. False when no expose came within a second.
inline bool ShowUntilDrawn(GtkWidget* window, ExposeCounter& counter)
{
    gtk_widget_show(window);
    Clock::time_point deadline = Clock::now() + std::chrono::seconds(1);
    do {
        RunUntilIdle();
    } while (counter.count == 0 && Clock::now() < deadline);
    return counter.count > 0;
}

// The window's pixels as they are on the screen.
inline GdkPixbuf* Screenshot(GtkWidget* window)
{
    GdkWindow* gdkWindow = gtk_widget_get_window(window);
    if (gdkWindow == NULL)
        return NULL;
    int width = 0, height = 0;
    gdk_drawable_get_size(gdkWindow, &width, &height);
    return gdk_pixbuf_get_from_drawable(NULL, gdkWindow, NULL, 0, 0, 0, 0, width, height);
}

using vektestkit::FindWidget;

inline GtkWidget* FindByType(GtkWidget* root, GType type)
{
    return FindWidget(root, [type](GtkWidget* widget) { return G_TYPE_CHECK_INSTANCE_TYPE(widget, type); });
}

inline GtkWidget* FindButton(GtkWidget* root, const char* caption)
{
    return FindWidget(root, [caption](GtkWidget* widget) {
        return GTK_IS_BUTTON(widget) && g_strcmp0(gtk_button_get_label(GTK_BUTTON(widget)), caption) == 0;
    });
}

// "1000,10000" as its numbers.
inline std::vector<int> ParseSizes(const std::string& list)
{
    std::vector<int> sizes;
    for (size_t at = 0; at < list.size();) {
        size_t comma = list.find(',', at);
        sizes.push_back(std::atoi(list.substr(at, comma - at).c_str()));
        at = comma == std::string::npos ? list.size() : comma + 1;
    }
    return sizes;
}

inline bool SamePixels(GdkPixbuf* a, GdkPixbuf* b)
{
    if (a == NULL || b == NULL || gdk_pixbuf_get_width(a) != gdk_pixbuf_get_width(b) ||
        gdk_pixbuf_get_height(a) != gdk_pixbuf_get_height(b) ||
        gdk_pixbuf_get_n_channels(a) != gdk_pixbuf_get_n_channels(b))
        return false;
    int rowBytes = gdk_pixbuf_get_width(a) * gdk_pixbuf_get_n_channels(a);
    for (int y = 0; y < gdk_pixbuf_get_height(a); ++y)
        if (std::memcmp(gdk_pixbuf_get_pixels(a) + y * gdk_pixbuf_get_rowstride(a),
                        gdk_pixbuf_get_pixels(b) + y * gdk_pixbuf_get_rowstride(b), rowBytes) != 0)
            return false;
    return true;
}

} // namespace vekbench

#endif
