#ifndef VEKTEST_VEKTESTHARNESS_H
#define VEKTEST_VEKTESTHARNESS_H

// Test harness: a private mount namespace with its own /etc/VEK, locale
// folder and HOME, an own Xvfb, the GDK lock held as a host holds it, and
// helpers that drive windows as a user does.

#include <gtk/gtk.h>
#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <vector>

#include <vekdata/VEKLog.h>

namespace vektest {

// Fresh /etc/VEK (tmpfs with image/ and icons/ and a few generated pictures),
// fresh HOME, captured log, message-box watcher.
class VEKTest : public ::testing::Test {
protected:
    void SetUp() override;
    void TearDown() override;
};

// Fails the test on every GTK, GDK, GLib, GdkPixbuf, ATK or Pango warning or
// critical while it exists.
class WarningGuard {
public:
    WarningGuard();
    ~WarningGuard();

private:
    WarningGuard(const WarningGuard&) = delete;
    WarningGuard& operator=(const WarningGuard&) = delete;
    std::vector<unsigned> m_Ids;
};

// Whether the private namespace could be set up (tests skip otherwise).
bool SandboxAvailable();

// Main loop. RunUntilIdle releases the GDK lock while it iterates, as gtk_main does.
void RunUntilIdle();
bool WaitFor(const std::function<bool()>& predicate, int timeoutMs = 5000);

// Finding widgets under a root (depth first, internal children included).
GtkWidget* FindByName(GtkWidget* root, const std::string& name);
GtkWidget* FindByLabel(GtkWidget* root, const std::string& text);
GtkWidget* FindByTooltip(GtkWidget* root, const std::string& text);
GtkWidget* FindByType(GtkWidget* root, GType type, int index = 0);
// What a tree view shows in the column of this title for row: the text its
// text renderer is given, as drawn ("<no row>", "<no column ...>" otherwise).
std::string Shown(GtkWidget* view, int row, const std::string& title);

// A key event for toplevel as the X server would send it (the key's hardware
// code filled in); the caller hands it to GTK and frees it.
GdkEvent* NewKeyEvent(GtkWidget* toplevel, guint keyval, GdkModifierType state, GdkEventType type = GDK_KEY_PRESS);
std::vector<GtkWidget*> FindAllByType(GtkWidget* root, GType type);
GtkWidget* FindByAccessibleName(GtkWidget* root, const std::string& name);
// A visible toplevel window with this title, or null.
GtkWidget* FindToplevelByTitle(const std::string& title);
std::vector<GtkWidget*> VisibleToplevels();

// Acting as a user. Click fails the test when the widget is insensitive or hidden.
bool Click(GtkWidget* widget);
void SetToggle(GtkWidget* toggle, bool active);
void TypeText(GtkWidget* entry, const std::string& text); // appends, as typing does
void ReplaceText(GtkWidget* entry, const std::string& text); // selects all, then types
void SelectRow(GtkWidget* treeView, int row); // moves the cursor (a click on the row)
void ActivateRow(GtkWidget* treeView, int row); // double click / Enter
void ToggleCell(GtkWidget* treeView, int column, int row); // click on a check box cell
void CloseByWindowManager(GtkWidget* toplevel);

// Tree-view model access.
int RowCount(GtkWidget* treeView);
std::string CellText(GtkWidget* treeView, int row, int column);
bool CellBool(GtkWidget* treeView, int row, int column);
void* CellPointer(GtkWidget* treeView, int row, int column);
int SelectedRow(GtkWidget* treeView); // -1 when none

// Dialogs that run their own loop (message boxes, file choosers).
struct MessageBoxSeen {
    std::string title;
    std::string text;
    GtkMessageType type;
    int response;
    bool expected;
};
void ExpectMessageBox(int response);
// The next message box is closed with the window manager's close box.
void ExpectMessageBoxClosedByWindowManager();
// For a GtkFileChooserDialog: act on it and return the response to give.
void ExpectFileChooser(const std::function<int(GtkFileChooser*)>& action);
std::vector<MessageBoxSeen> MessageBoxesSeen();
int PendingDialogAnswers();

// Log.
std::vector<std::string> LogTexts();
std::vector<LibVEKData::CVEKLogRecord> LogLines();
void ClearLog();
::testing::AssertionResult HasSequence(const std::vector<std::string>& lines);
int CountLine(const std::string& text);
// The captured lines that match accepts.
std::vector<LibVEKData::CVEKLogRecord> LinesWhere(const std::function<bool(const LibVEKData::CVEKLogRecord&)>& match);
// A line of exactly this text, level and tag (-1: the plain form, no tag).
bool HasLine(const std::string& text, int level, int tag);
bool HasErrorLine(const std::string& text); // a level-2 line of exactly this text
bool HasErrorLine(); // any level-2 line
int CountErrorLines(const std::string& text);
// Level-2 lines that begin with prefix and hold part somewhere after it.
int CountErrorLines(const std::string& prefix, const std::string& part);

// Files.
std::string ReadFile(const std::string& path);
bool WriteFile(const std::string& path, const std::string& content);
std::string ConfigPath(const std::string& name);
std::string HomeDir();
// Writes a solid-colour PNG (size x size).
bool WritePng(const std::string& path, int size, guint32 rgba);

// Languages: the test catalogue translates every text to "«text»".
void UseTestLanguage();
void UseLanguage(const std::string& language);
void UseEnglish();
std::string Marked(const std::string& text); // "«" + text + "»"

} // namespace vektest

#endif
