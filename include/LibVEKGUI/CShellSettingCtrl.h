#ifndef LIBVEKGUI_CSHELLSETTINGCTRL_H
#define LIBVEKGUI_CSHELLSETTINGCTRL_H

#include <gtk/gtk.h>

#include <list>
#include <string>
#include <vector>

#include <vekdata/LockScheduleData.h>
#include <vekdata/TabNavigationData.h>
#include <vekdata/VEKSystemSettingData.h>

#include "CVEKWindowBase.h"
#include "VEKGUIExport.h"

namespace LibVEKGUI {

class CAddApplicationWindow;
class CChangeIconDlg;
class SettingsStore;

// The Shell Settings window: a notebook with Shell Lock Settings, Program
// Registration and System Settings, working copies of the three settings,
// dirty flags against their files, and OK / Apply / Cancel. Abstract: the
// host variants load, save, close and open the program search.
//
// The order of the virtual operations is part of the interface.
class VEKGUI_EXPORT CShellSettingCtrl : public CVEKWindowBase {
public:
    CShellSettingCtrl();
    ~CShellSettingCtrl() override;

    virtual int AttachBaseClassGTKHandler(CShellSettingCtrl* handler);
    virtual int OnOK();
    virtual int OnCancel();
    virtual int OnDefaultBtnClicked();
    virtual int OnEditCategoryBtnClicked();
    virtual int OnClose() = 0;
    virtual int OnApply() = 0; // has a body that does nothing
    virtual int OnAddProgram() = 0;
    virtual int LoadXMLData() = 0;

    // Frame
    void initWindow();
    bool IsDataDirty();
    void UpdateBtnStatus();
    void ChangeCategoryWindowDestory(void* data);
    void moveToLastCategoryRow();
    static void OnOKBtnClicked(GtkWidget* widget, void* data);
    static void OnApplyBtnClicked(GtkWidget* widget, void* data);
    static void OnCancelBtnClicked(GtkWidget* widget, void* data);
    static gboolean OnCloseBtnClicked(GtkWidget* widget, GdkEvent* event, void* data);

    // Program Registration page
    void initProgramRegistration();
    bool ShowTabNavPolicy();
    int showPrograms(LibVEKData::CCategory* category);
    bool BuildNewCategoryName(const std::string& base, std::string& result);
    int UpdateCategory(std::string name, std::string icon);
    int AddPrograms(const std::list<LibVEKData::CApplicationInfo>& programs);
    int FetchTabNavData();
    bool IsTabNavDataDirty();
    static void ChangeCategory(GtkTreeView* treeView, void* data);
    static void AddCategory(GtkWidget* widget, void* data);
    static void DeleteCategory(GtkWidget* widget, void* data);
    static void GtkAddProgramBtnClicked(GtkWidget* widget, void* data);
    static void GtkDeleteProgramBtnClicked(GtkWidget* widget, void* data);
    static void GtkOnDefaultBtnClicked(GtkWidget* widget, void* data);
    static void EnableDisableProgram(GtkCellRendererToggle* renderer, char* path, void* data);
    static void GtkEditCategory(GtkCellRendererText* renderer, char* path, char* text, void* data);

    // Category and program editing
    static void GtkOnEditCateoryBtnClicked(GtkWidget* widget, void* data);
    static void GtkOnCategoryTreeRowActivated(GtkTreeView* treeView, GtkTreePath* path, GtkTreeViewColumn* column,
                                              void* data);
    static void GetDataFromIconDlgCallBack(GtkWidget* widget, void* data);
    void GetDataFromIconDlg();
    void OnAddProgramButtonClicked();
    static void GtkAddProgramButtonClicked(GtkWidget* widget, void* data);
    static void GtkOnApplicationTreeRowActivated(GtkTreeView* treeView, GtkTreePath* path,
                                                 GtkTreeViewColumn* column, void* data);
    static void ChangeProgrm(GtkTreeView* treeView, void* data);
    void OnChangeProgrm();
    static void GetDataFromEditIconDlgCallBack(GtkWidget* widget, void* data);
    void GetDataFromEditIconDlg();
    int UpdateApplication(std::string name, std::string icon);

    // Shell Lock Settings page
    void initShellLockSetting();
    int ShowSchedulePolicy();
    int FetchScheuleData();
    bool IsScheduleDataDirty();
    int CalculateDay(const char* text);
    void OnWeekLabelClicked(GtkWidget* button);
    static void GtkOnWeekLabelClicked(GtkWidget* widget, void* data);

