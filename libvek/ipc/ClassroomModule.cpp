// libvek.so's side of the classroom module (see ipc/ClassroomModule.h): the
// teacher backend a process starts with, the broker's one coming from the
// module, loaded from beside libvek.so itself and never from a place the
// caller or its environment names.

#include "ipc/ClassroomModule.h"

#include <dlfcn.h>

#include <mutex>

#include <vekdata/VEKDataTools.h>
#include <vekdata/VEKLog.h>

#include "ipc/ApiSupport.h"
#include "ipc/ClassroomLink.h"

namespace IPCAPI {

using LibVEKData::CVEKLog;

namespace {

void LogError(const std::string& text, const std::string& detail)
{
    CVEKLog::WriteLine(text, LibVEKData::LOG_LEVEL_ERROR, detail, false);
}

// The module's file: VEK_CLASSROOM_MODULE below the folder libvek.so was
// loaded from. Empty with why set when that folder is not known for sure.
std::string ModulePath(std::string& why)
{
    Dl_info info;
    if (dladdr(reinterpret_cast<void*>(&CreateTeacherTransportFor), &info) == 0 || info.dli_fname == nullptr) {
        why = "the folder of libvek.so is not known";
        return std::string();
    }
    const std::string library = info.dli_fname;
    if (library.empty() || library[0] != '/') {
        why = "libvek.so was not loaded by an absolute path (" + library + ")";
        return std::string();
    }
    return library.substr(0, library.rfind('/') + 1) + VEK_CLASSROOM_MODULE;
}

// Loads the module once; later calls get the same entry (or null again, the
// failure logged once). The module stays loaded: its code runs the backend's
// threads and frees the backend.
detail::ClassroomModuleEntry LoadModule(std::string& problem)
{
    static std::once_flag once;
    static detail::ClassroomModuleEntry entry = nullptr;
    static std::string failure;
    std::call_once(once, [] {
        std::string why;
        std::string path = ModulePath(why);
        if (!path.empty()) {
            void* handle = dlopen(path.c_str(), RTLD_NOW | RTLD_LOCAL | RTLD_NODELETE);
            if (handle == nullptr) {
                const char* error = dlerror();
                why = error != nullptr ? error : path;
            } else {
                entry = reinterpret_cast<detail::ClassroomModuleEntry>(dlsym(handle, detail::kClassroomModuleEntry));
                if (entry == nullptr)
                    why = path + " has no " + detail::kClassroomModuleEntry;
            }
        }
        if (entry == nullptr) {
            LogError("classroom: the classroom module cannot be loaded, no students can be searched", why);
            failure = why;
        }
    });
    if (entry == nullptr)
        problem = "the classroom module cannot be loaded (" + failure + ")";
    return entry;
}

} // namespace

// In libvek.so this takes the place of the module's own: without the settings
// file there is nothing to load, otherwise the module decides as vekd does.
std::shared_ptr<ITeacherTransport> CreateTeacherTransportFor(const std::string& configPath)
{
    if (!LibVEKData::CVEKDataTools::FileExist(configPath)) {
        CVEKLog::WriteLine("classroom: no teacher settings, no students can be searched", LibVEKData::LOG_LEVEL_INFO,
                           configPath, false);
        return detail::CreateUnconfiguredTeacherTransport("no classroom is configured (" + configPath + " is missing)");
    }
    std::string problem;
    detail::ClassroomModuleEntry entry = LoadModule(problem);
    if (entry == nullptr)
        return detail::CreateUnconfiguredTeacherTransport(problem);
    detail::ClassroomModuleHost host;
    host.operationIds = &detail::OperationIds();
    std::shared_ptr<ITeacherTransport> transport;
    entry(host, configPath, transport);
    if (!transport) // the module's own function has logged why and always answers; this is for a broken one
        return detail::CreateUnconfiguredTeacherTransport("the classroom client cannot start (see the log)");
    return transport;
}

} // namespace IPCAPI
