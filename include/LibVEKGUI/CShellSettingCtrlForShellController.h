#ifndef LIBVEKGUI_CSHELLSETTINGCTRLFORSHELLCONTROLLER_H
#define LIBVEKGUI_CSHELLSETTINGCTRLFORSHELLCONTROLLER_H

#include <ipcapi/IPCCallbacks.h>

#include "CShellSettingCtrl.h"
#include "VEKGUIExport.h"

namespace LibVEKGUI {

// The Shell Settings window of the teacher's shell controller: two pages,
// written straight to the configuration files, programs found on the students.
class VEKGUI_EXPORT CShellSettingCtrlForShellController : public CShellSettingCtrl,
                                                          public IPCAPI::CTeacherAPICallbackBase {
public:
    CShellSettingCtrlForShellController();
    ~CShellSettingCtrlForShellController() override;

    int Init() override;
    int LoadXMLData() override;
    int OnApply() override;
    int OnClose() override;
    int OnAddProgram() override;

    static void AddProgramCallback(GtkWidget* widget, void* data);
};

} // namespace LibVEKGUI

#endif
