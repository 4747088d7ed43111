// Renaming categories and programs and changing their icons through the
// name-and-icon dialog, and following the program under the cursor.

#include <LibVEKGUI/CChangeIconDlg.h>
#include <LibVEKGUI/CShellSettingCtrl.h>

#include "foundation/VEKCommon.h"
#include "foundation/Widgets.h"
#include "shellsetting/ProgramLists.h"

using LibVEKData::CApplicationInfo;
using LibVEKData::CCategory;

namespace LibVEKGUI {

namespace {

// Names need only be unique among their siblings; the path of blanks asks for the name alone.
const char* const NAME_ONLY_PATH = "   ";

// The one name-and-icon dialog of the window, replaced by a new one over it.
void OpenNameAndIconDialog(CChangeIconDlg*& dialog, CShellSettingCtrl* owner, GtkWidget* window,
                           const std::string& icon, const std::string& name, const char* title, GCallback closed)
{
    DeleteChildWindow(dialog, owner);
    dialog = new CChangeIconDlg(ICONS_DIR, icon, name, title);
    dialog->Init();
    dialog->ShowModal(window, closed, owner);
}

// The name and icon the user confirmed; false after Cancel, or when our
// window, and with it the rows, is gone.
bool ConfirmedNameAndIcon(CChangeIconDlg* dialog, GtkWidget* window, std::string& name, std::string& icon)
{
    if (dialog == NULL || window == NULL || !dialog->FetchReturnStatus())
        return false;
    dialog->FetchData(name, icon);
    return true;
}

// The existence test's answer for a new name: 0 lets it through, 1 is a
// taken name (takenText, marked for translation), anything else a fault.
bool NameIsFree(int exists, GtkWidget* parent, const char* takenText)
{
    if (exists == 1)
        RefuseName(parent, takenText, Translate(takenText));
    else if (exists != 0)
        LogError("ASSERT!!!");
    return exists == 0;
}

} // namespace

int CShellSettingCtrl::OnEditCategoryBtnClicked()
{
    TraceScope trace("CShellSettingCtrl::OnEditCategoryBtnClicked");
    OpenNameAndIconDialog(m_ChangeIconDlg, this, m_Window, m_CurCategoryIcon, m_CurCategoryName,
                          Translate("Edit Category"), G_CALLBACK(GetDataFromIconDlgCallBack));
    return 0;
}

void CShellSettingCtrl::GtkOnEditCateoryBtnClicked(GtkWidget*, void* data)
{
    ForwardSignal<CShellSettingCtrl>("CShellSettingCtrl::GtkOnEditCateoryBtnClicked", data,
                                     [](CShellSettingCtrl* self) {
                                         self->OnEditCategoryBtnClicked();
                                         self->m_IsTabNavDirty = true;
                                     });
}

// The cursor moved to the row first, so it is already the current category.
void CShellSettingCtrl::GtkOnCategoryTreeRowActivated(GtkTreeView*, GtkTreePath*, GtkTreeViewColumn*, void* data)
{
    ForwardSignal<CShellSettingCtrl>("CShellSettingCtrl::GtkOnCategoryTreeRowActivated", data,
                                     [](CShellSettingCtrl* self) {
                                         self->OnEditCategoryBtnClicked();
                                         self->m_IsTabNavDirty = true;
                                     });
}

// The dialog's window is gone: the callbacks read its answer.
void CShellSettingCtrl::GetDataFromIconDlgCallBack(GtkWidget*, void* data)
{
    if (data != NULL)
        static_cast<CShellSettingCtrl*>(data)->GetDataFromIconDlg();
}

void CShellSettingCtrl::GetDataFromEditIconDlgCallBack(GtkWidget*, void* data)
{
    if (data != NULL)
        static_cast<CShellSettingCtrl*>(data)->GetDataFromEditIconDlg();
}

void CShellSettingCtrl::GetDataFromIconDlg()
{
    std::string name;
    std::string icon;
    // its own name: only the icon may have changed, and no test is made
    if (ConfirmedNameAndIcon(m_ChangeIconDlg, m_Window, name, icon) &&
        (name == m_CurCategoryName ||
         NameIsFree(m_TabNavData.IsCategoryExist(name), m_Window, N_("The specified category name already exists!"))))
        UpdateCategory(name, icon);
}

void CShellSettingCtrl::OnAddProgramButtonClicked()
{
    TraceScope trace("CShellSettingCtrl::OnAddProgramButtonClicked");
    OpenNameAndIconDialog(m_ChangeIconDlg, this, m_Window, m_CurProgramIcon, m_CurProgramName,
                          Translate("Edit Application"), G_CALLBACK(GetDataFromEditIconDlgCallBack));
}

void CShellSettingCtrl::GtkAddProgramButtonClicked(GtkWidget*, void* data)
{
    ForwardSignal<CShellSettingCtrl>("CShellSettingCtrl::GtkAddProgramButtonClicked", data,
                                     [](CShellSettingCtrl* self) { self->OnAddProgramButtonClicked(); });
}

void CShellSettingCtrl::GtkOnApplicationTreeRowActivated(GtkTreeView*, GtkTreePath*, GtkTreeViewColumn*, void* data)
{
    ForwardSignal<CShellSettingCtrl>("CShellSettingCtrl::GtkOnApplicationTreeRowActivated", data,
                                     [](CShellSettingCtrl* self) { self->OnAddProgramButtonClicked(); });
}

void CShellSettingCtrl::ChangeProgrm(GtkTreeView*, void* data)
{
    ForwardSignal<CShellSettingCtrl>("CShellSettingCtrl::ChangeProgrm", data,
                                     [](CShellSettingCtrl* self) { self->OnChangeProgrm(); });
}

void CShellSettingCtrl::OnChangeProgrm()
{
    bool categorySelected = false;
    CCategory* category = SelectedObject<CCategory>(m_CategoryTreeView, CATEGORY_POINTER_COLUMN, &categorySelected);
    if (!categorySelected)
        return;
    if (category != NULL) {
        GtkTreePath* path = NULL;
        gtk_tree_view_get_cursor(GTK_TREE_VIEW(m_ProgramTreeView), &path, NULL);
        GtkTreeModel* model = GTK_TREE_MODEL(m_ProgramListStore);
        GtkTreeIter iter;
        if (path != NULL && gtk_tree_model_get_iter(model, &iter, path)) {
            CApplicationInfo* program = NULL;
            gtk_tree_model_get(model, &iter, PROGRAM_POINTER_COLUMN, &program, -1);
            if (program != NULL) {
                m_CurProgramName = program->GetName();
                m_CurProgramIcon = program->GetCustomIcon();
            }
        }
        if (path != NULL)
            gtk_tree_path_free(path);
    }
    UpdateBtnStatus();
}

void CShellSettingCtrl::GetDataFromEditIconDlg()
{
    std::string name;
    std::string icon;
    if (!ConfirmedNameAndIcon(m_ChangeIconDlg, m_Window, name, icon))
        return;
    if (name != m_CurProgramName) {
        CCategory* category = SelectedObject<CCategory>(m_CategoryTreeView, CATEGORY_POINTER_COLUMN);
        GtkTreeIter programIter;
        if (category == NULL || !SelectedRow(m_ProgramTreeView, &programIter) ||
            !NameIsFree(category->IsApplicationExist(name, NAME_ONLY_PATH), m_Window,
                        N_("The specified application name already exists!")))
            return;
    }
    UpdateApplication(name, icon);
}

int CShellSettingCtrl::UpdateApplication(std::string name, std::string icon)
{
    if (name.empty() || icon.empty())
        return -1;
    bool categorySelected = false;
    CCategory* category = SelectedObject<CCategory>(m_CategoryTreeView, CATEGORY_POINTER_COLUMN, &categorySelected);
    if (!categorySelected)
        return -1;
    GtkTreeIter iter;
    if (!SelectedRow(m_ProgramTreeView, &iter))
        return 1;
    // a row without its category is shown renamed, but points to nothing to rename
    CApplicationInfo* program =
        category != NULL ? SelectedObject<CApplicationInfo>(m_ProgramTreeView, PROGRAM_POINTER_COLUMN) : NULL;
    SetRowNameAndIcon(m_ProgramListStore, &iter, PROGRAM_NAME_COLUMN, name, PROGRAM_ICON_COLUMN, icon);
    if (program == NULL)
        return 1;
    program->SetName(name);
    program->SetCustomIcon(icon);
    m_CurProgramName = program->GetName();
    m_CurProgramIcon = program->GetCustomIcon();
    return 1;
}

} // namespace LibVEKGUI
