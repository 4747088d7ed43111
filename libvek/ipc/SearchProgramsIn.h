#ifndef LIBVEK_IPC_SEARCHPROGRAMSIN_H
#define LIBVEK_IPC_SEARCHPROGRAMSIN_H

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

// The same, with desktop entries' names and icons in the first of languages
// that has them (as g_get_language_names orders them; empty: untranslated,
// as above). IPC_ERR_ARGUMENT also for what is no language name.
VEK_EXPORT int SearchProgramsIn(const std::string& path, const std::vector<std::string>& languages,
                                const std::atomic<bool>& cancel, std::list<LibVEKData::CApplicationInfo>& found);

} // namespace IPCAPI

#endif
