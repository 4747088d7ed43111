// Which language a search shows desktop entries in: the asking user's, which
// travels with the request when the search runs in another process.

#include <glib.h>

#include "search/ProgramSearch.h"

namespace IPCAPI {
namespace detail {

bool IsLanguageName(const std::string& name)
{
    if (name.empty() || name.size() > 64)
        return false;
    for (char c : name)
        if (!g_ascii_isalnum(c) && c != '_' && c != '.' && c != '@' && c != '-')
            return false;
    return true;
}

bool AreLanguageNames(const std::vector<std::string>& names)
{
    if (names.size() > kMaxSearchLanguages)
        return false;
    for (const std::string& name : names)
        if (!IsLanguageName(name))
            return false;
    return true;
}

std::vector<std::string> CallerLanguages()
{
    std::vector<std::string> languages;
    for (const gchar* const* name = g_get_language_names(); *name != nullptr; ++name) {
        std::string language = *name;
        if (language == "C" || language == "POSIX" || language.compare(0, 2, "C.") == 0 || !IsLanguageName(language))
            continue;
        if (languages.size() == kMaxSearchLanguages)
            break;
        languages.push_back(language);
    }
    return languages;
}

} // namespace detail
} // namespace IPCAPI
