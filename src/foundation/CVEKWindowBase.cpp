#include <LibVEKGUI/CVEKWindowBase.h>

#include <glib.h>

#include <mutex>

#include <ipcapi/IPCDispatch.h>

#include "VEKCommon.h"

namespace LibVEKGUI {

namespace {

// The GDK lock is recursive: the inter-process dispatcher holds it while it
// delivers a callback, and the callback takes it again around its widget work.
// A standard mutex in our own code, so that ThreadSanitizer sees every hand-over
// even when it ignores the uninstrumented GLib. Never destroyed: threads may
// still take it while the process exits.
std::recursive_mutex& GdkLock()
{
    static std::recursive_mutex* lock = new std::recursive_mutex();
    return *lock;
}

void GdkLockEnter()
{
    GdkLock().lock();
}

void GdkLockLeave()
{
    GdkLock().unlock();
}

bool g_GdkThreadsReady = false;

void InitThreadsOnce()
{
    G_GNUC_BEGIN_IGNORE_DEPRECATIONS
    if (!g_threads_got_initialized)
        g_thread_init(NULL);
    G_GNUC_END_IGNORE_DEPRECATIONS
    if (g_GdkThreadsReady)
        return;
    g_GdkThreadsReady = true;
    // A host that initialised GDK threads itself keeps its lock; we can only
    // hand that one to the dispatcher.
    if (gdk_threads_lock == NULL) {
        gdk_threads_set_lock_functions(GdkLockEnter, GdkLockLeave);
        gdk_threads_init();
        IPCAPI::SetDispatchLock(GdkLockEnter, GdkLockLeave);
    } else {
        IPCAPI::SetDispatchLock(gdk_threads_enter, gdk_threads_leave);
    }
}

} // namespace

CVEKWindowBase::CVEKWindowBase()
    : m_Window(NULL), m_IsInitialized(false), m_IsModal(false), m_IsDestroyed(false), m_WatchedWindow(NULL),
      m_WatchHandler(0)
{
    TraceScope trace("CVEKWindowBase::CVEKWindowBase");
    InitThreadsOnce();
}

CVEKWindowBase::~CVEKWindowBase()
{
    TraceScope trace("CVEKWindowBase::~CVEKWindowBase");
    DestoryWindow();
    if (m_WatchedWindow != NULL && m_WatchHandler != 0)
        g_signal_handler_disconnect(m_WatchedWindow, m_WatchHandler);
}

int CVEKWindowBase::Show()
{
    TraceScope trace("CVEKWindowBase::Show");
    if (m_Window == NULL || !m_IsInitialized)
        return 0;
    WatchWindow();
    gtk_widget_show_all(m_Window);
    m_IsModal = false;
    return 1;
}

int CVEKWindowBase::ShowModal(GtkWidget* parent, GCallback destroyCallback, void* userData)
{
    TraceScope trace("CVEKWindowBase::ShowModal");
    if (m_Window == NULL || !m_IsInitialized || parent == NULL)
        return 0;
    WatchWindow();
    gtk_window_set_transient_for(GTK_WINDOW(m_Window), GTK_WINDOW(parent));
    gtk_window_set_modal(GTK_WINDOW(m_Window), TRUE);
    gtk_widget_show_all(m_Window);
    m_IsModal = true;
    if (destroyCallback != NULL && userData != NULL)
        ConnectSignal(m_Window, "destroy", destroyCallback, userData);
    return 1;
}

int CVEKWindowBase::Hidden()
{
    TraceScope trace("CVEKWindowBase::Hidden");
    if (m_Window == NULL)
        return 0;
    gtk_widget_hide(m_Window);
    return 1;
}

int CVEKWindowBase::Close()
{
    TraceScope trace("CVEKWindowBase::Close");
    DestoryWindow();
    return 0;
}

void CVEKWindowBase::DestoryWindow()
{
    TraceScope trace("CVEKWindowBase::DestoryWindow");
    if (m_Window == NULL || m_IsDestroyed)
        return;
    m_IsDestroyed = true;
    GtkWidget* window = m_Window;
    m_Window = NULL;
    m_IsInitialized = false;
    gtk_widget_destroy(window);
}

void CVEKWindowBase::WatchWindow()
{
    if (m_Window == m_WatchedWindow)
        return;
    if (m_WatchedWindow != NULL && m_WatchHandler != 0)
        g_signal_handler_disconnect(m_WatchedWindow, m_WatchHandler);
    m_WatchedWindow = m_Window;
    m_WatchHandler = ConnectSignal(m_Window, "destroy", G_CALLBACK(OnWatchedWindowDestroyed), this);
}

void CVEKWindowBase::OnWatchedWindowDestroyed(GtkWidget* widget, void* data)
{
    CVEKWindowBase* self = static_cast<CVEKWindowBase*>(data);
    if (self == NULL || widget != self->m_WatchedWindow)
        return;
    self->m_WatchedWindow = NULL;
    self->m_WatchHandler = 0;
    // Destroyed by GTK itself (not by DestoryWindow): forget the widget.
    if (self->m_Window == widget) {
        self->m_Window = NULL;
        self->m_IsInitialized = false;
    }
}

} // namespace LibVEKGUI
