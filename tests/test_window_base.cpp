// Life cycle of the window base: init, show, modal, hide, close, destroy,
// and windows that GTK destroys behind the object's back.

#include <LibVEKGUI/CVEKWindowBase.h>

#include "support/VEKTestHarness.h"

using namespace vektest;

namespace {

// Drives CVEKWindowBase through a small subclass whose Init builds a toplevel with a label, then
// checks return values, GTK's own state and the trace in the log. Show, ShowModal and Hidden give
// 1 when they took effect and 0 when refused. Destruction is observed through OnDestroyed, which
// is handed to ShowModal and reports in two file-wide variables that SetUp resets. The fixture
// owns a parent toplevel for the modal windows; a test that destroys it must also null the
// pointer.
class SimpleWindow : public LibVEKGUI::CVEKWindowBase {
public:
    int Init() override
    {
        // No destroy handler is connected here, so the tests that expect GetWindow to become null
        // rely on the base class to notice the loss.
        m_Window = gtk_window_new(GTK_WINDOW_TOPLEVEL);
        gtk_window_set_title(GTK_WINDOW(m_Window), "Simple");
        gtk_container_add(GTK_CONTAINER(m_Window), gtk_label_new("content"));
        // Set last, once the window is complete, because Show refuses while this flag is false.
        m_IsInitialized = true;
        return 0;
    }
    // A window whose Init stopped before its last step.
    void InitWithoutFinishing()
    {
        // The pointer is set but the flag stays false, a state in which Show and Hidden must
        // answer differently.
        m_Window = gtk_window_new(GTK_WINDOW_TOPLEVEL);
    }
};

// File-wide because a GTK callback is a plain function and cannot capture the fixture.
int g_DestroyCalls = 0;
void* g_DestroyData = nullptr;

// The parameters follow GTK's destroy signal: the widget first, then the data pointer given when
// connecting.
void OnDestroyed(GtkWidget*, void* data)
{
    ++g_DestroyCalls;
    g_DestroyData = data;
}

class WindowBaseTest : public VEKTest {
protected:
    void SetUp() override
    {
        // The harness setup comes first, since the parent created below already needs a working
        // GTK.
        VEKTest::SetUp();
        g_DestroyCalls = 0;
        g_DestroyData = nullptr;
        parent = gtk_window_new(GTK_WINDOW_TOPLEVEL);
    }
    void TearDown() override
    {
        // Null when the test has destroyed the parent itself; destroying it again would use a dead
        // widget.
        if (parent != nullptr)
            gtk_widget_destroy(parent);
        VEKTest::TearDown();
    }
    GtkWidget* parent = nullptr;
};

TEST_F(WindowBaseTest, NothingWorksBeforeInit)
{
    SimpleWindow window;
    EXPECT_EQ(nullptr, window.GetWindow());
    EXPECT_FALSE(window.IsInitialized());
    EXPECT_FALSE(window.IsModal());
    EXPECT_FALSE(window.IsDestroyed());
    EXPECT_EQ(0, window.Show());
    EXPECT_EQ(0, window.ShowModal(parent, G_CALLBACK(OnDestroyed), this));
    EXPECT_EQ(0, window.Hidden());
    EXPECT_EQ(0, window.Close());
    // The fixture's parent exists but was never shown, so it does not appear in this list.
    EXPECT_TRUE(VisibleToplevels().empty());
}

TEST_F(WindowBaseTest, AWindowWhoseInitDidNotFinishCannotBeShown)
{
    SimpleWindow window;
    window.InitWithoutFinishing();
    EXPECT_EQ(0, window.Show());
    EXPECT_FALSE(gtk_widget_get_visible(window.GetWindow()));
    // Hidden does not look at the initialised flag.
    EXPECT_EQ(1, window.Hidden());
}

TEST_F(WindowBaseTest, ShowHideAndShowAgain)
{
    SimpleWindow window;
    ASSERT_EQ(0, window.Init());
    EXPECT_EQ(1, window.Show());
    RunUntilIdle();
    EXPECT_TRUE(gtk_widget_get_visible(window.GetWindow()));
    EXPECT_FALSE(window.IsModal());
    EXPECT_FALSE(gtk_window_get_modal(GTK_WINDOW(window.GetWindow())));
    EXPECT_EQ(1, window.Hidden());
    EXPECT_FALSE(gtk_widget_get_visible(window.GetWindow()));
    EXPECT_EQ(1, window.Show());
    EXPECT_TRUE(gtk_widget_get_visible(window.GetWindow()));
}

TEST_F(WindowBaseTest, ShowModalMakesTheWindowTransientAndModal)
{
    SimpleWindow window;
    window.Init();
    // The fixture's address serves as data, so the test can check that the same pointer reaches
    // the callback.
    EXPECT_EQ(1, window.ShowModal(parent, G_CALLBACK(OnDestroyed), this));
    EXPECT_TRUE(window.IsModal());
    EXPECT_TRUE(gtk_window_get_modal(GTK_WINDOW(window.GetWindow())));
    EXPECT_EQ(GTK_WINDOW(parent), gtk_window_get_transient_for(GTK_WINDOW(window.GetWindow())));
    EXPECT_TRUE(gtk_widget_get_visible(window.GetWindow()));
    // A later plain Show clears the flag but leaves GTK's modal property.
    EXPECT_EQ(1, window.Show());
    EXPECT_FALSE(window.IsModal());
    EXPECT_TRUE(gtk_window_get_modal(GTK_WINDOW(window.GetWindow())));

    window.Close();
    // The callback connected by ShowModal outlives the plain Show in between and still runs once.
    EXPECT_EQ(1, g_DestroyCalls);
    EXPECT_EQ(this, g_DestroyData);
}

TEST_F(WindowBaseTest, ShowModalWithoutParentShowsNothing)
{
    SimpleWindow window;
    window.Init();
    // Callback and data are both valid here, so the missing parent alone causes the refusal.
    EXPECT_EQ(0, window.ShowModal(nullptr, G_CALLBACK(OnDestroyed), this));
    EXPECT_FALSE(gtk_widget_get_visible(window.GetWindow()));
    EXPECT_FALSE(window.IsModal());
}

TEST_F(WindowBaseTest, ShowModalConnectsTheCallbackOnlyWithBothCallbackAndData)
{
    // The window is shown modal in all three cases; only the connection of the callback depends on
    // the pair.
    struct Case {
        GCallback callback;
        void* data;
        int expectedCalls;
    } cases[] = {
        {G_CALLBACK(OnDestroyed), nullptr, 0},
        {nullptr, this, 0},
        {G_CALLBACK(OnDestroyed), this, 1},
    };
    for (const Case& c : cases) {
        // SetUp resets the counter per test, not per case, so the loop does it itself.
        g_DestroyCalls = 0;
        // Each case needs a new object, because a closed window refuses to be shown again.
        SimpleWindow window;
        window.Init();
        EXPECT_EQ(1, window.ShowModal(parent, c.callback, c.data));
        EXPECT_TRUE(window.IsModal());
        window.Close();
        EXPECT_EQ(c.expectedCalls, g_DestroyCalls);
    }
}

TEST_F(WindowBaseTest, CloseDestroysOnceAndTwiceIsHarmless)
{
    SimpleWindow window;
    window.Init();
    window.ShowModal(parent, G_CALLBACK(OnDestroyed), this);
    // Close gives 0 both when it destroys the window and when nothing is left to destroy, so the
    // result alone says little; the state and the counter below tell the difference.
    EXPECT_EQ(0, window.Close());
    EXPECT_EQ(nullptr, window.GetWindow());
    EXPECT_FALSE(window.IsInitialized());
    EXPECT_TRUE(window.IsDestroyed());
    EXPECT_EQ(0, window.Close());
    EXPECT_EQ(1, g_DestroyCalls);
    EXPECT_EQ(0, window.Show());
    EXPECT_EQ(0, window.Hidden());
    EXPECT_EQ(0, window.ShowModal(parent, G_CALLBACK(OnDestroyed), this));
}

TEST_F(WindowBaseTest, DeletingTheObjectDestroysItsWindow)
{
    // On the heap, so that the test decides when the destructor runs and can check the counter
    // afterwards.
    SimpleWindow* window = new SimpleWindow();
    window->Init();
    window->ShowModal(parent, G_CALLBACK(OnDestroyed), this);
    delete window;
    EXPECT_EQ(1, g_DestroyCalls);
    EXPECT_EQ(nullptr, FindToplevelByTitle("Simple"));
}

TEST_F(WindowBaseTest, DeletingAfterCloseDoesNotTouchGtkAgain)
{
    SimpleWindow* window = new SimpleWindow();
    window->Init();
    window->ShowModal(parent, G_CALLBACK(OnDestroyed), this);
    window->Close();
    // Construction and Close have left trace lines of their own; clearing leaves only those of the
    // destructor.
    ClearLog();
    delete window;
    EXPECT_EQ(1, g_DestroyCalls);
    // The destructor still goes through DestoryWindow, but Close has already reset the window
    // pointer, so the callback count stays at 1.
    EXPECT_TRUE(HasSequence({"CVEKWindowBase::~CVEKWindowBase >>Start", "CVEKWindowBase::DestoryWindow >>Start",
                             "CVEKWindowBase::DestoryWindow <<End", "CVEKWindowBase::~CVEKWindowBase <<End"}));
}

TEST_F(WindowBaseTest, AWindowClosedByTheWindowManagerIsForgotten)
{
    SimpleWindow* window = new SimpleWindow();
    window->Init();
    window->ShowModal(parent, G_CALLBACK(OnDestroyed), this);
    RunUntilIdle();
    // No handler of this window stops the close box: GTK destroys the window itself.
    CloseByWindowManager(window->GetWindow());
    EXPECT_EQ(1, g_DestroyCalls);
    // The base must have dropped its pointer although neither Close nor the destructor has run
    // yet.
    EXPECT_EQ(nullptr, window->GetWindow());
    EXPECT_FALSE(window->IsInitialized());
    EXPECT_EQ(0, window->Show());
    EXPECT_EQ(0, window->Hidden());
    window->Close();
    delete window; // must not touch the destroyed widget
    EXPECT_EQ(1, g_DestroyCalls);
}

TEST_F(WindowBaseTest, AWindowDestroyedWithItsParentIsForgotten)
{
    SimpleWindow window;
    window.Init();
    // Without a callback from the caller, the base must still notice the destruction by itself.
    window.ShowModal(parent, nullptr, nullptr);
    // Being transient does not tie a window's life to its parent; this property makes GTK destroy
    // both together.
    gtk_window_set_destroy_with_parent(GTK_WINDOW(window.GetWindow()), TRUE);
    gtk_widget_destroy(parent);
    // Tells TearDown that the parent is already gone.
    parent = nullptr;
    RunUntilIdle();
    EXPECT_EQ(nullptr, window.GetWindow());
}

TEST_F(WindowBaseTest, LaterConstructionsKeepTheGdkLockUsable)
{
    // The harness constructed the first window and holds the lock; more
    // constructions must not replace it under the holder.
    SimpleWindow first;
    SimpleWindow second;
    // Releases the lock the harness took and takes it again. If a later constructor had installed
    // a new lock, this would release one that was never taken.
    gdk_threads_leave();
    gdk_threads_enter();
    first.Init();
    EXPECT_EQ(1, first.Show());
}

} // namespace
