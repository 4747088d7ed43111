#ifndef LIBVEKGUI_CSEARCHPROGRAMFORSHELLCONTROLLER_H
#define LIBVEKGUI_CSEARCHPROGRAMFORSHELLCONTROLLER_H

#include <ipcapi/IPCCallbacks.h>

#include "CSearchProgramBase.h"
#include "VEKGUIExport.h"

namespace LibVEKGUI {

// Search Program dialog of the shell controller: searches a folder on every
// online student through the teacher API and counts their answers.
class VEKGUI_EXPORT CSearchProgramForShellController : public CSearchProgramBase,
                                                       public IPCAPI::CTeacherAPICallbackBase {
public:
    explicit CSearchProgramForShellController(int clearOldResults);
    ~CSearchProgramForShellController() override;

    int Init() override;
    int OnSearchBtnClicked() override;
    int CancelSearch() override;
    // Runs on a thread of the inter-process library.
    void SearchProgramCallBack(std::string student, std::string result) override;

protected:
    int m_AnsweredCount;
    int m_StudentCount;
};

} // namespace LibVEKGUI

#endif
