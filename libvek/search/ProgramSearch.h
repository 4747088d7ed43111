#ifndef LIBVEK_SEARCH_PROGRAMSEARCH_H
#define LIBVEK_SEARCH_PROGRAMSEARCH_H

#include <atomic>
#include <memory>
#include <string>
#include <vector>

namespace IPCAPI {
namespace detail {

// One program found under the searched folder.
struct FoundProgram {
    std::string name;
    std::string path;
    std::string icon; // image file, or empty
    bool fromDesktopEntry; // found through a .desktop file
    std::string source; // that file
    bool helper = false; // an executable under a lib or libexec folder of the search
};

struct SearchEnvironment {
    std::vector<std::string> pathDirs; // $PATH, for Exec= names without a slash
    std::vector<std::string> languages; // whose names and icons desktop entries give; none: the untranslated ones

    // Where Icon= names are looked up, in order: this machine's icon folders,
    // read when a search first asks (most folders hold no desktop entry with
    // an icon name), then kept for the rest of that search. Any thread.
    const std::vector<std::string>& IconDirs() const;

    struct LazyIconDirs;
    std::shared_ptr<LazyIconDirs> iconDirs;
};

// $PATH and, when asked, the icon folders of this machine.
SearchEnvironment CurrentSearchEnvironment();

// The fields of a [Desktop Entry] group we use.
struct DesktopEntry {
    std::string name;
    std::string program; // first word of Exec, unquoted, field codes dropped
    std::string icon;
};

// False unless the text is an application entry to show (Type=Application,
// not Hidden or NoDisplay, with a Name and a program), entry then unchanged.
// Name and Icon are taken in the first of the languages (as
// g_get_language_names lists them) that has them translated.
bool ParseDesktopEntry(const std::string& text, const std::vector<std::string>& languages, DesktopEntry& entry);

// The most languages a search takes, and whether a name is one (letters,
// digits and "_.@-", 1 to 64 bytes, as in "de_DE.UTF-8" or "sr@latin").
const size_t kMaxSearchLanguages = 32;
bool IsLanguageName(const std::string& name);
bool AreLanguageNames(const std::vector<std::string>& names);

// The languages of this process, from $LANGUAGE, $LC_ALL, $LC_MESSAGES and
// $LANG as g_get_language_names reads them, without "C" and "POSIX" (which
// mean the untranslated texts) and without what is no language name.
std::vector<std::string> CallerLanguages();

// Opens root for a search: the open folder, or -1 when it is not a readable folder.
int OpenSearchRoot(const std::string& root);

// Whether the file open as fd is a program a person would start: an ELF
// executable with a program interpreter, a static one (ET_EXEC without
// interpreter, or static-pie), or a script starting with "#!". Shared
// libraries and other files are not.
bool IsStartableProgram(int fd);

// Walks the folder (rootFd is taken over and closed) and collects the
// programs it holds (executable files that IsStartableProgram accepts) and
// .desktop applications, one record per path, sorted by path. Programs under
// a lib or libexec folder below the root are left out unless a .desktop entry
// names them; when the root itself lies in such a folder, they count as any
// other. Symlinked folders are not entered and folders that cannot be opened
// are skipped. Returns false soon after cancel is set, with found incomplete.
bool FindPrograms(int rootFd, const std::string& rootPath, const SearchEnvironment& env,
                  const std::atomic<bool>& cancel, std::vector<FoundProgram>& found);

} // namespace detail
} // namespace IPCAPI

#endif
