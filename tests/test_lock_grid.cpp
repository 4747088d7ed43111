// Painting the lock grid: pressing a cell and dragging over others, the hour
// headers across the top, Shift with the arrow keys, Space, the hover colour
// of each state and what a screen reader hears about a cell.

#include <vekdata/LockScheduleData.h>

#include <dlfcn.h>
#include <gdk/gdkkeysyms.h>

#include <cstdlib>
#include <map>
#include <memory>
#include <set>
#include <tuple>

#include "support/ShellWindows.h"
#include "support/TestShellSetting.h"
#include "support/VEKTestHarness.h"

using LibVEKData::CLockScheduleData;
using LibVEKData::CLockTimeSection;
using LibVEKData::LockTimeSectionList;
using namespace vektest;

// From gdkx.h, whose X11 macros (None, Status, ...) clash with GoogleTest.
extern "C" void* gdk_x11_display_get_xdisplay(GdkDisplay* display);

namespace {

typedef std::pair<int, int> Hour; // day, hour
typedef std::set<Hour> Hours;
typedef std::tuple<int, int, int> Section; // day, start, end

void WriteSchedule(const Hours& locked)
{
    CLockScheduleData schedule;
    LockTimeSectionList* list = new LockTimeSectionList();
    for (const Hour& h : locked)
        list->push_back(new CLockTimeSection(h.first, h.second, h.second + 1));
    schedule.SetPAutomaticLockTimeList(list);
    ASSERT_EQ(0, schedule.Save2File(ConfigPath("LockSchedule.xml")));
}

// The input window of a widget: its own, or the input-only one it keeps in
// its parent's window (buttons, event boxes without a visible window).
GdkWindow* InputWindow(GtkWidget* widget)
{
    if (gtk_widget_get_has_window(widget))
        return widget->window;
    GdkWindow* found = NULL;
    GList* children = gdk_window_get_children(widget->window);
    for (GList* item = children; item != NULL && found == NULL; item = item->next) {
        gpointer owner = NULL;
        gdk_window_get_user_data(GDK_WINDOW(item->data), &owner);
        if (owner == widget)
            found = GDK_WINDOW(item->data);
    }
    g_list_free(children);
    return found;
}

// The middle of a widget, in the coordinates of window.
void MiddleIn(GtkWidget* widget, GdkWindow* window, double& x, double& y, double& xRoot, double& yRoot)
{
    gint px = 0, py = 0, wx = 0, wy = 0;
    gdk_window_get_origin(widget->window, &px, &py);
    gdk_window_get_origin(window, &wx, &wy);
    xRoot = px + widget->allocation.x + widget->allocation.width / 2;
    yRoot = py + widget->allocation.y + widget->allocation.height / 2;
    x = xRoot - wx;
    y = yRoot - wy;
}

// The fields a button and a motion event share, aimed at the middle of `over`
// in the coordinates of window.
template <class PointerEvent> void AimPointer(PointerEvent& event, GdkWindow* window, GtkWidget* over, guint state)
{
    event.window = GDK_WINDOW(g_object_ref(window));
    event.send_event = TRUE;
    event.time = GDK_CURRENT_TIME;
    event.state = state;
    event.device = gdk_device_get_core_pointer();
    MiddleIn(over, window, event.x, event.y, event.x_root, event.y_root);
}

// A button event on the widget's input window, at its middle.
void SendButton(GtkWidget* widget, GdkEventType type)
{
    GdkWindow* window = InputWindow(widget);
    ASSERT_NE(nullptr, window);
    GdkEvent* event = gdk_event_new(type);
    AimPointer(event->button, window, widget, type == GDK_BUTTON_RELEASE ? GDK_BUTTON1_MASK : 0);
    event->button.button = 1;
    gdk_event_put(event);
    gdk_event_free(event);
}

// Motion over `over` as X reports it during a drag: to the window that took
// the press, in its coordinates.
void SendMotion(GtkWidget* pressed, GtkWidget* over, bool buttonDown = true)
{
    GdkWindow* window = InputWindow(pressed);
    ASSERT_NE(nullptr, window);
    GdkEvent* event = gdk_event_new(GDK_MOTION_NOTIFY);
    AimPointer(event->motion, window, over, buttonDown ? GDK_BUTTON1_MASK : 0);
    gdk_event_put(event);
    gdk_event_free(event);
}

// The pointer entering or leaving a cell, handled at once.
void Cross(GtkWidget* cell, GdkEventType type)
{
    GdkEvent* event = gdk_event_new(type);
    event->crossing.window = GDK_WINDOW(g_object_ref(InputWindow(cell)));
    event->crossing.send_event = TRUE;
    event->crossing.detail = GDK_NOTIFY_ANCESTOR;
    gtk_main_do_event(event);
    gdk_event_free(event);
}

void SendKey(GtkWidget* toplevel, guint keyval, GdkModifierType state, GdkEventType type = GDK_KEY_PRESS)
{
    GdkEvent* event = NewKeyEvent(toplevel, keyval, state, type);
    gdk_event_put(event);
    gdk_event_free(event);
}

// The X server's own pointer, moved and pressed through the XTEST extension,
// so that the press takes X's implicit grab as a hand on the mouse does.
class RealPointer {
public:
    RealPointer()
    {
        // Never unloaded: the library keeps its record of the display in its own data.
        static void* lib = dlopen("libXtst.so.6", RTLD_NOW | RTLD_LOCAL);
        if (lib == NULL)
            return;
        m_Button = reinterpret_cast<ButtonFn>(dlsym(lib, "XTestFakeButtonEvent"));
        m_Motion = reinterpret_cast<MotionFn>(dlsym(lib, "XTestFakeMotionEvent"));
    }
    ~RealPointer()
    {
        if (m_Down)
            Release();
    }
    bool Usable() const { return m_Button != NULL && m_Motion != NULL; }

