#ifndef VEKTEST_SEARCHDIALOGPROBE_H
#define VEKTEST_SEARCHDIALOGPROBE_H

// What a user sees of a Search Program dialog: its status line, tooltips and colours.

#include <gtk/gtk.h>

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

} // namespace vektest

#endif
