#include "ipc/ApiSupport.h"

#include <unistd.h>

#include <climits>

namespace IPCAPI {
namespace detail {

namespace {
std::atomic<int> g_OperationIds{1};
std::atomic<std::atomic<int>*> g_SharedOperationIds{nullptr};
} // namespace

std::atomic<int>& OperationIds()
{
    std::atomic<int>* shared = g_SharedOperationIds.load(std::memory_order_acquire);
    return shared != nullptr ? *shared : g_OperationIds;
}

void ShareOperationIds(std::atomic<int>& counter) { g_SharedOperationIds.store(&counter, std::memory_order_release); }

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
