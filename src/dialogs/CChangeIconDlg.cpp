// Name-and-icon dialog: a name entry, a read-only icon path with Browse...,
// and the pictures of one folder to pick from.

#include <LibVEKGUI/CChangeIconDlg.h>

#include <libintl.h>

#include <algorithm>
#include <cstdlib>
#include <string>
#include <utility>
#include <vector>

#include <vekdata/VEKDataTools.h>

#include "foundation/IconCache.h"
#include "foundation/VEKCommon.h"
#include "foundation/Widgets.h"

using LibVEKData::CVEKDataTools;

namespace LibVEKGUI {

namespace {

enum { ICON_PIXBUF_COLUMN, ICON_NAME_COLUMN, ICON_PATH_COLUMN, ICON_COLUMNS };

const int ICON_VIEW_SIZE = 24;
const int NAME_MAX_CHARACTERS = 64;

GtkWidget* NewCaptionLabel(const char* caption)
{
    GtkWidget* label = gtk_label_new_with_mnemonic(caption);
    gtk_misc_set_alignment(GTK_MISC(label), 0, 0.5);
    SetMinimumSize(label, 76, 25);
    return label;
}

// Takes file (a GLib string, freed here) as the icon path and shows it in
// entry, whole in the tooltip; null keeps the path there is.
void TakeIconPath(gchar* file, std::string& iconPath, GtkWidget* entry)
{
    if (file == NULL)
        return;
    iconPath = file;
    g_free(file);
    gtk_entry_set_text(GTK_ENTRY(entry), iconPath.c_str());
    gtk_widget_set_tooltip_text(entry, iconPath.c_str());
}

// One entry of the icon folder, collected before the rows are made so they
// can be listed by name.
struct IconFile {
    std::string sortKey;
    std::string name;
    std::string path;
};

// The pictures of one fill of the icon view, decoded off the main thread and
// set on their rows as they come. It lives on the store, so it goes (and
// drops what is still asked for) with the store; the view's destroy drops
// the requests earlier, when the dialog closes mid-fill.
struct IconFill {
    IconCache::Requests requests;
    int currentRow = -1; // the row of the icon the dialog opened with
};

const char* const ICON_FILL_KEY = "vek-icon-fill";

void FreeIconFill(gpointer fill) { delete static_cast<IconFill*>(fill); }

IconFill* FillOf(GtkListStore* store)
{
    return static_cast<IconFill*>(g_object_get_data(G_OBJECT(store), ICON_FILL_KEY));
}

void CancelIconFill(GtkWidget*, gpointer store)
{
    if (IconFill* fill = FillOf(GTK_LIST_STORE(store)))
        fill->requests.Cancel();
}

void FreeRowReference(gpointer row) { gtk_tree_row_reference_free(static_cast<GtkTreeRowReference*>(row)); }

// A picture for the row the reference follows; a file that does not decode
// loses its row, as only pictures are offered.
void SetRowPicture(GdkPixbuf* pixbuf, const std::string&, gpointer data)
{
    GtkTreeRowReference* row = static_cast<GtkTreeRowReference*>(data);
    GtkTreePath* path = gtk_tree_row_reference_get_path(row);
    if (path == NULL)
        return;
    GtkListStore* store = GTK_LIST_STORE(gtk_tree_row_reference_get_model(row));
    GtkTreeIter iter;
    if (gtk_tree_model_get_iter(GTK_TREE_MODEL(store), &iter, path)) {
        if (pixbuf != NULL)
            gtk_list_store_set(store, &iter, ICON_PIXBUF_COLUMN, pixbuf, -1);
        else
            gtk_list_store_remove(store, &iter);
    }
    gtk_tree_path_free(path);
}

// Stands in for a picture not decoded yet: the tile has its final size, so
// the view does not move while the pictures come in.
GdkPixbuf* NewBlankPicture()
{
    GdkPixbuf* blank = gdk_pixbuf_new(GDK_COLORSPACE_RGB, TRUE, 8, ICON_VIEW_SIZE, ICON_VIEW_SIZE);
    gdk_pixbuf_fill(blank, 0);
    return blank;
}

// Asks for the pictures of rows, nearest to the current row first (from the
// top when there is none): those are the tiles in view.
void RequestPictures(GtkListStore* store, IconFill& fill, std::vector<std::pair<int, std::string>>& rows)
{
    const int from = std::max(fill.currentRow, 0);
    std::stable_sort(rows.begin(), rows.end(),
                     [from](const std::pair<int, std::string>& a, const std::pair<int, std::string>& b) {
                         return std::abs(a.first - from) < std::abs(b.first - from);
                     });
    for (const std::pair<int, std::string>& row : rows) {
        GtkTreePath* path = gtk_tree_path_new_from_indices(row.first, -1);
        GtkTreeRowReference* reference = gtk_tree_row_reference_new(GTK_TREE_MODEL(store), path);
        gtk_tree_path_free(path);
        fill.requests.Request(row.second, ICON_VIEW_SIZE, SetRowPicture, reference, FreeRowReference);
    }
}

// Absolute paths compare after "." and ".." parts and doubled slashes are
// resolved; anything else (the "Default Icon" text) names no row.
std::string ComparablePath(const std::string& file)
{
    if (!g_path_is_absolute(file.c_str()))
        return "";
    gchar* canonical = g_canonicalize_filename(file.c_str(), NULL);
    std::string result = canonical;
    g_free(canonical);
    return result;
}

// GTK 2 forgets a scroll asked for before the view has a window; the first
// realize brings the cursor item (the current icon) into view instead.
void ScrollToCursorOnce(GtkWidget* widget, gpointer)
{
    g_signal_handlers_disconnect_by_func(widget, (gpointer)ScrollToCursorOnce, NULL);
    GtkTreePath* cursor = NULL;
    if (gtk_icon_view_get_cursor(GTK_ICON_VIEW(widget), &cursor, NULL) && cursor != NULL)
        gtk_icon_view_scroll_to_path(GTK_ICON_VIEW(widget), cursor, TRUE, 0.5, 0.0);
    gtk_tree_path_free(cursor);
}

// Shows the icon the dialog was opened with as the selected one, with the
// cursor on it, scrolled into view once the view is shown. Called before
// "selection-changed" is connected, so the icon path stays as it was given.
void SelectCurrentIcon(GtkIconView* view, GtkListStore* store)
{
    IconFill* fill = FillOf(store);
    if (fill == NULL || fill->currentRow < 0)
        return;
    GtkTreePath* row = gtk_tree_path_new_from_indices(fill->currentRow, -1);
    gtk_icon_view_set_cursor(view, row, NULL, FALSE);
    gtk_icon_view_select_path(view, row);
    g_signal_connect_after(view, "realize", G_CALLBACK(ScrollToCursorOnce), NULL);
    gtk_tree_path_free(row);
}

} // namespace

CChangeIconDlg::CChangeIconDlg(std::string iconDir, std::string iconFile, std::string name, std::string title)
    : m_IconDir(iconDir), m_Title(title), m_MainVBox(NULL), m_RowHBox(NULL), m_ButtonPanel(NULL), m_IconStore(NULL),
      m_ScrolledWindow(NULL), m_IconView(NULL), m_OKButton(NULL), m_CancelButton(NULL), m_BrowseButton(NULL),
      m_NameLabel(NULL), m_NameEntry(NULL), m_IconPathLabel(NULL), m_IconPathEntry(NULL), m_IconPath(iconFile),
      m_Name(name), m_ReturnStatus(0)
{
    if (m_IconPath.empty())
        m_IconPath = Translate("Default Icon");
}

CChangeIconDlg::~CChangeIconDlg()
{
    // Deleting an open dialog is no answer: the opener's destroy callback runs
    // now, while this object is still whole, and finds nothing confirmed.
    m_ReturnStatus = 0;
    DestoryWindow();
    if (m_IconStore != NULL)
        g_object_unref(m_IconStore);
}

int CChangeIconDlg::Init()
{
    bindtextdomain(TEXT_DOMAIN, LOCALE_DIR);
    bind_textdomain_codeset(TEXT_DOMAIN, "UTF-8");
    textdomain(TEXT_DOMAIN);

    m_Window = NewTopLevel(m_Title, GTK_WIN_POS_CENTER, 450, 250, true);
    SetWindowIconWithFallback(m_Window, "admintool_main.png");

    m_MainVBox = gtk_vbox_new(FALSE, 1);
    gtk_container_set_border_width(GTK_CONTAINER(m_MainVBox), 0);
    gtk_container_add(GTK_CONTAINER(m_Window), m_MainVBox);

    // Name row.
    m_RowHBox = gtk_hbox_new(FALSE, 2);
    gtk_box_pack_start(GTK_BOX(m_MainVBox), m_RowHBox, FALSE, FALSE, 7);
    m_NameLabel = NewCaptionLabel(Translate("Name:"));
    gtk_box_pack_start(GTK_BOX(m_RowHBox), m_NameLabel, FALSE, FALSE, 10);
    m_NameEntry = gtk_entry_new();
    gtk_widget_set_size_request(m_NameEntry, 240, 25);
    gtk_entry_set_text(GTK_ENTRY(m_NameEntry), m_Name.c_str());
    gtk_entry_set_max_length(GTK_ENTRY(m_NameEntry), NAME_MAX_CHARACTERS);
    gtk_label_set_mnemonic_widget(GTK_LABEL(m_NameLabel), m_NameEntry);
    gtk_box_pack_start(GTK_BOX(m_RowHBox), m_NameEntry, FALSE, FALSE, 3);

    // Icon path row.
    m_RowHBox = gtk_hbox_new(FALSE, 1);
    gtk_box_pack_start(GTK_BOX(m_MainVBox), m_RowHBox, FALSE, FALSE, 0);
    m_IconPathLabel = NewCaptionLabel(Translate("Icon Path:"));
    gtk_box_pack_start(GTK_BOX(m_RowHBox), m_IconPathLabel, FALSE, FALSE, 10);
    m_IconPathEntry = gtk_entry_new();
    gtk_entry_set_text(GTK_ENTRY(m_IconPathEntry), m_IconPath.c_str());
    // 7 pixels short of the name entry: at 240 the row is wider than the
    // window. It takes whatever width a wider (translated) window gives it.
    gtk_widget_set_size_request(m_IconPathEntry, 233, 25);
    gtk_entry_set_alignment(GTK_ENTRY(m_IconPathEntry), 0);
    gtk_widget_set_tooltip_text(m_IconPathEntry, m_IconPath.c_str());
    gtk_editable_set_editable(GTK_EDITABLE(m_IconPathEntry), FALSE);
    gtk_label_set_mnemonic_widget(GTK_LABEL(m_IconPathLabel), m_IconPathEntry);
    gtk_box_pack_start(GTK_BOX(m_RowHBox), m_IconPathEntry, TRUE, TRUE, 3);
    m_BrowseButton =
        NewButton(Translate("Browse..."), DIALOG_BUTTON_WIDTH, 28, G_CALLBACK(GTK_BROWSE_BTN_CLICKED), this);
    gtk_box_pack_end(GTK_BOX(m_RowHBox), m_BrowseButton, FALSE, FALSE, 9);

    // Icon view row.
    m_RowHBox = gtk_hbox_new(FALSE, 1);
    gtk_container_set_border_width(GTK_CONTAINER(m_RowHBox), 5);
    // the icons take the height the window leaves them (2 pixels less than 130)
    gtk_box_pack_start(GTK_BOX(m_MainVBox), m_RowHBox, TRUE, TRUE, 0);
    m_IconStore = gtk_list_store_new(ICON_COLUMNS, GDK_TYPE_PIXBUF, G_TYPE_STRING, G_TYPE_STRING);
    initIconView(m_IconStore);
    m_IconView = gtk_icon_view_new_with_model(GTK_TREE_MODEL(m_IconStore));
    gtk_widget_set_size_request(m_IconView, 400, 130);
    gtk_icon_view_set_selection_mode(GTK_ICON_VIEW(m_IconView), GTK_SELECTION_SINGLE);
    gtk_icon_view_set_pixbuf_column(GTK_ICON_VIEW(m_IconView), ICON_PIXBUF_COLUMN);
    gtk_icon_view_set_text_column(GTK_ICON_VIEW(m_IconView), -1);
    SelectCurrentIcon(GTK_ICON_VIEW(m_IconView), m_IconStore);
    // closed mid-fill: the pictures still coming are for nobody
    g_signal_connect(m_IconView, "destroy", G_CALLBACK(CancelIconFill), m_IconStore);
    ConnectSignal(m_IconView, "selection-changed", G_CALLBACK(GtkOnIconViewSelectionChanged), this);
    GtkObject* vertical = gtk_adjustment_new(5, 5, 5, 1, 1, 1);
    m_ScrolledWindow = gtk_scrolled_window_new(NULL, GTK_ADJUSTMENT(vertical));
    gtk_widget_set_size_request(m_ScrolledWindow, 400, 100);
    gtk_scrolled_window_set_policy(GTK_SCROLLED_WINDOW(m_ScrolledWindow), GTK_POLICY_NEVER, GTK_POLICY_AUTOMATIC);
    gtk_box_pack_start(GTK_BOX(m_RowHBox), m_ScrolledWindow, TRUE, TRUE, 5);
    gtk_scrolled_window_add_with_viewport(GTK_SCROLLED_WINDOW(m_ScrolledWindow), m_IconView);
    gtk_widget_grab_focus(m_IconView);

    // Buttons; packed at the end, so Cancel stands left of OK.
    GtkWidget* buttonBox = NewButtonPanel(m_MainVBox, 5, 0, &m_ButtonPanel);
    m_OKButton =
        NewButton(Translate("OK"), DIALOG_BUTTON_WIDTH, DIALOG_BUTTON_HEIGHT, G_CALLBACK(GTK_OK_BTN_CLICKED), this);
    gtk_box_pack_end(GTK_BOX(buttonBox), m_OKButton, FALSE, FALSE, 5);
    gtk_widget_grab_focus(m_OKButton);
    m_CancelButton = NewButton(Translate("Cancel"), DIALOG_BUTTON_WIDTH, DIALOG_BUTTON_HEIGHT,
                               G_CALLBACK(GTK_CANCEL_BTN_CLICKED), this);
    gtk_box_pack_end(GTK_BOX(buttonBox), m_CancelButton, FALSE, FALSE, 5);
    // opened to rename: the name is what the user came for, Enter is OK
    SetDefaultButton(m_Window, m_OKButton);
    EnterPressesDefault(m_NameEntry);
    EnterPressesDefault(m_IconView);
    gtk_window_set_focus(GTK_WINDOW(m_Window), m_NameEntry);
    CloseOnEscape(m_Window, m_CancelButton);
    SetAccessibleName(m_NameEntry, Translate("Name"));
    SetAccessibleName(m_IconPathEntry, Translate("Icon path"));
    SetAccessibleName(m_IconView, Translate("Icons"));

    m_IsInitialized = true;
    return 0;
}

int CChangeIconDlg::FetchData(std::string& name, std::string& icon)
{
    name = m_Name;
    icon = m_IconPath;
    return 0;
}

int CChangeIconDlg::FetchReturnStatus() { return m_ReturnStatus; }

void CChangeIconDlg::OnOKBtnClicked()
{
    std::string name = gtk_entry_get_text(GTK_ENTRY(m_NameEntry));
    m_ReturnStatus = 1;
    CVEKDataTools::TrimSpaceBeforeAndAfterString(name);
    CVEKDataTools::TrimEnterCharacterOfString(name);
    // Blanks before a trailing line break ("Games \n") would survive otherwise.
    CVEKDataTools::TrimSpaceBeforeAndAfterString(name);
    std::string error;
    if (CVEKDataTools::IsInputValid(name, error) < 0) {
        LogError(error);
        // The data library's own words; they are not ours to translate.
        ShowError(m_Window, error);
        gtk_entry_set_text(GTK_ENTRY(m_NameEntry), "");
        return;
    }
    m_Name = name;
    Close();
}

void CChangeIconDlg::OnBROWSEBtnClicked()
{
    GtkWidget* chooser = gtk_file_chooser_dialog_new(Translate("Choose Icon"), GTK_WINDOW(m_Window),
                                                     GTK_FILE_CHOOSER_ACTION_OPEN, GTK_STOCK_CANCEL,
                                                     GTK_RESPONSE_CANCEL, GTK_STOCK_OPEN, GTK_RESPONSE_ACCEPT, NULL);
    if (chooser == NULL)
        return;
    SetWindowClass(chooser, Translate("Choose Icon"));
    GtkFileFilter* filter = gtk_file_filter_new();
    gtk_file_filter_set_name(filter, Translate("Image types"));
    gtk_file_filter_add_pixbuf_formats(filter);
    gtk_file_chooser_add_filter(GTK_FILE_CHOOSER(chooser), filter);
    if (gtk_dialog_run(GTK_DIALOG(chooser)) == GTK_RESPONSE_ACCEPT)
        TakeIconPath(gtk_file_chooser_get_filename(GTK_FILE_CHOOSER(chooser)), m_IconPath, m_IconPathEntry);
    gtk_widget_destroy(chooser);
}

void CChangeIconDlg::OnIconViewSelectionChanged()
{
    GtkTreePath* path = NULL;
    // No cursor item (for instance after the selection was cleared): keep the icon.
    if (!gtk_icon_view_get_cursor(GTK_ICON_VIEW(m_IconView), &path, NULL) || path == NULL)
        return;
    GtkTreeIter iter;
    if (gtk_tree_model_get_iter(GTK_TREE_MODEL(m_IconStore), &iter, path)) {
        gchar* file = NULL;
        gtk_tree_model_get(GTK_TREE_MODEL(m_IconStore), &iter, ICON_PATH_COLUMN, &file, -1);
        // a tile picked before its picture came may hold a file that is no
        // picture: only a file that decodes is taken (the fill would drop it)
        GdkPixbuf* picture = file != NULL ? IconCache::Get(file, ICON_VIEW_SIZE) : NULL;
        if (picture != NULL) {
            gtk_list_store_set(m_IconStore, &iter, ICON_PIXBUF_COLUMN, picture, -1);
            g_object_unref(picture);
            TakeIconPath(file, m_IconPath, m_IconPathEntry);
        } else {
            g_free(file);
            gtk_list_store_remove(m_IconStore, &iter);
        }
    }
    gtk_tree_path_free(path);
}

// Lists the folder without reading a file, so the dialog shows at once; the
// pictures follow from the icon cache. Only the current icon is decoded here,
// so that its row is there, selected, from the start.
void CChangeIconDlg::initIconView(GtkListStore* store)
{
    TraceScope trace("CChangeIconDlg::initIconView");
    if (store == NULL)
        return;
    // what an earlier fill still waits for is dropped with it
    g_object_set_data(G_OBJECT(store), ICON_FILL_KEY, NULL);
    gtk_list_store_clear(store);
    GDir* dir = g_dir_open(m_IconDir.c_str(), 0, NULL);
    if (dir == NULL) {
        LogError("Can not open specified dir!");
        return;
    }
    std::vector<IconFile> icons;
    while (const gchar* entry = g_dir_read_name(dir)) {
        if (entry[0] == '.')
            continue;
        gchar* path = g_build_filename(m_IconDir.c_str(), entry, NULL);
        gchar* utf8Name = g_filename_display_name(entry);
        gchar* key = g_utf8_collate_key_for_filename(utf8Name, -1);
        icons.push_back(IconFile{key, utf8Name, path});
        g_free(key);
        g_free(utf8Name);
        g_free(path);
    }
    g_dir_close(dir);
    // By name as a person reads it ("icon2" before "icon10"), not in the
    // folder's own order; equal keys fall back to the bytes.
    std::sort(icons.begin(), icons.end(), [](const IconFile& a, const IconFile& b) {
        return a.sortKey != b.sortKey ? a.sortKey < b.sortKey : a.name < b.name;
    });

    IconFill* fill = new IconFill();
    g_object_set_data_full(G_OBJECT(store), ICON_FILL_KEY, fill, FreeIconFill);
    const std::string current = ComparablePath(m_IconPath);
    GdkPixbuf* blank = NewBlankPicture();
    std::vector<std::pair<int, std::string>> waiting;
    int rows = 0;
    for (const IconFile& icon : icons) {
        const bool isCurrent = !current.empty() && ComparablePath(icon.path) == current;
        GdkPixbuf* pixbuf = NULL;
        bool known = IconCache::Lookup(icon.path, ICON_VIEW_SIZE, &pixbuf);
        if (!known && isCurrent) {
            pixbuf = IconCache::Get(icon.path, ICON_VIEW_SIZE);
            known = true;
        }
        // Only pictures are offered: a blank tile could not show what it would pick.
        if (known && pixbuf == NULL)
            continue;
        gtk_list_store_insert_with_values(store, NULL, -1, ICON_PIXBUF_COLUMN, known ? pixbuf : blank, ICON_NAME_COLUMN,
                                          icon.name.c_str(), ICON_PATH_COLUMN, icon.path.c_str(), -1);
        if (pixbuf != NULL)
            g_object_unref(pixbuf);
        if (isCurrent)
            fill->currentRow = rows;
        if (!known)
            waiting.emplace_back(rows, icon.path);
        ++rows;
    }
    g_object_unref(blank);
    RequestPictures(store, *fill, waiting);
}

int CChangeIconDlg::GTK_OK_BTN_CLICKED(GtkWidget*, void* data)
{
    ForwardSignal<CChangeIconDlg>("CChangeIconDlg::GTK_OK_BTN_CLICKED", data,
                                  [](CChangeIconDlg* self) { self->OnOKBtnClicked(); });
    return 0;
}

int CChangeIconDlg::GTK_BROWSE_BTN_CLICKED(GtkWidget*, void* data)
{
    ForwardSignal<CChangeIconDlg>("CChangeIconDlg::GTK_BROWSE_BTN_CLICKED", data,
                                  [](CChangeIconDlg* self) { self->OnBROWSEBtnClicked(); });
    return 0;
}

int CChangeIconDlg::GTK_CANCEL_BTN_CLICKED(GtkWidget*, void* data)
{
    TraceScope trace("CChangeIconDlg::CancelBtn click");
    CChangeIconDlg* self = static_cast<CChangeIconDlg*>(data);
    if (self == NULL)
        return 0;
    self->m_ReturnStatus = 0;
    self->Close();
    return 0;
}

void CChangeIconDlg::GtkOnIconViewSelectionChanged(GtkIconView*, void* data)
{
    if (data != NULL)
        static_cast<CChangeIconDlg*>(data)->OnIconViewSelectionChanged();
}

} // namespace LibVEKGUI
