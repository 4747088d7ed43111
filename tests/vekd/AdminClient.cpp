// The administration tool as an ordinary user, for the vekd tests: started by
// a test as nobody against its private bus, with libvek choosing its student
// backend by itself. Prints what it saw on stdout, one "key: value" per line.
//
//   vekd_admin_client probe      which backend libvek chose
//   vekd_admin_client save-all   change all three pages, press OK
//
// Message boxes are answered No (or closed) and printed as "message: <text>".

#include <LibVEKGUI/CShellSettingForAdminTool.h>

#include <unistd.h>

#include <cstdio>
#include <string>

#include <ipcapi/IPCStudentAPI.h>
#include <vekdata/VEKLog.h>

#include "support/HarnessState.h"
#include "support/VEKTestHarness.h"

namespace vektest {
bool HarnessSandboxReady()
{
    return true;
}
std::string HarnessSandboxError()
{
    return "";
}
bool HarnessIsInternalWindow(GtkWidget*)
{
    return false;
}
} // namespace vektest

namespace {

using namespace vektest;

// Constructed first, as a host's first window is: it sets up GLib threads and the GDK lock.
class ProbeWindow : public LibVEKGUI::CVEKWindowBase {
public:
    int Init() override { return 0; }
};

class AdminWindow : public LibVEKGUI::CShellSettingForAdminTool {
public:
    using CShellSettingForAdminTool::m_ProgramTreeView;
    using CShellSettingForAdminTool::m_ScheduleButtons;
    using CShellSettingForAdminTool::m_USBCheckBox;
};

int messagesSeen = 0;

gboolean AnswerMessageBoxes(gpointer)
{
    GList* toplevels = gtk_window_list_toplevels();
    for (GList* item = toplevels; item != NULL; item = item->next) {
        GtkWidget* widget = GTK_WIDGET(item->data);
        // Marked on the widget itself: a later box may get a freed one's address.
        if (!GTK_IS_MESSAGE_DIALOG(widget) || !gtk_widget_get_visible(widget) ||
            g_object_get_data(G_OBJECT(widget), "vek-answered") != NULL)
            continue;
        g_object_set_data(G_OBJECT(widget), "vek-answered", GINT_TO_POINTER(1));
        gchar* text = NULL;
        g_object_get(widget, "text", &text, NULL);
        std::printf("message: %s\n", text != NULL ? text : "");
        ++messagesSeen;
        std::fflush(stdout);
        g_free(text);
        gtk_dialog_response(GTK_DIALOG(widget), GTK_RESPONSE_NO);
    }
    g_list_free(toplevels);
    return TRUE;
}

void PrintBackend()
{
    for (const LibVEKData::CVEKLogRecord& line : LibVEKData::CVEKLog::GetCaptured())
        if (line.text.compare(0, 17, "student backend: ") == 0)
            std::printf("backend: %s\n", line.text.c_str() + 17);
}

int SaveAll()
{
    AdminWindow* window = new AdminWindow;
    if (window->Init() != 0)
        return 3;
    window->Show();
    RunUntilIdle();
    SetToggle(window->m_ScheduleButtons[2][13], true);
    ToggleCell(window->m_ProgramTreeView, 0, 1);
    SetToggle(window->m_USBCheckBox, true);
    Click(FindByLabel(window->GetWindow(), "OK"));
    // a failed save keeps the window: then Cancel, whose question is answered No
    WaitFor([&] { return window->GetWindow() == NULL || messagesSeen > 0; }, 60000);
    bool closed = window->GetWindow() == NULL;
    if (!closed) {
        std::printf("open after OK: yes\n");
        Click(FindByLabel(window->GetWindow(), "Cancel"));
        closed = WaitFor([&] { return window->GetWindow() == NULL; }, 60000);
    }
    std::printf("closed: %s\n", closed ? "yes" : "no");
    delete window;
    return 0;
}

} // namespace

int main(int argc, char** argv)
{
    std::string mode = argc > 1 ? argv[1] : "";
    LibVEKData::CVEKLog::SetCapture(true);
    std::printf("uid: %u\n", static_cast<unsigned>(getuid()));
    IPCAPI::IPCStudentAPI::GetInstance();
    PrintBackend();
    std::fflush(stdout);
    if (mode == "probe")
        return 0;

    delete new ProbeWindow();
    if (!gtk_init_check(&argc, &argv)) {
        std::printf("error: no display\n");
        return 2;
    }
    gdk_threads_enter();
    gdk_threads_add_timeout(10, AnswerMessageBoxes, NULL);
    int status = mode == "save-all" ? SaveAll() : 2;
    gdk_threads_leave();
    std::fflush(stdout);
    return status;
}
