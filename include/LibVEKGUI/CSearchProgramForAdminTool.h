#ifndef LIBVEKGUI_CSEARCHPROGRAMFORADMINTOOL_H
#define LIBVEKGUI_CSEARCHPROGRAMFORADMINTOOL_H

#include <ipcapi/IPCCallbacks.h>

#include "CSearchProgramBase.h"
#include "VEKGUIExport.h"

namespace LibVEKGUI {

// Search Program dialog of the administration tool: searches a folder of this
// machine through the student API.
class VEKGUI_EXPORT CSearchProgramForAdminTool : public CSearchProgramBase, public IPCAPI::CStudentAPICallbackBase {
public:
    explicit CSearchProgramForAdminTool(int clearOldResults);
    ~CSearchProgramForAdminTool() override;

    int Init() override;
    int OnBrowseBtnClicked();
    static void GtkBrowseBtnClicked(GtkWidget* widget, void* data);
    int OnSearchBtnClicked() override;
    int CancelSearch() override;
    // Runs on a thread of the inter-process library.
    void SearchLocalProgramCallBack(std::string text) override;

protected:
    GtkWidget* m_BrowseButton;
};

} // namespace LibVEKGUI

#endif
