#ifndef VEKD_AGENTS_H
#define VEKD_AGENTS_H

#include <glib.h>

#include <string>
#include <vector>

namespace vekd {

// Something else vekd runs beside the student interface (for example a
// classroom agent). Each is optional: it adds its own command-line options and
// is started on the main thread once the bus name is ours.
struct Agent {
    const char* name;
    GOptionGroup* (*options)();        // may be null; the group is handed to the option parser
    bool (*start)(std::string& error); // false: vekd logs the reason and runs on without it
    void (*stop)();                    // may be null; called before vekd exits
};

// The agents built into this vekd.
const std::vector<Agent>& OptionalAgents();

} // namespace vekd

#endif
