// Renaming categories and programs and changing their icons through the
// name-and-icon dialog, and following the program under the cursor.

#include <LibVEKGUI/CChangeIconDlg.h>
#include <LibVEKGUI/CMessageBox.h>
#include <LibVEKGUI/CShellSettingCtrl.h>

#include "foundation/VEKCommon.h"

using LibVEKData::CApplicationInfo;
using LibVEKData::CCategory;

namespace LibVEKGUI {

namespace {

// Columns of the two stores (see the Program Registration page).
const int CATEGORY_POINTER_COLUMN = 2;
const int PROGRAM_ICON_COLUMN = 1;
const int PROGRAM_NAME_COLUMN = 2;
const int PROGRAM_POINTER_COLUMN = 3;

// Names need only be unique among their siblings; the path of blanks asks for the name alone.
const char* const NAME_ONLY_PATH = "   ";

bool SelectedRow(GtkWidget* treeView, GtkTreeModel** model, GtkTreeIter* iter)
{
    if (treeView == NULL)
        return false;
    return gtk_tree_selection_get_selected(gtk_tree_view_get_selection(GTK_TREE_VIEW(treeView)), model, iter) !=
           FALSE;
}

CCategory* SelectedCategory(GtkWidget* categoryTreeView, bool* rowSelected)
{
    GtkTreeModel* model = NULL;
    GtkTreeIter iter;
    *rowSelected = SelectedRow(categoryTreeView, &model, &iter);
    if (!*rowSelected)
        return NULL;
    CCategory* category = NULL;
    gtk_tree_model_get(model, &iter, CATEGORY_POINTER_COLUMN, &category, -1);
    return category;
}

void ShowNameTaken(GtkWidget* parent, const char* logText, const char* shownText)
{
    LogError(logText);
    CMessageBox::Show(shownText, parent, GTK_MESSAGE_ERROR, GTK_BUTTONS_OK, GTK_DIALOG_MODAL, SHELL_CONTROLLER_ICON);
}

} // namespace

int CShellSettingCtrl::OnEditCategoryBtnClicked()
{
    TraceScope trace("CShellSettingCtrl::OnEditCategoryBtnClicked");
    if (m_ChangeIconDlg != NULL) {
        delete m_ChangeIconDlg;
        m_ChangeIconDlg = NULL;
    }
    m_ChangeIconDlg = new CChangeIconDlg(ICONS_DIR, m_CurCategoryIcon, m_CurCategoryName, Translate("Edit Category"));
    m_ChangeIconDlg->Init();
    m_ChangeIconDlg->ShowModal(m_Window, G_CALLBACK(GetDataFromIconDlgCallBack), this);
    return 0;
}

void CShellSettingCtrl::GtkOnEditCateoryBtnClicked(GtkWidget*, void* data)
{
    TraceScope trace("CShellSettingCtrl::GtkOnEditCateoryBtnClicked");
    CShellSettingCtrl* self = static_cast<CShellSettingCtrl*>(data);
    if (self == NULL)
        return;
    self->OnEditCategoryBtnClicked();
    self->m_IsTabNavDirty = true;
}

void CShellSettingCtrl::GtkOnCategoryTreeRowActivated(GtkTreeView*, GtkTreePath*, GtkTreeViewColumn*, void* data)
{
    TraceScope trace("CShellSettingCtrl::GtkOnCategoryTreeRowActivated");
    CShellSettingCtrl* self = static_cast<CShellSettingCtrl*>(data);
    if (self == NULL)
        return;
    // The cursor moved to the row first, so it is already the current category.
    self->OnEditCategoryBtnClicked();
    self->m_IsTabNavDirty = true;
}

void CShellSettingCtrl::GetDataFromIconDlgCallBack(GtkWidget*, void* data)
{
    if (data != NULL)
        static_cast<CShellSettingCtrl*>(data)->GetDataFromIconDlg();
}

void CShellSettingCtrl::GetDataFromIconDlg()
{
    // Without our window the rows are gone too.
    if (m_ChangeIconDlg == NULL || m_Window == NULL || !m_ChangeIconDlg->FetchReturnStatus())
        return;
    std::string name;
    std::string icon;
    m_ChangeIconDlg->FetchData(name, icon);
    if (name == m_CurCategoryName) {
        UpdateCategory(name, icon); // only the icon may have changed
        return;
    }
    switch (m_TabNavData.IsCategoryExist(name)) {
    case 0:
        UpdateCategory(name, icon);
        break;
    case 1:
        ShowNameTaken(m_Window, "The specified category name already exists!",
                      Translate("The specified category name already exists!"));
        break;
    default:
        LogError("ASSERT!!!");
        break;
    }
}

void CShellSettingCtrl::OnAddProgramButtonClicked()
{
    TraceScope trace("CShellSettingCtrl::OnAddProgramButtonClicked");
    if (m_ChangeIconDlg != NULL) {
        delete m_ChangeIconDlg;
        m_ChangeIconDlg = NULL;
    }
    m_ChangeIconDlg =
        new CChangeIconDlg(ICONS_DIR, m_CurProgramIcon, m_CurProgramName, Translate("Edit Application"));
    m_ChangeIconDlg->Init();
    m_ChangeIconDlg->ShowModal(m_Window, G_CALLBACK(GetDataFromEditIconDlgCallBack), this);
}

void CShellSettingCtrl::GtkAddProgramButtonClicked(GtkWidget*, void* data)
{
    TraceScope trace("CShellSettingCtrl::GtkAddProgramButtonClicked");
    if (data != NULL)
        static_cast<CShellSettingCtrl*>(data)->OnAddProgramButtonClicked();
}

void CShellSettingCtrl::GtkOnApplicationTreeRowActivated(GtkTreeView*, GtkTreePath*, GtkTreeViewColumn*, void* data)
{
    TraceScope trace("CShellSettingCtrl::GtkOnApplicationTreeRowActivated");
    if (data != NULL)
        static_cast<CShellSettingCtrl*>(data)->OnAddProgramButtonClicked();
}

void CShellSettingCtrl::ChangeProgrm(GtkTreeView*, void* data)
{
    TraceScope trace("CShellSettingCtrl::ChangeProgrm");
    if (data != NULL)
        static_cast<CShellSettingCtrl*>(data)->OnChangeProgrm();
}

void CShellSettingCtrl::OnChangeProgrm()
{
    bool categorySelected = false;
    CCategory* category = SelectedCategory(m_CategoryTreeView, &categorySelected);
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

void CShellSettingCtrl::GetDataFromEditIconDlgCallBack(GtkWidget*, void* data)
{
    if (data != NULL)
        static_cast<CShellSettingCtrl*>(data)->GetDataFromEditIconDlg();
}

void CShellSettingCtrl::GetDataFromEditIconDlg()
{
    if (m_ChangeIconDlg == NULL || m_Window == NULL || !m_ChangeIconDlg->FetchReturnStatus())
        return;
    std::string name;
    std::string icon;
    m_ChangeIconDlg->FetchData(name, icon);
    if (name == m_CurProgramName) {
        UpdateApplication(name, icon);
        return;
    }
    bool categorySelected = false;
    CCategory* category = SelectedCategory(m_CategoryTreeView, &categorySelected);
    GtkTreeIter programIter;
    if (category == NULL || !SelectedRow(m_ProgramTreeView, NULL, &programIter))
        return;
    switch (category->IsApplicationExist(name, NAME_ONLY_PATH)) {
    case 0:
        UpdateApplication(name, icon);
        break;
    case 1:
        ShowNameTaken(m_Window, "The specified application name already exists!",
                      Translate("The specified application name already exists!"));
        break;
    default:
        LogError("ASSERT!!!");
        break;
    }
}

int CShellSettingCtrl::UpdateApplication(std::string name, std::string icon)
{
    if (name.empty() || icon.empty())
        return -1;
    bool categorySelected = false;
    CCategory* category = SelectedCategory(m_CategoryTreeView, &categorySelected);
    if (!categorySelected)
        return -1;
    GtkTreeIter iter;
    if (!SelectedRow(m_ProgramTreeView, NULL, &iter))
        return 1;
    CApplicationInfo* program = NULL;
    if (category != NULL)
        gtk_tree_model_get(GTK_TREE_MODEL(m_ProgramListStore), &iter, PROGRAM_POINTER_COLUMN, &program, -1);
    GdkPixbuf* pixbuf = gdk_pixbuf_new_from_file_at_size(icon.c_str(), 32, 32, NULL);
    if (pixbuf == NULL)
        pixbuf = gdk_pixbuf_new_from_file_at_size(DEFAULT_APP_ICON, 32, 32, NULL);
    gtk_list_store_set(m_ProgramListStore, &iter, PROGRAM_NAME_COLUMN, name.c_str(), PROGRAM_ICON_COLUMN, pixbuf,
                       -1);
    if (pixbuf != NULL)
        g_object_unref(pixbuf);
    if (program != NULL) {
        program->SetName(name);
        program->SetCustomIcon(icon);
        m_CurProgramName = program->GetName();
        m_CurProgramIcon = program->GetCustomIcon();
    }
    return 1;
}

} // namespace LibVEKGUI
