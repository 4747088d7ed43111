#ifndef LIBVEK_SEARCH_PROGRAMCOLLECTOR_H
#define LIBVEK_SEARCH_PROGRAMCOLLECTOR_H

// Building the search's records: a program or a .desktop application found by
// the walk becomes a FoundProgram, its Exec and Icon names resolved.

#include <deque>
#include <string>
#include <unordered_map>
#include <vector>

#include "search/ProgramSearch.h"
#include "search/SearchFiles.h"

namespace IPCAPI {
namespace detail {

// Collects what one walking thread finds; resolves Exec and Icon names with caches.
class Collector {
public:
    Collector(const SearchEnvironment& env, const RootBounds& bounds, std::deque<FoundProgram>& found);

    // An executable file name in the folder dirFd (dirPath; helperFolder: a lib
    // or libexec folder of the search): kept when it is a program a person
    // would start. The walk has seen an executable regular file there; a link
    // is followed only to a file inside the root, and its target's mode is
    // checked again on the file opened.
    void Executable(int dirFd, const std::string& dirPath, bool helperFolder, const char* name, bool followLink);
    // A .desktop file: kept when it is an application entry whose program is here.
    void DesktopFile(int dirFd, const std::string& dirPath, const char* name, bool followLink);

private:
    int OpenCandidate(int dirFd, const char* name, bool followLink) const;
    void Add(FoundProgram program);
    bool ReadSmallFile(int dirFd, const char* name, bool followLink, std::string& text) const;
    std::string ResolveProgram(const std::string& program);
    std::string ResolveIcon(const std::string& icon);

    const SearchEnvironment& m_Env;
    const RootBounds& m_Bounds;
    std::deque<FoundProgram>& m_Found;
    std::unordered_map<std::string, std::string> m_Programs;
    std::unordered_map<std::string, std::string> m_Icons;
};

// One record per path. A desktop entry names a program better than its file
// name; of two entries for one program the one in the first file (by path)
// wins, so the result does not depend on which thread saw what first. Helpers
// stay only when an entry names them, and then under the entry's name.
void KeepOnePerPath(std::vector<FoundProgram>& found);

} // namespace detail
} // namespace IPCAPI

#endif
