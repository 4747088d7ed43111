// Loads the plugin (and with it libvek.so), starts a search, unloads both
// while the search runs, and lives on a little: a thread left running in
// the unloaded code would crash this process.
//   vek_unload_host PLUGIN FOLDER   prints "unloaded" and exits 0

#include <dlfcn.h>
#include <unistd.h>

#include <cstdio>

int main(int argc, char** argv)
{
    if (argc != 3) {
        fprintf(stderr, "usage: %s PLUGIN FOLDER\n", argv[0]);
        return 2;
    }
    void* plugin = dlopen(argv[1], RTLD_NOW | RTLD_LOCAL);
    if (plugin == nullptr) {
        fprintf(stderr, "%s\n", dlerror());
        return 2;
    }
    auto start = reinterpret_cast<int (*)(const char*)>(dlsym(plugin, "vek_unload_plugin_start"));
    if (start == nullptr || start(argv[2]) != 0) {
        fprintf(stderr, "the search did not start\n");
        return 2;
    }
    dlclose(plugin);
    // still loaded means the check below proves nothing
    if (dlopen("libvek.so.1", RTLD_NOW | RTLD_NOLOAD) != nullptr) {
        printf("libvek.so stayed loaded\n");
        return 3;
    }
    usleep(300 * 1000);
    printf("unloaded\n");
    return 0;
}
