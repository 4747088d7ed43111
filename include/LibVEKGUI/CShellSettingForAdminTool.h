#ifndef LIBVEKGUI_CSHELLSETTINGFORADMINTOOL_H
#define LIBVEKGUI_CSHELLSETTINGFORADMINTOOL_H

#include <ipcapi/IPCCallbacks.h>

#include "CShellSettingCtrl.h"
#include "VEKGUIExport.h"

namespace LibVEKGUI {

// The Shell Settings window of the administration tool on a student machine:
// three pages, changes handed to the local service through the student API.
class VEKGUI_EXPORT CShellSettingForAdminTool : public CShellSettingCtrl, public IPCAPI::CStudentAPICallbackBase {
public:
    CShellSettingForAdminTool();
    ~CShellSettingForAdminTool() override;

    int Init() override;
    int LoadXMLData() override;
    int OnApply() override;
    int OnClose() override;
    int OnAddProgram() override;

    static void AddProgramCallback(GtkWidget* widget, void* data);
};

} // namespace LibVEKGUI

#endif
