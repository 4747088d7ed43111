#ifndef IPCAPI_IPCPROGRAMSEARCH_H
#define IPCAPI_IPCPROGRAMSEARCH_H

#include <atomic>
#include <list>
#include <string>
#include <vector>

#include <vekdata/ApplicationInfo.h>
#include <vekdata/VEKExport.h>

namespace IPCAPI {

// The folder search behind SearchLocalProgram, for other processes of this
// system (the classroom agent): runs on the calling thread and touches no
// file. path must be absolute. Records come one per path, sorted by path,
// enabled. Returns IPC_OK, IPC_ERR_ARGUMENT (relative path, not a readable
// folder) or IPC_ERR_STATE (cancel was set; found is then incomplete).
VEK_EXPORT int SearchProgramsIn(const std::string& path, const std::atomic<bool>& cancel,
                                std::list<LibVEKData::CApplicationInfo>& found);

// The same search in steps, for a service that opens the root and walks on
// workers of its own and stores the records itself.

// Opens the absolute folder path for a walk: IPC_OK with rootFd set;
// IPC_ERR_ARGUMENT when it is not a readable folder; IPC_ERR_BUSY when this
// process has no descriptor or memory left to open it (an argument that
// may well be good). reason says what happened.
VEK_EXPORT int OpenProgramSearchRoot(const std::string& path, int& rootFd, std::string& reason);

// Walks a root that OpenProgramSearchRoot opened (rootFd is taken over and
// closed); results as SearchProgramsIn's.
VEK_EXPORT int SearchProgramsInRoot(int rootFd, const std::string& path, const std::atomic<bool>& cancel,
                                    std::vector<LibVEKData::CApplicationInfo>& found);

// Lets the records of a finished search into SearchResult.xml, as a search of
// the in-process backend does (with replace, the old records go first):
// IPC_OK, or IPC_ERR_IO with reason (the file's lock could not be had, or it
// could not be saved).
VEK_EXPORT int StoreProgramSearchResults(const std::vector<LibVEKData::CApplicationInfo>& found, bool replace,
                                         std::string& reason);

} // namespace IPCAPI

#endif
