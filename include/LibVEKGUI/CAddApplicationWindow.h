/*
 * Declares a list window with a GtkListStore and tree view, a search result object and a pointer
 * to a search dialog. The static Gtk functions have the plain C form that GTK signals call, with
 * the data argument as their only way to an object.
 */
#ifndef LIBVEKGUI_CADDAPPLICATIONWINDOW_H
#define LIBVEKGUI_CADDAPPLICATIONWINDOW_H

#include <gtk/gtk.h>

#include <list>

#include <vekdata/ApplicationInfo.h>
#include <vekdata/SearchResultData.h>

#include "CVEKWindowBase.h"
#include "VEKGUIExport.h"

namespace LibVEKGUI {

// A forward declaration is enough while only a pointer is held; code that calls into the dialog or
// deletes it needs the full class.
class CSearchProgramBase;

// "Add Application": lists the search results, opens the Search Program
// dialog, and hands the rows chosen with OK back to its opener.
class VEKGUI_EXPORT CAddApplicationWindow : public CVEKWindowBase {
public:
    explicit CAddApplicationWindow(bool remoteSearch);
    ~CAddApplicationWindow() override;

    int Init() override;
    int Close() override;

    int LoadXMLData();
    void OnSearchBtnClicked();
    int AddNewApplication(const LibVEKData::CApplicationInfo& info);
    int GetSelectApplicationList(std::list<LibVEKData::CApplicationInfo>& out);

    static void GtkSearchBtnClicked(GtkWidget* widget, void* data);
    static void GtkOKBtnClicked(GtkWidget* widget, void* data);
    static void GtkCancelBtnClicked(GtkWidget* widget, void* data);
    static gboolean GtkOnCloseBtnClicked(GtkWidget* widget, GdkEvent* event, void* data);
    static void GtkSearchProgramDlgClosed(GtkWidget* widget, void* data);
    // Matches the callback of gtk_tree_selection_selected_foreach, which runs once per selected
    // row; the model must not be changed during that walk.
    static void GtkTreeSelectionForeachFunc(GtkTreeModel* model, GtkTreePath* path, GtkTreeIter* iter, void* data);

protected:
    GtkWidget* m_MainVBox;
    GtkWidget* m_ButtonPanel;
    GtkWidget* m_ButtonHBox;
    GtkWidget* m_SearchButton;
    GtkWidget* m_OKButton;
    GtkWidget* m_CancelButton;
    GtkListStore* m_ListStore;
    GtkWidget* m_TreeView;
    GtkTreeIter m_Iter;
    GtkWidget* m_ScrolledWindow;
    GtkCellRenderer* m_Renderer;
    GtkTreeViewColumn* m_Column;
    bool m_IsRemoteSearch;
    int m_ResultCount;
    CSearchProgramBase* m_SearchDialog;
    LibVEKData::CSearchResultData m_SearchResultData;
    // Holds records by value, not pointers into m_SearchResultData.
    std::list<LibVEKData::CApplicationInfo> m_SelectedApps;
};

} // namespace LibVEKGUI

#endif
