// The Shell Lock Settings page: where each day and hour stands in the grid,
// the day buttons, reading the grid back into sections, the automatic-lock
// switch, sections of several hours, sections that do not fit the grid, and
// the day names.

#include <vekdata/LockScheduleData.h>

#include <memory>
#include <tuple>

#include "support/ShellWindows.h"
#include "support/TestShellSetting.h"
#include "support/VEKTestHarness.h"

using LibVEKData::CLockScheduleData;
using LibVEKData::CLockTimeSection;
using LibVEKData::LockTimeSectionList;
using namespace vektest;

namespace {

// Drives the settings window through its own widgets and compares the 7 by 24 grid of toggle cells
// with the schedule file. A test usually writes a schedule, opens the window on it, and changes
// cells, day buttons or the switch. FetchScheuleData then reads the grid into the window's working
// copy, where IsDataDirty tells whether it differs from the file, and Apply stores it. The file
// has to be written before Open, because the grid is filled from it there. Sections are compared
// as day, start and end, with the end hour not included.
typedef std::tuple<int, int, int> Section; // day, start, end

// Replaces the whole schedule file. Status 2 goes with the automatic lock on and 3 with it off,
// the same pairs the switch test expects back. The list and its sections are handed to the
// schedule and not deleted here.
void WriteSchedule(bool autoLock, const std::vector<Section>& sections)
{
    CLockScheduleData schedule;
    schedule.SetAutoLock(autoLock ? 1 : 0);
    schedule.SetLockStatus(autoLock ? 2 : 3);
    LockTimeSectionList* list = new LockTimeSectionList();
    for (const Section& s : sections)
        list->push_back(new CLockTimeSection(std::get<0>(s), std::get<1>(s), std::get<2>(s)));
    schedule.SetPAutomaticLockTimeList(list);
    // ASSERT_EQ returns from the function it stands in, which therefore has to be void; the
    // calling test carries on with the failure recorded.
    ASSERT_EQ(0, schedule.Save2File(ConfigPath("LockSchedule.xml")));
}

// Keeps the order of the list, so comparing the result also checks the order in which sections
// were stored. The entries must not be null.
std::vector<Section> SectionsOf(CLockScheduleData& data)
{
    std::vector<Section> out;
    for (const CLockTimeSection* s : *data.GetPAutomaticLockTimeList())
        out.emplace_back(s->GetDayOfWeek(), s->GetStartTime(), s->GetEndTime());
    return out;
}

// The child must sit directly in the table. GTK stores these positions as unsigned numbers, so
// they are read into a guint and converted for comparison with plain ints. A right or bottom
// position is one past the last column or row covered.
int Attached(GtkWidget* table, GtkWidget* child, const char* property)
{
    guint value = 0;
    gtk_container_child_get(GTK_CONTAINER(table), child, property, &value, NULL);
    return (int)value;
}

// A working copy can hold what the file loader leaves out; only this lets a test put it there.
class SeededShellSetting : public TestShellSetting {
public:
    // Replaces the list in the working copy and leaves both the file and the cells as they were;
    // ShowSchedulePolicy has to run before the grid shows it.
    void SeedSections(LockTimeSectionList* list) { m_LockScheduleData.SetPAutomaticLockTimeList(list); }
};

// The cell pointers belong to the window opened last. Cell, Lit, LitCells and Table can be used
// only after Open, and no longer once that window is gone.
class LockPageTest : public ShellWindowTest<SeededShellSetting> {
protected:
    // Hides the base class's Open so that the cells are looked up again for every new window.
    SeededShellSetting* Open()
    {
        ShellWindowTest::Open();
        cells = LockCells(window->GetWindow());
        return window.get();
    }