    // System Settings page
    void initSystemSetting();
    int GTKHideUSBCheckBox();
    void GTKShowDlgCheckBox();
    int ShowUSBPolicy();
    int ShowTeacherPolicy();
    int FetchUSBData();
    int FetchTeacherPolicy();
    bool IsSystemSettingDirty();

protected:
    // Shared by the host variants: replace the Add Application window by a new
    // one shown modally over this window, and add what it hands back.
    void OpenAddApplicationWindow(bool remoteSearch, GCallback destroyCallback);
    void AddChosenPrograms();
    void DeleteAddApplicationWindow();
    // The Apply and the Close of every variant, each around its own store:
    // read the pages back, store what differs from the files, report a failed
    // store once, in words; a part not stored stays changed. OfferToSave asks
    // the question when anything differs and applies (the virtual OnApply) on
    // Yes; it returns whether the variant is to close now: not after a failed
    // Apply, nor when the question was dismissed (Escape, its close box).
    int ApplySettings(SettingsStore& store);
    bool OfferToSave(SettingsStore& store, const std::string& question);
    // The load of every variant: the files of the parts the store has into
    // the working copies and onto the pages; a file that exists but cannot
    // be read is named over the window (caller names the variant's load).
    int LoadSettings(SettingsStore& store, const char* caller);

    GtkWidget* m_MainVBox;
    GtkWidget* m_Notebook;
    GtkWidget* m_TabLabel;
    GtkWidget* m_ScrolledWindow;
    GtkWidget* m_ButtonPanel;
    GtkWidget* m_PageVBox;
    GtkWidget* m_HBox;
    GtkWidget* m_ButtonGroupHBox;
    GtkWidget* m_Button;
    GtkWidget* m_LockPageVBox;
    GtkWidget* m_LockTitleHBox;
    GtkWidget* m_LockTitleLabel;
    GtkWidget* m_AutoLockHBox;
    GtkWidget* m_AutoLockCheckBox;
    GtkWidget* m_AutoLockLabel;
    GtkWidget* m_ScheduleHBox;
    GtkWidget* m_ScheduleVBox;
    GtkWidget* m_ScheduleTable;
    GdkPixbuf* m_LegendPixbuf;
    GtkWidget* m_LegendImage;
    GtkWidget* m_UnlockLabel;
    GtkWidget* m_LockLabel;
    GtkWidget* m_AddCategoryButton;
    GtkWidget* m_DeleteCategoryButton;
    GtkWidget* m_AddProgramButton;
    GtkWidget* m_EditProgramButton;
    GtkWidget* m_DeleteProgramButton;
    GtkWidget* m_EditCategoryButton;
    GtkWidget* m_DefaultButton;
    GtkWidget* m_USBCheckBox;
    GtkWidget* m_ShowDlgCheckBox;
    GtkWidget* m_SystemTitleLabel;
    GtkWidget* m_CategoryTreeView;
    GtkWidget* m_ProgramTreeView;
    GtkListStore* m_CategoryListStore;
    GtkListStore* m_ProgramListStore;
    GtkTreeIter m_Iter;
    GtkCellRenderer* m_Renderer;
    GtkCellRenderer* m_CategoryNameRenderer;
    GtkTreeViewColumn* m_Column;
    LibVEKData::CTabNavigationData m_TabNavData;
    LibVEKData::CategoryInfoList* m_CategoryList;
    LibVEKData::CLockScheduleData m_LockScheduleData;
    std::vector<std::vector<GtkWidget*> > m_ScheduleButtons;
    LibVEKData::CVEKSystemSettingData m_SystemSettingData;
    LibVEKData::CDefaultConfigData m_DefaultConfigData;
    CShellSettingCtrl* m_Handler;
    std::string m_CurCategoryName;
    std::string m_CurCategoryIcon;
    std::string m_CurProgramName;
    std::string m_CurProgramIcon;
    bool m_IsScheduleDirty;
    bool m_IsTabNavDirty;
    bool m_IsSystemSettingDirty;
    CAddApplicationWindow* m_AddApplicationWindow;
    CChangeIconDlg* m_ChangeIconDlg;
};

} // namespace LibVEKGUI

#endif
