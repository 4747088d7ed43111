// A GTK 2 hello window: the least a GTK 2 program pays from its exec to the
// first paint of a window. Run by open_bench --exec.

#include "FirstPaint.h"

int main(int argc, char** argv)
{
    firstpaint::Taken().main = firstpaint::Now();
    gtk_init(&argc, &argv);
    firstpaint::Taken().gtkInit = firstpaint::Now();
    GtkWidget* window = gtk_window_new(GTK_WINDOW_TOPLEVEL);
    gtk_window_set_title(GTK_WINDOW(window), "Hello");
    gtk_container_add(GTK_CONTAINER(window), gtk_label_new("Hello, world"));
    firstpaint::Taken().built = firstpaint::Now();
    firstpaint::WatchFirstPaint(window);
    gtk_widget_show_all(window);
    firstpaint::Taken().shown = firstpaint::Now();
    gtk_main();
    return 0;
}
