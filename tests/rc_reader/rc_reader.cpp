// A second GTK program for the theme tests. It reads its look the way a host
// does (CUtility::ParseRCFile) and prints the style of a probe label each time
// GTK gives it a new one, so a test can watch another process re-read its rc
// files after the "_GTK_READ_RCFILES" client message.
//
//   vek_rc_reader            one line per style: "style font=<font> fg=#rrggbb",
//                            and "ready" once its window is on the display
//   vek_rc_reader --paths    prints "font=", "theme=", "home=" and "rc=" as the
//                            library chose them at load, and exits

#include <sys/prctl.h>

#include <csignal>
#include <cstdio>
#include <cstring>

#include <gtk/gtk.h>

#include <LibVEKGUI/CUtility.h>

using LibVEKGUI::CUtility;

namespace {

void PrintStyle(GtkWidget* label, GtkStyle*, gpointer)
{
    GtkStyle* style = gtk_widget_get_style(label);
    gchar* font = pango_font_description_to_string(style->font_desc);
    const GdkColor& fg = style->fg[GTK_STATE_NORMAL];
    printf("style font=%s fg=#%02x%02x%02x\n", font, fg.red >> 8, fg.green >> 8, fg.blue >> 8);
    fflush(stdout);
    g_free(font);
}

// The test closes our stdin when it is done (or dies).
gboolean OnInputClosed(GIOChannel*, GIOCondition, gpointer)
{
    gtk_main_quit();
    return FALSE;
}

} // namespace

int main(int argc, char** argv)
{
    if (argc > 1 && strcmp(argv[1], "--paths") == 0) {
        printf("font=%s\ntheme=%s\nhome=%s\nrc=%s\n", CUtility::m_Font.c_str(), CUtility::m_ThemePath.c_str(),
               CUtility::m_Homedir.c_str(), CUtility::m_RCFilePath.c_str());
        return 0;
    }
    prctl(PR_SET_PDEATHSIG, SIGTERM);
    gtk_init(&argc, &argv);
    CUtility::ParseRCFile();

    GtkWidget* window = gtk_window_new(GTK_WINDOW_TOPLEVEL);
    gtk_window_set_title(GTK_WINDOW(window), "rc reader");
    GtkWidget* label = gtk_label_new("probe");
    gtk_widget_set_name(label, "probe");
    g_signal_connect(label, "style-set", G_CALLBACK(PrintStyle), NULL);
    gtk_container_add(GTK_CONTAINER(window), label);
    gtk_widget_show_all(window);
    // Styles are set before the X window exists; only after the server has
    // it can a client message reach us.
    gdk_display_sync(gdk_display_get_default());
    printf("ready\n");
    fflush(stdout);
    GIOChannel* input = g_io_channel_unix_new(0);
    g_io_add_watch(input, (GIOCondition)(G_IO_IN | G_IO_HUP | G_IO_ERR), OnInputClosed, NULL);
    g_io_channel_unref(input);
    gtk_main();
    return 0;
}
