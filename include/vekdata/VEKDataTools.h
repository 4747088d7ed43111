#ifndef VEKDATA_VEKDATATOOLS_H
#define VEKDATA_VEKDATATOOLS_H

#include <string>

#include "VEKExport.h"

namespace LibVEKData {

// Name of the theme file that GetCurrentThemeName reads, under the configuration folder.
#define VEK_THEME_SETTING_FILE "ThemeSetting.xml"

class VEK_EXPORT CVEKDataTools {
public:
    // 1 when path names an existing file (or folder), 0 otherwise.
    static int FileExist(const std::string& path);

    // Reads <config>/ThemeSetting.xml; 0 on success, nonzero when absent,
    // unreadable or malformed (the arguments are then left unchanged).
    static int GetCurrentThemeName(std::string& theme, std::string& font, std::string& other);

    // 0 when text may be used as a category or program name; a negative value
    // and an English message in error otherwise (empty, over 64 characters,
    // control characters, invalid UTF-8).
    static int IsInputValid(const std::string& text, std::string& error);

    // Removes blanks and tabs at both ends.
    static void TrimSpaceBeforeAndAfterString(std::string& text);
    // Removes line breaks (\r and \n) at both ends.
    static void TrimEnterCharacterOfString(std::string& text);
};

// The theme and font rules: both end up between double quotes of the user's
// gtkrc, and the theme names a folder under the theme directory.
// True when text holds no double quote, backslash or control character.
VEK_EXPORT bool IsRcQuotable(const std::string& text);
// True for a non-empty name other than "." and "..", without "/", that IsRcQuotable.
VEK_EXPORT bool IsThemeFolderName(const std::string& name);

} // namespace LibVEKData

#endif
