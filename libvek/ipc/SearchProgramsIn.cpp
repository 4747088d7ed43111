/*
 * Searches one folder for programs and turns the walk's records into the data classes, or stores
 * such records in the result file. SearchProgramsIn does the search in one call: it opens the
 * root, hands the descriptor to SearchProgramsInRoot and moves the records into the caller's list.
 * A caller with threads of its own takes the same steps singly, and may ask IsSmallFlatFolder
 * between opening and walking. The descriptor is what ties the steps together: the open root
 * passes from one to the next until the walk closes it.
 */
#include "ipc/SearchProgramsIn.h"

#include <dirent.h>
#include <fcntl.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <iterator>
#include <vector>

#include <ipcapi/IPCTypes.h>
#include <vekdata/VEKLog.h>

#include "search/ProgramSearch.h"
#include "ipc/SearchResultFile.h"

namespace IPCAPI {

int SearchProgramsIn(const std::string& path, const std::atomic<bool>& cancel,
                     std::list<LibVEKData::CApplicationInfo>& found)
{
    return SearchProgramsIn(path, std::vector<std::string>(), cancel, found);
}

int SearchProgramsIn(const std::string& path, const std::vector<std::string>& languages,
                     const std::atomic<bool>& cancel, std::list<LibVEKData::CApplicationInfo>& found)
{
    found.clear();
    // Checked before the root is opened, so this return has no descriptor to close.
    if (!detail::AreLanguageNames(languages))
        return IPC_ERR_ARGUMENT;
    // the steps a service takes, on this thread; a root that cannot be opened,
    // for whatever reason, is no folder to search
    int rootFd = -1;
    std::string reason;
    if (OpenProgramSearchRoot(path, rootFd, reason) != IPC_OK)
        return IPC_ERR_ARGUMENT;
    std::vector<LibVEKData::CApplicationInfo> programs;
    // rootFd is given away here, so no path below closes it, whatever the walk returns.
    const int walked = SearchProgramsInRoot(rootFd, path, languages, cancel, programs);
    if (walked != IPC_OK)
        return walked;
    try {
        found.assign(std::make_move_iterator(programs.begin()), std::make_move_iterator(programs.end()));
    } catch (...) {
        // The list allocates while it is filled; a failure part way leaves the caller an empty
        // list, not half a result.
        found.clear();
        return IPC_ERR_STATE;
    }
    return IPC_OK;
}

int OpenProgramSearchRoot(const std::string& path, int& rootFd, std::string& reason)
{
    rootFd = -1;
    if (path.empty() || path[0] != '/') {
        reason = "the folder must be an absolute path";
        return IPC_ERR_ARGUMENT;
    }
    int fd;
    do {
        fd = open(path.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    } while (fd < 0 && errno == EINTR);
    int err = fd < 0 ? errno : 0;
    // read and search permission, as the walk needs both
    if (fd >= 0 && faccessat(fd, ".", R_OK | X_OK, 0) != 0) {
        // Saved before close, which may overwrite errno.
        err = errno;
        close(fd);
        fd = -1;
    }
    if (fd >= 0) {
        rootFd = fd;
        return IPC_OK;
    }
    reason = std::strerror(err);
    // a lack of our own, not a fault of the folder
    if (err == EMFILE || err == ENFILE || err == ENOMEM)
        return IPC_ERR_BUSY;
    return IPC_ERR_ARGUMENT;
}

bool IsSmallFlatFolder(int rootFd, size_t maxEntries)
{
    // Laid out as the kernel's getdents64 record: name runs on past its one declared byte, and
    // reclen leads to the next record.
    struct Entry {
        ino64_t ino;
        off64_t off;
        unsigned short reclen;
        unsigned char type;
        char name[1];
    };
    // room for maxEntries short names; a folder that needs more is no small one
    alignas(8) char buffer[4096];
    size_t entries = 0;
    bool small = true;
    for (;;) {
        long got = syscall(SYS_getdents64, rootFd, buffer, sizeof buffer);
        if (got < 0 && errno == EINTR)
            continue;
        if (got < 0)
            small = false;
        if (got <= 0)
            break;
        for (long at = 0; at < got && small;) {
            const Entry* e = reinterpret_cast<const Entry*>(buffer + at);
            at += e->reclen;
            if (e->name[0] == '.' && (e->name[1] == '\0' || (e->name[1] == '.' && e->name[2] == '\0')))
                continue;
            // Counted before it is compared: with maxEntries 2, a third file makes 3 <= 2 false
            // and ends the reading. Symlinks pass, as the walk never enters a linked folder.
            small = ++entries <= maxEntries && e->type != DT_DIR && e->type != DT_UNKNOWN;
        }
        if (!small)
            break;
    }
    // The rewind comes first in the condition, so it also happens for a folder that is not small.
    // Without it a walk on this descriptor would start where this reading stopped and miss
    // entries.
    return lseek(rootFd, 0, SEEK_SET) == 0 && small;
}

// IPC_ERR_STATE stands for a cancelled walk and for one that ran out of memory, as FindPrograms
// returns false for both.
int SearchProgramsInRoot(int rootFd, const std::string& path, const std::vector<std::string>& languages,
                         const std::atomic<bool>& cancel, std::vector<LibVEKData::CApplicationInfo>& found)
{
    found.clear();
    if (!detail::AreLanguageNames(languages)) {
        close(rootFd);
        return IPC_ERR_ARGUMENT;
    }
    try {
        std::string root = path;
        // "/opt//" becomes "/opt", while "/" stays as it is.
        while (root.size() > 1 && root.back() == '/')
            root.pop_back();
        std::vector<detail::FoundProgram> programs;
        detail::SearchEnvironment env = detail::CurrentSearchEnvironment();
        env.languages = languages;
        const int fd = rootFd;
        // Cleared before the call, so that the handler below cannot close a descriptor number the
        // walk has already closed and another thread may have reused.
        rootFd = -1;
        // FindPrograms owns fd from here on
        if (!detail::FindPrograms(fd, root, env, cancel, programs))
            return IPC_ERR_STATE;
        found.reserve(programs.size());
        for (const detail::FoundProgram& program : programs)
            found.emplace_back(program.name, program.path, program.icon, 1);
    } catch (...) {
        if (rootFd >= 0)
            close(rootFd);
        found.clear();
        return IPC_ERR_STATE;
    }
    return IPC_OK;
}

int StoreProgramSearchResults(const std::vector<LibVEKData::CApplicationInfo>& found, bool replace, std::string& reason)
{
    using LibVEKData::CVEKLog;
    using LibVEKData::CVEKLogData;
    try {
        // Called only when replace is false and the existing file does not load.
        auto unreadable = [] {
            CVEKLog::WriteLine(CVEKLogData::TAG_STUDENT_SERVICE, "SearchLocalProgram: old results unreadable, replaced",
                               detail::kSearchResultFile);
        };
        std::string lockError;
        switch (detail::UpdateSearchResults(found, replace, unreadable, lockError)) {
        case detail::ResultFileUpdate::Saved:
            return IPC_OK;
        case detail::ResultFileUpdate::NotLocked:
            reason = lockError;
            break;
        case detail::ResultFileUpdate::NotSaved:
            // The detailed cause goes to the log inside UpdateSearchResults; the caller gets just
            // this general text.
            reason = std::string("cannot save ") + detail::kSearchResultFile;
            break;
        case detail::ResultFileUpdate::TooBig: // only with a size limit, which this call does not set
            reason = std::string(detail::kSearchResultFile) + " would grow past what can be read";
            break;
        }
    } catch (...) {
        reason = "out of memory";
    }
    return IPC_ERR_IO;
}

} // namespace IPCAPI
