/*
 * Prefixes a relative path with the process's working folder; an empty path gives that folder plus
 * a slash, an absolute one passes unchanged.
 */
#include "ipc/ApiSupport.h"

#include <unistd.h>

#include <climits>

namespace IPCAPI {
namespace detail {

bool AbsolutePath(const std::string& path, std::string& absolute)
{
    absolute = path;
    if (!path.empty() && path[0] == '/')
        return true;
    char cwd[PATH_MAX];
    if (getcwd(cwd, sizeof cwd) == nullptr)
        return false;
    absolute = std::string(cwd) + "/" + path;
    return true;
}

} // namespace detail
} // namespace IPCAPI
