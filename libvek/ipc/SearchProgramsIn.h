#ifndef LIBVEK_IPC_SEARCHPROGRAMSIN_H
#define LIBVEK_IPC_SEARCHPROGRAMSIN_H

#include <atomic>
#include <list>
#include <string>
#include <vector>

#include <vekdata/ApplicationInfo.h>

namespace IPCAPI {

// The folder search behind SearchLocalProgram, for other processes of this
// system (the classroom agent): runs on the calling thread and touches no
// file. path must be absolute. Records come one per path, sorted by path,
// enabled. Returns IPC_OK, IPC_ERR_ARGUMENT (relative path, not a readable
// folder) or IPC_ERR_STATE (cancel was set; found is then incomplete).
int SearchProgramsIn(const std::string& path, const std::atomic<bool>& cancel,
                     std::list<LibVEKData::CApplicationInfo>& found);

// The same, with desktop entries' names and icons in the first of languages
// that has them (as g_get_language_names orders them; empty: untranslated,
// as above). IPC_ERR_ARGUMENT also for what is no language name.
int SearchProgramsIn(const std::string& path, const std::vector<std::string>& languages,
                     const std::atomic<bool>& cancel, std::list<LibVEKData::CApplicationInfo>& found);

// The same search in steps, for a service that opens the root and walks on
// workers of its own and stores the records itself.

// Opens the absolute folder path for a walk: IPC_OK with rootFd set;
// IPC_ERR_ARGUMENT when it is not a readable folder; IPC_ERR_BUSY when this
// process has no descriptor or memory left to open it (an argument that
// may well be good). reason says what happened.
int OpenProgramSearchRoot(const std::string& path, int& rootFd, std::string& reason);

// Walks a root that OpenProgramSearchRoot opened (rootFd is taken over and
// closed), with names in languages as above; results as SearchProgramsIn's.
int SearchProgramsInRoot(int rootFd, const std::string& path, const std::vector<std::string>& languages,
                         const std::atomic<bool>& cancel, std::vector<LibVEKData::CApplicationInfo>& found);

// Whether the walk of a root that OpenProgramSearchRoot opened is sure to be
// short: the folder holds at most maxEntries entries, none of them a folder
// (or of a type the folder does not say). Reads the folder and rewinds it;
// rootFd stays open. A caller may then walk it where a long walk would be in
// the way (a network thread).
bool IsSmallFlatFolder(int rootFd, size_t maxEntries);

// Lets the records of a finished search into SearchResult.xml, as a search of
// the in-process backend does (with replace, the old records go first):
// IPC_OK, or IPC_ERR_IO with reason (the file's lock could not be had, or it
// could not be saved).
int StoreProgramSearchResults(const std::vector<LibVEKData::CApplicationInfo>& found, bool replace,
                              std::string& reason);

} // namespace IPCAPI

#endif
