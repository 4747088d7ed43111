#ifndef LIBVEKGUI_SEARCHSTEPS_H
#define LIBVEKGUI_SEARCHSTEPS_H

// Steps the local and the remote Search Program dialog take alike. Internal:
// not installed. Kept out of the dialogs' headers, whose layout hosts compile
// against.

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

// From now on the API's completions reach receiver; without an API there is
// nothing to hear from.
template <typename Api, typename Receiver> void RegisterWith(Api* api, Receiver* receiver)
{
    if (api != NULL)
        api->RegisterCallBack(receiver);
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

// Starts a search through call, which fills operationId; false when the call
// failed, and then operationId is 0 again: a failed call must not leave the
// dialog looking busy.
template <typename Call>
bool StartSearch(LibVEKData::CVEKLogData::FunctionTag tag, const std::string& line, const char* failure,
                 int& operationId, Call call)
{
    if (TaggedApiCall(tag, line, failure, call) == 0)
        return true;
    operationId = 0;
    return false;
}

// How a cancel went. A failed cancel carries the value the API's cancel call
// left in its out-parameter, which is the dialogs' own answer then.
struct CancelOutcome {
    enum Kind { NothingRunning, Cancelled, Failed } kind;
    int failure = 0;

    // The dialogs' CancelSearch answer: 1 cancelled, 0 nothing to cancel,
    // otherwise the API's value (which may itself be 1 or 0).
    int AsDialogResult() const { return kind == Cancelled ? 1 : kind == NothingRunning ? 0 : failure; }
};

// Cancels the running search on api; operationId is 0 once it is cancelled.
template <typename Api>
CancelOutcome CancelRunningSearch(Api* api, int& operationId, LibVEKData::CVEKLogData::FunctionTag tag,
                                  const std::string& line)
{
    if (operationId == 0 || api == NULL)
        return {CancelOutcome::NothingRunning};
    int failure = 0;
    if (TaggedApiCall(tag, line, "CancelSearch Failure!",
                      [api, &operationId, &failure] { return api->CancelOperation(operationId, failure); }) != 0)
        return {CancelOutcome::Failed, failure};
    operationId = 0;
    return {CancelOutcome::Cancelled};
}

} // namespace SearchSteps
} // namespace LibVEKGUI

#endif
