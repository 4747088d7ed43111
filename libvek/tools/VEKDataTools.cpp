/*
 * Reads the configured theme, font and extra text from the theme setting file, and offers small
 * checks and trims for paths and names. Theme data passes through a private file class that
 * validates the root node before any value is kept, and only a successful load is copied to the
 * caller. The name check reports the kind of failure by a negative code and a message, while the
 * trims change their argument in place. Exceptions in the load and in the name check become -1
 * instead of reaching the caller.
 */
#include "vekdata/VEKDataTools.h"

#include <sys/stat.h>

#include <cstring>

#include <glib.h>
#include <pugixml.hpp>

#include "data/XmlSupport.h"
#include "vekdata/VEKDataProvider.h"

#ifndef VEK_CONFIG_DIR
#define VEK_CONFIG_DIR "/etc/VEK/"
#endif

namespace LibVEKData {

namespace {

const std::size_t kMaxNameCharacters = 64;

// Theme and font end up inside quoted strings of the user's gtkrc, and the
// theme names a folder; refuse what would break out of either.
bool HasControlOrQuote(const std::string& text)
{
    for (unsigned char c : text)
        if (c < 0x20 || c == 0x7f || c == '"' || c == '\\')
            return true;
    return false;
}

class CThemeSettingFile : public CVEKDataProvider {
public:
    std::string m_Theme;
    std::string m_Font;
    std::string m_Other;

protected:
    const char* RootName() const override { return "ThemeSetting"; }

    bool LoadFromNode(const pugi::xml_node& root, std::string& reason) override
    {
        // Everything is read into locals and swapped in at the end, so a refused file leaves the
        // members as they were.
        std::string theme, font, other;
        if (!detail::CheckChildren(root, nullptr, reason) || !detail::ReadText(root, "theme", true, "", theme, reason) ||
            !detail::ReadText(root, "font", false, "", font, reason) ||
            !detail::ReadText(root, "other", false, "", other, reason))
            return false;
        // "." and ".." hold no slash, so they need their own test; without it they would name the
        // themes folder itself or its parent.
        if (theme.empty() || theme == "." || theme == ".." || theme.find('/') != std::string::npos ||
            HasControlOrQuote(theme)) {
            reason = "theme name \"" + theme + "\" is not a plain folder name";
            return false;
        }
        if (HasControlOrQuote(font)) {
            reason = "font \"" + font + "\" holds a quote, a backslash or a control character";
            return false;
        }
        m_Theme.swap(theme);
        m_Font.swap(font);
        m_Other.swap(other);
        return true;
    }

    void SaveToNode(pugi::xml_node& root) const override
    {
        root.append_attribute("theme") = m_Theme.c_str();
        root.append_attribute("font") = m_Font.c_str();
        root.append_attribute("other") = m_Other.c_str();
    }
};

} // namespace

int CVEKDataTools::FileExist(const std::string& path)
{
    // c_str() ends at the first NUL, so a path with one inside would have a shorter, different
    // path tested.
    if (path.empty() || path.find('\0') != std::string::npos)
        return 0;
    // stat follows links: a folder counts as existing, a dangling link does not, and neither does
    // a path that cannot be reached.
    struct stat st;
    return (stat(path.c_str(), &st) == 0) ? 1 : 0;
}

int CVEKDataTools::GetCurrentThemeName(std::string& theme, std::string& font, std::string& other)
{
    try {
        CThemeSettingFile file;
        if (file.LoadFromFile(std::string(VEK_CONFIG_DIR) + VEK_THEME_SETTING_FILE) != 0)
            return -1;
        theme = file.m_Theme;
        font = file.m_Font;
        other = file.m_Other;
        return 0;
    } catch (...) {
        return -1;
    }
}

int CVEKDataTools::IsInputValid(const std::string& text, std::string& error)
{
    try {
        error.clear();
        if (detail::IsBlank(text)) {
            error = "The name must not be empty.";
            return -1;
        }
        // NUL would also fail the UTF-8 test; it is a control character first.
        if (text.find('\0') != std::string::npos) {
            error = "The name must not contain control characters.";
            return -3;
        }
        if (!g_utf8_validate_len(text.data(), text.size(), nullptr)) {
            error = "The name is not valid UTF-8 text.";
            return -4;
        }
        std::size_t characters = 0;
        // The UTF-8 test above must come first, because g_utf8_next_char and g_utf8_get_char
        // expect valid text. The loop counts characters, not bytes: 64 two-byte letters are 128
        // bytes and still pass. A control character is reported even when the name is also too
        // long.
        for (const char* p = text.data(); p < text.data() + text.size(); p = g_utf8_next_char(p)) {
            const GUnicodeType type = g_unichar_type(g_utf8_get_char(p));
            if (type == G_UNICODE_CONTROL || type == G_UNICODE_LINE_SEPARATOR ||
                type == G_UNICODE_PARAGRAPH_SEPARATOR) {
                error = "The name must not contain control characters.";
                return -3;
            }
            ++characters;
        }
        if (characters > kMaxNameCharacters) {
            error = "The name must not be longer than 64 characters.";
            return -2;
        }
        return 0;
    } catch (...) {
        return -1;
    }
}

void CVEKDataTools::TrimSpaceBeforeAndAfterString(std::string& text)
{
    const std::size_t first = text.find_first_not_of(" \t");
    if (first == std::string::npos) {
        text.clear();
        return;
    }
    // The tail goes first, so that the index in first still fits: for " ab " first is 1, erase(3)
    // leaves " ab", and erase(0, 1) leaves "ab".
    text.erase(text.find_last_not_of(" \t") + 1);
    text.erase(0, first);
}

void CVEKDataTools::TrimEnterCharacterOfString(std::string& text)
{
    const std::size_t first = text.find_first_not_of("\r\n");
    if (first == std::string::npos) {
        text.clear();
        return;
    }
    text.erase(text.find_last_not_of("\r\n") + 1);
    text.erase(0, first);
}

} // namespace LibVEKData
