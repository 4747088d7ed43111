#ifndef LIBVEK_SEARCH_SEARCHRESULTFILE_H
#define LIBVEK_SEARCH_SEARCHRESULTFILE_H

#include <functional>
#include <string>
#include <vector>

#include <vekdata/ApplicationInfo.h>

namespace IPCAPI {
namespace detail {

struct FoundProgram;

// What every search of this machine, local or of the classroom, stores.
extern const char* const kSearchResultFile;

enum class ResultFileUpdate { Saved, NotLocked, NotSaved, TooBig };

// Lets records into the result file, one record per path: a record replaces
// the stored one of its path or is appended. With replace the stored records
// are dropped first. Searches of every process take turns through the
// writers' lock beside the file, so no update works on a file another is
// rewriting. An old file that does not load is replaced, after unreadable()
// has been called. lockError says why the lock could not be had. With
// maxBytes, a file that would grow past it is left as it was (TooBig).
// The new text is written to its file record by record as it is made; the
// file takes its place only when all of it is written.
ResultFileUpdate UpdateSearchResults(const std::vector<LibVEKData::CApplicationInfo>& records, bool replace,
                                     const std::function<void()>& unreadable, std::string& lockError,
                                     size_t maxBytes = 0);
// The same straight from a walk's records (each with enable 1), without
// making records of the data classes first.
ResultFileUpdate UpdateSearchResults(const std::vector<FoundProgram>& records, bool replace,
                                     const std::function<void()>& unreadable, std::string& lockError,
                                     size_t maxBytes = 0);

} // namespace detail
} // namespace IPCAPI

#endif
