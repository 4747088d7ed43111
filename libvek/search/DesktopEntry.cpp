// The [Desktop Entry] group of a .desktop file, as far as the search needs it.

#include <string>

#include "search/ProgramSearch.h"

namespace IPCAPI {
namespace detail {

namespace {

bool IsBlank(char c) { return c == ' ' || c == '\t'; }

// The escapes of a desktop-entry string value.
std::string UnescapeValue(const std::string& value)
{
    std::string out;
    out.reserve(value.size());
    for (size_t i = 0; i < value.size(); ++i) {
        char c = value[i];
        // A lone backslash at the end has nothing to escape and is kept.
        if (c != '\\' || i + 1 == value.size()) {
            out += c;
            continue;
        }
        char next = value[++i];
        switch (next) {
        case 's':
            out += ' ';
            break;
        case 'n':
            out += '\n';
            break;
        case 't':
            out += '\t';
            break;
        case 'r':
            out += '\r';
            break;
        case '\\':
            out += '\\';
            break;
        // Unknown pairs stay whole, backslash included, because ProgramOfExec still needs
        // sequences such as \" for its own quoting pass.
        default:
            out += '\\';
            out += next;
            break;
        }
    }
    return out;
}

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

// The program of an Exec value: its first word, with the quoting rules of
// desktop entries. Empty when there is none or a quote is not closed.
std::string ProgramOfExec(const std::string& exec)
{
    // Two layers of escaping are undone in order, first that of the string value, then that of the
    // quotes. Four backslashes inside quotes become two here and one in the loop below.
    std::string line = UnescapeValue(exec);
    size_t i = 0;
    while (i < line.size() && IsBlank(line[i]))
        ++i;
    std::string word;
    // Quotes let the program contain blanks: "/opt/My App/run" %F gives /opt/My App/run.
    if (i < line.size() && line[i] == '"') {
        ++i;
        bool closed = false;
        while (i < line.size()) {
            char c = line[i++];
            if (c == '"') {
                closed = true;
                break;
            }
            // Inside quotes a backslash makes the next character literal, so \" does not end the
            // word.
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

} // namespace

// Collects the raw values over the whole text first and judges them afterwards, so the order of
// the keys does not matter. entry is written only on success.
bool ParseDesktopEntry(const std::string& text, DesktopEntry& entry)
{
    // A NUL would cut a value short wherever it is later passed on as a C string.
    if (text.find('\0') != std::string::npos)
        return false;
    bool inEntry = false, seenEntry = false;
    bool haveType = false, haveName = false, haveExec = false, haveIcon = false;
    bool haveHidden = false, haveNoDisplay = false;
    std::string type, name, exec, icon, hidden, noDisplay;

    size_t pos = 0;
    while (pos < text.size()) {
        size_t end = text.find('\n', pos);
        if (end == std::string::npos)
            end = text.size();
        std::string line = text.substr(pos, end - pos);
        // For a last line without a line break this is one past the size, which ends the loop.
        pos = end + 1;
        if (!line.empty() && line.back() == '\r')
            line.pop_back();
        if (line.empty() || line[0] == '#')
            continue;
        // Any group header ends the current group, so keys of later groups, such as a Name of an
        // action, are not taken.
        if (line[0] == '[') {
            // a second [Desktop Entry] group is not read either
            inEntry = !seenEntry && line == "[Desktop Entry]";
            seenEntry = seenEntry || inEntry;
            continue;
        }
        if (!inEntry)
            continue;
        // Only the first = separates: Exec=env A=b app has the value env A=b app.
        size_t eq = line.find('=');
        if (eq == std::string::npos)
            continue;
        std::string key = Trimmed(line.substr(0, eq));
        std::string value = line.substr(eq + 1);
        size_t v = 0;
        while (v < value.size() && IsBlank(value[v]))
            ++v;
        value.erase(0, v);
        // first occurrence wins; localised keys (Name[de]) are not ours
        auto take = [&](const char* wanted, bool& have, std::string& into) {
            if (!have && key == wanted) {
                have = true;
                into = value;
            }
        };
        take("Type", haveType, type);
        take("Name", haveName, name);
        take("Exec", haveExec, exec);
        take("Icon", haveIcon, icon);
        take("Hidden", haveHidden, hidden);
        take("NoDisplay", haveNoDisplay, noDisplay);
    }

    // A missing Type leaves the string empty and is refused here too.
    if (!seenEntry || Trimmed(type) != "Application")
        return false;
    if (Trimmed(hidden) == "true" || Trimmed(noDisplay) == "true")
        return false;
    // Unescaped before trimming, so blanks written as \s at the ends go as well: \sFoo becomes
    // Foo.
    std::string shownName = Trimmed(UnescapeValue(name));
    std::string program = ProgramOfExec(exec);
    if (shownName.empty() || program.empty())
        return false;
    // An empty icon is allowed; a missing name or program was refused above.
    entry.name = shownName;
    entry.program = program;
    entry.icon = Trimmed(UnescapeValue(icon));
    return true;
}

} // namespace detail
} // namespace IPCAPI
