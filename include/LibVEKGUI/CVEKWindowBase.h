#ifndef LIBVEKGUI_CVEKWINDOWBASE_H
#define LIBVEKGUI_CVEKWINDOWBASE_H

#include <gtk/gtk.h>

#include "VEKGUIExport.h"

namespace LibVEKGUI {

// Base of every window: owns one top-level GTK window and gives it a uniform
// life cycle (construct, Init, Show/ShowModal, Hidden, Close, delete).
// The first construction in a process initialises GLib threading and the GDK
// lock (a recursive one, shared with the inter-process callbacks).
class VEKGUI_EXPORT CVEKWindowBase {
public:
    CVEKWindowBase();
    virtual ~CVEKWindowBase();

    virtual int Init() = 0;
    // 1 when shown, 0 when there is no initialised window.
    virtual int Show();
    // Transient for and modal over parent; destroyCallback (with userData) runs
    // when the window is destroyed. Returns at once: 1 when shown, else 0.
    virtual int ShowModal(GtkWidget* parent, GCallback destroyCallback, void* userData);
    virtual int Hidden();
    virtual int Close();

    // Destroys the window once in the object's life.
    void DestoryWindow();

    // Read-only views for hosts and tests.
    GtkWidget* GetWindow() const { return m_Window; }
    bool IsInitialized() const { return m_IsInitialized; }
    bool IsModal() const { return m_IsModal; }
    bool IsDestroyed() const { return m_IsDestroyed; }

protected:
    GtkWidget* m_Window;
    bool m_IsInitialized;
    bool m_IsModal;
    bool m_IsDestroyed;

private:
    CVEKWindowBase(const CVEKWindowBase&) = delete;
    CVEKWindowBase& operator=(const CVEKWindowBase&) = delete;

    // GTK may destroy the window behind our back (window manager close with no
    // handler); the watch clears m_Window then so nothing touches it again.
    void WatchWindow();
    static void OnWatchedWindowDestroyed(GtkWidget* widget, void* data);
    GtkWidget* m_WatchedWindow;
    gulong m_WatchHandler;
};

} // namespace LibVEKGUI

#endif
