#ifndef VEKTESTKIT_MAINLOOP_H
#define VEKTESTKIT_MAINLOOP_H

// Shared by the tests and the benchmarks: running GTK's main loop as a host
// does, and finding widgets in a window.

#include <gtk/gtk.h>

namespace vektestkit {

// Everything the main loop has queued, with the GDK lock released as gtk_main
// does, and the X server caught up; with paint, pending redraws are made too.
inline void RunUntilIdle(bool paint = false)
{
    gdk_threads_leave();
    for (int round = 0; round < 3; ++round) {
        int spins = 0;
        while (g_main_context_iteration(NULL, FALSE) && spins < 100000)
            ++spins;
        if (paint)
            gdk_window_process_all_updates();
        gdk_flush();
        if (GdkDisplay* display = gdk_display_get_default())
            gdk_display_sync(display);
    }
    while (g_main_context_iteration(NULL, FALSE)) {}
    gdk_threads_enter();
}

// The first widget below root (root included) that match accepts, depth first.
template <typename Match> GtkWidget* FindWidget(GtkWidget* root, const Match& match)
{
    if (match(root))
        return root;
    if (!GTK_IS_CONTAINER(root))
        return NULL;
    GList* children = gtk_container_get_children(GTK_CONTAINER(root));
    GtkWidget* found = NULL;
    for (GList* item = children; item != NULL && found == NULL; item = item->next)
        found = FindWidget(GTK_WIDGET(item->data), match);
    g_list_free(children);
    return found;
}

} // namespace vektestkit

#endif
