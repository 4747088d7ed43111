#include "VEKCommon.h"

#include <gdk/gdkkeysyms.h>
#include <libintl.h>

#include <algorithm>

#include <vekdata/VEKDataTools.h>

namespace LibVEKGUI {

namespace {

const char* const MINIMUM_SIZE_KEY = "vek-minimum-size";

struct MinimumSize {
    int width;
    int height;
};

// Runs after the widget's own size request, which gave its natural size: the
// request becomes the larger of the two. Only a change queues a new layout.
void KeepMinimumSize(GtkWidget* widget, GtkRequisition* natural, gpointer)
{
    const MinimumSize* minimum = static_cast<const MinimumSize*>(g_object_get_data(G_OBJECT(widget), MINIMUM_SIZE_KEY));
    if (minimum == NULL || natural == NULL)
        return;
    const int width = minimum->width < 0 ? -1 : std::max(minimum->width, natural->width);
    const int height = minimum->height < 0 ? -1 : std::max(minimum->height, natural->height);
    int currentWidth = 0, currentHeight = 0;
    gtk_widget_get_size_request(widget, &currentWidth, &currentHeight);
    if (currentWidth != width || currentHeight != height)
        gtk_widget_set_size_request(widget, width, height);
}

gboolean CloseOnEscapeKey(GtkWidget* window, GdkEventKey* event, gpointer cancelButton)
{
    const guint modifiers = GDK_SHIFT_MASK | GDK_CONTROL_MASK | GDK_MOD1_MASK;
    if (event == NULL || event->keyval != GDK_Escape || (event->state & modifiers) != 0)
        return FALSE;
    if (cancelButton != NULL) {
        if (gtk_widget_is_sensitive(GTK_WIDGET(cancelButton)))
            gtk_button_clicked(GTK_BUTTON(cancelButton));
        return TRUE;
    }
    GdkWindow* gdkWindow = gtk_widget_get_window(window);
    if (gdkWindow == NULL)
        return FALSE;
    // Queued rather than handled here, so the window is not destroyed inside
    // its own key handler.
    GdkEvent* close = gdk_event_new(GDK_DELETE);
    close->any.window = GDK_WINDOW(g_object_ref(gdkWindow));
    close->any.send_event = TRUE;
    gdk_event_put(close);
    gdk_event_free(close);
    return TRUE;
}

} // namespace

void SetMinimumSize(GtkWidget* widget, int width, int height)
{
    if (widget == NULL)
        return;
    MinimumSize* minimum = static_cast<MinimumSize*>(g_object_get_data(G_OBJECT(widget), MINIMUM_SIZE_KEY));
    if (minimum == NULL) {
        minimum = g_new(MinimumSize, 1);
        g_object_set_data_full(G_OBJECT(widget), MINIMUM_SIZE_KEY, minimum, g_free);
        g_signal_connect_after(widget, "size-request", G_CALLBACK(KeepMinimumSize), NULL);
    }
    minimum->width = width;
    minimum->height = height;
    gtk_widget_set_size_request(widget, width, height);
}

void CloseOnEscape(GtkWidget* window, GtkWidget* cancelButton)
{
    // After the default handler: a focused widget that uses Escape itself
    // (an entry editing a list cell) has stopped the emission by then.
    g_signal_connect_after(window, "key-press-event", G_CALLBACK(CloseOnEscapeKey), cancelButton);
}

void SetAccessibleName(GtkWidget* widget, const char* name)
{
    if (widget != NULL && name != NULL)
        atk_object_set_name(gtk_widget_get_accessible(widget), name);
}

const char* Translate(const char* text)
{
    // Bound on every lookup so that a host changing the binding cannot leave
    // our texts untranslated.
    bindtextdomain(TEXT_DOMAIN, LOCALE_DIR);
    bind_textdomain_codeset(TEXT_DOMAIN, "UTF-8");
    return dgettext(TEXT_DOMAIN, text);
}

std::string TranslateString(const std::string& text)
{
    return Translate(text.c_str());
}

void TraceLine(const std::string& text)
{
    LibVEKData::CVEKLog::WriteLine(text, LibVEKData::LOG_LEVEL_TRACE, "", false);
}

void LogError(const std::string& text)
{
    LibVEKData::CVEKLog::WriteLine(text, LibVEKData::LOG_LEVEL_ERROR, "", false);
}

TraceScope::TraceScope(const char* name) : m_Name(name), m_Active(true)
{
    TraceLine(std::string(m_Name) + " >>Start");
}

TraceScope::~TraceScope()
{
    if (m_Active)
        TraceLine(std::string(m_Name) + " <<End");
}

void SetWindowClass(GtkWidget* window, const std::string& name)
{
    gtk_window_set_wmclass(GTK_WINDOW(window), name.c_str(), "VEK");
}

void SetWindowIconWithFallback(GtkWidget* window, const std::string& imageName)
{
    std::string path = std::string(IMAGE_DIR) + imageName;
    if (LibVEKData::CVEKDataTools::FileExist(path) != 1)
        path = DEFAULT_APP_ICON;
    GError* error = NULL;
    if (!gtk_window_set_icon_from_file(GTK_WINDOW(window), path.c_str(), &error))
        g_clear_error(&error);
}

} // namespace LibVEKGUI
