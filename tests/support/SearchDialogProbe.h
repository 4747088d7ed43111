#ifndef VEKTEST_SEARCHDIALOGPROBE_H
#define VEKTEST_SEARCHDIALOGPROBE_H

// What a user sees of a Search Program dialog: its status line, tooltips and
// colours; and a fixture that opens either dialog as the Add Application
// window opens it.

#include <gtk/gtk.h>

#include <memory>
#include <string>

#include "support/VEKTestHarness.h"

namespace vektest {

// Labels that are not the caption of a button: "App Path", then the status line.
inline GtkWidget* StatusLabel(GtkWidget* window)
{
    int seen = 0;
    for (GtkWidget* label : FindAllByType(window, GTK_TYPE_LABEL)) {
        if (gtk_widget_get_ancestor(label, GTK_TYPE_BUTTON) != NULL)
            continue;
        if (seen++ == 1)
            return label;
    }
    return NULL;
}

inline std::string Tooltip(GtkWidget* widget)
{
    gchar* text = gtk_widget_get_tooltip_text(widget);
    std::string result = text != NULL ? text : "";
    g_free(text);
    return result;
}

// The colour the status line was given; "" when none was set.
inline std::string Foreground(GtkWidget* label)
{
    GtkRcStyle* style = gtk_widget_get_modifier_style(label);
    if (!(style->color_flags[GTK_STATE_NORMAL] & GTK_RC_FG))
        return "";
    GdkColor color = style->fg[GTK_STATE_NORMAL];
    if (color.red == 0xffff && color.green == 0 && color.blue == 0)
        return "red";
    if (color.red == 0 && color.green == 0 && color.blue == 0)
        return "black";
    return "other";
}

// Opens a Search Program dialog (the local or the remote one) modally over
// a window of the test and counts the calls of its "destroy" callback.
template <class Dialog> class SearchDialogTest : public VEKTest {
protected:
    void SetUp() override
    {
        VEKTest::SetUp();
        parent = gtk_window_new(GTK_WINDOW_TOPLEVEL);
        gtk_widget_show(parent);
        closedCalls = 0;
    }

    void TearDown() override
    {
        dialog.reset();
        if (parent != NULL)
            gtk_widget_destroy(parent);
        parent = NULL;
        VEKTest::TearDown();
    }

    static void OnClosed(GtkWidget*, void* data) { ++static_cast<SearchDialogTest*>(data)->closedCalls; }

    void Open(int clearOldResults = 0)
    {
        dialog.reset(new Dialog(clearOldResults));
        ASSERT_EQ(0, dialog->Init());
        ASSERT_EQ(1, dialog->ShowModal(parent, G_CALLBACK(OnClosed), this));
        window = dialog->GetWindow();
        entry = FindByType(window, GTK_TYPE_ENTRY);
        bar = FindByType(window, GTK_TYPE_PROGRESS_BAR);
        status = StatusLabel(window);
        ASSERT_NE(nullptr, entry);
        ASSERT_NE(nullptr, bar);
        ASSERT_NE(nullptr, status);
    }

    // The Search button, whichever caption it has now.
    GtkWidget* Button() const
    {
        GtkWidget* button = FindByLabel(window, "Search");
        return button != NULL ? button : FindByLabel(window, "Cancel");
    }
    std::string ButtonLabel() const { return gtk_button_get_label(GTK_BUTTON(Button())); }
    double Fraction() const { return gtk_progress_bar_get_fraction(GTK_PROGRESS_BAR(bar)); }
    std::string StatusText() const { return gtk_label_get_text(GTK_LABEL(status)); }

    std::unique_ptr<Dialog> dialog;
    GtkWidget* parent = NULL;
    GtkWidget* window = NULL;
    GtkWidget* entry = NULL;
    GtkWidget* bar = NULL;
    GtkWidget* status = NULL;
    int closedCalls = 0;
};

} // namespace vektest

#endif