    // Day runs from 0 for Monday to 6, hour from 0 to 23; the indexes are not checked.
    GtkWidget* Cell(int day, int hour) { return cells[day][hour]; }
    // The sections as Apply stores them (the file is left alone when nothing differs).
    std::vector<Section> StoredSections()
    {
        EXPECT_TRUE(Click(FindByLabel(window->GetWindow(), "Apply")));
        // A fresh object is loaded from disk, so the result is what Apply wrote and not what the
        // window holds in memory.
        CLockScheduleData stored;
        EXPECT_EQ(0, stored.LoadFromFile(ConfigPath("LockSchedule.xml")));
        return SectionsOf(stored);
    }
    bool Lit(int day, int hour) { return gtk_toggle_button_get_active(GTK_TOGGLE_BUTTON(Cell(day, hour))) != FALSE; }
    // Goes through the days and then the hours, so expected lists have to be written in that
    // order.
    std::vector<std::pair<int, int>> LitCells()
    {
        std::vector<std::pair<int, int>> out;
        for (int day = 0; day < 7; ++day)
            for (int hour = 0; hour < 24; ++hour)
                if (Lit(day, hour))
                    out.emplace_back(day, hour);
        return out;
    }
    GtkWidget* Table() { return gtk_widget_get_parent(Cell(0, 0)); }
    // Searches by the visible caption, so in a translated window the translated day name is
    // needed.
    GtkWidget* DayButton(const std::string& caption) { return FindByLabel(window->GetWindow(), caption); }

