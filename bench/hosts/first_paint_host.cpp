// A host of the library as a real one is built: linked against libVEKGUI.so
// and libvek.so, it opens the administration window and shows it. Run by
// open_bench --exec, from its exec to the window's first paint.

#include <LibVEKGUI/CShellSettingForAdminTool.h>

#include "FirstPaint.h"

int main(int argc, char** argv)
{
    firstpaint::Taken().main = firstpaint::Now();
    gtk_init(&argc, &argv);
    firstpaint::Taken().gtkInit = firstpaint::Now();
    LibVEKGUI::CShellSettingForAdminTool* window = new LibVEKGUI::CShellSettingForAdminTool();
    gdk_threads_enter(); // the first window has installed the GDK lock; a host holds it
    window->Init();
    firstpaint::Taken().built = firstpaint::Now();
    firstpaint::WatchFirstPaint(window->GetWindow());
    window->Show();
    firstpaint::Taken().shown = firstpaint::Now();
    gtk_main();
    return 0;
}
