#ifndef LIBVEKGUI_POLICYFILES_H
#define LIBVEKGUI_POLICYFILES_H

// How a Shell Settings window reads its policy files and tells what went
// wrong: a file that exists but cannot be read is named in a message once the
// window is on screen, a missing one (a fresh machine) costs one quiet line;
// and how a failed Apply is put in words. Internal: not installed.

#include <gtk/gtk.h>

#include <string>
#include <utility>
#include <vector>

#include <vekdata/VEKDataProvider.h>

#include "shellsetting/SettingsStore.h"

namespace LibVEKGUI {

class PolicyLoad {
public:
    // Loads the part's file below the configuration folder into data; the
    // results are reported by Report.
    void Load(LibVEKData::CVEKDataProvider& data, SettingsStore::Part part);

    // One level-1 line for the missing files; for unreadable ones a level-2
    // line each and one message over window when it is first shown.
    void Report(GtkWidget* window, const char* caller);

private:
    std::vector<std::string> m_Missing;
    std::vector<std::string> m_Unreadable; // the sentences of the message
};

// The message of a failed Apply: the settings' own first sentence, then one
// line per part that was not stored, in the order they were tried.
std::string SaveFailureText(const std::vector<std::pair<SettingsStore::Part, SettingsStore::Outcome>>& failures);

} // namespace LibVEKGUI

#endif
