/*
 * Loads and saves three texts, held as attributes of a ThemeSetting root element, through the load
 * and save steps of CVEKDataProvider. A load reads them into local strings and checks the theme
 * name and the font before it stores anything, so a refused document leaves all three members as
 * they were.
 */
#ifndef LIBVEK_DATA_THEMESETTINGFILE_H
#define LIBVEK_DATA_THEMESETTINGFILE_H

// "ThemeSetting.xml", read by CVEKDataTools::GetCurrentThemeName. Not part of
// the public headers.

#include <string>

#include <pugixml.hpp>

#include "data/XmlSupport.h"
#include "vekdata/VEKDataProvider.h"
#include "vekdata/VEKDataTools.h"

namespace LibVEKData {
namespace detail {

class ThemeSettingFile : public CVEKDataProvider {
public:
    std::string m_Theme;
    std::string m_Font;
    std::string m_Other;

    // Compares the texts exactly, so a difference in case alone gives 0.
    int IsEqual(const ThemeSettingFile& other) const
    {
        return (m_Theme == other.m_Theme && m_Font == other.m_Font && m_Other == other.m_Other) ? 1 : 0;
    }

protected:
    const char* RootName() const override { return "ThemeSetting"; }

    bool LoadFromNode(const pugi::xml_node& root, std::string& reason) override
    {
        std::string theme, font, other;
        if (!CheckChildren(root, nullptr, reason) || !ReadText(root, "theme", true, "", theme, reason) ||
            !ReadText(root, "font", false, "", font, reason) || !ReadText(root, "other", false, "", other, reason))
            return false;
        // refuse what would break out of the gtkrc's quotes or the theme folder
        if (!IsThemeFolderName(theme)) {
            // LoadText logs this text together with the file's path.
            reason = "theme name \"" + theme + "\" is not a plain folder name";
            return false;
        }
        if (!IsRcQuotable(font)) {
            reason = "font \"" + font + "\" holds a quote, a backslash or a control character";
            return false;
        }
        // Swapping strings cannot fail, so from here the three members change together.
        m_Theme.swap(theme);
        m_Font.swap(font);
        m_Other.swap(other);
        return true;
    }

    void SaveToNode(pugi::xml_node& root) const override
    {
        // Save2String has already put the version attribute on root, so these follow it.
        root.append_attribute("theme") = m_Theme.c_str();
        root.append_attribute("font") = m_Font.c_str();
        root.append_attribute("other") = m_Other.c_str();
    }
};

} // namespace detail
} // namespace LibVEKData

#endif
