#include "vekdata/VEKDataTools.h"

#include <sys/stat.h>

#include <cstring>

#include <glib.h>
#include <pugixml.hpp>

#include "data/ThemeSettingFile.h"
#include "data/XmlSupport.h"
#include "vekdata/VEKDataProvider.h"

#ifndef VEK_CONFIG_DIR
#define VEK_CONFIG_DIR "/etc/VEK/"
#endif

namespace LibVEKData {

namespace {

const std::size_t kMaxNameCharacters = 64;

// Removes the characters of set at both ends; all of text when it holds nothing else.
void TrimBothEnds(std::string& text, const char* set)
{
    const std::size_t first = text.find_first_not_of(set);
    if (first == std::string::npos) {
        text.clear();
        return;
    }
    text.erase(text.find_last_not_of(set) + 1);
    text.erase(0, first);
}

} // namespace

bool IsRcQuotable(const std::string& text)
{
    for (unsigned char c : text)
        if (c < 0x20 || c == 0x7f || c == '"' || c == '\\')
            return false;
    return true;
}

bool IsThemeFolderName(const std::string& name)
{
    return !name.empty() && name != "." && name != ".." && name.find('/') == std::string::npos && IsRcQuotable(name);
}

int CVEKDataTools::FileExist(const std::string& path)
{
    if (path.empty() || path.find('\0') != std::string::npos)
        return 0;
    struct stat st;
    return (stat(path.c_str(), &st) == 0) ? 1 : 0;
}

int CVEKDataTools::GetCurrentThemeName(std::string& theme, std::string& font, std::string& other)
{
    try {
        detail::ThemeSettingFile file;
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

void CVEKDataTools::TrimSpaceBeforeAndAfterString(std::string& text) { TrimBothEnds(text, " \t"); }

void CVEKDataTools::TrimEnterCharacterOfString(std::string& text) { TrimBothEnds(text, "\r\n"); }

} // namespace LibVEKData
