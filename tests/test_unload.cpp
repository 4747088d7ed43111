// A host that unloads libvek.so in the middle of a search has nothing left
// running in the unloaded code.

#include <glib.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <string>

#include "support/VEKTestHarness.h"

using namespace vektest;

namespace {

class UnloadTest : public VEKTest {};

TEST_F(UnloadTest, UnloadingMidSearchStopsTheSearchFirst)
{
    // A folder large enough that the search is still walking at the unload.
    const std::string root = HomeDir() + "/tree";
    for (int d = 0; d < 40; ++d) {
        const std::string folder = root + "/d" + std::to_string(d);
        ASSERT_EQ(0, g_mkdir_with_parents(folder.c_str(), 0755));
        for (int f = 0; f < 250; ++f) {
            const std::string file = folder + "/p" + std::to_string(f);
            ASSERT_TRUE(WriteFile(file, "#!/bin/sh\n"));
            ASSERT_EQ(0, chmod(file.c_str(), 0755));
        }
    }
    // The API objects are never destroyed, by design: in a sanitizer build the
    // leak check would report them, unsymbolised, from the unloaded library.
    gchar** env = g_get_environ();
    const gchar* asan = g_environ_getenv(env, "ASAN_OPTIONS");
    const std::string options = std::string(asan != nullptr ? asan : "") + ":detect_leaks=0";
    env = g_environ_setenv(env, "ASAN_OPTIONS", options.c_str(), TRUE);
    for (int run = 0; run < 5; ++run) {
        gchar* out = nullptr;
        gchar* err = nullptr;
        int status = -1;
        const gchar* argv[] = {VEK_UNLOAD_HOST, VEK_UNLOAD_PLUGIN, root.c_str(), nullptr};
        ASSERT_TRUE(g_spawn_sync(nullptr, const_cast<gchar**>(argv), env, G_SPAWN_DEFAULT, nullptr, nullptr, &out, &err,
                                 &status, nullptr));
        EXPECT_TRUE(WIFEXITED(status)) << "run " << run << ": ended by signal " << WTERMSIG(status) << "; " << err;
        if (WIFEXITED(status)) {
            EXPECT_EQ(0, WEXITSTATUS(status)) << "run " << run << ": " << out << err;
        }
        EXPECT_STREQ("unloaded\n", out) << err;
        g_free(out);
        g_free(err);
    }
    g_strfreev(env);
}

} // namespace
