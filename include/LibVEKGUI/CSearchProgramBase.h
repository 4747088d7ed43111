#ifndef LIBVEKGUI_CSEARCHPROGRAMBASE_H
#define LIBVEKGUI_CSEARCHPROGRAMBASE_H

#include <gtk/gtk.h>

#include <string>

#include "CVEKWindowBase.h"
#include "VEKGUIExport.h"

namespace LibVEKGUI {

// The "Search Program" dialog shared by the local and the remote search:
// path row, progress bar, status line and the Search/Cancel button.
class VEKGUI_EXPORT CSearchProgramBase : public CVEKWindowBase {
public:
    CSearchProgramBase();
    ~CSearchProgramBase() override;

    // 0 when a search was started, -1 otherwise; cancels a running search.
    virtual int OnSearchBtnClicked() = 0;
    // 1 cancelled, 0 nothing to cancel, else the API's failure value.
    virtual int CancelSearch() = 0;
    // Builds the shared window; -2 for a null owner, else -1.
    virtual int AttachBaseClassGTKHandler(CSearchProgramBase* owner);

    static gboolean GtkOnCloseBtnClicked(GtkWidget* widget, GdkEvent* event, void* data);
    static void GtkSearchBtnClicked(GtkWidget* widget, void* data);

protected:
    // Display conventions shared by both searches. They do nothing once the
    // window is gone, so the completion callbacks may call them at any time
    // (inside the GDK lock).
    void ClearStatus();
    void ShowStatus(const std::string& text, const GdkColor& color);
    void ShowSearching();
    void ShowIdle(double fraction);
    void ShowProgress(double fraction);
    void ShowDone();

    GtkWidget* m_MainVBox;
    GtkWidget* m_AppPathLabel;
    GtkWidget* m_AppPathEntry;
    GtkWidget* m_StatusLabel;
    GtkWidget* m_PathHBox;
    GtkWidget* m_ButtonHBox;
    GtkWidget* m_StatusHBox;
    GtkWidget* m_ButtonPanel;
    GtkWidget* m_SearchButton;
    GtkWidget* m_ProgressBar;
    GdkColor m_ErrorColor;
    GdkColor m_NormalColor;
    CSearchProgramBase* m_Owner;
    std::string m_SearchPath;
    std::string m_BrowsePath;
    int m_OperationId;
    int m_ClearOldResults;
};

} // namespace LibVEKGUI

#endif
