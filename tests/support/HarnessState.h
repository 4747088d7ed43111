#ifndef VEKTEST_HARNESSSTATE_H
#define VEKTEST_HARNESSSTATE_H

#include <gtk/gtk.h>

#include <string>

// The configuration folder the library was built for; a fresh tmpfs per test.
#define CONFIG_MOUNT VEK_CONFIG_DIR

namespace vektest {

bool HarnessSandboxReady();
std::string HarnessSandboxError();
bool HarnessIsInternalWindow(GtkWidget* widget);

} // namespace vektest

#endif
