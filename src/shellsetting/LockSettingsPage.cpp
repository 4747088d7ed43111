// Shell Lock Settings page: the automatic-lock switch and the weekly grid of
// 7 days by 24 one-hour cells. Every locked cell is its own time section.
// Cells are set by a click, by dragging over them from a pressed cell, by a
// day button or an hour header, by Space, and by Shift with the arrow keys.

#include <LibVEKGUI/CShellSettingCtrl.h>

#include <algorithm>
#include <cmath>

#include <gdk/gdkkeysyms.h>

#include "foundation/IconCache.h"
#include "foundation/VEKCommon.h"
#include "libvek/data/SettingsCatalogue.h"
#include "shellsetting/PageParts.h"

using LibVEKData::CLockTimeSection;
using LibVEKData::LockTimeSectionList;

namespace LibVEKGUI {

namespace {

const int DAYS = LibVEKData::settings::kDaysPerWeek;
const int HOURS = LibVEKData::settings::kHoursPerDay;

// Monday first, as the data counts the days. Also the accessible names of the cells.
const char* const DAY_NAMES[DAYS] = {N_("Mon"), N_("Tue"), N_("Wed"), N_("Thu"), N_("Fri"), N_("Sat"), N_("Sun")};

// Every second hour; " 8" keeps its blank, it is the catalogue key.
struct HourLabel {
    const char* text;
    int hour;
};
const HourLabel HOUR_LABELS[] = {{N_("0"), 0},   {N_("2"), 2},   {N_("4"), 4},   {N_("6"), 6},
                                 {N_(" 8"), 8},  {N_("10"), 10}, {N_("12"), 12}, {N_("14"), 14},
                                 {N_("16"), 16}, {N_("18"), 18}, {N_("20"), 20}, {N_("22"), 22}};

const char* const CELL_STYLE = "admin-calendar-button.GtkToggleButton";

// Hours 0-7, 8-15 and 16-23 stand in three blocks with an empty column between.
int CellColumn(int hour) { return 3 + hour + (hour >= 8 ? 1 : 0) + (hour >= 16 ? 1 : 0); }

// The cells' own colours, for a look that sets none: free and locked.
const GdkColor FREE_COLOUR = {0, 0xCC00, 0xCC00, 0x9900};
const GdkColor LOCKED_COLOUR = {0, 0x6600, 0x9A00, 0xCC00};

struct Palette {
    GdkColor free;
    GdkColor locked;
};

// WCAG's relative luminance and contrast ratio.
double Luminance(const GdkColor& colour)
{
    auto channel = [](guint16 value) {
        const double c = value / 65535.0;
        return c <= 0.03928 ? c / 12.92 : std::pow((c + 0.055) / 1.055, 2.4);
    };
    return 0.2126 * channel(colour.red) + 0.7152 * channel(colour.green) + 0.0722 * channel(colour.blue);
}

double Contrast(const GdkColor& a, const GdkColor& b)
{
    const double la = Luminance(a), lb = Luminance(b);
    return (std::max(la, lb) + 0.05) / (std::min(la, lb) + 0.05);
}

// The colours the look gives the cells: its named colours "vek_lock_grid_free"
// and "vek_lock_grid_locked" first (the Blue theme names today's); else, when
// the look sets colours of its own (a high-contrast theme), its base colour
// for free and whichever of its selection and text colours stands out more
// for locked; else the cells' own colours.
Palette ThemePalette(GtkWidget* cell)
{
    Palette palette = {FREE_COLOUR, LOCKED_COLOUR};
    // the look alone, without the colours we gave the cell; null when no rc style matches
    gchar* path = NULL;
    gchar* classPath = NULL;
    gtk_widget_path(cell, NULL, &path, NULL);
    gtk_widget_class_path(cell, NULL, &classPath, NULL);
    GtkStyle* style = gtk_rc_get_style_by_paths(gtk_widget_get_settings(cell), path, classPath, G_OBJECT_TYPE(cell));
    g_free(path);
    g_free(classPath);
    if (style == NULL)
        return palette;
    GdkColor free, locked;
    if (gtk_style_lookup_color(style, "vek_lock_grid_free", &free) &&
        gtk_style_lookup_color(style, "vek_lock_grid_locked", &locked)) {
        palette.free = free;
        palette.locked = locked;
        return palette;
    }
    GtkStyle* plain = gtk_widget_get_default_style();
    if (gdk_color_equal(&style->bg[GTK_STATE_NORMAL], &plain->bg[GTK_STATE_NORMAL]) &&
        gdk_color_equal(&style->base[GTK_STATE_NORMAL], &plain->base[GTK_STATE_NORMAL]))
        return palette;
    palette.free = style->base[GTK_STATE_NORMAL];
    const GdkColor& selected = style->bg[GTK_STATE_SELECTED];
    const GdkColor& text = style->text[GTK_STATE_NORMAL];
    palette.locked = Contrast(palette.free, selected) >= Contrast(palette.free, text) ? selected : text;
    return palette;
}

// Hovering shows the cell's own state a little paler, so a free cell never
// looks locked under the pointer (nor a locked one free).
GdkColor Paler(const GdkColor& colour)
{
    GdkColor pale = colour;
    pale.red = (guint16)(colour.red + (0xFFFF - colour.red) / 4);
    pale.green = (guint16)(colour.green + (0xFFFF - colour.green) / 4);
    pale.blue = (guint16)(colour.blue + (0xFFFF - colour.blue) / 4);
    return pale;
}

bool IsLocked(GtkWidget* cell) { return gtk_toggle_button_get_active(GTK_TOGGLE_BUTTON(cell)) != FALSE; }

// Only a real change emits "toggled": painting over a cell twice is no second change.
void SetLocked(GtkWidget* cell, bool locked)
{
    if (IsLocked(cell) != locked)
        gtk_toggle_button_set_active(GTK_TOGGLE_BUTTON(cell), locked ? TRUE : FALSE);
}

struct Grid;
const Palette& PaletteOf(const Grid* grid);

// Hover colour and the spoken state follow the cell, however it was changed.
void OnCellToggled(GtkToggleButton* button, gpointer data)
{
    GtkWidget* cell = GTK_WIDGET(button);
    bool locked = IsLocked(cell);
    const Palette& palette = PaletteOf(static_cast<const Grid*>(data));
    GdkColor hover = Paler(locked ? palette.locked : palette.free);
    gtk_widget_modify_bg(cell, GTK_STATE_PRELIGHT, &hover);
    atk_object_set_description(gtk_widget_get_accessible(cell), Translate(locked ? N_("locked") : N_("free")));
}

// Painting the grid with the pointer and the keyboard. Owned by the table and
// freed with it; the cells and hour headers are the table's children, so they
// are gone before it.
struct Grid {
    GtkWidget* cells[DAYS][HOURS] = {};
    GtkWidget* dayButtons[DAYS] = {};
    bool dragging = false;
    bool paint = false; // the state a drag gives, taken from the pressed cell
    // the cell Tab comes back to: the grid is one Tab stop
    int lastDay = 0;
    int lastHour = 0;
    Palette palette = {FREE_COLOUR, LOCKED_COLOUR};
    GtkWidget* hourLabels[sizeof HOUR_LABELS / sizeof HOUR_LABELS[0]] = {};
    int hourStep = 2; // every second hour is labelled, or every fourth or eighth