    void MoveTo(GtkWidget* widget)
    {
        gint x = 0, y = 0;
        gdk_window_get_origin(widget->window, &x, &y);
        m_Motion(Display(), -1, x + widget->allocation.x + widget->allocation.width / 2,
                 y + widget->allocation.y + widget->allocation.height / 2, 0);
        RunUntilIdle();
    }
    void Press()
    {
        m_Button(Display(), 1, 1, 0);
        m_Down = true;
        RunUntilIdle();
    }
    void Release()
    {
        m_Button(Display(), 1, 0, 0);
        m_Down = false;
        RunUntilIdle();
    }

private:
    typedef int (*ButtonFn)(void*, unsigned int, int, unsigned long);
    typedef int (*MotionFn)(void*, int, int, int, unsigned long);
    static void* Display() { return gdk_x11_display_get_xdisplay(gdk_display_get_default()); }

    ButtonFn m_Button = NULL;
    MotionFn m_Motion = NULL;
    bool m_Down = false;
};

int Attached(GtkWidget* table, GtkWidget* child, const char* property)
{
    guint value = 0;
    gtk_container_child_get(GTK_CONTAINER(table), child, property, &value, NULL);
    return (int)value;
}

void CountToggle(GtkToggleButton* cell, gpointer counts)
{
    (*static_cast<std::map<GtkWidget*, int>*>(counts))[GTK_WIDGET(cell)]++;
}

class LockGridTest : public VEKTest {
protected:
    void TearDown() override
    {
        window.reset();
        VEKTest::TearDown();
    }

    void Open(const Hours& locked = Hours())
    {
        WriteSchedule(locked);
        window.reset(new TestShellSetting());
        window->Init();
        ASSERT_EQ(1, window->Show());
        RunUntilIdle();
        cells = LockCells(window->GetWindow());
        for (int day = 0; day < 7; ++day)
            for (int hour = 0; hour < 24; ++hour)
                ConnectCount(Cell(day, hour));
    }

    void ConnectCount(GtkWidget* cell) { g_signal_connect(cell, "toggled", G_CALLBACK(CountToggle), &toggles); }

    GtkWidget* Cell(int day, int hour) { return cells[day][hour]; }
    GtkWidget* Cell(const Hour& h) { return Cell(h.first, h.second); }
    bool Lit(int day, int hour) { return gtk_toggle_button_get_active(GTK_TOGGLE_BUTTON(Cell(day, hour))) != FALSE; }
    Hours LitCells()
    {
        Hours out;
        for (int day = 0; day < 7; ++day)
            for (int hour = 0; hour < 24; ++hour)
                if (Lit(day, hour))
                    out.insert(Hour(day, hour));
        return out;
    }
    // The sections Apply leaves in the file; whether the page differed from it before.
    std::vector<Section> Stored(bool& changed)
    {
        window->FetchScheuleData();
        changed = window->IsDataDirty();
        EXPECT_TRUE(Click(FindByLabel(window->GetWindow(), "Apply")));
        CLockScheduleData stored;
        EXPECT_EQ(0, stored.LoadFromFile(ConfigPath("LockSchedule.xml")));
        std::vector<Section> out;
        for (const CLockTimeSection* s : *stored.GetPAutomaticLockTimeList())
            out.emplace_back(s->GetDayOfWeek(), s->GetStartTime(), s->GetEndTime());
        return out;
    }

