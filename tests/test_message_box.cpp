// The blocking message box: titles by type, text shown as written, answers.

#include <LibVEKGUI/CMessageBox.h>

#include "support/VEKTestHarness.h"

using namespace vektest;
using LibVEKGUI::CMessageBox;

namespace {

class MessageBoxTest : public VEKTest {};

// Show() blocks until the box is answered, so a caller has to arrange the answer with
// ExpectMessageBox() first. The parent is null unless given, which is the case that uses the icon.
int ShowBox(const std::string& text, GtkMessageType type, GtkWidget* parent = nullptr)
{
    return CMessageBox::Show(text, parent, type, GTK_BUTTONS_OK, GTK_DIALOG_MODAL,
                             ConfigPath("image/shellcontroller_main.png"));
}

TEST_F(MessageBoxTest, TitleFollowsTheType)
{
    struct Case {
        // An int, so that 42, which is no GtkMessageType value, can stand in the table; it checks
        // the fallback title.
        int type;
        const char* title;
    } cases[] = {
        {GTK_MESSAGE_INFO, "Information"}, {GTK_MESSAGE_WARNING, "Warning"},
        {GTK_MESSAGE_QUESTION, "Information"}, // no title of its own for questions
        {GTK_MESSAGE_ERROR, "Error"},        {GTK_MESSAGE_OTHER, "Unknown"},
        {42, "Unknown"},
    };
    for (const Case& c : cases) {
        ExpectMessageBox(GTK_RESPONSE_OK);
        EXPECT_EQ(GTK_RESPONSE_OK, ShowBox("text", (GtkMessageType)c.type));
        ASSERT_FALSE(MessageBoxesSeen().empty());
        EXPECT_EQ(c.title, MessageBoxesSeen().back().title) << "type " << c.type;
    }
}

TEST_F(MessageBoxTest, TitleIsTranslatedButTheTextIsShownAsPassed)
{
    UseTestLanguage();
    ExpectMessageBox(GTK_RESPONSE_OK);
    // "Error" is also a title that has a translation, so the text would come out marked if it were
    // looked up too.
    ShowBox("Error", GTK_MESSAGE_ERROR);
    EXPECT_EQ(Marked("Error"), MessageBoxesSeen().back().title);
    EXPECT_EQ("Error", MessageBoxesSeen().back().text);
}

TEST_F(MessageBoxTest, PercentSignsAreShownAsWritten)
{
    // Used as a printf format, "%%" would shrink to "%", and "%s" would ask for an argument that
    // is not there.
    for (const char* text : {"100% done", "%s %d %n %%", "50%"}) {
        ExpectMessageBox(GTK_RESPONSE_OK);
        ShowBox(text, GTK_MESSAGE_INFO);
        EXPECT_EQ(text, MessageBoxesSeen().back().text);
    }
}

TEST_F(MessageBoxTest, ReturnsTheButtonPressed)
{
    for (int answer : {GTK_RESPONSE_YES, GTK_RESPONSE_NO}) {
        ExpectMessageBox(answer);
        EXPECT_EQ(answer, CMessageBox::Show("Save?", nullptr, GTK_MESSAGE_QUESTION, GTK_BUTTONS_YES_NO,
                                            GTK_DIALOG_MODAL, ConfigPath("image/shellcontroller_main.png")));
    }
}

TEST_F(MessageBoxTest, ClosingWithTheWindowManagerAnswersMinusFour)
{
    ExpectMessageBoxClosedByWindowManager();
    EXPECT_EQ(GTK_RESPONSE_DELETE_EVENT, ShowBox("close me", GTK_MESSAGE_INFO));
}

TEST_F(MessageBoxTest, WithoutParentItIsCentredWithTheGivenIcon)
{
    // Look at the dialog while it runs.
    struct Seen {
        GtkWindowPosition position = GTK_WIN_POS_NONE;
        bool hasIcon = false;
        GtkWindow* transientFor = nullptr;
        bool done = false;
    } seen;
    // Show() does not return before the answer, so the dialog has to be examined from inside its
    // loop. The timer calls this about every millisecond: TRUE keeps it running until the dialog
    // is visible, FALSE removes it once the values are stored.
    auto inspect = [](gpointer data) -> gboolean {
        Seen* out = static_cast<Seen*>(data);
        for (GtkWidget* w : VisibleToplevels()) {
            if (GTK_IS_MESSAGE_DIALOG(w)) {
                g_object_get(w, "window-position", &out->position, NULL);
                out->hasIcon = gtk_window_get_icon(GTK_WINDOW(w)) != NULL;
                out->transientFor = gtk_window_get_transient_for(GTK_WINDOW(w));
                out->done = true;
                return FALSE;
            }
        }
        return TRUE;
    };
    gdk_threads_add_timeout(1, inspect, &seen);
    ExpectMessageBox(GTK_RESPONSE_OK);
    ShowBox("no parent", GTK_MESSAGE_INFO);
    // If the dialog was answered before the timer saw it, the fields hold just their defaults;
    // done tells the two apart.
    ASSERT_TRUE(seen.done);
    EXPECT_EQ(GTK_WIN_POS_CENTER, seen.position);
    EXPECT_TRUE(seen.hasIcon);

    GtkWidget* parent = gtk_window_new(GTK_WINDOW_TOPLEVEL);
    // Back to the defaults, so that the second half can't pass on values from the first.
    seen = Seen();
    gdk_threads_add_timeout(1, inspect, &seen);
    ExpectMessageBox(GTK_RESPONSE_OK);
    ShowBox("with parent", GTK_MESSAGE_INFO, parent);
    ASSERT_TRUE(seen.done);
    EXPECT_EQ(GTK_WINDOW(parent), seen.transientFor);
    // With a parent the box takes no icon of its own and is not centred on the screen, although
    // ShowBox() passes the same icon path.
    EXPECT_FALSE(seen.hasIcon);
    EXPECT_NE(GTK_WIN_POS_CENTER, seen.position);
    gtk_widget_destroy(parent);
}

TEST_F(MessageBoxTest, AnUnreadableIconStillShowsTheBox)
{
    ExpectMessageBox(GTK_RESPONSE_OK);
    EXPECT_EQ(GTK_RESPONSE_OK, CMessageBox::Show("no icon", nullptr, GTK_MESSAGE_WARNING, GTK_BUTTONS_OK,
                                                 GTK_DIALOG_MODAL, "/nonexistent/icon.png"));
    EXPECT_EQ("no icon", MessageBoxesSeen().back().text);
}

TEST_F(MessageBoxTest, WritesNoTraceLines)
{
    ExpectMessageBox(GTK_RESPONSE_OK);
    ShowBox("quiet", GTK_MESSAGE_INFO);
    EXPECT_TRUE(LogTexts().empty());
}

} // namespace
