#ifndef LIBVEKGUI_SEARCHSTEPS_H
#define LIBVEKGUI_SEARCHSTEPS_H

// Steps the local and the remote Search Program dialog take alike. Internal:
// not installed. Kept out of the dialogs' headers, whose members are fixed.

#include <gtk/gtk.h>

#include <string>

#include <vekdata/VEKLog.h>

#include "foundation/VEKCommon.h"

namespace LibVEKGUI {
namespace SearchSteps {

// The derived dialog places the path entry: where it goes depends on whether
// Browse... stands beside it.
inline void PackPathEntry(GtkWidget* row, GtkWidget* entry, int width, bool atEnd, guint padding)
{
    gtk_widget_set_size_request(entry, width, 25);
    if (atEnd)
        gtk_box_pack_end(GTK_BOX(row), entry, FALSE, FALSE, padding);
    else
        gtk_box_pack_start(GTK_BOX(row), entry, FALSE, FALSE, padding);
    gtk_widget_show(entry);
}

// Takes the entry's text as the path to search. False when the window is gone
// (path left alone) or nothing was typed.
inline bool TakeEnteredPath(GtkWidget* window, GtkWidget* entry, std::string& path)
{
    if (window == NULL)
        return false;
    path = gtk_entry_get_text(GTK_ENTRY(entry));
    return !path.empty();
}

// One call on the inter-process API between its tagged " >>Start" and
// " <<End" lines; a failing call (nonzero) adds the level-2 line before the
// end line. Returns what the call returned.
template <typename Call>
int TaggedApiCall(LibVEKData::CVEKLogData::FunctionTag tag, const std::string& line, const char* failure, Call call)
{
    LibVEKData::CVEKLog::WriteLine(tag, line + " >>Start", "");
    const int result = call();
    if (result != 0)
        LogError(failure);
    LibVEKData::CVEKLog::WriteLine(tag, line + " <<End", "");
    return result;
}

} // namespace SearchSteps
} // namespace LibVEKGUI

#endif
