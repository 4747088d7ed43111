// The part of the Search Program dialog that the local and the remote search
// share: path row, progress bar, status line and the Search/Cancel button.

#include <LibVEKGUI/CSearchProgramBase.h>

#include <algorithm>

#include "foundation/VEKCommon.h"
#include "foundation/Widgets.h"

namespace LibVEKGUI {

namespace {

// The texts the status line shows; anything longer is cut, its tooltip whole.
const char* const STATUS_TEXTS[] = {N_("Please input search path first!"), N_("Search program is done!"),
                                    N_("Search program failed!"), N_("No student is online!")};
const int STATUS_WIDTH = 280;

void FitStatusTexts(GtkWidget* label, GtkStyle*, gpointer)
{
    int widest = STATUS_WIDTH;
    for (const char* text : STATUS_TEXTS) {
        PangoLayout* layout = gtk_widget_create_pango_layout(label, Translate(text));
        int width = 0;
        pango_layout_get_pixel_size(layout, &width, NULL);
        g_object_unref(layout);
        widest = std::max(widest, width);
    }
    int current = 0;
    gtk_widget_get_size_request(label, &current, NULL);
    if (current != widest)
        gtk_widget_set_size_request(label, widest, -1);
}

} // namespace

CSearchProgramBase::CSearchProgramBase()
    : m_MainVBox(NULL), m_AppPathLabel(NULL), m_AppPathEntry(NULL), m_StatusLabel(NULL), m_PathHBox(NULL),
      m_ButtonHBox(NULL), m_StatusHBox(NULL), m_ButtonPanel(NULL), m_SearchButton(NULL), m_ProgressBar(NULL),
      m_ErrorColor(), m_NormalColor(), m_Owner(NULL), m_SearchPath(), m_BrowsePath(), m_OperationId(0),
      m_ClearOldResults(0)
{
    TraceScope trace("CSearchProgramBase::CSearchProgramBase");
}

CSearchProgramBase::~CSearchProgramBase() { TraceScope trace("CSearchProgramBase::~CSearchProgramBase"); }

int CSearchProgramBase::AttachBaseClassGTKHandler(CSearchProgramBase* owner)
{
    TraceScope trace("CSearchProgramBase::AttachBaseClassGTKHandler");
    if (owner == NULL) {
        trace.Dismiss();
        return -2;
    }
    m_Owner = owner;

    m_Window = NewTopLevel(Translate("Search Program"), GTK_WIN_POS_CENTER_ON_PARENT, 300, 135, true);
    ConnectSignal(m_Window, "delete-event", G_CALLBACK(GtkOnCloseBtnClicked), this);

    m_MainVBox = gtk_vbox_new(FALSE, 0);
    gtk_container_set_border_width(GTK_CONTAINER(m_MainVBox), 0);
    gtk_container_add(GTK_CONTAINER(m_Window), m_MainVBox);
    gtk_widget_show(m_MainVBox);

    m_PathHBox = gtk_hbox_new(FALSE, 0);
    gtk_box_pack_start(GTK_BOX(m_MainVBox), m_PathHBox, FALSE, FALSE, 5);
    gtk_widget_show(m_PathHBox);
    m_AppPathLabel = gtk_label_new(Translate("App Path"));
    gtk_box_pack_start(GTK_BOX(m_PathHBox), m_AppPathLabel, FALSE, FALSE, 5);
    gtk_widget_show(m_AppPathLabel);
    // sized and packed by the derived dialog, which knows what stands beside it
    m_AppPathEntry = gtk_entry_new();

    // the progress row is not kept: the bar is all that is reached later
    m_ButtonHBox = gtk_hbox_new(FALSE, 0);
    gtk_box_pack_start(GTK_BOX(m_MainVBox), m_ButtonHBox, FALSE, FALSE, 0);
    gtk_widget_show(m_ButtonHBox);
    m_ProgressBar = gtk_progress_bar_new();
    gtk_widget_set_size_request(m_ProgressBar, 290, 25);
    // as wide as the window, which a translated path row may widen
    gtk_box_pack_start(GTK_BOX(m_ButtonHBox), m_ProgressBar, TRUE, TRUE, 5);
    gtk_widget_show(m_ProgressBar);

    gdk_color_parse("red", &m_ErrorColor);
    gdk_color_parse("black", &m_NormalColor);

    // The status line takes the height the other rows leave: with the 32-pixel
    // Browse button the rows add up to 2 pixels more than the 135 of the window.
    // It takes the width too, so a wider (translated) window shows more of it.
    m_StatusHBox = gtk_hbox_new(FALSE, 0);
    gtk_box_pack_start(GTK_BOX(m_MainVBox), m_StatusHBox, TRUE, TRUE, 0);
    SetMinimumSize(m_StatusHBox, 280, -1);
    gtk_widget_show(m_StatusHBox);
    m_StatusLabel = gtk_label_new_with_mnemonic("");
    gtk_box_pack_start(GTK_BOX(m_StatusHBox), m_StatusLabel, TRUE, TRUE, 5);
    gtk_widget_set_size_request(m_StatusLabel, 280, -1);
    gtk_misc_set_alignment(GTK_MISC(m_StatusLabel), 0.0, 0.5);
    gtk_label_set_justify(GTK_LABEL(m_StatusLabel), GTK_JUSTIFY_LEFT);
    gtk_label_set_ellipsize(GTK_LABEL(m_StatusLabel), PANGO_ELLIPSIZE_END);
    // wide enough for every status the dialogs give, in the font of the moment
    ConnectSignal(m_StatusLabel, "style-set", G_CALLBACK(FitStatusTexts), NULL);
    gtk_widget_show(m_StatusLabel);

    m_ButtonHBox = NewButtonPanel(m_MainVBox, 5, 0, &m_ButtonPanel);
    m_SearchButton = NewButton(Translate("Search"), DIALOG_BUTTON_WIDTH, 30, G_CALLBACK(GtkSearchBtnClicked), m_Owner);
    gtk_container_set_border_width(GTK_CONTAINER(m_SearchButton), 0);
    gtk_box_pack_end(GTK_BOX(m_ButtonHBox), m_SearchButton, FALSE, FALSE, 0);
    gtk_widget_show(m_SearchButton);
    // no Cancel button: Escape closes, as the close box does
    CloseOnEscape(m_Window, NULL);
    // Enter in the path starts the search (or stops it, as the button then says)
    SetDefaultButton(m_Window, m_SearchButton);
    EnterPressesDefault(m_AppPathEntry);

    // Widgets a screen reader could only call "text", "progress bar" and
    // "label"; the status text itself is read as the line's description (its tooltip).
    SetAccessibleName(m_AppPathEntry, Translate("Search path"));
    SetAccessibleName(m_ProgressBar, Translate("Search progress"));
    SetAccessibleName(m_StatusLabel, Translate("Search status"));
    atk_object_set_role(gtk_widget_get_accessible(m_StatusLabel), ATK_ROLE_STATUSBAR);

    m_IsInitialized = true;
    return -1;
}

gboolean CSearchProgramBase::GtkOnCloseBtnClicked(GtkWidget*, GdkEvent*, void* data)
{
    ForwardSignal<CSearchProgramBase>("CSearchProgramBase::GtkOnCloseBtnClicked", data, [](CSearchProgramBase* self) {
        self->CancelSearch();
        self->Close();
    });
    return FALSE;
}

void CSearchProgramBase::GtkSearchBtnClicked(GtkWidget*, void* data)
{
    ForwardSignal<CSearchProgramBase>("CSearchProgramBase::GtkSearchBtnClicked", data,
                                      [](CSearchProgramBase* self) { self->OnSearchBtnClicked(); });
}

// The helpers below run on the main thread or inside the GDK lock on the
// callback thread. Once the window is gone (m_Window cleared by the window
// base) the widget pointers dangle, so every helper checks m_Window first.

void CSearchProgramBase::ClearStatus()
{
    if (m_Window == NULL)
        return;
    gtk_label_set_text(GTK_LABEL(m_StatusLabel), "");
    gtk_widget_set_tooltip_text(m_StatusLabel, NULL);
}

void CSearchProgramBase::ShowStatus(const std::string& text, const GdkColor& color)
{
    if (m_Window == NULL)
        return;
    gtk_label_set_text(GTK_LABEL(m_StatusLabel), text.c_str());
    // the label ellipsizes at 280 pixels; the tooltip keeps the whole text
    gtk_widget_set_tooltip_text(m_StatusLabel, text.c_str());
    gtk_widget_modify_fg(m_StatusLabel, GTK_STATE_NORMAL, &color);
}

void CSearchProgramBase::ShowSearching()
{
    if (m_Window == NULL)
        return;
    gtk_button_set_label(GTK_BUTTON(m_SearchButton), Translate("Cancel"));
    gtk_progress_bar_set_fraction(GTK_PROGRESS_BAR(m_ProgressBar), 0.0);
}

void CSearchProgramBase::ShowIdle(double fraction)
{
    if (m_Window == NULL)
        return;
    gtk_button_set_label(GTK_BUTTON(m_SearchButton), Translate("Search"));
    gtk_progress_bar_set_fraction(GTK_PROGRESS_BAR(m_ProgressBar), fraction);
}

void CSearchProgramBase::ShowProgress(double fraction)
{
    if (m_Window == NULL)
        return;
    gtk_progress_bar_set_fraction(GTK_PROGRESS_BAR(m_ProgressBar), fraction);
}

void CSearchProgramBase::ShowDone()
{
    ShowIdle(1.0);
    ShowStatus(Translate("Search program is done!"), m_NormalColor);
}

} // namespace LibVEKGUI
