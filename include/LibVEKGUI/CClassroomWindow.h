#ifndef LIBVEKGUI_CCLASSROOMWINDOW_H
#define LIBVEKGUI_CCLASSROOMWINDOW_H

#include <gtk/gtk.h>

#include <string>

#include <ipcapi/IPCCallbacks.h>

#include "CVEKWindowBase.h"
#include "VEKGUIExport.h"

namespace LibVEKGUI {

// "Classroom": the teacher's students at a glance, live, with Lock, Unlock,
// Deploy settings, Remove from class and Let back in. The list fills from the
// teacher API and follows its callbacks; every action returns at once and
// its outcome shows per student as the answers arrive.
class VEKGUI_EXPORT CClassroomWindow : public CVEKWindowBase, public IPCAPI::CTeacherAPICallbackBase {
public:
    CClassroomWindow();
    ~CClassroomWindow() override;

    int Init() override;
    int Close() override;

    // Reads the list and the room's state again now (the window also does so
    // by itself while the classroom cannot be reached). 0, or -1 without a window.
    int Refresh();

    // Callbacks of the teacher API: they arrive on its threads and are
    // handed to the main loop, where the list changes.
    void ManualLockRemotStudentCallBack(std::string student, int result) override;
    void ManualUnLockRemotStudentCallBack(std::string student, int result) override;
    void KickOffStudentCallBack(std::string student, int result) override;
    void NotifyStudentStatusChanged(std::string student, int status) override;
    void DeployTabNavPolicyCallBack(std::string student, bool ok) override;
    void DeploySchedulePolicyCallBack(std::string student, bool ok) override;
    void NewStudentCallBack(const IPCAPI::tagStudent_t& student) override;
    void NotifyStudentInfoChanged(std::string& student, std::string& key, std::string& value, bool online) override;

    static void GtkLockBtnClicked(GtkWidget* widget, void* data);
    static void GtkUnlockBtnClicked(GtkWidget* widget, void* data);
    static void GtkDeployBtnClicked(GtkWidget* widget, void* data);
    static void GtkRemoveBtnClicked(GtkWidget* widget, void* data);
    static void GtkLetInBtnClicked(GtkWidget* widget, void* data);
    static void GtkSettingsBtnClicked(GtkWidget* widget, void* data);
    static void GtkCloseBtnClicked(GtkWidget* widget, void* data);
    static gboolean GtkOnCloseBtnClicked(GtkWidget* widget, GdkEvent* event, void* data);
    static void GtkSelectionChanged(GtkTreeSelection* selection, void* data);
    static void GtkCursorChanged(GtkTreeView* view, void* data);
    static void GtkSettingsWindowClosed(GtkWidget* widget, void* data);

private:
    // The list, the pending actions and the queue of callbacks live here.
    struct Impl;
    Impl* m_Impl;
};

} // namespace LibVEKGUI

#endif
