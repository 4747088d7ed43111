#include "VEKCommon.h"

#include <libintl.h>

#include <vekdata/VEKDataTools.h>

namespace LibVEKGUI {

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