    bool Find(GtkWidget* cell, int& day, int& hour) const
    {
        for (day = 0; day < DAYS; ++day)
            for (hour = 0; hour < HOURS; ++hour)
                if (cells[day][hour] == cell)
                    return true;
        return false;
    }

    // The cell under a point given in the coordinates of window, or null.
    GtkWidget* CellAt(GdkWindow* window, double x, double y) const
    {
        if (window == NULL || cells[0][0]->window == NULL)
            return NULL;
        gint wx = 0, wy = 0, cx = 0, cy = 0;
        gdk_window_get_origin(window, &wx, &wy);
        gdk_window_get_origin(cells[0][0]->window, &cx, &cy);
        // in the window the cells are laid out in (they have none of their own)
        int px = (int)(wx + x) - cx, py = (int)(wy + y) - cy;
        for (int day = 0; day < DAYS; ++day)
            for (int hour = 0; hour < HOURS; ++hour) {
                const GtkAllocation& a = cells[day][hour]->allocation;
                if (px >= a.x && px < a.x + a.width && py >= a.y && py < a.y + a.height)
                    return cells[day][hour];
            }
        return NULL;
    }

    // The cell under the point, if any, takes the state the drag gives.
    void PaintAt(GdkWindow* window, double x, double y) const
    {
        GtkWidget* over = CellAt(window, x, y);
        if (over != NULL)
            SetLocked(over, paint);
    }
};

void DeleteGrid(gpointer grid) { delete static_cast<Grid*>(grid); }

const Palette& PaletteOf(const Grid* grid)
{
    static const Palette own = {FREE_COLOUR, LOCKED_COLOUR};
    return grid != NULL ? grid->palette : own;
}

void PaintCell(GtkWidget* cell, Grid* grid)
{
    gtk_widget_modify_bg(cell, GTK_STATE_NORMAL, &grid->palette.free);
    gtk_widget_modify_bg(cell, GTK_STATE_SELECTED, &grid->palette.locked);
    gtk_widget_modify_bg(cell, GTK_STATE_ACTIVE, &grid->palette.locked);
    OnCellToggled(GTK_TOGGLE_BUTTON(cell), grid);
}

// The hour labels keep a digit's width between them: in a larger font only
// every fourth or every eighth hour is labelled, each over its hours. A block
// is eight hours, so a label never reaches over the gap between two blocks.
void SpaceHourLabels(GtkWidget* anyLabel, GtkStyle*, gpointer data)
{
    Grid* grid = static_cast<Grid*>(data);
    GtkWidget* table = gtk_widget_get_parent(anyLabel);
    if (table == NULL || grid->cells[0][0] == NULL)
        return;
    auto width = [anyLabel](const char* text) {
        PangoLayout* layout = gtk_widget_create_pango_layout(anyLabel, text);
        int w = 0;
        pango_layout_get_pixel_size(layout, &w, NULL);
        g_object_unref(layout);
        return w;
    };
    int widest = 0;
    for (const HourLabel& hour : HOUR_LABELS)
        widest = std::max(widest, width(Translate(hour.text)));
    const int needed = widest + width("0");
    int cellWidth = 0;
    gtk_widget_get_size_request(grid->cells[0][0], &cellWidth, NULL);
    int step = 2;
    while (step < 8 && step * cellWidth < needed)
        step *= 2;
    if (step == grid->hourStep)
        return;
    grid->hourStep = step;
    for (size_t i = 0; i < sizeof HOUR_LABELS / sizeof HOUR_LABELS[0]; ++i) {
        GtkWidget* label = grid->hourLabels[i];
        const int hour = HOUR_LABELS[i].hour;
        const int column = CellColumn(hour);
        gtk_container_child_set(GTK_CONTAINER(table), label, "right-attach", column + step, NULL);
        gtk_widget_set_visible(label, hour % step == 0);
    }
}

// A new look (theme switched, rc files read again) gives the cells its colours.
void OnGridStyleSet(GtkWidget*, GtkStyle*, gpointer data)
{
    Grid* grid = static_cast<Grid*>(data);
    if (grid->cells[DAYS - 1][HOURS - 1] == NULL)
        return; // still being built
    const Palette palette = ThemePalette(grid->cells[0][0]);
    if (gdk_color_equal(&palette.free, &grid->palette.free) && gdk_color_equal(&palette.locked, &grid->palette.locked))
        return;
    grid->palette = palette;
    for (int day = 0; day < DAYS; ++day)
        for (int hour = 0; hour < HOURS; ++hour)
            PaintCell(grid->cells[day][hour], grid);
}

// A press sets the cell at once and starts a drag; GTK's own click on release
// is not wanted, since the drag already decided the cell.
gboolean OnCellPressed(GtkWidget* cell, GdkEventButton* event, gpointer data)
{
    if (event->button != 1)
        return FALSE;
    Grid* grid = static_cast<Grid*>(data);
    if (event->type != GDK_BUTTON_PRESS)
        return TRUE; // the second press of a double click already toggled
    grid->paint = !IsLocked(cell);
    SetLocked(cell, grid->paint);
    grid->dragging = true;
    gtk_widget_grab_focus(cell);
    return TRUE;
}

// The pressed cell keeps the pointer while the button is down, so every
// motion of the drag arrives here, whichever cell it is over.
gboolean OnCellDragged(GtkWidget*, GdkEventMotion* event, gpointer data)
{
    Grid* grid = static_cast<Grid*>(data);
    if (!grid->dragging)
        return FALSE;
    grid->PaintAt(event->window, event->x, event->y);
    return TRUE;
}

// Entering the next cell can reach us as the pressed cell's leave event
// alone, without a motion; it paints the same way. GTK's own handling goes on.
gboolean OnCellLeft(GtkWidget*, GdkEventCrossing* event, gpointer data)
{
    Grid* grid = static_cast<Grid*>(data);
    if (grid->dragging)
        grid->PaintAt(event->window, event->x, event->y);
    return FALSE;
}

gboolean OnCellReleased(GtkWidget*, GdkEventButton* event, gpointer data)
{
    Grid* grid = static_cast<Grid*>(data);
    if (event->button != 1)
        return FALSE;
    grid->dragging = false;
    return TRUE;
}

gboolean OnCellGrabBroken(GtkWidget*, GdkEvent*, gpointer data)
{
    static_cast<Grid*>(data)->dragging = false;
    return FALSE;
}

// Inside the grid the keys move: the arrows by one cell, Home and End to the
// day's first and last hour (with Ctrl: the week's), Page Up and Down to the
// first and last day. Shift with an arrow gives the next cell this cell's
// state. Left of the first hour stands the day's button. Space toggles, as
// on any toggle button.
gboolean OnCellKey(GtkWidget* cell, GdkEventKey* event, gpointer data)
{
    Grid* grid = static_cast<Grid*>(data);
    int day = 0, hour = 0;
    if (!grid->Find(cell, day, hour))
        return FALSE;
    const bool shift = (event->state & GDK_SHIFT_MASK) != 0;
    const bool control = (event->state & GDK_CONTROL_MASK) != 0;
    int toDay = day, toHour = hour;
    bool paints = false;
    switch (event->keyval) {
    case GDK_KEY_Left:
    case GDK_KEY_KP_Left:
        if (hour == 0 && !shift && grid->dayButtons[day] != NULL) {
            gtk_widget_grab_focus(grid->dayButtons[day]);
            return TRUE;
        }
        toHour = hour - 1;
        paints = shift;
        break;
    case GDK_KEY_Right:
    case GDK_KEY_KP_Right:
        toHour = hour + 1;
        paints = shift;
        break;
    case GDK_KEY_Up:
    case GDK_KEY_KP_Up:
        toDay = day - 1;
        paints = shift;
        break;
    case GDK_KEY_Down:
    case GDK_KEY_KP_Down:
        toDay = day + 1;
        paints = shift;
        break;
    case GDK_KEY_Home:
    case GDK_KEY_KP_Home:
        toHour = 0;
        toDay = control ? 0 : day;
        break;
    case GDK_KEY_End:
    case GDK_KEY_KP_End:
        toHour = HOURS - 1;
        toDay = control ? DAYS - 1 : day;
        break;
    case GDK_KEY_Page_Up:
    case GDK_KEY_KP_Page_Up:
        toDay = 0;
        break;
    case GDK_KEY_Page_Down:
    case GDK_KEY_KP_Page_Down:
        toDay = DAYS - 1;
        break;
    default:
        return FALSE;
    }
    // at the edge of the week the focus stays
    if (toDay < 0 || toDay >= DAYS || toHour < 0 || toHour >= HOURS)
        return TRUE;
    GtkWidget* next = grid->cells[toDay][toHour];
    if (paints)
        SetLocked(next, IsLocked(cell));
    gtk_widget_grab_focus(next);
    return TRUE;
}

// Tab into the grid lands on the cell last focused, Tab from inside it leaves
// it: 168 cells and seven day buttons are one stop, not 175. The arrows
// still move inside (above).
gboolean OnGridFocus(GtkWidget* table, GtkDirectionType direction, gpointer data)
{
    if (direction != GTK_DIR_TAB_FORWARD && direction != GTK_DIR_TAB_BACKWARD)
        return FALSE;
    Grid* grid = static_cast<Grid*>(data);
    GtkWidget* top = gtk_widget_get_toplevel(table);
    GtkWidget* focus = GTK_IS_WINDOW(top) ? gtk_window_get_focus(GTK_WINDOW(top)) : NULL;
    if (focus != NULL && gtk_widget_is_ancestor(focus, table)) {
        // leave: the container after (or before) the grid takes the focus
        g_signal_stop_emission_by_name(table, "focus");
        return FALSE;
    }
    gtk_widget_grab_focus(grid->cells[grid->lastDay][grid->lastHour]);
    return TRUE;
}

// A day button: Right goes to its first hour, Up and Down to the next day's button.
gboolean OnDayButtonKey(GtkWidget* button, GdkEventKey* event, gpointer data)
{
    Grid* grid = static_cast<Grid*>(data);
    int day = 0;
    while (day < DAYS && grid->dayButtons[day] != button)
        ++day;
    if (day == DAYS || (event->state & (GDK_SHIFT_MASK | GDK_CONTROL_MASK)) != 0)
        return FALSE;
    switch (event->keyval) {
    case GDK_KEY_Right:
    case GDK_KEY_KP_Right:
        gtk_widget_grab_focus(grid->cells[day][0]);
        return TRUE;
    case GDK_KEY_Up:
    case GDK_KEY_KP_Up:
        if (day > 0)
            gtk_widget_grab_focus(grid->dayButtons[day - 1]);
        return TRUE;
    case GDK_KEY_Down:
    case GDK_KEY_KP_Down:
        if (day + 1 < DAYS)
            gtk_widget_grab_focus(grid->dayButtons[day + 1]);
        return TRUE;
    default:
        return FALSE;
    }
}

// One handler per cell for every event it takes part in: 168 cells with one
// connection each instead of six cost noticeably less to build. Routed as the
// event signals would be; TRUE ends the event there as it did.
gboolean OnCellEvent(GtkWidget* cell, GdkEvent* event, gpointer data)
{
    switch (event->type) {
    case GDK_BUTTON_PRESS:
    case GDK_2BUTTON_PRESS:
    case GDK_3BUTTON_PRESS:
        return OnCellPressed(cell, &event->button, data);
    case GDK_MOTION_NOTIFY:
        return OnCellDragged(cell, &event->motion, data);
    case GDK_LEAVE_NOTIFY:
        return OnCellLeft(cell, &event->crossing, data);
    case GDK_BUTTON_RELEASE:
        return OnCellReleased(cell, &event->button, data);
    case GDK_GRAB_BROKEN:
        return OnCellGrabBroken(cell, event, data);
    case GDK_KEY_PRESS:
        return OnCellKey(cell, &event->key, data);
    case GDK_FOCUS_CHANGE:
        if (event->focus_change.in) {
            Grid* grid = static_cast<Grid*>(data);
            int day = 0, hour = 0;
            if (grid->Find(cell, day, hour)) {
                grid->lastDay = day;
                grid->lastHour = hour;
            }
        }
        return FALSE;
    default:
        return FALSE;
    }
}

// The header above an hour's column sets that hour on all seven days, by
// Monday's cell, as a day button does by the day's first hour.
gboolean OnHourHeaderPressed(GtkWidget* header, GdkEventButton* event, gpointer data)
{
    if (event->button != 1 || event->type != GDK_BUTTON_PRESS)
        return FALSE;
    Grid* grid = static_cast<Grid*>(data);
    int hour = GPOINTER_TO_INT(g_object_get_data(G_OBJECT(header), "vek-hour"));
    bool lock = !IsLocked(grid->cells[0][hour]);
    for (int day = 0; day < DAYS; ++day)
        SetLocked(grid->cells[day][hour], lock);
    return TRUE;
}

GtkWidget* NewCell(int day, int hour, Grid* grid)
{
    GtkWidget* cell = gtk_toggle_button_new();
    gtk_widget_set_name(cell, CELL_STYLE);
    gtk_widget_set_size_request(cell, 17, 18);
    PaintCell(cell, grid);
    // A cell has no caption; a screen reader needs its day and hour.
    char name[32];
    g_snprintf(name, sizeof name, "%s %02d:00-%02d:00", DAY_NAMES[day], hour, hour + 1);
    SetAccessibleName(cell, name);
    ConnectSignal(cell, "toggled", G_CALLBACK(OnCellToggled), grid);
    // before it is realized, so that its input window reports the drag
    gtk_widget_add_events(cell, GDK_BUTTON1_MOTION_MASK);
    ConnectSignal(cell, "event", G_CALLBACK(OnCellEvent), grid);
    return cell;
}

// An input-only area over one hour's column in the header row; the hour
// labels stay where they are and show through.
GtkWidget* NewHourHeader(int hour, Grid* grid)
{
    GtkWidget* header = gtk_event_box_new();
    gtk_event_box_set_visible_window(GTK_EVENT_BOX(header), FALSE);
    g_object_set_data(G_OBJECT(header), "vek-hour", GINT_TO_POINTER(hour));
    gtk_widget_set_tooltip_text(header, Translate("Lock or unlock this hour on every day"));
    ConnectSignal(header, "button-press-event", G_CALLBACK(OnHourHeaderPressed), grid);
    return header;
}

// At the file's own size, decoded once for the process like the list icons.
GtkWidget* NewLegendImage(const char* file)
{
    GdkPixbuf* pixbuf = IconCache::Get(file, 0);
    GtkWidget* image = gtk_image_new_from_pixbuf(pixbuf); // empty when the file is unreadable
    if (pixbuf != NULL)
        g_object_unref(pixbuf);
    return image;
}

// The day buttons are link buttons without an address. GTK would try to open
// "" on every click and print a warning; the override skips empty addresses
// and chains up for every other one, so other link buttons behave as before.
void OpenLinkUnlessEmpty(GtkButton* button)
{
    const gchar* uri = gtk_link_button_get_uri(GTK_LINK_BUTTON(button));
    if (uri != NULL && uri[0] != '\0')
        g_signal_chain_from_overridden_handler(button);
}

void SkipEmptyLinksOnce()
{
    static bool done = false;
    if (done)
        return;
    done = true;
    g_signal_override_class_handler("clicked", GTK_TYPE_LINK_BUTTON, G_CALLBACK(OpenLinkUnlessEmpty));
}

void PackAtEnd(GtkWidget* box, GtkWidget* widget, guint padding)
{
    gtk_box_pack_end(GTK_BOX(box), widget, FALSE, FALSE, padding);
    gtk_widget_show(widget);
}

} // namespace

void CShellSettingCtrl::initShellLockSetting()
{
    TraceScope trace("CShellSettingCtrl::initShellLockSetting");
    GtkWidget* tabLabel = NULL; // the System Settings page's is the one m_TabLabel keeps
    m_LockPageVBox = AppendPage(m_Notebook, Translate("Shell Lock Settings"), &tabLabel);

    m_LockTitleHBox = PackRow(m_LockPageVBox, 5, 0, 0);
    m_LockTitleLabel = PackStart(m_LockTitleHBox, gtk_label_new(Translate("Shell Lock Settings")), 10);

    m_AutoLockHBox = PackRow(m_LockPageVBox, 0, 0, 0);
    m_AutoLockCheckBox = gtk_check_button_new();
    ConnectSignal(m_AutoLockCheckBox, "destroy", G_CALLBACK(gtk_widget_destroyed), &m_AutoLockCheckBox);
    PackStart(m_AutoLockHBox, m_AutoLockCheckBox, 10);
    // A label of its own: clicking the text does not switch the box.
    m_AutoLockLabel = gtk_label_new_with_mnemonic(Translate("Automatically lock Orbanel"));
    // 5 x 2 pixels short of 295 x 25: the full size puts this row and the grid
    // beyond the page of a 525 x 350 window. A minimum: a larger font or a
    // longer translation widens the window instead of cutting the caption.
    SetMinimumSize(m_AutoLockLabel, 290, 23);
    gtk_misc_set_alignment(GTK_MISC(m_AutoLockLabel), 0.0, 0.5);
    gtk_widget_set_tooltip_text(m_AutoLockLabel, Translate("Automatically lock Orbanel"));
    PackStart(m_AutoLockHBox, m_AutoLockLabel, 0);

    // Packed from the end: reads unlocked image, "Unlock", locked image, "Lock".
    m_LockLabel = gtk_label_new(Translate("Lock"));
    PackAtEnd(m_AutoLockHBox, m_LockLabel, 10);
    PackAtEnd(m_AutoLockHBox, NewLegendImage(IMAGE_DIR "sc_locked.png"), 5);
    m_UnlockLabel = gtk_label_new(Translate("Unlock"));
    PackAtEnd(m_AutoLockHBox, m_UnlockLabel, 10);
    GtkWidget* unlockedImage = NewLegendImage(IMAGE_DIR "sc_unlocked.png");
    PackAtEnd(m_AutoLockHBox, unlockedImage, 5);
    // the legend image built last; the image holds the picture, the member only names it
    m_LegendImage = unlockedImage;
    m_LegendPixbuf = gtk_image_get_pixbuf(GTK_IMAGE(unlockedImage));

    m_ScheduleHBox = PackRow(m_LockPageVBox, 0, 0, 0);
    m_ScheduleVBox = gtk_vbox_new(FALSE, 0);
    gtk_container_set_border_width(GTK_CONTAINER(m_ScheduleVBox), 5);
    PackStart(m_ScheduleHBox, m_ScheduleVBox, 0);
    m_ScheduleTable = gtk_table_new(DAYS + 1, 29, TRUE);
    ConnectSignal(m_ScheduleTable, "destroy", G_CALLBACK(gtk_widget_destroyed), &m_ScheduleTable);
    PackStart(m_ScheduleVBox, m_ScheduleTable, 0);
    GtkTable* table = GTK_TABLE(m_ScheduleTable);

    Grid* grid = new Grid();
    g_object_set_data_full(G_OBJECT(m_ScheduleTable), "vek-lock-grid", grid, DeleteGrid);
    ConnectSignal(m_ScheduleTable, "focus", G_CALLBACK(OnGridFocus), grid);
    ConnectSignal(m_ScheduleTable, "style-set", G_CALLBACK(OnGridStyleSet), grid);

    for (size_t i = 0; i < sizeof HOUR_LABELS / sizeof HOUR_LABELS[0]; ++i) {
        const HourLabel& hour = HOUR_LABELS[i];
        GtkWidget* label = gtk_label_new(Translate(hour.text));
        gtk_misc_set_alignment(GTK_MISC(label), 0.1, 0.5);
        int column = CellColumn(hour.hour);
        gtk_table_attach_defaults(table, label, column, column + 2, 0, 1);
        // shown and hidden by SpaceHourLabels alone, not by showing the page
        gtk_widget_set_no_show_all(label, TRUE);
        gtk_widget_show(label);
        grid->hourLabels[i] = label;
    }
    for (int hour = 0; hour < HOURS; ++hour) {
        int column = CellColumn(hour);
        gtk_table_attach_defaults(table, NewHourHeader(hour, grid), column, column + 1, 0, 1);
    }

    SkipEmptyLinksOnce();
    for (int day = 0; day < DAYS; ++day) {
        GtkWidget* button = gtk_link_button_new_with_label("", Translate(DAY_NAMES[day]));
        gtk_button_set_alignment(GTK_BUTTON(button), 0.0, 0.5);
        gtk_widget_set_size_request(button, 15, 25);
        gtk_widget_set_name(button, STYLE_LINK_BUTTON);
        // the object itself: the day buttons are not routed through m_Handler
        ConnectSignal(button, "clicked", G_CALLBACK(GtkOnWeekLabelClicked), this);
        ConnectSignal(button, "key-press-event", G_CALLBACK(OnDayButtonKey), grid);
        grid->dayButtons[day] = button;
        gtk_table_attach_defaults(table, button, 0, 3, day + 1, day + 2);
    }

    m_ScheduleButtons.clear();
    for (int day = 0; day < DAYS; ++day) {
        std::vector<GtkWidget*> row;
        for (int hour = 0; hour < HOURS; ++hour) {
            GtkWidget* cell = NewCell(day, hour, grid);
            grid->cells[day][hour] = cell;
            int column = CellColumn(hour);
            gtk_table_attach_defaults(table, cell, column, column + 1, day + 1, day + 2);
            row.push_back(cell);
        }
        m_ScheduleButtons.push_back(row);
    }
    OnGridStyleSet(m_ScheduleTable, NULL, grid); // the look's colours, now that the cells are there
    // the labels share one style: the last one to get a new font spaces them all
    GtkWidget* lastLabel = grid->hourLabels[sizeof HOUR_LABELS / sizeof HOUR_LABELS[0] - 1];
    ConnectSignal(lastLabel, "style-set", G_CALLBACK(SpaceHourLabels), grid);
    SpaceHourLabels(lastLabel, NULL, grid);

    gtk_widget_show_all(m_LockPageVBox);
}

int CShellSettingCtrl::ShowSchedulePolicy()
{
    TraceScope trace("CShellSettingCtrl::ShowSchedulePolicy");
    if (m_AutoLockCheckBox != NULL)
        gtk_toggle_button_set_active(GTK_TOGGLE_BUTTON(m_AutoLockCheckBox),
                                     m_LockScheduleData.IsAutoLockEnable() ? TRUE : FALSE);
    const LockTimeSectionList* sections = m_LockScheduleData.GetPAutomaticLockTimeList();
    if (sections == NULL || m_ScheduleTable == NULL)
        return 0;
    for (const CLockTimeSection* section : *sections) {
        if (section == NULL)
            continue;
        int day = section->GetDayOfWeek();
        // a section set in memory may lie outside the grid: only its hours within the day are lit
        if (day < 0 || day >= (int)m_ScheduleButtons.size())
            continue;
        std::vector<GtkWidget*>& cells = m_ScheduleButtons[day];
        int from = std::max(section->GetStartTime(), 0);
        int to = std::min(section->GetEndTime(), (int)cells.size());
        for (int hour = from; hour < to; ++hour)
            gtk_toggle_button_set_active(GTK_TOGGLE_BUTTON(cells[hour]), TRUE);
    }
    return 0;
}

int CShellSettingCtrl::FetchScheuleData()
{
    TraceScope trace("CShellSettingCtrl::FetchScheuleData");
    // Without the page there is nothing to read back; the copy stays as it is.
    if (m_ScheduleTable == NULL || m_AutoLockCheckBox == NULL)
        return 0;
    LockTimeSectionList* sections = new LockTimeSectionList();
    for (size_t day = 0; day < m_ScheduleButtons.size(); ++day) {
        for (size_t hour = 0; hour < m_ScheduleButtons[day].size(); ++hour) {
            if (!gtk_toggle_button_get_active(GTK_TOGGLE_BUTTON(m_ScheduleButtons[day][hour])))
                continue;
            CLockTimeSection* section = new CLockTimeSection();
            section->SetDayOfWeek((int)day);
            section->SetStartTime((int)hour);
            section->SetEndTime((int)hour + 1);
            sections->push_back(section);
        }
    }
    bool autoLock = gtk_toggle_button_get_active(GTK_TOGGLE_BUTTON(m_AutoLockCheckBox)) != FALSE;
    m_LockScheduleData.SetLockStatus(LibVEKData::settings::LockStatusForAutoLock(autoLock));
    m_LockScheduleData.SetPAutomaticLockTimeList(sections);
    m_LockScheduleData.SetAutoLock(autoLock ? 1 : 0);
    IsScheduleDataDirty();
    return 0;
}

bool CShellSettingCtrl::IsScheduleDataDirty()
{
    TraceScope trace("CShellSettingCtrl::IsScheduleDataDirty");
    m_IsScheduleDirty = DiffersFromFile(m_LockScheduleData, LOCK_SCHEDULE_FILE);
    return m_IsScheduleDirty;
}

int CShellSettingCtrl::CalculateDay(const char* text)
{
    TraceScope trace("CShellSettingCtrl::CalculateDay");
    // translated afresh: the buttons show the language of the moment
    for (int day = 0; day < DAYS; ++day) {
        if (g_strcmp0(text, Translate(DAY_NAMES[day])) == 0)
            return day;
    }
    LogError("Can not find this specified day!");
    return -1;
}

void CShellSettingCtrl::OnWeekLabelClicked(GtkWidget* button)
{
    TraceScope trace("CShellSettingCtrl::OnWeekLabelClicked");
    if (button == NULL || !GTK_IS_BUTTON(button) || m_ScheduleTable == NULL)
        return;
    const char* label = gtk_button_get_label(GTK_BUTTON(button));
    if (label == NULL)
        return;
    int day = CalculateDay(label);
    if (day < 0 || day >= (int)m_ScheduleButtons.size() || m_ScheduleButtons[day].empty())
        return;
    // the hour-0 cell decides for the whole day
    std::vector<GtkWidget*>& cells = m_ScheduleButtons[day];
    gboolean lock = !gtk_toggle_button_get_active(GTK_TOGGLE_BUTTON(cells[0]));
    for (GtkWidget* cell : cells)
        gtk_toggle_button_set_active(GTK_TOGGLE_BUTTON(cell), lock);
}

void CShellSettingCtrl::GtkOnWeekLabelClicked(GtkWidget* widget, void* data)
{
    ForwardSignal<CShellSettingCtrl>("CShellSettingCtrl::GtkOnWeekLabelClicked", data,
                                     [widget](CShellSettingCtrl* self) { self->OnWeekLabelClicked(widget); });
}

} // namespace LibVEKGUI
