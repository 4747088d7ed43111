// Program Registration page of the Shell Settings window: categories on the
// left, the programs of the selected one on the right, and the buttons that
// edit them. Every change goes to a store row and its data object together.

#include <LibVEKGUI/CMessageBox.h>
#include <LibVEKGUI/CShellSettingCtrl.h>

#include <gdk/gdkkeysyms.h>

#include <vekdata/VEKDataTools.h>

#include "foundation/VEKCommon.h"

using LibVEKData::CApplicationInfo;
using LibVEKData::CCategory;
using LibVEKData::CTabNavigationData;
using LibVEKData::CVEKDataTools;

namespace LibVEKGUI {

namespace {

enum { CATEGORY_ICON_COLUMN, CATEGORY_NAME_COLUMN, CATEGORY_POINTER_COLUMN, CATEGORY_COLUMNS };
enum { PROGRAM_ENABLE_COLUMN, PROGRAM_ICON_COLUMN, PROGRAM_NAME_COLUMN, PROGRAM_POINTER_COLUMN, PROGRAM_COLUMNS };

const int LIST_ICON_SIZE = 32;

// The file at 32 x 32, else the default application icon, else null.
GdkPixbuf* LoadListIcon(const std::string& file)
{
    GdkPixbuf* pixbuf = gdk_pixbuf_new_from_file_at_size(file.c_str(), LIST_ICON_SIZE, LIST_ICON_SIZE, NULL);
    if (pixbuf == NULL)
        pixbuf = gdk_pixbuf_new_from_file_at_size(DEFAULT_APP_ICON, LIST_ICON_SIZE, LIST_ICON_SIZE, NULL);
    return pixbuf;
}

// The store keeps its own reference to the picture.
void SetRowIcon(GtkListStore* store, GtkTreeIter* iter, int column, const std::string& file)
{
    GdkPixbuf* pixbuf = LoadListIcon(file);
    gtk_list_store_set(store, iter, column, pixbuf, -1);
    if (pixbuf != NULL)
        g_object_unref(pixbuf);
}

bool SelectedIter(GtkWidget* treeView, GtkTreeIter* iter)
{
    if (treeView == NULL)
        return false;
    GtkTreeSelection* selection = gtk_tree_view_get_selection(GTK_TREE_VIEW(treeView));
    return gtk_tree_selection_get_selected(selection, NULL, iter) != FALSE;
}

// An icon-less caption button of the given size, shown and packed at the start.
GtkWidget* PackButton(GtkWidget* box, const char* caption, int width, int height, guint padding, const char* tooltip,
                      GCallback handler, gpointer data)
{
    GtkWidget* button = gtk_button_new_with_label(caption);
    SetMinimumSize(button, width, height);
    gtk_widget_set_tooltip_text(button, tooltip);
    gtk_box_pack_start(GTK_BOX(box), button, FALSE, FALSE, padding);
    ConnectSignal(button, "clicked", handler, data);
    gtk_widget_show(button);
    return button;
}

// Moves the cursor (and so the selection) without running the cursor handler:
// the callers show the programs themselves.
void MoveCategoryCursor(GtkWidget* treeView, GtkTreeIter* iter, gpointer handlerData)
{
    GtkTreeModel* model = gtk_tree_view_get_model(GTK_TREE_VIEW(treeView));
    GtkTreePath* path = gtk_tree_model_get_path(model, iter);
    g_signal_handlers_block_by_func(treeView, (gpointer)CShellSettingCtrl::ChangeCategory, handlerData);
    gtk_tree_view_set_cursor(GTK_TREE_VIEW(treeView), path, NULL, FALSE);
    g_signal_handlers_unblock_by_func(treeView, (gpointer)CShellSettingCtrl::ChangeCategory, handlerData);
    gtk_tree_path_free(path);
}

// The lists take the room the window leaves them (they scroll): at their full
// 160 and 340 by 225 they would not fit beside the tabs and the buttons of a
// 525 x 350 window, which keeps its size. The program list takes the width.
const int LIST_MIN_HEIGHT = 120;

GtkWidget* NewListScroller(GtkWidget* row, int width, int height, gboolean expand, GtkWidget* treeView)
{
    GtkWidget* scroller = gtk_scrolled_window_new(NULL, NULL);
    gtk_container_set_border_width(GTK_CONTAINER(scroller), 0);
    gtk_widget_set_size_request(scroller, width, height);
    gtk_scrolled_window_set_policy(GTK_SCROLLED_WINDOW(scroller), GTK_POLICY_AUTOMATIC, GTK_POLICY_AUTOMATIC);
    gtk_container_add(GTK_CONTAINER(scroller), treeView);
    gtk_widget_show(treeView);
    gtk_box_pack_start(GTK_BOX(row), scroller, expand, expand, 0);
    gtk_widget_show(scroller);
    return scroller;
}

GtkTreeViewColumn* AppendColumn(GtkWidget* treeView, const char* title, GtkCellRenderer* renderer,
                                const char* attribute, int storeColumn)
{
    GtkTreeViewColumn* column =
        gtk_tree_view_column_new_with_attributes(title, renderer, attribute, storeColumn, NULL);
    gtk_tree_view_append_column(GTK_TREE_VIEW(treeView), column);
    return column;
}

GtkWidget* NewBox(int spacing, int border)
{
    GtkWidget* box = gtk_hbox_new(FALSE, spacing);
    gtk_container_set_border_width(GTK_CONTAINER(box), border);
    return box;
}

// F2 renames the category under the cursor in place. The name cell is editable
// only while that starts: an editable cell takes the clicks of a double click,
// which must open the Edit Category dialog.
gboolean StartRenamingInPlace(GtkWidget* treeView, GdkEventKey* event, gpointer data)
{
    const guint modifiers = GDK_SHIFT_MASK | GDK_CONTROL_MASK | GDK_MOD1_MASK;
    if (data == NULL || event == NULL || event->keyval != GDK_F2 || (event->state & modifiers) != 0)
        return FALSE;
    GtkTreePath* path = NULL;
    gtk_tree_view_get_cursor(GTK_TREE_VIEW(treeView), &path, NULL);
    if (path == NULL)
        return FALSE;
    GtkTreeViewColumn* column = gtk_tree_view_get_column(GTK_TREE_VIEW(treeView), 1); // "Category"
    GList* cells = column != NULL ? gtk_cell_layout_get_cells(GTK_CELL_LAYOUT(column)) : NULL;
    if (cells != NULL) {
        GtkCellRenderer* renderer = GTK_CELL_RENDERER(cells->data);
        g_object_set(renderer, "editable", TRUE, NULL);
        gtk_tree_view_set_cursor_on_cell(GTK_TREE_VIEW(treeView), path, column, renderer, TRUE);
        g_object_set(renderer, "editable", FALSE, NULL);
    }
    g_list_free(cells);
    gtk_tree_path_free(path);
    return TRUE;
}

} // namespace

void CShellSettingCtrl::initProgramRegistration()
{
    TraceScope trace("CShellSettingCtrl::initProgramRegistration");
    gpointer data = m_Handler;

    m_PageVBox = gtk_vbox_new(FALSE, 5);
    gtk_container_set_border_width(GTK_CONTAINER(m_PageVBox), 0);
    // as wide as its texts need, as tall as the notebook makes it
    SetMinimumSize(m_PageVBox, 480, -1);
    m_TabLabel = gtk_label_new(Translate("Program Registration"));
    gtk_widget_set_name(m_TabLabel, STYLE_LABEL_FONT);
    gtk_widget_show(m_TabLabel);
    gtk_notebook_append_page(GTK_NOTEBOOK(m_Notebook), m_PageVBox, m_TabLabel);
    gtk_widget_show(m_PageVBox);

    // The two lists.
    m_HBox = NewBox(5, 0);
    gtk_box_pack_start(GTK_BOX(m_PageVBox), m_HBox, TRUE, TRUE, 0);
    gtk_widget_show(m_HBox);

    m_CategoryListStore = gtk_list_store_new(CATEGORY_COLUMNS, GDK_TYPE_PIXBUF, G_TYPE_STRING, G_TYPE_POINTER);
    m_CategoryTreeView = gtk_tree_view_new_with_model(GTK_TREE_MODEL(m_CategoryListStore));
    g_object_unref(m_CategoryListStore); // the view holds the store from now on
    gtk_tree_selection_set_mode(gtk_tree_view_get_selection(GTK_TREE_VIEW(m_CategoryTreeView)),
                                GTK_SELECTION_SINGLE);
    m_Renderer = gtk_cell_renderer_pixbuf_new();
    m_Column = AppendColumn(m_CategoryTreeView, "", m_Renderer, "pixbuf", CATEGORY_ICON_COLUMN);
    m_CategoryNameRenderer = gtk_cell_renderer_text_new();
    // Renamed in place with F2 (see StartRenamingInPlace); GtkEditCategory checks the name as the dialog does.
    ConnectSignal(m_CategoryNameRenderer, "edited", G_CALLBACK(GtkEditCategory), data);
    ConnectSignal(m_CategoryTreeView, "key-press-event", G_CALLBACK(StartRenamingInPlace), data);
    m_Column =
        AppendColumn(m_CategoryTreeView, Translate("Category"), m_CategoryNameRenderer, "text", CATEGORY_NAME_COLUMN);
    ConnectSignal(m_CategoryTreeView, "cursor-changed", G_CALLBACK(ChangeCategory), data);
    ConnectSignal(m_CategoryTreeView, "row-activated", G_CALLBACK(GtkOnCategoryTreeRowActivated), data);
    m_ScrolledWindow = NewListScroller(m_HBox, 160, LIST_MIN_HEIGHT, FALSE, m_CategoryTreeView);

    m_ProgramListStore = gtk_list_store_new(PROGRAM_COLUMNS, G_TYPE_BOOLEAN, GDK_TYPE_PIXBUF, G_TYPE_STRING,
                                            G_TYPE_POINTER);
    m_ProgramTreeView = gtk_tree_view_new_with_model(GTK_TREE_MODEL(m_ProgramListStore));
    g_object_unref(m_ProgramListStore);
    m_Renderer = gtk_cell_renderer_toggle_new();
    ConnectSignal(m_Renderer, "toggled", G_CALLBACK(EnableDisableProgram), data);
    m_Column = AppendColumn(m_ProgramTreeView, Translate("Show"), m_Renderer, "active", PROGRAM_ENABLE_COLUMN);
    m_Renderer = gtk_cell_renderer_pixbuf_new();
    m_Column = AppendColumn(m_ProgramTreeView, "", m_Renderer, "pixbuf", PROGRAM_ICON_COLUMN);
    m_Renderer = gtk_cell_renderer_text_new();
    m_Column = AppendColumn(m_ProgramTreeView, Translate("Program name"), m_Renderer, "text", PROGRAM_NAME_COLUMN);
    ConnectSignal(m_ProgramTreeView, "cursor-changed", G_CALLBACK(ChangeProgrm), data);
    ConnectSignal(m_ProgramTreeView, "row-activated", G_CALLBACK(GtkOnApplicationTreeRowActivated), data);
    m_ScrolledWindow = NewListScroller(m_HBox, 300, LIST_MIN_HEIGHT, TRUE, m_ProgramTreeView);

    // The button row.
    m_HBox = NewBox(5, 3);
    gtk_widget_set_name(m_HBox, STYLE_SMALL_BUTTON);
    gtk_box_pack_start(GTK_BOX(m_PageVBox), m_HBox, FALSE, FALSE, 0);
    gtk_widget_show(m_HBox);

    m_ButtonGroupHBox = NewBox(5, 0);
    gtk_box_pack_start(GTK_BOX(m_HBox), m_ButtonGroupHBox, FALSE, FALSE, 3);
    gtk_widget_show(m_ButtonGroupHBox);
    m_AddCategoryButton = PackButton(m_ButtonGroupHBox, Translate("+"), 32, 32, 0, Translate("Add"),
                                     G_CALLBACK(AddCategory), data);
    SetAccessibleName(m_AddCategoryButton, Translate("Add category"));
    m_DeleteCategoryButton = PackButton(m_ButtonGroupHBox, Translate("-"), 32, 32, 0, Translate("Delete"),
                                        G_CALLBACK(DeleteCategory), data);
    SetAccessibleName(m_DeleteCategoryButton, Translate("Delete category"));

    m_ButtonGroupHBox = NewBox(3, 0);
    gtk_box_pack_start(GTK_BOX(m_HBox), m_ButtonGroupHBox, FALSE, FALSE, 0);
    gtk_widget_show(m_ButtonGroupHBox);
    m_EditCategoryButton = PackButton(m_ButtonGroupHBox, Translate("Edit"), 55, 32, 12, Translate("Edit"),
                                      G_CALLBACK(GtkOnEditCateoryBtnClicked), data);
    // "+", "-" and "Edit" say nothing to a screen reader by themselves
    SetAccessibleName(m_EditCategoryButton, Translate("Edit category"));
    m_AddProgramButton = PackButton(m_ButtonGroupHBox, Translate("+"), 32, 32, 0, Translate("Add"),
                                    G_CALLBACK(GtkAddProgramBtnClicked), data);
    SetAccessibleName(m_AddProgramButton, Translate("Add program"));
    m_DeleteProgramButton = PackButton(m_ButtonGroupHBox, Translate("-"), 32, 32, 10, Translate("Delete"),
                                       G_CALLBACK(GtkDeleteProgramBtnClicked), data);
    SetAccessibleName(m_DeleteProgramButton, Translate("Delete program"));
    m_EditProgramButton = PackButton(m_ButtonGroupHBox, Translate("Edit"), 55, 32, 3, Translate("Edit"),
                                     G_CALLBACK(GtkAddProgramButtonClicked), data);
    SetAccessibleName(m_EditProgramButton, Translate("Edit program"));

    m_ButtonGroupHBox = NewBox(20, 0);
    gtk_box_pack_end(GTK_BOX(m_HBox), m_ButtonGroupHBox, FALSE, FALSE, 0);
    gtk_widget_show(m_ButtonGroupHBox);
    m_DefaultButton = gtk_button_new_with_label(Translate("Restore to Default"));
    SetMinimumSize(m_DefaultButton, 155, 32);
    gtk_widget_set_tooltip_text(m_DefaultButton, Translate("Restore to Default"));
    gtk_box_pack_end(GTK_BOX(m_ButtonGroupHBox), m_DefaultButton, FALSE, FALSE, 0);
    ConnectSignal(m_DefaultButton, "clicked", G_CALLBACK(GtkOnDefaultBtnClicked), data);
    gtk_widget_show(m_DefaultButton);

    UpdateBtnStatus();
}

bool CShellSettingCtrl::ShowTabNavPolicy()
{
    TraceScope trace("CShellSettingCtrl::ShowTabNavPolicy");
    m_CategoryList = m_TabNavData.GetPCategoryInfoList();
    CCategory* first = NULL;
    GtkTreeIter firstIter;
    if (m_CategoryList != NULL) {
        for (CCategory* category : *m_CategoryList) {
            if (category == NULL)
                continue;
            gtk_list_store_append(m_CategoryListStore, &m_Iter);
            SetRowIcon(m_CategoryListStore, &m_Iter, CATEGORY_ICON_COLUMN, category->GetCategoryIcon());
            gtk_list_store_set(m_CategoryListStore, &m_Iter, CATEGORY_NAME_COLUMN, category->GetName().c_str(),
                               CATEGORY_POINTER_COLUMN, category, -1);
            if (first == NULL) {
                first = category;
                firstIter = m_Iter;
            }
        }
    }
    if (first != NULL) {
        MoveCategoryCursor(m_CategoryTreeView, &firstIter, m_Handler);
        showPrograms(first);
    }
    UpdateBtnStatus();
    return first != NULL;
}

int CShellSettingCtrl::showPrograms(CCategory* category)
{
    TraceScope trace("CShellSettingCtrl::showPrograms");
    if (category == NULL) {
        trace.Dismiss();
        return -1;
    }
    m_CurCategoryName = category->GetName();
    m_CurCategoryIcon = category->GetCategoryIcon();
    gtk_list_store_clear(m_ProgramListStore);
    LibVEKData::ApplicationInfoList* programs = category->GetPApplicationInfoList();
    if (programs == NULL)
        return 0;
    for (CApplicationInfo* program : *programs) {
        if (program == NULL)
            continue;
        gtk_list_store_append(m_ProgramListStore, &m_Iter);
        SetRowIcon(m_ProgramListStore, &m_Iter, PROGRAM_ICON_COLUMN, program->GetCustomIcon());
        gtk_list_store_set(m_ProgramListStore, &m_Iter, PROGRAM_ENABLE_COLUMN, program->GetEnable() ? TRUE : FALSE,
                           PROGRAM_NAME_COLUMN, program->GetName().c_str(), PROGRAM_POINTER_COLUMN, program, -1);
    }
    return 0;
}

bool CShellSettingCtrl::BuildNewCategoryName(const std::string& base, std::string& result)
{
    std::string candidate = base;
    // Counted against the working copy, so unsaved categories block their names too.
    for (unsigned long counter = 2; m_TabNavData.IsCategoryExist(candidate) == 1; ++counter)
        candidate = base + "(" + std::to_string(counter) + ")";
    result = candidate;
    return true;
}

int CShellSettingCtrl::UpdateCategory(std::string name, std::string icon)
{
    if (name.empty() || icon.empty())
        return -1;
    GtkTreeIter iter;
    if (!SelectedIter(m_CategoryTreeView, &iter))
        return -1;
    CCategory* category = NULL;
    gtk_tree_model_get(GTK_TREE_MODEL(m_CategoryListStore), &iter, CATEGORY_POINTER_COLUMN, &category, -1);
    gtk_list_store_set(m_CategoryListStore, &iter, CATEGORY_NAME_COLUMN, name.c_str(), -1);
    SetRowIcon(m_CategoryListStore, &iter, CATEGORY_ICON_COLUMN, icon);
    if (category != NULL) {
        category->SetName(name);
        category->SetCategoryIcon(icon);
        m_CurCategoryName = category->GetName();
        m_CurCategoryIcon = category->GetCategoryIcon();
    }
    return 1;
}

int CShellSettingCtrl::AddPrograms(const std::list<CApplicationInfo>& programs)
{
    TraceScope trace("CShellSettingCtrl::AddPrograms");
    GtkTreeIter iter;
    if (programs.empty() || !SelectedIter(m_CategoryTreeView, &iter)) {
        trace.Dismiss();
        return -1;
    }
    CCategory* category = NULL;
    gtk_tree_model_get(GTK_TREE_MODEL(m_CategoryListStore), &iter, CATEGORY_POINTER_COLUMN, &category, -1);
    if (category == NULL) {
        LogError("Cannot fetch category pointer!");
        return 0;
    }
    LibVEKData::ApplicationInfoList* list = category->GetPApplicationInfoList();
    if (list == NULL)
        return 0;
    bool filtered = false;
    for (const CApplicationInfo& chosen : programs) {
        // Accepted programs count at once, so a repeat later in the same list is filtered too.
        if (category->IsApplicationExist(chosen.GetName(), chosen.GetPath()) != 0) {
            filtered = true;
            continue;
        }
        CApplicationInfo* program = new CApplicationInfo();
        program->SetEnable(1);
        program->SetName(chosen.GetName());
        program->SetPath(chosen.GetPath());
        program->SetCustomIcon(chosen.GetCustomIcon());
        list->push_back(program);
        gtk_list_store_append(m_ProgramListStore, &m_Iter);
        SetRowIcon(m_ProgramListStore, &m_Iter, PROGRAM_ICON_COLUMN, program->GetCustomIcon());
        gtk_list_store_set(m_ProgramListStore, &m_Iter, PROGRAM_ENABLE_COLUMN, TRUE, PROGRAM_NAME_COLUMN,
                           program->GetName().c_str(), PROGRAM_POINTER_COLUMN, program, -1);
    }
    if (filtered)
        CMessageBox::Show(Translate("The same applications have been filtered!"), m_Window, GTK_MESSAGE_INFO,
                          GTK_BUTTONS_OK, GTK_DIALOG_MODAL, SHELL_CONTROLLER_ICON);
    return 0;
}

int CShellSettingCtrl::FetchTabNavData()
{
    IsTabNavDataDirty();
    return 0;
}

bool CShellSettingCtrl::IsTabNavDataDirty()
{
    // Compared with the file, not with the edit history: edits undone by hand count as unchanged.
    CTabNavigationData saved;
    saved.LoadFromFile(CONFIG_DIR "TabNavigation.xml");
    m_IsTabNavDirty = saved.IsEqual(m_TabNavData) == 0;
    return m_IsTabNavDirty;
}

int CShellSettingCtrl::OnDefaultBtnClicked()
{
    TraceScope trace("CShellSettingCtrl::OnDefaultBtnClicked");
    // The rows point into the categories that are about to be replaced.
    gtk_list_store_clear(m_CategoryListStore);
    gtk_list_store_clear(m_ProgramListStore);
    m_DefaultConfigData.LoadFromFile(CONFIG_DIR "DefaultConfig.xml");
    LibVEKData::CategoryInfoList* defaults = m_DefaultConfigData.CloneCategoryInfoList();
    if (defaults != NULL) {
        m_TabNavData.SetPCategoryInfoList(defaults);
        ShowTabNavPolicy();
    }
    return 0;
}

void CShellSettingCtrl::UpdateBtnStatus()
{
    if (m_DeleteCategoryButton == NULL)
        return; // page not built
    GtkWidget* dependent[] = {m_DeleteCategoryButton, m_AddProgramButton, m_EditCategoryButton,
                              m_DeleteProgramButton, m_EditProgramButton};
    for (GtkWidget* button : dependent)
        gtk_widget_set_sensitive(button, FALSE);
    if (m_CategoryList == NULL || m_CategoryList->empty())
        return;
    GtkTreeIter iter;
    if (!SelectedIter(m_CategoryTreeView, &iter))
        return;
    gtk_widget_set_sensitive(m_DeleteCategoryButton, TRUE);
    gtk_widget_set_sensitive(m_EditCategoryButton, TRUE);
    gtk_widget_set_sensitive(m_AddProgramButton, TRUE);
    CCategory* category = NULL;
    gtk_tree_model_get(GTK_TREE_MODEL(m_CategoryListStore), &iter, CATEGORY_POINTER_COLUMN, &category, -1);
    if (category == NULL)
        return;
    LibVEKData::ApplicationInfoList* programs = category->GetPApplicationInfoList();
    GtkTreeSelection* programSelection = gtk_tree_view_get_selection(GTK_TREE_VIEW(m_ProgramTreeView));
    if (programs != NULL && !programs->empty() && gtk_tree_selection_count_selected_rows(programSelection) > 0) {
        gtk_widget_set_sensitive(m_DeleteProgramButton, TRUE);
        gtk_widget_set_sensitive(m_EditProgramButton, TRUE);
    }
}

void CShellSettingCtrl::ChangeCategory(GtkTreeView* treeView, void* data)
{
    TraceScope trace("CShellSettingCtrl::ChangeCategory");
    CShellSettingCtrl* self = static_cast<CShellSettingCtrl*>(data);
    if (self == NULL)
        return;
    GtkTreePath* path = NULL;
    gtk_tree_view_get_cursor(treeView, &path, NULL);
    GtkTreeIter iter;
    if (path != NULL && gtk_tree_model_get_iter(gtk_tree_view_get_model(treeView), &iter, path)) {
        CCategory* category = NULL;
        gtk_tree_model_get(gtk_tree_view_get_model(treeView), &iter, CATEGORY_POINTER_COLUMN, &category, -1);
        if (category != NULL)
            self->showPrograms(category);
        self->UpdateBtnStatus();
    } else {
        self->UpdateBtnStatus();
        gtk_list_store_clear(self->m_ProgramListStore);
    }
    if (path != NULL)
        gtk_tree_path_free(path);
}

void CShellSettingCtrl::AddCategory(GtkWidget*, void* data)
{
    TraceScope trace("CShellSettingCtrl::AddCategory");
    CShellSettingCtrl* self = static_cast<CShellSettingCtrl*>(data);
    if (self == NULL || self->m_CategoryList == NULL)
        return;
    CCategory* category = new CCategory();
    std::string name;
    self->BuildNewCategoryName(Translate("New Category"), name);
    category->SetName(name);
    category->SetCategoryIcon(DEFAULT_APP_ICON);
    self->m_CategoryList->push_back(category);

    GtkTreeIter iter;
    gtk_list_store_append(self->m_CategoryListStore, &iter);
    std::string icon = category->GetCategoryIcon();
    SetRowIcon(self->m_CategoryListStore, &iter, CATEGORY_ICON_COLUMN,
               CVEKDataTools::FileExist(icon) == 1 ? icon : std::string(DEFAULT_APP_ICON));
    gtk_list_store_set(self->m_CategoryListStore, &iter, CATEGORY_NAME_COLUMN, name.c_str(),
                       CATEGORY_POINTER_COLUMN, category, -1);
    MoveCategoryCursor(self->m_CategoryTreeView, &iter, self->m_Handler);
    self->showPrograms(category);
    self->UpdateBtnStatus();
    self->m_IsTabNavDirty = true;
}

void CShellSettingCtrl::DeleteCategory(GtkWidget*, void* data)
{
    TraceScope trace("CShellSettingCtrl::DeleteCategory");
    CShellSettingCtrl* self = static_cast<CShellSettingCtrl*>(data);
    if (self == NULL)
        return;
    GtkTreeIter iter;
    if (SelectedIter(self->m_CategoryTreeView, &iter)) {
        CCategory* category = NULL;
        gtk_tree_model_get(GTK_TREE_MODEL(self->m_CategoryListStore), &iter, CATEGORY_POINTER_COLUMN, &category,
                           -1);
        // The rows point into the category: take them away before it is freed.
        gtk_list_store_clear(self->m_ProgramListStore);
        gtk_list_store_remove(self->m_CategoryListStore, &iter);
        if (category != NULL)
            self->m_TabNavData.RemoveCategory(category);
    } else {
        gtk_list_store_clear(self->m_ProgramListStore);
    }
    self->m_IsTabNavDirty = true;
    self->UpdateBtnStatus();
}

void CShellSettingCtrl::GtkAddProgramBtnClicked(GtkWidget*, void* data)
{
    TraceScope trace("CShellSettingCtrl::GtkAddProgramBtnClicked");
    CShellSettingCtrl* self = static_cast<CShellSettingCtrl*>(data);
    if (self == NULL)
        return;
    self->OnAddProgram();
    self->m_IsTabNavDirty = true;
}

void CShellSettingCtrl::GtkDeleteProgramBtnClicked(GtkWidget*, void* data)
{
    TraceScope trace("CShellSettingCtrl::GtkDeleteProgramBtnClicked");
    CShellSettingCtrl* self = static_cast<CShellSettingCtrl*>(data);
    if (self == NULL)
        return;
    GtkTreeIter categoryIter;
    GtkTreeIter programIter;
    if (SelectedIter(self->m_CategoryTreeView, &categoryIter) &&
        SelectedIter(self->m_ProgramTreeView, &programIter)) {
        CCategory* category = NULL;
        CApplicationInfo* program = NULL;
        gtk_tree_model_get(GTK_TREE_MODEL(self->m_CategoryListStore), &categoryIter, CATEGORY_POINTER_COLUMN,
                           &category, -1);
        gtk_tree_model_get(GTK_TREE_MODEL(self->m_ProgramListStore), &programIter, PROGRAM_POINTER_COLUMN,
                           &program, -1);
        gtk_list_store_remove(self->m_ProgramListStore, &programIter);
        if (category != NULL && program != NULL)
            self->m_TabNavData.RemoveProgram(category, program);
        self->UpdateBtnStatus();
    }
    self->m_IsTabNavDirty = true;
}

void CShellSettingCtrl::GtkOnDefaultBtnClicked(GtkWidget*, void* data)
{
    TraceScope trace("CShellSettingCtrl::GtkOnDefaultBtnClicked");
    CShellSettingCtrl* self = static_cast<CShellSettingCtrl*>(data);
    if (self == NULL)
        return;
    int answer = CMessageBox::Show(Translate("Do you want to restore the default configuration?"), self->m_Window,
                                   GTK_MESSAGE_INFO, GTK_BUTTONS_YES_NO, GTK_DIALOG_DESTROY_WITH_PARENT,
                                   SHELL_CONTROLLER_ICON);
    if (answer == GTK_RESPONSE_YES) {
        self->OnDefaultBtnClicked();
        self->UpdateBtnStatus();
    }
    self->m_IsTabNavDirty = true;
}

void CShellSettingCtrl::EnableDisableProgram(GtkCellRendererToggle*, char* path, void* data)
{
    TraceScope trace("CShellSettingCtrl::EnableDisableProgram");
    CShellSettingCtrl* self = static_cast<CShellSettingCtrl*>(data);
    if (self == NULL || path == NULL)
        return;
    GtkTreeModel* model = GTK_TREE_MODEL(self->m_ProgramListStore);
    GtkTreeIter iter;
    if (gtk_tree_model_get_iter_from_string(model, &iter, path)) {
        gboolean enabled = FALSE;
        CApplicationInfo* program = NULL;
        gtk_tree_model_get(model, &iter, PROGRAM_ENABLE_COLUMN, &enabled, PROGRAM_POINTER_COLUMN, &program, -1);
        enabled = !enabled;
        gtk_list_store_set(self->m_ProgramListStore, &iter, PROGRAM_ENABLE_COLUMN, enabled, -1);
        if (program != NULL)
            program->SetEnable(enabled ? 1 : 0);
    }
    self->m_IsTabNavDirty = true;
}

void CShellSettingCtrl::GtkEditCategory(GtkCellRendererText*, char* path, char* text, void* data)
{
    TraceScope trace("CShellSettingCtrl::GtkEditCategory");
    CShellSettingCtrl* self = static_cast<CShellSettingCtrl*>(data);
    if (self == NULL || path == NULL)
        return;
    std::string name = text != NULL ? text : "";
    if (name.empty()) {
        if (CMessageBox::Show(Translate("Please enter category name!"), self->m_Window, GTK_MESSAGE_INFO,
                              GTK_BUTTONS_OK, GTK_DIALOG_DESTROY_WITH_PARENT, SHELL_CONTROLLER_ICON) ==
            GTK_RESPONSE_OK)
            self->OnEditCategoryBtnClicked();
        return;
    }
    GtkTreeModel* model = GTK_TREE_MODEL(self->m_CategoryListStore);
    GtkTreeIter iter;
    if (!gtk_tree_model_get_iter_from_string(model, &iter, path))
        return;
    CCategory* category = NULL;
    gtk_tree_model_get(model, &iter, CATEGORY_POINTER_COLUMN, &category, -1);
    std::string current = category != NULL ? category->GetName() : "";
    if (name == current)
        return;
    // The same rules as the Edit Category dialog.
    std::string error;
    if (CVEKDataTools::IsInputValid(name, error) < 0) {
        LogError(error);
        CMessageBox::Show(error, self->m_Window, GTK_MESSAGE_ERROR, GTK_BUTTONS_OK, GTK_DIALOG_MODAL,
                          SHELL_CONTROLLER_ICON);
        return;
    }
    if (self->m_TabNavData.IsCategoryExist(name) != 0) {
        LogError("The specified category name already exists!");
        CMessageBox::Show(Translate("The specified category name already exists!"), self->m_Window,
                          GTK_MESSAGE_ERROR, GTK_BUTTONS_OK, GTK_DIALOG_MODAL, SHELL_CONTROLLER_ICON);
        return;
    }
    gtk_list_store_set(self->m_CategoryListStore, &iter, CATEGORY_NAME_COLUMN, name.c_str(), -1);
    if (category != NULL) {
        category->SetName(name);
        // The Edit Category dialog starts with the shown category's name.
        GtkTreeIter selected;
        if (SelectedIter(self->m_CategoryTreeView, &selected) && selected.user_data == iter.user_data)
            self->m_CurCategoryName = category->GetName();
    }
    self->m_IsTabNavDirty = true;
}

} // namespace LibVEKGUI
