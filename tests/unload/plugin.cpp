// A plugin a host loads and unloads again, as a shell loads a module that
// uses libvek.so: it starts a search of a large folder and returns at once.

#include <ipcapi/IPCAPI.h>

extern "C" __attribute__((visibility("default"))) int vek_unload_plugin_start(const char* path)
{
    IPCAPI::IPCStudentAPI* api = IPCAPI::IPCStudentAPI::GetInstance();
    api->SetTransport(IPCAPI::CreateLocalStudentTransport());
    int operation = 0;
    return api->SearchLocalProgram(path, operation, 1);
}