    // The header in row 0 over an hour's column.
    GtkWidget* HourHeader(int hour)
    {
        GtkWidget* table = gtk_widget_get_parent(Cell(0, 0));
        int column = Attached(table, Cell(0, hour), "left-attach");
        for (GtkWidget* box : FindAllByType(table, GTK_TYPE_EVENT_BOX))
            if (gtk_widget_get_parent(box) == table && Attached(table, box, "top-attach") == 0 &&
                Attached(table, box, "left-attach") == column && Attached(table, box, "right-attach") == column + 1)
                return box;
        return nullptr;
    }

    // Press on the first cell, move over the others in order, release on the last.
    void Drag(const std::vector<Hour>& path)
    {
        GtkWidget* pressed = Cell(path.front());
        SendButton(pressed, GDK_BUTTON_PRESS);
        RunUntilIdle();
        for (size_t i = 1; i < path.size(); ++i) {
            SendMotion(pressed, Cell(path[i]));
            RunUntilIdle();
        }
        SendButton(pressed, GDK_BUTTON_RELEASE);
        RunUntilIdle();
    }

    std::string Description(GtkWidget* cell)
    {
        const char* text = atk_object_get_description(gtk_widget_get_accessible(cell));
        return text != NULL ? text : "";
    }

    std::unique_ptr<TestShellSetting> window;
    std::vector<std::vector<GtkWidget*>> cells;
    std::map<GtkWidget*, int> toggles;
};

TEST_F(LockGridTest, ADragGivesEveryCellItPassesThePressedCellsNewState)
{
    const struct {
        const char* what;
        Hours before;
        std::vector<Hour> path;
        Hours after;
    } cases[] = {
        {"a free cell locks the row", {}, {{0, 8}, {0, 9}, {0, 10}, {0, 11}}, {{0, 8}, {0, 9}, {0, 10}, {0, 11}}},
        {"already locked cells stay locked",
         {{0, 10}, {3, 3}},
         {{0, 8}, {0, 9}, {0, 10}, {0, 11}},
         {{0, 8}, {0, 9}, {0, 10}, {0, 11}, {3, 3}}},
        {"a locked cell frees what it passes",
         {{1, 5}, {1, 6}, {2, 6}, {4, 0}},
         {{1, 5}, {1, 6}, {1, 7}, {2, 6}},
         {{4, 0}}},
        {"across days, over the block gaps",
         {},
         {{0, 7}, {0, 8}, {1, 15}, {1, 16}, {6, 23}},
         {{0, 7}, {0, 8}, {1, 15}, {1, 16}, {6, 23}}},
        {"a click without moving", {{5, 5}}, {{2, 2}}, {{2, 2}, {5, 5}}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        Open(c.before);
        Drag(c.path);
        EXPECT_EQ(c.after, LitCells());
        // the stored sections are the painted hours, a change when they differ from the file
        std::vector<Section> sections;
        for (const Hour& h : c.after)
            sections.emplace_back(h.first, h.second, h.second + 1);
        bool changed = false;
        EXPECT_EQ(sections, Stored(changed));
        EXPECT_EQ(c.before != c.after, changed);
    }
}

// The same with the X server's pointer: a quick move from the pressed cell
// into the next one, across days, and a click on an hour header.
TEST_F(LockGridTest, TheRealPointerPaintsAndTogglesHours)
{
    RealPointer pointer;
    ASSERT_TRUE(pointer.Usable()) << "libXtst.so.6 (package libxtst6) is needed";
    Open({{3, 3}});
    pointer.MoveTo(Cell(1, 2));
    pointer.Press();
    ASSERT_TRUE(WaitFor([&] { return Lit(1, 2); }));
    for (const Hour& h : {Hour(1, 3), Hour(1, 4), Hour(2, 4), Hour(3, 4)})
        pointer.MoveTo(Cell(h));
    pointer.Release();
    ASSERT_TRUE(WaitFor([&] { return Lit(3, 4); }));
    EXPECT_EQ((Hours{{1, 2}, {1, 3}, {1, 4}, {2, 4}, {3, 3}, {3, 4}}), LitCells());

    pointer.MoveTo(HourHeader(3));
    pointer.Press();
    pointer.Release();
    ASSERT_TRUE(WaitFor([&] { return Lit(0, 3); }));
    Hours expected = {{1, 2}, {1, 3}, {1, 4}, {2, 4}, {3, 4}};
    for (int day = 0; day < 7; ++day)
        expected.insert(Hour(day, 3));
    EXPECT_EQ(expected, LitCells());
}

// Going back and forth changes each cell once, and the pressed cell is not
// undone by passing over it again.
TEST_F(LockGridTest, OneDragIsOneChangePerCell)
{
    Open();
    Drag({{3, 4}, {3, 5}, {3, 6}, {3, 5}, {3, 4}, {3, 5}, {3, 6}});
    EXPECT_EQ((Hours{{3, 4}, {3, 5}, {3, 6}}), LitCells());
    EXPECT_EQ((std::map<GtkWidget*, int>{{Cell(3, 4), 1}, {Cell(3, 5), 1}, {Cell(3, 6), 1}}), toggles);
}

TEST_F(LockGridTest, MotionWithoutAPressOrOutsideTheCellsPaintsNothing)
{
    Open({{0, 0}});
    // the pointer passes over cells with no button down
    SendMotion(Cell(0, 0), Cell(0, 1), false);
    SendMotion(Cell(0, 1), Cell(0, 2), false);
    RunUntilIdle();
    EXPECT_EQ((Hours{{0, 0}}), LitCells());

    // a drag that leaves the grid for a day button and the hour labels
    GtkWidget* pressed = Cell(2, 3);
    SendButton(pressed, GDK_BUTTON_PRESS);
    SendMotion(pressed, FindByLabel(window->GetWindow(), "Mon"));
    SendMotion(pressed, FindByLabel(window->GetWindow(), "12"));
    SendButton(pressed, GDK_BUTTON_RELEASE);
    RunUntilIdle();
    // after the release the drag is over
    SendMotion(pressed, Cell(2, 4), false);
    RunUntilIdle();
    EXPECT_EQ((Hours{{0, 0}, {2, 3}}), LitCells());
}

TEST_F(LockGridTest, AnHourHeaderSetsThatHourOnEveryDayByMonday)
{
    Open({{2, 8}, {6, 8}, {0, 9}});
    ASSERT_NE(nullptr, HourHeader(8));
    SendButton(HourHeader(8), GDK_BUTTON_PRESS);
    SendButton(HourHeader(8), GDK_BUTTON_RELEASE);
    RunUntilIdle();
    Hours expected = {{0, 9}};
    for (int day = 0; day < 7; ++day)
        expected.insert(Hour(day, 8));
    EXPECT_EQ(expected, LitCells());

    // Monday is locked now: the second click frees all seven, even where
    // they were locked before the first
    SendButton(HourHeader(8), GDK_BUTTON_PRESS);
    RunUntilIdle();
    EXPECT_EQ((Hours{{0, 9}}), LitCells());

    // the right half of the " 8" label is hour 9's header; Monday 09:00 is locked
    SendButton(HourHeader(9), GDK_BUTTON_PRESS);
    RunUntilIdle();
    EXPECT_EQ(Hours(), LitCells());
    for (int hour : {0, 23})
        EXPECT_NE(nullptr, HourHeader(hour)) << hour;
}

TEST_F(LockGridTest, ShiftWithTheArrowKeysPaintsWhileMoving)
{
    Open({{1, 11}});
    GtkWidget* top = window->GetWindow();
    SendButton(Cell(0, 8), GDK_BUTTON_PRESS); // locks Monday 08:00 and takes the focus
    SendButton(Cell(0, 8), GDK_BUTTON_RELEASE);
    RunUntilIdle();
    ASSERT_TRUE(gtk_widget_is_focus(Cell(0, 8)));
    for (guint key : {GDK_KEY_Right, GDK_KEY_Right, GDK_KEY_Right, GDK_KEY_Down, GDK_KEY_KP_Down})
        SendKey(top, key, GDK_SHIFT_MASK);
    RunUntilIdle();
    EXPECT_EQ((Hours{{0, 8}, {0, 9}, {0, 10}, {0, 11}, {1, 11}, {2, 11}}), LitCells());
    EXPECT_TRUE(gtk_widget_is_focus(Cell(2, 11)));

    // from a free cell the keys paint free; at the edge of the week the focus stays
    gtk_widget_grab_focus(Cell(0, 12));
    for (guint key : {GDK_KEY_Left, GDK_KEY_Left, GDK_KEY_Up})
        SendKey(top, key, GDK_SHIFT_MASK);
    RunUntilIdle();
    EXPECT_EQ((Hours{{0, 8}, {0, 9}, {1, 11}, {2, 11}}), LitCells());
    EXPECT_TRUE(gtk_widget_is_focus(Cell(0, 10)));

    // without Shift the arrows only move; Space toggles the focused cell
    gtk_widget_grab_focus(Cell(4, 4));
    SendKey(top, GDK_KEY_Right, GdkModifierType(0));
    RunUntilIdle();
    EXPECT_EQ((Hours{{0, 8}, {0, 9}, {1, 11}, {2, 11}}), LitCells());
    GtkWidget* focused = gtk_window_get_focus(GTK_WINDOW(top));
    ASSERT_TRUE(focused == Cell(4, 5) || focused == Cell(4, 4)) << "focus left the row";
    SendKey(top, GDK_KEY_space, GdkModifierType(0));
    SendKey(top, GDK_KEY_space, GdkModifierType(0), GDK_KEY_RELEASE);
    RunUntilIdle();
    EXPECT_TRUE(gtk_toggle_button_get_active(GTK_TOGGLE_BUTTON(focused)));
}

// A cell says "locked" or "free" and keeps its name, whatever changed it.
TEST_F(LockGridTest, TheAccessibleDescriptionFollowsTheState)
{
    for (bool translated : {false, true}) {
        SCOPED_TRACE(translated ? "test language" : "English");
        if (translated)
            UseTestLanguage();
        const std::string locked = translated ? Marked("locked") : "locked";
        const std::string free = translated ? Marked("free") : "free";
        Open({{2, 13}});
        EXPECT_EQ(locked, Description(Cell(2, 13))); // loaded from the file
        EXPECT_EQ(free, Description(Cell(2, 14)));
        Drag({{2, 14}, {2, 15}});
        EXPECT_EQ(locked, Description(Cell(2, 15)));
        // Wednesday 00:00 is free: the day button locks the whole day
        ASSERT_TRUE(Click(FindByLabel(window->GetWindow(), translated ? Marked("Wed") : "Wed")));
        EXPECT_EQ(locked, Description(Cell(2, 0)));
        EXPECT_EQ(locked, Description(Cell(2, 23)));
        ASSERT_TRUE(Click(Cell(2, 0)));
        EXPECT_EQ(free, Description(Cell(2, 0)));
        EXPECT_STREQ("Wed 00:00-01:00", atk_object_get_name(gtk_widget_get_accessible(Cell(2, 0))));
    }
}

// Hovering shows the cell's own colour, paler; never the other state's.
TEST_F(LockGridTest, TheHoverColourIsAPalerShadeOfTheCellsOwnState)
{
    Open();
    GtkWidget* cell = Cell(5, 20);
    auto colour = [&](GtkStateType state) { return gtk_widget_get_modifier_style(cell)->bg[state]; };
    const GdkColor free = colour(GTK_STATE_NORMAL);
    const GdkColor locked = colour(GTK_STATE_ACTIVE);
    auto distance = [](const GdkColor& a, const GdkColor& b) {
        return std::abs(a.red - b.red) + std::abs(a.green - b.green) + std::abs(a.blue - b.blue);
    };
    for (bool lock : {false, true, false}) {
        SCOPED_TRACE(lock ? "locked" : "free");
        SetToggle(cell, lock);
        const GdkColor own = lock ? locked : free;
        const GdkColor other = lock ? free : locked;
        const GdkColor hover = colour(GTK_STATE_PRELIGHT);
        EXPECT_GT(hover.red, own.red);
        EXPECT_GT(hover.green, own.green);
        EXPECT_GT(hover.blue, own.blue);
        EXPECT_LT(distance(hover, own), distance(hover, other));
        // and the pointer over it shows exactly that colour
        Cross(cell, GDK_ENTER_NOTIFY);
        EXPECT_EQ(GTK_STATE_PRELIGHT, gtk_widget_get_state(cell));
        EXPECT_EQ(hover.blue, cell->style->bg[GTK_STATE_PRELIGHT].blue);
        Cross(cell, GDK_LEAVE_NOTIFY);
    }
}

} // namespace
