// The lock grid's free and locked colours follow the look: a theme that sets
// colours of its own (here a high-contrast one) gives high-contrast cells,
// the Blue theme keeps the colours the grid always had, and so does no theme.
// A window already open follows a change of look.

#include <cmath>
#include <memory>
#include <string>

#include "support/ShellWindows.h"
#include "support/TestShellSetting.h"
#include "support/VEKTestHarness.h"

using namespace vektest;

namespace {

const GdkColor kFree = {0, 0xCC00, 0xCC00, 0x9900};
const GdkColor kLocked = {0, 0x6600, 0x9A00, 0xCC00};

// A look in black and white, as high-contrast themes are.
const char kHighContrast[] = R"(
style "test-high-contrast"
{
  bg[NORMAL]     = "#ffffff"
  bg[SELECTED]   = "#000000"
  bg[ACTIVE]     = "#ffffff"
  base[NORMAL]   = "#ffffff"
  text[NORMAL]   = "#000000"
  fg[NORMAL]     = "#000000"
}
class "GtkWidget" style "test-high-contrast"
)";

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

// What a free and a locked cell are drawn with.
void CellColours(GtkWidget* top, GdkColor& free, GdkColor& locked)
{
    GtkWidget* cell = LockCell(top, 3, 3);
    free = gtk_widget_get_style(cell)->bg[GTK_STATE_NORMAL];
    locked = gtk_widget_get_style(cell)->bg[GTK_STATE_ACTIVE];
}

class GridColoursTest : public VEKTest {
protected:
    GtkWidget* Open()
    {
        window.reset(new TestShellSetting());
        window->Init();
        window->Show();
        RunUntilIdle();
        return window->GetWindow();
    }

    void TearDown() override
    {
        window.reset();
        VEKTest::TearDown();
    }

    std::unique_ptr<TestShellSetting> window;
};

TEST_F(GridColoursTest, CellsTakeTheColoursOfTheLook)
{
    GdkColor free, locked;
    GtkWidget* top = Open();
    CellColours(top, free, locked);
    EXPECT_TRUE(gdk_color_equal(&kFree, &free)) << "no theme: the grid's own colours";
    EXPECT_TRUE(gdk_color_equal(&kLocked, &locked));

    // the look changes under the open window
    gtk_rc_parse_string(kHighContrast);
    gtk_rc_reset_styles(gtk_settings_get_default());
    RunUntilIdle();
    CellColours(top, free, locked);
    EXPECT_GE(Contrast(free, locked), 7.0) << "high contrast: black and white cells";
    const GdkColor white = {0, 0xFFFF, 0xFFFF, 0xFFFF};
    EXPECT_TRUE(gdk_color_equal(&white, &free));
    // and a window opened in it
    top = Open();
    CellColours(top, free, locked);
    EXPECT_GE(Contrast(free, locked), 7.0);

    // Blue names the colours the grid always had
    gtk_rc_parse(VEK_SOURCE_DIR "/data/theme/Blue/gtkrc");
    gtk_rc_reset_styles(gtk_settings_get_default());
    RunUntilIdle();
    CellColours(top, free, locked);
    EXPECT_TRUE(gdk_color_equal(&kFree, &free));
    EXPECT_TRUE(gdk_color_equal(&kLocked, &locked));
}

} // namespace
