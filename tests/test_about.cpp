// About dialog: defaults for empty arguments, the product icon with its
// fallback, the background picture, and closing with OK or the close box.

#include <LibVEKGUI/CAboutDlg.h>

#include <string>
#include <vector>

#include "support/VEKTestHarness.h"

using LibVEKGUI::CAboutDlg;
using namespace vektest;

namespace {

// The value holds red, green, blue and alpha from the top byte down. Tests compare it after a
// shift by 8, which drops the alpha: 0x3070c0ff becomes 0x3070c0, the form FirstPixel returns.
const guint32 DEFAULT_ICON_RGBA = 0x3070c0ff; // what the fixture paints gui_default_app.png with

// A null label gives a marker text, so a failed lookup shows up as a readable mismatch instead of
// building a std::string from null.
std::string LabelText(GtkWidget* label)
{
    return label != nullptr ? gtk_label_get_text(GTK_LABEL(label)) : "<no label>";
}

// Ensuring the style first matters because a widget that was never realized may not have its own
// style yet, and the font weight is read from that style.
bool IsBold(GtkWidget* label)
{
    gtk_widget_ensure_style(label);
    return pango_font_description_get_weight(gtk_widget_get_style(label)->font_desc) >= PANGO_WEIGHT_BOLD;
}

// Red, green and blue of the first pixel, as 0xRRGGBB.
guint32 FirstPixel(GdkPixbuf* pixbuf)
{
    // The casts widen each byte before the shift. Bytes d0 20 20 give 0xd02020; a fourth alpha
    // byte, if there is one, is ignored.
    const guchar* p = gdk_pixbuf_get_pixels(pixbuf);
    return (guint32(p[0]) << 16) | (guint32(p[1]) << 8) | p[2];
}

class AboutDlgTest : public VEKTest {
protected:
    // Children of the fixed container, in the order they were put.
    std::vector<GtkWidget*> Children(CAboutDlg& dialog)
    {
        // Returns an empty vector when the window has no GtkFixed. Only the list is freed: the
        // widgets still belong to the container, so the pointers hold no longer than the dialog's
        // window.
        GtkWidget* fixed = FindByType(dialog.GetWindow(), GTK_TYPE_FIXED);
        std::vector<GtkWidget*> out;
        if (fixed == nullptr)
            return out;
        GList* children = gtk_container_get_children(GTK_CONTAINER(fixed));
        for (GList* item = children; item != nullptr; item = item->next)
            out.push_back(GTK_WIDGET(item->data));
        g_list_free(children);
        return out;
    }
    // Index 1 skips the background picture, which is the first child of the container and
    // therefore image 0 in the depth-first search.
    GtkWidget* IconImage(CAboutDlg& dialog) { return FindByType(dialog.GetWindow(), GTK_TYPE_IMAGE, 1); }
};

TEST_F(AboutDlgTest, EmptyArgumentsGiveTranslatedDefaults)
{
    // The language is chosen before the dialog exists, so texts fetched in the constructor as well
    // as in Init come out marked.
    UseTestLanguage();
    CAboutDlg dialog("", "", "", "");
    ASSERT_EQ(0, dialog.Init());
    GtkWidget* window = dialog.GetWindow();
    // Prefix and product name are translated as two separate texts, giving "«About »«VEK»" with
    // the space inside the first pair of marks.
    const std::string title = Marked("About ") + Marked("VEK");
    EXPECT_EQ(title, gtk_window_get_title(GTK_WINDOW(window)));
    EXPECT_EQ(title, GTK_WINDOW(window)->wmclass_name);
    // The window class stays the plain "VEK" in every language, while the class name above carries
    // the translated title.
    EXPECT_STREQ("VEK", GTK_WINDOW(window)->wmclass_class);

    GtkWidget* heading = FindByLabel(window, Marked("About Dialog"));
    // Only the prefix goes through the catalogue; the number follows unmarked, as in "«Version
    // »1.0".
    GtkWidget* version = FindByLabel(window, Marked("Version ") + "1.0");
    ASSERT_NE(nullptr, heading);
    ASSERT_NE(nullptr, version);
    EXPECT_TRUE(IsBold(heading));
    EXPECT_TRUE(IsBold(version));
    EXPECT_NE(nullptr, FindByLabel(window, Marked("OK")));

    // The notice is the third label; its text is ours, so it is translated too.
    std::vector<GtkWidget*> labels = FindAllByType(window, GTK_TYPE_LABEL);
    ASSERT_GE(labels.size(), 3u);
    const std::string notice = LabelText(labels[2]);
    const std::string::size_type lineBreak = notice.find('\n');
    ASSERT_NE(std::string::npos, lineBreak) << notice;
    // Each line must be a translated text of its own. rfind with position 0 tests for a leading
    // mark. The marks take several bytes in UTF-8, hence size() instead of 1: "«ab»" has 6 bytes
    // and its closing mark starts at 6 - 2 = 4.
    for (const std::string& line : {notice.substr(0, lineBreak), notice.substr(lineBreak + 1)}) {
        EXPECT_EQ(0u, line.rfind("«", 0)) << line;
        EXPECT_EQ(line.size() - std::string("»").size(), line.rfind("»")) << line;
    }
    EXPECT_FALSE(IsBold(labels[2]));
}

TEST_F(AboutDlgTest, GivenStringsAreShownUnchanged)
{
    UseTestLanguage();
    // Only the icon path is empty here. The caller's own strings must appear without marks,
    // although the test language is active and the "About " and "Version " prefixes are still
    // marked.
    CAboutDlg dialog("Shell Controller", "Shell Controller", "", "2.5.1");
    ASSERT_EQ(0, dialog.Init());
    EXPECT_EQ(Marked("About ") + "Shell Controller", gtk_window_get_title(GTK_WINDOW(dialog.GetWindow())));
    EXPECT_NE(nullptr, FindByLabel(dialog.GetWindow(), "Shell Controller"));
    EXPECT_NE(nullptr, FindByLabel(dialog.GetWindow(), Marked("Version ") + "2.5.1"));
}

TEST_F(AboutDlgTest, ProductIconOrTheDefaultAsWindowIconAndPicture)
{
    const std::string product = ConfigPath("image/product.png");
    // The picture is larger than the 48 pixels expected below and differs in colour from the
    // default icon, so the checks reveal both the scaling and which file was used.
    ASSERT_TRUE(WritePng(product, 64, 0xd02020ff));
    struct Case {
        std::string iconPath;
        guint32 rgb;
    };
    // A path to a file that does not exist and an empty path must both end at the default icon.
    const std::vector<Case> cases = {
        {product, 0xd02020},
        {ConfigPath("image/missing.png"), DEFAULT_ICON_RGBA >> 8},
        {"", DEFAULT_ICON_RGBA >> 8},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE("icon \"" + c.iconPath + "\"");
        CAboutDlg dialog("Heading", "Product", c.iconPath, "1.2");
        ASSERT_EQ(0, dialog.Init());
        GdkPixbuf* windowIcon = gtk_window_get_icon(GTK_WINDOW(dialog.GetWindow()));
        ASSERT_NE(nullptr, windowIcon);
        EXPECT_EQ(c.rgb, FirstPixel(windowIcon));

        GtkWidget* image = IconImage(dialog);
        ASSERT_NE(nullptr, image);
        // gtk_image_get_pixbuf may only be asked of an image that holds a pixbuf or nothing, so
        // the storage type is asserted first.
        ASSERT_EQ(GTK_IMAGE_PIXBUF, gtk_image_get_storage_type(GTK_IMAGE(image)));
        GdkPixbuf* picture = gtk_image_get_pixbuf(GTK_IMAGE(image));
        EXPECT_EQ(48, gdk_pixbuf_get_width(picture));
        EXPECT_EQ(48, gdk_pixbuf_get_height(picture));
        // The source is one solid colour, so scaling from 64 to 48 leaves the first pixel's colour
        // as it was.
        EXPECT_EQ(c.rgb, FirstPixel(picture));
    }
}

TEST_F(AboutDlgTest, DefaultConstructorShowsNothingBeyondTheFixedTexts)
{
    // Unlike four empty strings, which are replaced by defaults, this constructor leaves heading,
    // version number and notice blank and sets no icon. The fixed prefixes remain, including their
    // trailing space.
    CAboutDlg dialog;
    ASSERT_EQ(0, dialog.Init());
    GtkWidget* window = dialog.GetWindow();
    EXPECT_STREQ("About ", gtk_window_get_title(GTK_WINDOW(window)));
    std::vector<GtkWidget*> labels = FindAllByType(window, GTK_TYPE_LABEL);
    ASSERT_GE(labels.size(), 3u);
    EXPECT_EQ("", LabelText(labels[0]));
    EXPECT_EQ("Version ", LabelText(labels[1]));
    EXPECT_EQ("", LabelText(labels[2]));
    EXPECT_EQ(nullptr, gtk_window_get_icon(GTK_WINDOW(window)));
    EXPECT_EQ(GTK_IMAGE_EMPTY, gtk_image_get_storage_type(GTK_IMAGE(IconImage(dialog))));
}

TEST_F(AboutDlgTest, BackgroundIsTheFirstChildAndStaysEmptyWhenMissing)
{
    // The missing case has to come first: once About_BG.png is written, it stays in the fixture's
    // image folder for the rest of the test.
    for (bool present : {false, true}) {
        SCOPED_TRACE(present ? "with About_BG.png" : "without About_BG.png");
        if (present) {
            ASSERT_TRUE(WritePng(ConfigPath("image/About_BG.png"), 350, 0x202020ff));
        }
        CAboutDlg dialog("", "", "", "");
        ASSERT_EQ(0, dialog.Init());
        std::vector<GtkWidget*> children = Children(dialog);
        ASSERT_FALSE(children.empty());
        ASSERT_TRUE(GTK_IS_IMAGE(children.front()));
        // The image widget is there in both cases and only its content differs, so the positions
        // of the other children do not depend on the file.
        EXPECT_EQ(present ? GTK_IMAGE_PIXBUF : GTK_IMAGE_EMPTY,
                  gtk_image_get_storage_type(GTK_IMAGE(children.front())));
        EXPECT_TRUE(GTK_IS_BUTTON(children.back()));
        EXPECT_FALSE(gtk_window_get_resizable(GTK_WINDOW(dialog.GetWindow())));
    }
}

TEST_F(AboutDlgTest, OKClosesTheWindow)
{
    GtkWidget* host = gtk_window_new(GTK_WINDOW_TOPLEVEL);
    CAboutDlg dialog("", "", "", "");
    ASSERT_EQ(0, dialog.Init());
    // ShowModal returns while the dialog is still open, which lets the test go on and click the
    // button itself.
    ASSERT_EQ(1, dialog.ShowModal(host, nullptr, nullptr));
    RunUntilIdle();
    // Dropping the lines from construction and showing leaves the log to what the click causes.
    ClearLog();
    ASSERT_TRUE(Click(FindByLabel(dialog.GetWindow(), "OK")));
    RunUntilIdle();
    EXPECT_EQ(nullptr, dialog.GetWindow());
    EXPECT_TRUE(dialog.IsDestroyed());
    EXPECT_EQ(nullptr, FindToplevelByTitle("About VEK"));
    // The Close lines lie between the handler's own two lines, so the window is closed from inside
    // the click handler, not afterwards.
    EXPECT_TRUE(HasSequence({"CAboutDlg::OKBtn click >>Start", "CVEKWindowBase::Close >>Start",
                             "CVEKWindowBase::Close <<End", "CAboutDlg::OKBtn click <<End"}));
    // GTK keeps a toplevel until it is destroyed explicitly, so the test has to remove the host it
    // created.
    gtk_widget_destroy(host);
}

TEST_F(AboutDlgTest, OKHandlerWithoutDialogOnlyTraces)
{
    ClearLog();
    // The handler is called directly with two null pointers. Comparing the whole log, not just a
    // sequence, proves that no Close was attempted.
    EXPECT_EQ(0, CAboutDlg::ClickOKBtn(nullptr, nullptr));
    EXPECT_EQ((std::vector<std::string>{"CAboutDlg::OKBtn click >>Start", "CAboutDlg::OKBtn click <<End"}),
              LogTexts());
}

TEST_F(AboutDlgTest, CloseBoxDestroysTheWindowAndTheObjectStaysSafe)
{
    // The object lives on the heap so the test can choose when its destructor runs: after the
    // window manager's close has already destroyed the window and GetWindow returns null.
    CAboutDlg* dialog = new CAboutDlg("", "", "", "");
    ASSERT_EQ(0, dialog->Init());
    ASSERT_EQ(1, dialog->Show());
    RunUntilIdle();
    CloseByWindowManager(dialog->GetWindow());
    RunUntilIdle();
    EXPECT_EQ(nullptr, dialog->GetWindow());
    EXPECT_EQ(nullptr, FindToplevelByTitle("About VEK"));
    delete dialog;
}

} // namespace
