#include "ipc/SearchProgramsIn.h"

#include <unistd.h>

#include <vector>

#include <ipcapi/IPCTypes.h>

#include "search/ProgramSearch.h"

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
    if (path.empty() || path[0] != '/' || !detail::AreLanguageNames(languages))
        return IPC_ERR_ARGUMENT;
    try {
        std::string root = path;
        while (root.size() > 1 && root.back() == '/')
            root.pop_back();
        std::vector<detail::FoundProgram> programs;
        detail::SearchEnvironment env = detail::CurrentSearchEnvironment();
        env.languages = languages;
        int fd = detail::OpenSearchRoot(path);
        if (fd < 0)
            return IPC_ERR_ARGUMENT;
        // FindPrograms owns fd from here on
        if (!detail::FindPrograms(fd, root, env, cancel, programs))
            return IPC_ERR_STATE;
        for (const detail::FoundProgram& program : programs)
            found.emplace_back(program.name, program.path, program.icon, 1);
    } catch (...) {
        found.clear();
        return IPC_ERR_STATE;
    }
    return IPC_OK;
}

} // namespace IPCAPI
