#ifndef LIBVEKGUI_VEKCOMMON_H
#define LIBVEKGUI_VEKCOMMON_H

// Shared constants, tracing, translation and signal wiring of the GUI library.
// Internal: not installed.

#include <gtk/gtk.h>

#include <string>

#include <vekdata/VEKLog.h>

namespace LibVEKGUI {

#ifndef VEK_CONFIG_DIR
#define VEK_CONFIG_DIR "/etc/VEK/"
#endif
#ifndef VEK_LOCALE_DIR
#define VEK_LOCALE_DIR "/usr/share/locale/"
#endif

// Paths are a directory constant joined with a file name, no separator added.
#define CONFIG_DIR VEK_CONFIG_DIR
#define ICONS_DIR CONFIG_DIR "icons/"
#define IMAGE_DIR CONFIG_DIR "image/"
#define DEFAULT_APP_ICON IMAGE_DIR "gui_default_app.png"
#define SHELL_CONTROLLER_ICON IMAGE_DIR "shellcontroller_main.png"
#define THEME_DIR CONFIG_DIR "theme/"
#define GTKRC_NAME "/gtkrc"
#define LOCALE_DIR VEK_LOCALE_DIR
#define LOCK_SCHEDULE_FILE "LockSchedule.xml"
#define SEARCH_RESULT_FILE "SearchResult.xml"
#define STYLE_BUTTON_PANEL "button-panel.GtkEventBox"
#define STYLE_FONT_WHITE "font-white"
#define STYLE_LABEL_FONT "label-font"
#define STYLE_LINK_BUTTON "link-button"
#define STYLE_SMALL_BUTTON "small-button"
#define TEXT_DOMAIN "libVEKGUI"

// Looks the text up in the library's catalogue at the point of use; the
// English text is the key. Marked for xgettext with --keyword=Translate.
const char* Translate(const char* text);
// Marks a text for the catalogue where it is translated later through a variable.
#define N_(text) text
std::string TranslateString(const std::string& text);

// Level-0 trace and level-2 error lines.
void TraceLine(const std::string& text);
void LogError(const std::string& text);

// Writes "<name> >>Start" now and "<name> <<End" when the scope ends, unless
// Dismiss() was called (an early return writes no exit trace).
class TraceScope {
public:
    explicit TraceScope(const char* name);
    ~TraceScope();
    void Dismiss() { m_Active = false; }

private:
    TraceScope(const TraceScope&) = delete;
    TraceScope& operator=(const TraceScope&) = delete;
    const char* m_Name;
    bool m_Active;
};

// The body of a signal trampoline: its trace, then call with the object the
// handler was connected with; a null user data does nothing.
template <typename Object, typename Call> void ForwardSignal(const char* name, void* data, Call call)
{
    TraceScope trace(name);
    if (data != NULL)
        call(static_cast<Object*>(data));
}

// Window class and icon, shared by every window.
void SetWindowClass(GtkWidget* window, const std::string& name);
// The product image when it exists, otherwise the default application icon.
void SetWindowIconWithFallback(GtkWidget* window, const std::string& imageName);

// The sizes the windows are designed with are minimums: a widget whose
// (translated) text needs more room asks for it, and its window grows with it.
// Where the text fits, the size request is exactly the given one.
void SetMinimumSize(GtkWidget* widget, int width, int height);

// Escape does what the window's Cancel does: clicks cancelButton when there
// is one, otherwise closes the window as the window manager's close box does.
// Only when no widget inside (an entry being edited, say) took the key first.
void CloseOnEscape(GtkWidget* window, GtkWidget* cancelButton);

// The name a screen reader speaks for a widget without a caption of its own.
void SetAccessibleName(GtkWidget* widget, const char* name);

// Connects a signal the way every window does: flags 0, no destroy notifier.
inline gulong ConnectSignal(gpointer instance, const char* signal, GCallback handler, gpointer data)
{
    return g_signal_connect_data(instance, signal, handler, data, NULL, (GConnectFlags)0);
}

} // namespace LibVEKGUI

#endif
