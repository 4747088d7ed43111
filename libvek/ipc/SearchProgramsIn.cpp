#include "ipc/SearchProgramsIn.h"

#include <fcntl.h>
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
    if (!detail::AreLanguageNames(languages))
        return IPC_ERR_ARGUMENT;
    // the steps a service takes, on this thread; a root that cannot be opened,
    // for whatever reason, is no folder to search
    int rootFd = -1;
    std::string reason;
    if (OpenProgramSearchRoot(path, rootFd, reason) != IPC_OK)
        return IPC_ERR_ARGUMENT;
    std::vector<LibVEKData::CApplicationInfo> programs;
    const int walked = SearchProgramsInRoot(rootFd, path, languages, cancel, programs);
    if (walked != IPC_OK)
        return walked;
    try {
        found.assign(std::make_move_iterator(programs.begin()), std::make_move_iterator(programs.end()));
    } catch (...) {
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
        while (root.size() > 1 && root.back() == '/')
            root.pop_back();
        std::vector<detail::FoundProgram> programs;
        detail::SearchEnvironment env = detail::CurrentSearchEnvironment();
        env.languages = languages;
        const int fd = rootFd;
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