    std::vector<std::vector<GtkWidget*>> cells;
};

TEST_F(LockPageTest, CellsStandAtTheirDayAndHour)
{
    Open();
    // every day and hour has its cell, found by its accessible name
    for (const std::vector<GtkWidget*>& row : cells)
        for (GtkWidget* cell : row)
            ASSERT_NE(nullptr, cell);
    GtkWidget* table = Table();
    ASSERT_TRUE(GTK_IS_TABLE(table));
    guint rows = 0, columns = 0;
    g_object_get(table, "n-rows", &rows, "n-columns", &columns, NULL);
    // One header row and seven days.
    EXPECT_EQ(8u, rows);
    // Three columns for the day button, 24 for the hours and two empty ones between the blocks.
    EXPECT_EQ(29u, columns);
    EXPECT_TRUE(gtk_table_get_homogeneous(GTK_TABLE(table)));

    // day, hour -> left column; the row is always day + 1
    const int corners[][3] = {{0, 0, 3},   {0, 7, 10}, {0, 8, 12},  {0, 15, 19}, {0, 16, 21},
                              {0, 23, 28}, {6, 0, 3},  {6, 23, 28}, {3, 11, 15}, {5, 20, 25}};
    // The left column is 3 plus the hour plus one for each gap already passed. Hour 7 gives 10,
    // hour 8 gives 3 + 8 + 1 = 12, and hour 16 gives 3 + 16 + 2 = 21.
    for (const auto& c : corners) {
        SCOPED_TRACE(testing::Message() << "day " << c[0] << " hour " << c[1]);
        GtkWidget* cell = Cell(c[0], c[1]);
        EXPECT_EQ(table, gtk_widget_get_parent(cell));
        EXPECT_EQ(c[2], Attached(table, cell, "left-attach"));
        EXPECT_EQ(c[2] + 1, Attached(table, cell, "right-attach"));
        EXPECT_EQ(c[0] + 1, Attached(table, cell, "top-attach"));
        EXPECT_EQ(c[0] + 2, Attached(table, cell, "bottom-attach"));
    }
    // columns 11 and 20 separate the three blocks: no cell stands there
    for (const std::vector<GtkWidget*>& row : cells)
        for (GtkWidget* cell : row) {
            int left = Attached(table, cell, "left-attach");
            EXPECT_NE(11, left);
            EXPECT_NE(20, left);
        }

    const char* days[] = {"Mon", "Tue", "Wed", "Thu", "Fri", "Sat", "Sun"};
    for (int day = 0; day < 7; ++day) {
        GtkWidget* button = DayButton(days[day]);
        // The type check is false for a null pointer too, so it also catches a missing button.
        ASSERT_TRUE(GTK_IS_LINK_BUTTON(button)) << days[day];
        EXPECT_STREQ("", gtk_link_button_get_uri(GTK_LINK_BUTTON(button)));
        EXPECT_STREQ("link-button", gtk_widget_get_name(button));
        EXPECT_EQ(0, Attached(table, button, "left-attach"));
        EXPECT_EQ(3, Attached(table, button, "right-attach"));
        EXPECT_EQ(day + 1, Attached(table, button, "top-attach"));
    }

    // A label starts over the column of its own hour and spans two: "14" stands at 3 + 14 + 1 =
    // 18. The blank in " 8" is part of the text and must match.
    const std::pair<const char*, int> hours[] = {{"0", 3}, {"6", 9}, {" 8", 12}, {"14", 18}, {"16", 21}, {"22", 27}};
    for (const auto& h : hours) {
        GtkWidget* label = FindByLabel(table, h.first);
        ASSERT_NE(nullptr, label) << "'" << h.first << "'";
        EXPECT_EQ(h.second, Attached(table, label, "left-attach"));
        EXPECT_EQ(h.second + 2, Attached(table, label, "right-attach"));
        EXPECT_EQ(0, Attached(table, label, "top-attach"));
    }
}

TEST_F(LockPageTest, CellsHaveTheCalendarStyleSizeAndDayHourNames)
{
    Open();
    GtkWidget* cell = Cell(2, 13);
    EXPECT_STREQ("admin-calendar-button.GtkToggleButton", gtk_widget_get_name(cell));
    int width = 0, height = 0;
    // This is the size the cell asks for, not the one it was given, so the result does not depend
    // on the window's layout.
    gtk_widget_get_size_request(cell, &width, &height);
    EXPECT_EQ(17, width);
    EXPECT_EQ(18, height);
    // the cells' colours follow the look: test_grid_colours.cpp

    const std::tuple<const char*, int, int> names[] = {
        std::make_tuple("Mon 00:00-01:00", 0, 0), std::make_tuple("Mon 08:00-09:00", 0, 8),
        std::make_tuple("Wed 13:00-14:00", 2, 13), std::make_tuple("Sun 23:00-24:00", 6, 23)};
    for (const auto& n : names)
        EXPECT_EQ(Cell(std::get<1>(n), std::get<2>(n)), FindByAccessibleName(window->GetWindow(), std::get<0>(n)))
            << std::get<0>(n);
}

TEST_F(LockPageTest, LegendAndSwitchRow)
{
    Open();
    GtkWidget* autoLock = AutoLockBox(window->GetWindow());
    ASSERT_NE(nullptr, autoLock);
    GtkWidget* row = gtk_widget_get_parent(autoLock);
    GtkWidget* label = FindByLabel(row, "Automatically lock Orbanel");
    ASSERT_NE(nullptr, label);
    // never cut: a larger font or a longer text widens the window (test_german_fit)
    EXPECT_EQ(PANGO_ELLIPSIZE_NONE, gtk_label_get_ellipsize(GTK_LABEL(label)));
    EXPECT_EQ(label, FindByTooltip(row, "Automatically lock Orbanel"));
    // The switch has no caption of its own; its text is the separate label in the same row.
    EXPECT_EQ(nullptr, gtk_button_get_label(GTK_BUTTON(autoLock)));

    // left to right: unlocked image, "Unlock", locked image, "Lock"
    std::vector<GtkWidget*> images = FindAllByType(row, GTK_TYPE_IMAGE);
    ASSERT_EQ(2u, images.size());
    GtkWidget* unlock = FindByLabel(row, "Unlock");
    GtkWidget* lock = FindByLabel(row, "Lock");
    ASSERT_NE(nullptr, unlock);
    ASSERT_NE(nullptr, lock);
    GtkWidget* lockedImage = images[0];
    GtkWidget* unlockedImage = images[1];
    // The order of the search result is not relied on. From here lockedImage is the left-hand
    // picture, the one before "Unlock", and unlockedImage is the right-hand one, before "Lock".
    if (lockedImage->allocation.x > unlockedImage->allocation.x)
        std::swap(lockedImage, unlockedImage);
    // the unlocked picture is the pale one (see the fixture's PNGs)
    GdkPixbuf* pale = gtk_image_get_pixbuf(GTK_IMAGE(lockedImage));
    ASSERT_NE(nullptr, pale);
    // The first byte of the pixel data is the red value of the top left pixel.
    EXPECT_EQ(0xcc, gdk_pixbuf_get_pixels(pale)[0]);
    EXPECT_LT(lockedImage->allocation.x, unlock->allocation.x);
    EXPECT_LT(unlock->allocation.x, unlockedImage->allocation.x);
    EXPECT_LT(unlockedImage->allocation.x, lock->allocation.x);

    // the text is not the switch's caption: clicking it changes nothing
    EXPECT_FALSE(GTK_IS_BUTTON(gtk_widget_get_parent(label)));
}

TEST_F(LockPageTest, ADayButtonTogglesTheWholeDayByItsFirstHour)
{
    // Wednesday starts with some hours locked but 00:00 free, so the first click must lock the
    // day. Thursday 00:00 is there to show that a neighbouring day is not touched.
    WriteSchedule(false, {Section(2, 5, 6), Section(2, 17, 18), Section(3, 0, 1)});
    Open();
    ASSERT_TRUE(Click(DayButton("Wed")));
    for (int hour = 0; hour < 24; ++hour)
        EXPECT_TRUE(Lit(2, hour)) << hour;

    // With 00:00 locked and 09:00 free, the next click must free the whole day. Inverting each
    // cell instead would leave 09:00 lit.
    SetToggle(Cell(2, 9), false);
    ASSERT_TRUE(Click(DayButton("Wed")));
    for (int hour = 0; hour < 24; ++hour)
        EXPECT_FALSE(Lit(2, hour)) << hour;
    // the other days are left alone
    EXPECT_EQ((std::vector<std::pair<int, int>>{{3, 0}}), LitCells());
    // The day is worked out from the button's caption inside the click handler, so the
    // CalculateDay lines are nested between the handler's own.
    EXPECT_TRUE(HasSequence({"CShellSettingCtrl::GtkOnWeekLabelClicked >>Start",
                             "CShellSettingCtrl::OnWeekLabelClicked >>Start", "CShellSettingCtrl::CalculateDay >>Start",
                             "CShellSettingCtrl::CalculateDay <<End", "CShellSettingCtrl::OnWeekLabelClicked <<End",
                             "CShellSettingCtrl::GtkOnWeekLabelClicked <<End"}));
}

// The hook is a plain C function pointer, so the lambda can capture nothing and leaves the address
// in a global.
std::string g_OpenedLink;

// Day buttons have no address and open nothing (the harness fails a test on
// GTK's warning about it); a host's link buttons still open theirs.
TEST_F(LockPageTest, OtherLinkButtonsStillOpenTheirAddress)
{
    Open();
    G_GNUC_BEGIN_IGNORE_DEPRECATIONS
    GtkLinkButtonUriFunc previous = gtk_link_button_set_uri_hook(
        [](GtkLinkButton*, const gchar* uri, gpointer) { g_OpenedLink = uri; }, NULL, NULL);
    // The button is put into no container, so the test takes over the floating reference itself
    // and drops it at the end.
    GtkWidget* link = g_object_ref_sink(gtk_link_button_new("http://classroom.invalid/help"));
    gtk_button_clicked(GTK_BUTTON(link));
    // The hook assigns the whole string. If the day button's click called it as well, this bracket
    // would be overwritten and the final comparison would fail.
    g_OpenedLink.insert(0, "[");
    ASSERT_TRUE(Click(DayButton("Mon")));
    g_OpenedLink += "]";
    // The hook applies to the whole process, so the earlier one is put back for the tests that
    // follow.
    gtk_link_button_set_uri_hook(previous, NULL, NULL);
    G_GNUC_END_IGNORE_DEPRECATIONS
    gtk_widget_destroy(link);
    g_object_unref(link);
    EXPECT_EQ("[http://classroom.invalid/help]", g_OpenedLink);
}

TEST_F(LockPageTest, FetchGivesOneSectionPerLockedHourInDayThenHourOrder)
{
    WriteSchedule(false, {});
    Open();
    // switched on out of order on purpose
    const std::pair<int, int> locked[] = {{6, 23}, {0, 11}, {0, 8}, {0, 10}, {1, 0}, {0, 9}};
    for (const auto& cell : locked)
        SetToggle(Cell(cell.first, cell.second), true);
    ClearLog();
    // Reads the cells into the working copy. It has to come before IsDataDirty, which would
    // otherwise judge the state before the toggles.
    EXPECT_EQ(0, window->FetchScheuleData());
    EXPECT_TRUE(window->IsDataDirty());
    EXPECT_TRUE(
        HasSequence({"CShellSettingCtrl::FetchScheuleData >>Start", "CShellSettingCtrl::IsScheduleDataDirty >>Start",
                     "CShellSettingCtrl::IsScheduleDataDirty <<End", "CShellSettingCtrl::FetchScheuleData <<End"}));

    // back to what the file holds: clean again
    for (const auto& cell : locked)
        SetToggle(Cell(cell.first, cell.second), false);
    // The comparison is made anew on each fetch, so undoing every change makes the page clean
    // again.
    window->FetchScheuleData();
    EXPECT_FALSE(window->IsDataDirty());

    for (const auto& cell : locked)
        SetToggle(Cell(cell.first, cell.second), true);
    // Neighbouring hours are not joined: 08:00 to 12:00 on Monday comes back as four sections,
    // sorted although the cells were switched on out of order.
    EXPECT_EQ((std::vector<Section>{Section(0, 8, 9), Section(0, 9, 10), Section(0, 10, 11), Section(0, 11, 12),
                                    Section(1, 0, 1), Section(6, 23, 24)}),
              StoredSections());
}

TEST_F(LockPageTest, TheSwitchWritesLockStatusAndAutoLock)
{
    struct Case {
        bool on;
        int status;
        bool autoLock;
    };
    for (const Case& c : {Case{true, 2, true}, Case{false, 3, false}}) {
        SCOPED_TRACE(c.on);
        // The file starts with the opposite setting so that the switch makes a real change;
        // without a difference Apply would write nothing.
        WriteSchedule(!c.on, {});
        Open();
        // the file's opposite is shown first
        GtkWidget* autoLock = AutoLockBox(window->GetWindow());
        EXPECT_EQ(!c.on, IsActive(autoLock));
        SetToggle(autoLock, c.on);
        window->FetchScheuleData();
        EXPECT_TRUE(window->IsDataDirty());
        EXPECT_TRUE(StoredSections().empty());
        // StoredSections returns only the sections, so the file is loaded again for the status and
        // the switch.
        CLockScheduleData stored;
        ASSERT_EQ(0, stored.LoadFromFile(ConfigPath("LockSchedule.xml")));
        EXPECT_EQ(c.status, stored.GetLockStatus());
        EXPECT_EQ(c.autoLock, stored.IsAutoLockEnable());
        // Closes this window before the next round rewrites the file and opens another.
        window.reset();
    }
}

// A section of several hours lights each of them; read back hour by hour it
// is the same schedule, so nothing is dirty.
TEST_F(LockPageTest, ALongerSectionLightsEveryHourItCovers)
{
    // The sections are out of day order on purpose. Section(2, 13, 17) lights 13, 14, 15 and 16,
    // since the end hour is left out.
    WriteSchedule(false, {Section(2, 13, 17), Section(0, 8, 12), Section(6, 22, 24)});
    Open();
    EXPECT_EQ((std::vector<std::pair<int, int>>{
                  {0, 8}, {0, 9}, {0, 10}, {0, 11}, {2, 13}, {2, 14}, {2, 15}, {2, 16}, {6, 22}, {6, 23}}),
              LitCells());
    // The grid now yields ten sections of one hour where the file has three longer ones. The
    // comparison must go by the hours covered and not by the list entries.
    window->FetchScheuleData();
    EXPECT_FALSE(window->IsDataDirty());

    // one hour less is a change, stored hour by hour
    SetToggle(Cell(2, 16), false);
    window->FetchScheuleData();
    EXPECT_TRUE(window->IsDataDirty());
    EXPECT_EQ((std::vector<Section>{Section(0, 8, 9), Section(0, 9, 10), Section(0, 10, 11), Section(0, 11, 12),
                                    Section(2, 13, 14), Section(2, 14, 15), Section(2, 15, 16), Section(6, 22, 23),
                                    Section(6, 23, 24)}),
              StoredSections());
}

TEST_F(LockPageTest, OneHourSectionsComeBackUnchanged)
{
    // Takes in the first and last cells of the grid, where a shift by one hour or day would show.
    WriteSchedule(true, {Section(0, 0, 1), Section(4, 12, 13), Section(6, 23, 24)});
    Open();
    EXPECT_EQ((std::vector<std::pair<int, int>>{{0, 0}, {4, 12}, {6, 23}}), LitCells());
    window->FetchScheuleData();
    EXPECT_FALSE(window->IsDataDirty());
}

// The file loader leaves such sections out; a working copy can still hold them.
TEST_F(LockPageTest, SectionsOutsideTheGridLightNothing)
{
    WriteSchedule(false, {});
    Open();
    LockTimeSectionList* list = new LockTimeSectionList();
    // Days 7 and -1 do not exist, 24 to 25 and -1 to 0 lie outside the day, and 9 to 3 covers no
    // hour. The valid section near the end shows that drawing goes on after the bad ones, and 22
    // to 30 is cut off at midnight.
    const Section sections[] = {Section(7, 5, 6), Section(-1, 5, 6), Section(0, 24, 25), Section(0, -1, 0),
                                Section(0, 9, 3), Section(1, 3, 4),  Section(2, 22, 30)};
    for (const Section& s : sections)
        list->push_back(new CLockTimeSection(std::get<0>(s), std::get<1>(s), std::get<2>(s)));
    // A null entry must be skipped as well.
    list->push_back(nullptr);
    window->SeedSections(list);
    EXPECT_EQ(0, window->ShowSchedulePolicy());
    // within the day only: the part past midnight is not carried into the next day
    EXPECT_EQ((std::vector<std::pair<int, int>>{{1, 3}, {2, 22}, {2, 23}}), LitCells());
    // Apply stores what the cells show, so the entries that lit nothing are gone and 22 to 30 has
    // become two single hours.
    EXPECT_EQ((std::vector<Section>{Section(1, 3, 4), Section(2, 22, 23), Section(2, 23, 24)}), StoredSections());
}

TEST_F(LockPageTest, CalculateDay)
{
    Open();
    const char* days[] = {"Mon", "Tue", "Wed", "Thu", "Fri", "Sat", "Sun"};
    for (int day = 0; day < 7; ++day)
        EXPECT_EQ(day, window->CalculateDay(days[day])) << days[day];
    // The match is exact: case, extra letters, an empty text and a leading blank all count as
    // unknown.
    for (const char* unknown : {"mon", "Monday", "", " Mon"}) {
        // Cleared each time, so an error line from the previous text cannot satisfy the check.
        ClearLog();
        EXPECT_EQ(-1, window->CalculateDay(unknown)) << "'" << unknown << "'";
        EXPECT_TRUE(HasErrorLine("Can not find this specified day!")) << "'" << unknown << "'";
    }
    EXPECT_EQ(-1, window->CalculateDay(nullptr));
}

TEST_F(LockPageTest, AnUnknownDayButtonChangesNothing)
{
    WriteSchedule(false, {Section(0, 4, 5)});
    Open();
    GtkWidget* monday = DayButton("Mon");
    // The handler goes by the caption the button has when it is clicked, so a new label is enough
    // to make the day unknown.
    gtk_button_set_label(GTK_BUTTON(monday), "Someday");
    ClearLog();
    ASSERT_TRUE(Click(monday));
    EXPECT_EQ((std::vector<std::pair<int, int>>{{0, 4}}), LitCells());
    // The error is logged once for the click, not once for each of the 24 hours.
    EXPECT_EQ(1, CountLine("Can not find this specified day!"));
}

TEST_F(LockPageTest, TranslatedDayButtonsStillWork)
{
    // Set before Open, so that the captions are already translated when the window is built.
    UseTestLanguage();
    WriteSchedule(false, {});
    Open();
    GtkWidget* top = window->GetWindow();
    for (const char* text : {"Shell Lock Settings", "Lock", "Unlock", " 8", "0", "22"})
        EXPECT_NE(nullptr, FindByLabel(top, Marked(text))) << "'" << text << "'";
    EXPECT_NE(nullptr, FindByTooltip(top, Marked("Automatically lock Orbanel")));
    EXPECT_EQ(nullptr, FindByLabel(top, "Tue"));

    ASSERT_TRUE(Click(FindByLabel(top, Marked("Tue"))));
    for (int hour = 0; hour < 24; ++hour)
        EXPECT_TRUE(Lit(1, hour)) << hour;
    // The day is looked up among the translated names, so the English one is unknown here.
    EXPECT_EQ(1, window->CalculateDay(Marked("Tue").c_str()));
    EXPECT_EQ(-1, window->CalculateDay("Tue"));
    // cells keep their English names
    EXPECT_EQ(Cell(1, 8), FindByAccessibleName(top, "Tue 08:00-09:00"));
}

} // namespace
