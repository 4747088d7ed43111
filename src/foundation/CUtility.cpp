// Theme and locale utility: the per-user gtkrc file, theme switching and the
// text domain of a host.

#include <LibVEKGUI/CUtility.h>

#include <libintl.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>

#include <glib/gstdio.h>

#include <vekdata/VEKDataTools.h>

#include "libvek/io/SafeFile.h"

#include "VEKCommon.h"

using LibVEKData::CVEKDataTools;

namespace LibVEKGUI {

namespace {

// HOME may be unset (a service, a bare su); GLib then falls back to the
// passwd entry's home, so the rc file still lands in the user's own folder.
std::string HomeAtLoad()
{
    const char* home = getenv("HOME");
    if (home != NULL && home[0] != '\0')
        return home;
    const char* fallback = g_get_home_dir();
    return fallback != NULL ? fallback : "";
}

std::string Escaped(const std::string& text)
{
    gchar* escaped = g_strescape(text.c_str(), NULL);
    std::string result = escaped != NULL ? escaped : "";
    g_free(escaped);
    return result;
}

// Checks theme and font as the outside world gives them; an empty value keeps
// the current one. Refused values leave everything as it was.
bool AcceptThemeAndFont(const std::string& theme, const std::string& font, const char* caller)
{
    if (!theme.empty() && !LibVEKData::IsThemeFolderName(theme)) {
        LogError(std::string(caller) + ": refused theme name \"" + Escaped(theme) + "\"");
        return false;
    }
    if (!font.empty() && !LibVEKData::IsRcQuotable(font)) {
        LogError(std::string(caller) + ": refused font \"" + Escaped(font) + "\"");
        return false;
    }
    return true;
}

void ApplyThemeAndFont(const std::string& theme, const std::string& font)
{
    if (!theme.empty())
        CUtility::m_ThemePath = std::string(THEME_DIR) + theme + GTKRC_NAME;
    if (!font.empty())
        CUtility::m_Font = font;
}

// The ".vek" folder is private to the user; it is made on first use because
// a fresh account has none and the theme would never apply otherwise.
bool EnsureFolderOf(const std::string& path)
{
    gchar* folder = g_path_get_dirname(path.c_str());
    bool ok = g_file_test(folder, G_FILE_TEST_IS_DIR) == TRUE;
    if (!ok) {
        // One level only: a missing home folder is not ours to create.
        ok = g_mkdir(folder, 0700) == 0 || errno == EEXIST;
        if (!ok)
            LogError(std::string("CUtility::WriteRCFile: cannot create ") + folder + ": " + strerror(errno));
    }
    g_free(folder);
    return ok;
}

} // namespace

std::string CUtility::m_Font = "Sans 10";
std::string CUtility::m_ThemePath = std::string(THEME_DIR) + "Blue" + GTKRC_NAME;
std::string CUtility::m_Homedir = HomeAtLoad();
std::string CUtility::m_RCFilePath = CUtility::m_Homedir + "/.vek" + "/gtkrc-2.0";

CUtility::CUtility() {}

CUtility::~CUtility() {}

int CUtility::ParseRCFile()
{
    std::string theme;
    std::string font;
    std::string other;
    if (CVEKDataTools::GetCurrentThemeName(theme, font, other) != 0)
        return 0;
    // An existing file is the user's current look: it is never rewritten here.
    if (CVEKDataTools::FileExist(m_RCFilePath) == 0) {
        // The setting names the whole look: an empty font there means none.
        if (theme.empty() || !AcceptThemeAndFont(theme, font, "CUtility::ParseRCFile"))
            return -1;
        m_ThemePath = std::string(THEME_DIR) + theme + GTKRC_NAME;
        m_Font = font;
        if (WriteRCFile() != 0)
            return -1;
    }
    gtk_rc_parse(m_RCFilePath.c_str());
    return 0;
}

int CUtility::WriteRCFile()
{
    // The statics are public: check what a host may have put there directly.
    if (!LibVEKData::IsRcQuotable(m_ThemePath) || !LibVEKData::IsRcQuotable(m_Font) ||
        !LibVEKData::IsRcQuotable(m_Homedir)) {
        LogError("CUtility::WriteRCFile: refused a theme path, font or home folder that cannot stand in an rc file");
        return -1;
    }
    if (m_Homedir.empty()) {
        LogError("CUtility::WriteRCFile: no home folder known");
        return -1;
    }
    std::string text;
    if (!m_ThemePath.empty())
        text += "# -- THEME AUTO-WRITTEN DO NOT EDIT\ninclude \"" + m_ThemePath + "\"\n\n";
    if (!m_Font.empty()) {
        text += "style \"user-font\"\n{\n  font_name=\"" + m_Font + "\"\n}\nwidget_class \"*\" style \"user-font\"\n\n";
        text += "gtk-font-name=\"" + m_Font + "\"\n";
    }
    text += "include \"" + m_Homedir + "/.gtkrc.mine\"\n\n# -- THEME AUTO-WRITTEN DO NOT EDIT\n";

    if (!EnsureFolderOf(m_RCFilePath))
        return -1;
    // Other GTK programs may read the file at any moment: replace it whole,
    // and leave no temporary file in ~/.vek even when killed.
    std::string reason;
    if (!LibVEKData::detail::ReplaceFileContents(m_RCFilePath, text, reason)) {
        LogError("CUtility::WriteRCFile: cannot write " + m_RCFilePath + ": " + reason);
        return -1;
    }
    return 0;
}

int CUtility::SwitchTheme(std::string theme, std::string font)
{
    if (!AcceptThemeAndFont(theme, font, "CUtility::SwitchTheme"))
        return -1;
    ApplyThemeAndFont(theme, font);
    if (WriteRCFile() != 0)
        return -1;
    if (gdk_display_get_default() == NULL) {
        LogError("CUtility::SwitchTheme: no display to announce the new rc file on");
        return -1;
    }

    GdkEvent* event = gdk_event_new(GDK_CLIENT_EVENT);
    event->client.window = NULL;
    event->client.send_event = TRUE;
    event->client.message_type = gdk_atom_intern("_GTK_READ_RCFILES", FALSE);
    event->client.data_format = 8;
    memset(event->client.data.b, 0, sizeof(event->client.data.b));
    gdk_event_send_clientmessage_toall(event);
    gdk_event_free(event);
    return 0;
}

int CUtility::LoadLocalResource(std::string domain)
{
    // textdomain("") would fall back to "messages"; an empty name is no domain.
    if (domain.empty())
        return -1;
    bindtextdomain(domain.c_str(), LOCALE_DIR);
    bind_textdomain_codeset(domain.c_str(), "UTF-8");
    textdomain(domain.c_str());
    return 0;
}

} // namespace LibVEKGUI
