// The [Desktop Entry] group of a .desktop file, as far as the search needs it.
// The file is read by GLib's key-file reader, so an entry means here what it
// means to the desktop: the same syntax, escapes and localised keys.

#include <glib.h>

#include <string>

#include "search/ProgramSearch.h"

namespace IPCAPI {
namespace detail {

namespace {

const char* const kGroup = "Desktop Entry";

bool IsBlank(char c) { return c == ' ' || c == '\t'; }

// Removes field codes (%f, %U, ...) and turns %% into %.
std::string DropFieldCodes(const std::string& word)
{
    std::string out;
    out.reserve(word.size());
    for (size_t i = 0; i < word.size(); ++i) {
        if (word[i] != '%') {
            // The character after % is skipped whatever it is: app%U gives app, and 100%% gives
            // 100%. A single % at the end is dropped.
            out += word[i];
        } else if (i + 1 < word.size()) {
            if (word[i + 1] == '%')
                out += '%';
            ++i;
        }
    }
    return out;
}

// The program of an Exec value (its string escapes already undone): its first
// word, with the quoting rules of desktop entries. Empty when there is none or
// a quote is not closed.
std::string ProgramOfExec(const std::string& line)
{
    size_t i = 0;
    while (i < line.size() && IsBlank(line[i]))
        ++i;
    std::string word;
    if (i < line.size() && line[i] == '"') {
        ++i;
        bool closed = false;
        while (i < line.size()) {
            char c = line[i++];
            if (c == '"') {
                closed = true;
                break;
            }
            if (c == '\\' && i < line.size())
                c = line[i++];
            word += c;
        }
        if (!closed)
            return std::string();
    } else {
        while (i < line.size() && !IsBlank(line[i]))
            word += line[i++];
    }
    return DropFieldCodes(word);
}

std::string Trimmed(const std::string& text)
{
    // The text kept is the half-open range from b to e; for all blanks the two meet and the result
    // is empty.
    size_t b = 0, e = text.size();
    while (b < e && IsBlank(text[b]))
        ++b;
    while (e > b && IsBlank(text[e - 1]))
        --e;
    return text.substr(b, e - b);
}

std::string Taken(gchar* value)
{
    std::string text = value != nullptr ? value : "";
    g_free(value);
    return text;
}

// A localestring key in the first of the languages that has a translation of
// it, as the desktop looks it up for each; the untranslated value otherwise.
std::string LocalisedValue(GKeyFile* file, const char* key, const std::vector<std::string>& languages)
{
    for (const std::string& language : languages) {
        gchar* found = g_key_file_get_locale_for_key(file, kGroup, key, language.c_str());
        if (found == nullptr)
            continue;
        std::string value = Taken(g_key_file_get_locale_string(file, kGroup, key, found, nullptr));
        g_free(found);
        return value;
    }
    return Taken(g_key_file_get_string(file, kGroup, key, nullptr));
}

bool IsTrue(GKeyFile* file, const char* key)
{
    // Most entries set neither key: asking first spares the error a missing
    // key makes (a translated, formatted message each time).
    if (!g_key_file_has_key(file, kGroup, key, nullptr))
        return false;
    GError* error = nullptr;
    gboolean value = g_key_file_get_boolean(file, kGroup, key, &error);
    if (error != nullptr) {
        g_error_free(error); // not a boolean: not set
        return false;
    }
    return value != FALSE;
}

} // namespace

bool ParseDesktopEntry(const std::string& text, const std::vector<std::string>& languages, DesktopEntry& entry)
{
    if (text.find('\0') != std::string::npos)
        return false;
    // Every translation is kept: the languages asked for need not be ours.
    GKeyFile* file = g_key_file_new();
    bool ok = false;
    if (g_key_file_load_from_data(file, text.data(), text.size(), G_KEY_FILE_KEEP_TRANSLATIONS, nullptr) &&
        g_key_file_has_group(file, kGroup) &&
        Trimmed(Taken(g_key_file_get_string(file, kGroup, "Type", nullptr))) == "Application" &&
        !IsTrue(file, "Hidden") && !IsTrue(file, "NoDisplay")) {
        std::string shownName = Trimmed(LocalisedValue(file, "Name", languages));
        std::string program = ProgramOfExec(Taken(g_key_file_get_string(file, kGroup, "Exec", nullptr)));
        if (!shownName.empty() && !program.empty()) {
            entry.name = shownName;
            entry.program = program;
            entry.icon = Trimmed(LocalisedValue(file, "Icon", languages));
            ok = true;
        }
    }
    g_key_file_free(file);
    return ok;
}

} // namespace detail
} // namespace IPCAPI
