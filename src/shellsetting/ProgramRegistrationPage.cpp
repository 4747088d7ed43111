// Program Registration page of the Shell Settings window: categories on the
// left, the programs of the selected one on the right, and the buttons that
// edit them. Every change goes to a store row and its data object together.

#include <LibVEKGUI/CShellSettingCtrl.h>

#include <gdk/gdkkeysyms.h>

#include <vekdata/VEKDataTools.h>

#include "foundation/VEKCommon.h"
#include "foundation/Widgets.h"
#include "shellsetting/PageParts.h"
#include "shellsetting/ProgramLists.h"

using LibVEKData::CApplicationInfo;
using LibVEKData::CCategory;
using LibVEKData::CTabNavigationData;
using LibVEKData::CVEKDataTools;

namespace LibVEKGUI {

namespace {

// A caption button packed at the start of box and shown.
GtkWidget* PackButton(GtkWidget* box, const char* caption, int width, guint padding, const char* tooltip,
                      GCallback handler, gpointer data)
{
    return PackStart(box, NewButton(caption, width, 32, handler, data, tooltip), padding);
}

// The list whose rows filled now may get their pictures after the first
// drawing, or null: the window is not on the screen yet, so nobody sees a row
// without its picture.
GtkWidget* IconsLaterFor(GtkWidget* window, GtkWidget* treeView)
{
    return window != NULL && !gtk_widget_get_mapped(window) ? treeView : NULL;
}

// A category row at the end of the list, showing that icon file. Each row
// arrives whole: the view measures it once instead of after every column.
// iconLater: the list (of store) that gets the picture later, or null.
void AppendCategoryRow(GtkListStore* store, CCategory* category, const std::string& icon, GtkTreeIter* iter,
                       GtkWidget* iconLater)
{
    GdkPixbuf* pixbuf = iconLater != NULL ? NULL : LoadListIcon(icon);
    gtk_list_store_insert_with_values(store, iter, -1, CATEGORY_ICON_COLUMN, pixbuf, CATEGORY_NAME_COLUMN,
                                      category->GetName().c_str(), CATEGORY_POINTER_COLUMN, category, -1);
    if (pixbuf != NULL)
        g_object_unref(pixbuf);
    if (iconLater != NULL)
        SetRowIconLater(iconLater, iter, CATEGORY_ICON_COLUMN, icon);
}

void AppendProgramRow(GtkListStore* store, CApplicationInfo* program, GtkWidget* iconLater)
{
    GdkPixbuf* pixbuf = iconLater != NULL ? NULL : LoadListIcon(program->GetCustomIcon());
    GtkTreeIter iter;
    gtk_list_store_insert_with_values(store, &iter, -1, PROGRAM_ENABLE_COLUMN, program->GetEnable() ? TRUE : FALSE,
                                      PROGRAM_ICON_COLUMN, pixbuf, PROGRAM_NAME_COLUMN, program->GetName().c_str(),
                                      PROGRAM_POINTER_COLUMN, program, -1);
    if (pixbuf != NULL)
        g_object_unref(pixbuf);
    if (iconLater != NULL)
        SetRowIconLater(iconLater, &iter, PROGRAM_ICON_COLUMN, program->GetCustomIcon());
}

// Moves the cursor (and so the selection) without running the cursor handler:
// the callers show the programs themselves.
void MoveCategoryCursor(GtkWidget* treeView, GtkTreeIter* iter, gpointer handlerData)
{
    // The handler is found again by function and data together, so handlerData has to be the same
    // pointer that was given when ChangeCategory was connected, which is m_Handler. With another
    // pointer nothing would be blocked and the programs would be listed twice.
    GtkTreeModel* model = gtk_tree_view_get_model(GTK_TREE_VIEW(treeView));
    GtkTreePath* path = gtk_tree_model_get_path(model, iter);
    g_signal_handlers_block_by_func(treeView, (gpointer)CShellSettingCtrl::ChangeCategory, handlerData);
    // Setting the cursor also selects the row, and the selection is what UpdateBtnStatus and the
    // add and delete handlers read. FALSE keeps the cell from going into editing.
    gtk_tree_view_set_cursor(GTK_TREE_VIEW(treeView), path, NULL, FALSE);
    g_signal_handlers_unblock_by_func(treeView, (gpointer)CShellSettingCtrl::ChangeCategory, handlerData);
    gtk_tree_path_free(path);
}

// The lists take the room the window leaves them (they scroll): at their full
// 160 and 340 by 225 they would not fit beside the tabs and the buttons of a
// 525 x 350 window, which keeps its size. The program list takes the width.
const int LIST_MIN_HEIGHT = 120;

// The list comes out when its scroller is first mapped, that is when its page is
// first shown: until then the window's size requests need not measure every
// row. The scroller's own size is fixed, so the page keeps its size.
void ShowListOnFirstMap(GtkWidget* scroller, gpointer)
{
    g_signal_handlers_disconnect_by_func(scroller, (gpointer)ShowListOnFirstMap, NULL);
    GtkWidget* treeView = gtk_bin_get_child(GTK_BIN(scroller));
    if (treeView != NULL)
        gtk_widget_show(treeView);
}

GtkWidget* NewListScroller(GtkWidget* row, int width, int height, gboolean expand, GtkWidget* treeView)
{
    GtkWidget* scroller = gtk_scrolled_window_new(NULL, NULL);
    gtk_container_set_border_width(GTK_CONTAINER(scroller), 0);
    gtk_widget_set_size_request(scroller, width, height);
    gtk_scrolled_window_set_policy(GTK_SCROLLED_WINDOW(scroller), GTK_POLICY_AUTOMATIC, GTK_POLICY_AUTOMATIC);
    gtk_container_add(GTK_CONTAINER(scroller), treeView);
    gtk_widget_set_no_show_all(treeView, TRUE);
    g_signal_connect(scroller, "map", G_CALLBACK(ShowListOnFirstMap), NULL);
    gtk_box_pack_start(GTK_BOX(row), scroller, expand, expand, 0);
    gtk_widget_show(scroller);
    return scroller;
}

// Binds one renderer attribute to one store column, so a later change of that store column redraws
// the cell with no further code. Columns appear in the order of the calls.
GtkTreeViewColumn* AppendColumn(GtkWidget* treeView, const char* title, GtkCellRenderer* renderer,
                                const char* attribute, int storeColumn)
{
    GtkTreeViewColumn* column = gtk_tree_view_column_new_with_attributes(title, renderer, attribute, storeColumn, NULL);
    gtk_tree_view_append_column(GTK_TREE_VIEW(treeView), column);
    return column;
}

// F2 renames the category under the cursor in place. The name cell is editable
// only while that starts: an editable cell takes the clicks of a double click,
// which must open the Edit Category dialog.
gboolean StartRenamingInPlace(GtkWidget* treeView, GdkEventKey* event, gpointer data)
{
    // Only Shift, Control and Alt count as modifiers. Lock keys also set bits in the event state,
    // and comparing the whole state with zero would make F2 fail while Caps Lock or Num Lock is
    // on.
    const guint modifiers = GDK_SHIFT_MASK | GDK_CONTROL_MASK | GDK_MOD1_MASK;
    // FALSE passes the key on, so the tree view keeps its own keyboard handling for everything
    // except a plain F2.
    if (data == NULL || event == NULL || event->keyval != GDK_F2 || (event->state & modifiers) != 0)
        return FALSE;
    // The path stays NULL when no row has the cursor, for example in an empty list. Otherwise it
    // is a copy that has to be freed below.
    GtkTreePath* path = NULL;
    gtk_tree_view_get_cursor(GTK_TREE_VIEW(treeView), &path, NULL);
    if (path == NULL)
        return FALSE;
    GtkTreeViewColumn* column = gtk_tree_view_get_column(GTK_TREE_VIEW(treeView), 1); // "Category"
    GList* cells = column != NULL ? gtk_cell_layout_get_cells(GTK_CELL_LAYOUT(column)) : NULL;
    if (cells != NULL) {
        GtkCellRenderer* renderer = GTK_CELL_RENDERER(cells->data);
        // The order matters: the cell must be editable when set_cursor_on_cell starts the editor,
        // and can be locked again straight after, because the running editor no longer depends on
        // the property. Its result arrives in GtkEditCategory through the "edited" signal.
        g_object_set(renderer, "editable", TRUE, NULL);
        gtk_tree_view_set_cursor_on_cell(GTK_TREE_VIEW(treeView), path, column, renderer, TRUE);
        g_object_set(renderer, "editable", FALSE, NULL);
    }
    // Frees just the list nodes; the renderers in them belong to the column. A NULL list is
    // allowed here.
    g_list_free(cells);
    gtk_tree_path_free(path);
    // TRUE ends the handling of this key press, so the view does not act on the F2 that opened the
    // editor.
    return TRUE;
}

} // namespace

// Builds the page once, with empty lists. It needs m_Handler and m_Notebook, so
// AttachBaseClassGTKHandler sets the handler and runs initWindow first. The rows come later from
// ShowTabNavPolicy, which in turn needs the stores and views made here.
void CShellSettingCtrl::initProgramRegistration()
{
    TraceScope trace("CShellSettingCtrl::initProgramRegistration");
    gpointer data = m_Handler;

    GtkWidget* tabLabel = NULL;
    GtkWidget* page = AppendPage(m_Notebook, Translate("Program Registration"), &tabLabel);
    // as wide as its texts need, as tall as the notebook makes it
    SetMinimumSize(page, 480, -1);

    // The two lists.
    GtkWidget* lists = gtk_hbox_new(FALSE, 5);
    gtk_box_pack_start(GTK_BOX(page), lists, TRUE, TRUE, 0);
    gtk_widget_show(lists);

    // The types must stand in the order of the column constants, since each column is addressed by
    // its index. G_TYPE_POINTER carries an address without copying or freeing what it points to.
    m_CategoryListStore = gtk_list_store_new(CATEGORY_COLUMNS, GDK_TYPE_PIXBUF, G_TYPE_STRING, G_TYPE_POINTER);
    m_CategoryTreeView = gtk_tree_view_new_with_model(GTK_TREE_MODEL(m_CategoryListStore));
    g_object_unref(m_CategoryListStore); // the view holds the store from now on
    gtk_tree_selection_set_mode(gtk_tree_view_get_selection(GTK_TREE_VIEW(m_CategoryTreeView)), GTK_SELECTION_SINGLE);
    // The icon column goes in before the name column, which gives the name column index 1.
    // StartRenamingInPlace looks it up by that index, so a column inserted ahead of it would break
    // F2.
    AppendColumn(m_CategoryTreeView, "", gtk_cell_renderer_pixbuf_new(), "pixbuf", CATEGORY_ICON_COLUMN);
    m_CategoryNameRenderer = gtk_cell_renderer_text_new();
    // Renamed in place with F2 (see StartRenamingInPlace); GtkEditCategory checks the name as the dialog does.
    ConnectSignal(m_CategoryNameRenderer, "edited", G_CALLBACK(GtkEditCategory), data);
    ConnectSignal(m_CategoryTreeView, "key-press-event", G_CALLBACK(StartRenamingInPlace), data);
    AppendColumn(m_CategoryTreeView, Translate("Category"), m_CategoryNameRenderer, "text", CATEGORY_NAME_COLUMN);
    ConnectSignal(m_CategoryTreeView, "cursor-changed", G_CALLBACK(ChangeCategory), data);
    ConnectSignal(m_CategoryTreeView, "row-activated", G_CALLBACK(GtkOnCategoryTreeRowActivated), data);
    NewListScroller(lists, 160, LIST_MIN_HEIGHT, FALSE, m_CategoryTreeView);

    m_ProgramListStore =
        gtk_list_store_new(PROGRAM_COLUMNS, G_TYPE_BOOLEAN, GDK_TYPE_PIXBUF, G_TYPE_STRING, G_TYPE_POINTER);
    m_ProgramTreeView = gtk_tree_view_new_with_model(GTK_TREE_MODEL(m_ProgramListStore));
    // As with the category store, the view now keeps the store alive and m_ProgramListStore is a
    // borrowed pointer, valid as long as the view exists.
    g_object_unref(m_ProgramListStore);
    GtkCellRenderer* showRenderer = gtk_cell_renderer_toggle_new();
    // A toggle renderer does not change its own state on a click. It reports the row, and the tick
    // moves only because EnableDisableProgram writes the new value into the store.
    ConnectSignal(showRenderer, "toggled", G_CALLBACK(EnableDisableProgram), data);
    AppendColumn(m_ProgramTreeView, Translate("Show"), showRenderer, "active", PROGRAM_ENABLE_COLUMN);
    AppendColumn(m_ProgramTreeView, "", gtk_cell_renderer_pixbuf_new(), "pixbuf", PROGRAM_ICON_COLUMN);
    GtkCellRenderer* nameRenderer = gtk_cell_renderer_text_new();
    GtkTreeViewColumn* nameColumn =
        AppendColumn(m_ProgramTreeView, Translate("Program name"), nameRenderer, "text", PROGRAM_NAME_COLUMN);
    ConnectSignal(m_ProgramTreeView, "cursor-changed", G_CALLBACK(ChangeProgrm), data);
    ConnectSignal(m_ProgramTreeView, "row-activated", G_CALLBACK(GtkOnApplicationTreeRowActivated), data);
    GtkWidget* programScroller = NewListScroller(lists, 300, LIST_MIN_HEIGHT, TRUE, m_ProgramTreeView);

    // The button row: category "+" and "-"; the two "Edit" buttons around the
    // program "+" and "-"; "Restore to Default" at the end.
    GtkWidget* buttons = PackRow(page, 5, 3, 0);
    gtk_widget_set_name(buttons, STYLE_SMALL_BUTTON);
    GtkWidget* categoryGroup = PackRow(buttons, 5, 0, 3);
    GtkWidget* editGroup = PackRow(buttons, 3, 0, 0);
    // Each entry holds the address of a member, so the loop below can both create the button and
    // store it. The order of entries within a group is the order on screen, left to right.
    const struct {
        GtkWidget** button;
        GtkWidget* group;
        const char* caption;
        int width;
        guint padding;
        const char* tooltip;
        GCallback handler;
        const char* spokenName; // "+", "-" and "Edit" say nothing to a screen reader by themselves
    } pageButtons[] = {
        {&m_AddCategoryButton, categoryGroup, Translate("+"), 32, 0, Translate("Add"), G_CALLBACK(AddCategory),
         Translate("Add category")},
        {&m_DeleteCategoryButton, categoryGroup, Translate("-"), 32, 0, Translate("Delete"), G_CALLBACK(DeleteCategory),
         Translate("Delete category")},
        {&m_EditCategoryButton, editGroup, Translate("Edit"), 55, 12, Translate("Edit"),
         G_CALLBACK(GtkOnEditCateoryBtnClicked), Translate("Edit category")},
        {&m_AddProgramButton, editGroup, Translate("+"), 32, 0, Translate("Add"), G_CALLBACK(GtkAddProgramBtnClicked),
         Translate("Add program")},
        {&m_DeleteProgramButton, editGroup, Translate("-"), 32, 10, Translate("Delete"),
         G_CALLBACK(GtkDeleteProgramBtnClicked), Translate("Delete program")},
        {&m_EditProgramButton, editGroup, Translate("Edit"), 55, 3, Translate("Edit"),
         G_CALLBACK(GtkAddProgramButtonClicked), Translate("Edit program")},
    };
    for (const auto& b : pageButtons) {
        *b.button = PackButton(b.group, b.caption, b.width, b.padding, b.tooltip, b.handler, data);
        SetAccessibleName(*b.button, b.spokenName);
    }

    GtkWidget* restoreGroup = gtk_hbox_new(FALSE, 20);
    // Packed from the end of the row, so the restore button stays at the far side however wide the
    // other groups are.
    gtk_box_pack_end(GTK_BOX(buttons), restoreGroup, FALSE, FALSE, 0);
    gtk_widget_show(restoreGroup);
    m_DefaultButton = NewButton(Translate("Restore to Default"), 155, 32, G_CALLBACK(GtkOnDefaultBtnClicked), data,
                                Translate("Restore to Default"));
    gtk_box_pack_end(GTK_BOX(restoreGroup), m_DefaultButton, FALSE, FALSE, 0);
    gtk_widget_show(m_DefaultButton);

    // what the members name: the widgets of their kind built last
    m_ScrolledWindow = programScroller;
    m_ButtonGroupHBox = restoreGroup;
    m_Renderer = nameRenderer;
    m_Column = nameColumn;
    // m_CategoryList is still NULL from the constructor at this point, so this call disables the
    // five buttons that depend on a selection until there are rows to act on.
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
            GtkTreeIter iter;
            AppendCategoryRow(m_CategoryListStore, category, category->GetCategoryIcon(), &iter,
                              IconsLaterFor(m_Window, m_CategoryTreeView));
            if (first == NULL) {
                first = category;
                firstIter = iter;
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
    CancelRowIcons(m_ProgramTreeView);
    gtk_list_store_clear(m_ProgramListStore);
    LibVEKData::ApplicationInfoList* programs = category->GetPApplicationInfoList();
    if (programs == NULL)
        return 0;
    GtkWidget* iconsLater = IconsLaterFor(m_Window, m_ProgramTreeView);
    for (CApplicationInfo* program : *programs) {
        if (program != NULL)
            AppendProgramRow(m_ProgramListStore, program, iconsLater);
    }
    return 0;
}

// Returns base itself when it is free, otherwise the first free numbered form. With "New Category"
// and "New Category(2)" both taken, the counter goes from 2 to 3 and the result is "New
// Category(3)". The result is always true.
bool CShellSettingCtrl::BuildNewCategoryName(const std::string& base, std::string& result)
{
    std::string candidate = base;
    // Counted against the working copy, so unsaved categories block their names too.
    for (unsigned long counter = 2; m_TabNavData.IsCategoryExist(candidate) == 1; ++counter)
        candidate = base + "(" + std::to_string(counter) + ")";
    result = candidate;
    return true;
}

// Writes a new name and icon to the selected row and its category. An empty name, an empty icon or
// no selected row gives -1 and changes nothing; otherwise the result is 1. It does not look for
// duplicate or invalid names, so that has to happen before the call.
int CShellSettingCtrl::UpdateCategory(std::string name, std::string icon)
{
    GtkTreeIter iter;
    if (name.empty() || icon.empty() || !SelectedRow(m_CategoryTreeView, &iter))
        return -1;
    CCategory* category = SelectedObject<CCategory>(m_CategoryTreeView, CATEGORY_POINTER_COLUMN);
    SetRowNameAndIcon(m_CategoryListStore, &iter, CATEGORY_NAME_COLUMN, name, CATEGORY_ICON_COLUMN, icon);
    if (category != NULL) {
        category->SetName(name);
        category->SetCategoryIcon(icon);
        // Keeps the remembered name and icon in step with the row, since showPrograms, which
        // normally sets them, does not run here.
        m_CurCategoryName = category->GetName();
        m_CurCategoryIcon = category->GetCategoryIcon();
    }
    return 1;
}

int CShellSettingCtrl::AddPrograms(const std::list<CApplicationInfo>& programs)
{
    TraceScope trace("CShellSettingCtrl::AddPrograms");
    bool categorySelected = false;
    CCategory* category = SelectedObject<CCategory>(m_CategoryTreeView, CATEGORY_POINTER_COLUMN, &categorySelected);
    if (programs.empty() || !categorySelected) {
        trace.Dismiss();
        return -1;
    }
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
        AppendProgramRow(m_ProgramListStore, program, NULL);
    }
    if (filtered)
        ShowNotice(m_Window, Translate("The same applications have been filtered!"));
    return 0;
}

// There is nothing to read back from the widgets, because the handlers of this page edit
// m_TabNavData directly. What remains is to settle the dirty flag, which ApplySettings and
// OfferToSave need before they look at it.
int CShellSettingCtrl::FetchTabNavData()
{
    IsTabNavDataDirty();
    return 0;
}

// Overwrites m_IsTabNavDirty as well as returning it. The true that handlers set is thus
// provisional: ticking a program off and on again raises the flag, and this comparison takes it
// back.
bool CShellSettingCtrl::IsTabNavDataDirty()
{
    // Compared with the file, not with the edit history: edits undone by hand count as unchanged.
    m_IsTabNavDirty = DiffersFromFile(m_TabNavData, "TabNavigation.xml");
    return m_IsTabNavDirty;
}

// Replaces the categories in the working copy with the defaults. No configuration file is written
// here; that waits until the settings are applied.
int CShellSettingCtrl::OnDefaultBtnClicked()
{
    TraceScope trace("CShellSettingCtrl::OnDefaultBtnClicked");
    // The rows point into the categories that are about to be replaced.
    gtk_list_store_clear(m_CategoryListStore);
    gtk_list_store_clear(m_ProgramListStore);
    m_DefaultConfigData.LoadFromFile(CONFIG_DIR "DefaultConfig.xml");
    // A clone is handed over, so later edits on the page change the working copy and not
    // m_DefaultConfigData.
    LibVEKData::CategoryInfoList* defaults = m_DefaultConfigData.CloneCategoryInfoList();
    if (defaults != NULL) {
        // Has to come before ShowTabNavPolicy, which reads its categories from m_TabNavData.
        m_TabNavData.SetPCategoryInfoList(defaults);
        ShowTabNavPolicy();
    }
    return 0;
}

// Turns all five dependent buttons off and then back on as far as the selection allows: a selected
// category enables deleting and editing it and adding programs, and a selected program enables
// deleting and editing that. Call it after any change of rows or selection. Adding a category and
// restoring the defaults are not touched.
void CShellSettingCtrl::UpdateBtnStatus()
{
    if (m_DeleteCategoryButton == NULL)
        return; // page not built
    GtkWidget* dependent[] = {m_DeleteCategoryButton, m_AddProgramButton, m_EditCategoryButton, m_DeleteProgramButton,
                              m_EditProgramButton};
    for (GtkWidget* button : dependent)
        gtk_widget_set_sensitive(button, FALSE);
    if (m_CategoryList == NULL || m_CategoryList->empty())
        return;
    bool categorySelected = false;
    CCategory* category = SelectedObject<CCategory>(m_CategoryTreeView, CATEGORY_POINTER_COLUMN, &categorySelected);
    if (!categorySelected)
        return;
    gtk_widget_set_sensitive(m_DeleteCategoryButton, TRUE);
    gtk_widget_set_sensitive(m_EditCategoryButton, TRUE);
    gtk_widget_set_sensitive(m_AddProgramButton, TRUE);
    // A selected row without a category object keeps its category buttons, but there is no program
    // list behind it to check.
    if (category == NULL)
        return;
    LibVEKData::ApplicationInfoList* programs = category->GetPApplicationInfoList();
    GtkTreeSelection* programSelection = gtk_tree_view_get_selection(GTK_TREE_VIEW(m_ProgramTreeView));
    if (programs != NULL && !programs->empty() && gtk_tree_selection_count_selected_rows(programSelection) > 0) {
        gtk_widget_set_sensitive(m_DeleteProgramButton, TRUE);
        gtk_widget_set_sensitive(m_EditProgramButton, TRUE);
    }
}

// Follows the user's cursor and shows the programs of the row it lands on. Moves made through
// MoveCategoryCursor do not arrive here. Without a row under the cursor the program list is
// emptied.
void CShellSettingCtrl::ChangeCategory(GtkTreeView* treeView, void* data)
{
    ForwardSignal<CShellSettingCtrl>("CShellSettingCtrl::ChangeCategory", data, [treeView](CShellSettingCtrl* self) {
        GtkTreeModel* model = gtk_tree_view_get_model(treeView);
        GtkTreePath* path = NULL;
        gtk_tree_view_get_cursor(treeView, &path, NULL);
        GtkTreeIter iter;
        if (path != NULL && gtk_tree_model_get_iter(model, &iter, path)) {
            CCategory* category = NULL;
            // Reading a pointer column yields the stored address itself, so nothing has to be
            // freed afterwards.
            gtk_tree_model_get(model, &iter, CATEGORY_POINTER_COLUMN, &category, -1);
            if (category != NULL)
                self->showPrograms(category);
            // Comes after showPrograms, which has rebuilt the rows and so dropped the old program
            // selection; the program buttons are judged by the new state.
            self->UpdateBtnStatus();
        } else {
            self->UpdateBtnStatus();
            gtk_list_store_clear(self->m_ProgramListStore);
        }
        if (path != NULL)
            gtk_tree_path_free(path);
    });
}

void CShellSettingCtrl::AddCategory(GtkWidget*, void* data)
{
    ForwardSignal<CShellSettingCtrl>("CShellSettingCtrl::AddCategory", data, [](CShellSettingCtrl* self) {
        if (self->m_CategoryList == NULL)
            return;
        CCategory* category = new CCategory();
        std::string name;
        self->BuildNewCategoryName(Translate("New Category"), name);
        category->SetName(name);
        category->SetCategoryIcon(DEFAULT_APP_ICON);
        self->m_CategoryList->push_back(category);

        GtkTreeIter iter;
        std::string icon = category->GetCategoryIcon();
        AppendCategoryRow(self->m_CategoryListStore, category,
                          CVEKDataTools::FileExist(icon) == 1 ? icon : std::string(DEFAULT_APP_ICON), &iter, NULL);
        MoveCategoryCursor(self->m_CategoryTreeView, &iter, self->m_Handler);
        self->showPrograms(category);
        self->UpdateBtnStatus();
        self->m_IsTabNavDirty = true;
    });
}

void CShellSettingCtrl::DeleteCategory(GtkWidget*, void* data)
{
    ForwardSignal<CShellSettingCtrl>("CShellSettingCtrl::DeleteCategory", data, [](CShellSettingCtrl* self) {
        GtkTreeIter iter;
        bool selected = SelectedRow(self->m_CategoryTreeView, &iter);
        // Row and pointer are both fetched before anything is removed, because the pointer can
        // only be reached through the selected row.
        CCategory* category = SelectedObject<CCategory>(self->m_CategoryTreeView, CATEGORY_POINTER_COLUMN);
        // The rows point into the category: take them away before it is freed.
        gtk_list_store_clear(self->m_ProgramListStore);
        if (selected) {
            // The row goes before the category, so no handler can read the address of a freed
            // category from the store.
            gtk_list_store_remove(self->m_CategoryListStore, &iter);
            if (category != NULL)
                self->m_TabNavData.RemoveCategory(category);
        }
        self->m_IsTabNavDirty = true;
        self->UpdateBtnStatus();
    });
}

void CShellSettingCtrl::GtkAddProgramBtnClicked(GtkWidget*, void* data)
{
    ForwardSignal<CShellSettingCtrl>("CShellSettingCtrl::GtkAddProgramBtnClicked", data, [](CShellSettingCtrl* self) {
        self->OnAddProgram();
        // Raised whatever OnAddProgram did. That is harmless for the question on closing, because
        // FetchTabNavData compares with the file before the flag is used.
        self->m_IsTabNavDirty = true;
    });
}

void CShellSettingCtrl::GtkDeleteProgramBtnClicked(GtkWidget*, void* data)
{
    ForwardSignal<CShellSettingCtrl>(
        "CShellSettingCtrl::GtkDeleteProgramBtnClicked", data, [](CShellSettingCtrl* self) {
            bool categorySelected = false;
            CCategory* category =
                SelectedObject<CCategory>(self->m_CategoryTreeView, CATEGORY_POINTER_COLUMN, &categorySelected);
            GtkTreeIter programIter;
            if (categorySelected && SelectedRow(self->m_ProgramTreeView, &programIter)) {
                CApplicationInfo* program =
                    SelectedObject<CApplicationInfo>(self->m_ProgramTreeView, PROGRAM_POINTER_COLUMN);
                // The same order as for categories: the pointer is read first, then the row goes,
                // and only then the program, so the store never shows a row whose program is gone.
                gtk_list_store_remove(self->m_ProgramListStore, &programIter);
                if (category != NULL && program != NULL)
                    self->m_TabNavData.RemoveProgram(category, program);
                self->UpdateBtnStatus();
            }
            self->m_IsTabNavDirty = true;
        });
}

void CShellSettingCtrl::GtkOnDefaultBtnClicked(GtkWidget*, void* data)
{
    ForwardSignal<CShellSettingCtrl>("CShellSettingCtrl::GtkOnDefaultBtnClicked", data, [](CShellSettingCtrl* self) {
        if (AskYesNo(self->m_Window, Translate("Do you want to restore the default configuration?"),
                     GTK_DIALOG_DESTROY_WITH_PARENT)) {
            self->OnDefaultBtnClicked();
            // OnDefaultBtnClicked refreshes the buttons through ShowTabNavPolicy only when there
            // was a list of defaults; this call covers the other case too.
            self->UpdateBtnStatus();
        }
        self->m_IsTabNavDirty = true;
    });
}

// Flips the tick of the clicked row, in the store and in the program. The path is the row number
// as text, so "2" means the third row, which need not be the selected one.
void CShellSettingCtrl::EnableDisableProgram(GtkCellRendererToggle*, char* path, void* data)
{
    ForwardSignal<CShellSettingCtrl>("CShellSettingCtrl::EnableDisableProgram", data, [path](CShellSettingCtrl* self) {
        if (path == NULL)
            return;
        GtkTreeModel* model = GTK_TREE_MODEL(self->m_ProgramListStore);
        GtkTreeIter iter;
        if (gtk_tree_model_get_iter_from_string(model, &iter, path)) {
            gboolean enabled = FALSE;
            CApplicationInfo* program = NULL;
            gtk_tree_model_get(model, &iter, PROGRAM_ENABLE_COLUMN, &enabled, PROGRAM_POINTER_COLUMN, &program, -1);
            enabled = !enabled;
            // Writing the column is what redraws the tick, since the renderer's "active" attribute
            // is bound to it.
            gtk_list_store_set(self->m_ProgramListStore, &iter, PROGRAM_ENABLE_COLUMN, enabled, -1);
            if (program != NULL)
                program->SetEnable(enabled ? 1 : 0);
        }
        self->m_IsTabNavDirty = true;
    });
}

// Takes the text typed after F2. An empty, invalid or already used name is refused with a message
// and neither the row nor the category changes; a valid one goes to both.
void CShellSettingCtrl::GtkEditCategory(GtkCellRendererText*, char* path, char* text, void* data)
{
    ForwardSignal<CShellSettingCtrl>("CShellSettingCtrl::GtkEditCategory", data, [path, text](CShellSettingCtrl* self) {
        if (path == NULL)
            return;
        std::string name = text != NULL ? text : "";
        if (name.empty()) {
            if (ShowNotice(self->m_Window, Translate("Please enter category name!"), GTK_DIALOG_DESTROY_WITH_PARENT) ==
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
        // An unchanged name ends here quietly. Further down, IsCategoryExist would find the
        // category's own name and refuse it as a duplicate.
        if (name == (category != NULL ? category->GetName() : std::string()))
            return;
        // The same rules as the Edit Category dialog.
        std::string error;
        if (CVEKDataTools::IsInputValid(name, error) < 0) {
            RefuseName(self->m_Window, error, error);
            return;
        }
        if (self->m_TabNavData.IsCategoryExist(name) != 0) {
            RefuseName(self->m_Window, "The specified category name already exists!",
                       Translate("The specified category name already exists!"));
            return;
        }
        gtk_list_store_set(self->m_CategoryListStore, &iter, CATEGORY_NAME_COLUMN, name.c_str(), -1);
        if (category != NULL) {
            category->SetName(name);
            // The Edit Category dialog starts with the shown category's name.
            GtkTreeIter selected;
            // Both iterators come from the same list store, where user_data identifies the row, so
            // equal values mean the renamed row is the selected one. Renaming another row must not
            // alter the current name.
            if (SelectedRow(self->m_CategoryTreeView, &selected) && selected.user_data == iter.user_data)
                self->m_CurCategoryName = category->GetName();
        }
        // Reached only after a real rename, as every refusal and the unchanged name have returned
        // before.
        self->m_IsTabNavDirty = true;
    });
}

} // namespace LibVEKGUI
