// A closed window leaves nothing behind: every window kind is opened as a
// host opens it, used a little, closed as a user closes it and deleted; its
// top-level window, every widget under it (internal children included), the
// models and the pixbufs they hold, the cell renderers and the window icons
// must all be finalised once the main loop has run until idle.

#include <LibVEKGUI/CAboutDlg.h>
#include <LibVEKGUI/CAddApplicationWindow.h>
#include <LibVEKGUI/CChangeIconDlg.h>
#include <LibVEKGUI/CClassroomWindow.h>
#include <LibVEKGUI/CMessageBox.h>
#include <LibVEKGUI/CSearchProgramForAdminTool.h>
#include <LibVEKGUI/CSearchProgramForShellController.h>
#include <LibVEKGUI/CShellSettingCtrlForShellController.h>
#include <LibVEKGUI/CShellSettingForAdminTool.h>

#include <functional>
#include <memory>
#include <set>
#include <string>
#include <vector>

#include <ipcapi/IPCStudentAPI.h>
#include <ipcapi/IPCTeacherAPI.h>

#include "foundation/IconCache.h"
#include "support/FakeTransports.h"
#include "support/VEKTestHarness.h"

using namespace vektest;

namespace {

// Marks everything a window is made of; Alive() names what has not been
// finalised yet. The mark is object data with a destroy notifier, which runs
// only in finalize: weak references are notified at dispose already, and
// gtk_widget_destroy disposes a widget however many references are left.
class FinalizeWatch {
public:
    ~FinalizeWatch()
    {
        for (const std::unique_ptr<Entry>& entry : m_Entries)
            if (entry->object != nullptr)
                g_object_steal_qdata(entry->object, Quark());
    }

    void Watch(gpointer object, const std::string& where)
    {
        if (object == nullptr || !G_IS_OBJECT(object) || !m_Seen.insert(object).second)
            return;
        m_Entries.emplace_back(new Entry{this, G_OBJECT(object), where + " " + G_OBJECT_TYPE_NAME(object)});
        g_object_set_qdata_full(G_OBJECT(object), Quark(), m_Entries.back().get(), Finalized);
    }

    // A widget and everything it holds, walked once while it is still shown.
    void WatchTree(GtkWidget* widget, const std::string& where = "")
    {
        if (widget == nullptr || m_Seen.count(widget) != 0)
            return;
        const std::string path = where + "/" + G_OBJECT_TYPE_NAME(widget);
        Watch(widget, where);
        if (GTK_IS_WINDOW(widget)) {
            Watch(gtk_window_get_icon(GTK_WINDOW(widget)), path + " icon");
            GList* icons = gtk_window_get_icon_list(GTK_WINDOW(widget));
            for (GList* item = icons; item != nullptr; item = item->next)
                Watch(item->data, path + " icon list");
            g_list_free(icons);
        }
        if (GTK_IS_TREE_VIEW(widget)) {
            WatchModel(gtk_tree_view_get_model(GTK_TREE_VIEW(widget)), path);
            Watch(gtk_tree_view_get_selection(GTK_TREE_VIEW(widget)), path);
            GList* columns = gtk_tree_view_get_columns(GTK_TREE_VIEW(widget));
            for (GList* item = columns; item != nullptr; item = item->next) {
                Watch(item->data, path);
                WatchCells(GTK_CELL_LAYOUT(item->data), path + "/column");
            }
            g_list_free(columns);
        }
        if (GTK_IS_ICON_VIEW(widget)) {
            WatchModel(gtk_icon_view_get_model(GTK_ICON_VIEW(widget)), path);
            WatchCells(GTK_CELL_LAYOUT(widget), path);
        }
        if (GTK_IS_COMBO_BOX(widget)) {
            WatchModel(gtk_combo_box_get_model(GTK_COMBO_BOX(widget)), path);
            WatchCells(GTK_CELL_LAYOUT(widget), path);
        }
        if (GTK_IS_IMAGE(widget) && gtk_image_get_storage_type(GTK_IMAGE(widget)) == GTK_IMAGE_PIXBUF)
            Watch(gtk_image_get_pixbuf(GTK_IMAGE(widget)), path + " picture");
        if (GTK_IS_SCROLLED_WINDOW(widget)) {
            Watch(gtk_scrolled_window_get_hadjustment(GTK_SCROLLED_WINDOW(widget)), path);
            Watch(gtk_scrolled_window_get_vadjustment(GTK_SCROLLED_WINDOW(widget)), path);
        }
        if (GTK_IS_CONTAINER(widget)) {
            std::vector<GtkWidget*> children;
            gtk_container_forall(GTK_CONTAINER(widget), Collect, &children);
            for (GtkWidget* child : children)
                WatchTree(child, path);
        }
    }

    std::vector<std::string> Alive() const
    {
        std::vector<std::string> alive;
        for (const std::unique_ptr<Entry>& entry : m_Entries)
            if (entry->object != nullptr)
                alive.push_back(entry->what + " (" + std::to_string(entry->object->ref_count) + " refs)");
        return alive;
    }

    size_t Watched() const { return m_Entries.size(); }
    // Whether a watched object's description ends in this text (its type last).
    bool Watches(const char* typeName) const
    {
        for (const std::unique_ptr<Entry>& entry : m_Entries)
            if (entry->what.size() >= std::string(typeName).size() &&
                entry->what.compare(entry->what.size() - std::string(typeName).size(), std::string::npos, typeName) ==
                    0)
                return true;
        return false;
    }

private:
    struct Entry {
        FinalizeWatch* watch;
        GObject* object;
        std::string what;
    };

    // A later object may be made at the same address: it is watched anew.
    static GQuark Quark() { return g_quark_from_static_string("vektest-finalize-watch"); }
    static void Finalized(gpointer data)
    {
        Entry* entry = static_cast<Entry*>(data);
        entry->watch->m_Seen.erase(entry->object);
        entry->object = nullptr;
    }
    static void Collect(GtkWidget* child, gpointer data)
    {
        static_cast<std::vector<GtkWidget*>*>(data)->push_back(child);
    }

    void WatchCells(GtkCellLayout* layout, const std::string& where)
    {
        GList* cells = gtk_cell_layout_get_cells(layout);
        for (GList* item = cells; item != nullptr; item = item->next)
            Watch(item->data, where);
        g_list_free(cells);
    }

    // The model and every object its rows hold (the icons of the lists).
    void WatchModel(GtkTreeModel* model, const std::string& where)
    {
        if (model == nullptr)
            return;
        Watch(model, where);
        const int columns = gtk_tree_model_get_n_columns(model);
        std::function<void(GtkTreeIter*)> rows = [&](GtkTreeIter* parent) {
            GtkTreeIter iter;
            for (gboolean more = gtk_tree_model_iter_children(model, &iter, parent); more;
                 more = gtk_tree_model_iter_next(model, &iter)) {
                for (int column = 0; column < columns; ++column) {
                    if (!g_type_is_a(gtk_tree_model_get_column_type(model, column), G_TYPE_OBJECT))
                        continue;
                    gpointer object = nullptr;
                    gtk_tree_model_get(model, &iter, column, &object, -1);
                    Watch(object, where + " row");
                    if (object != nullptr)
                        g_object_unref(object);
                }
                rows(&iter);
            }
        };
        rows(nullptr);
    }

    std::vector<std::unique_ptr<Entry>> m_Entries;
    std::set<gpointer> m_Seen;
};

::testing::AssertionResult AllFinalized(const FinalizeWatch& watch)
{
    RunUntilIdle();
    const std::vector<std::string> alive = watch.Alive();
    if (alive.empty())
        return ::testing::AssertionSuccess();
    ::testing::AssertionResult result = ::testing::AssertionFailure();
    result << alive.size() << " of " << watch.Watched() << " objects still alive:";
    for (const std::string& what : alive)
        result << "\n  " << what;
    return result;
}

// The process-wide icon cache keeps the list, legend and icon-view pictures
// on purpose; without it, only a reference the window kept would remain. An
// icon view closed mid-fill lets go of its store once the icon workers have
// handed back what they still held.
::testing::AssertionResult AllFinalizedOnceSettled(const FinalizeWatch& watch)
{
    LibVEKGUI::IconCache::Clear();
    WaitFor([&watch] { return watch.Alive().empty(); });
    return AllFinalized(watch);
}

// The configuration the windows open with: categories and programs with
// icons, so that the lists hold pixbufs.
const struct {
    const char* file;
    const char* xml;
} kFiles[] = {
    {"TabNavigation.xml",
     "<TabNavigation version=\"1\"><Category name=\"Office\" icon=\"" VEK_CONFIG_DIR "icons/office.png\">"
     "<Program name=\"Writer\" path=\"/usr/bin/lowriter\" icon=\"" VEK_CONFIG_DIR "icons/games.png\" enable=\"1\"/>"
     "<Program name=\"Calc\" path=\"/usr/bin/localc\" icon=\"\" enable=\"1\"/></Category>"
     "<Category name=\"Games\" icon=\"\"><Program name=\"Chess\" path=\"/usr/games/chess\" icon=\"\" "
     "enable=\"1\"/></Category></TabNavigation>"},
    {"LockSchedule.xml",
     "<LockSchedule version=\"1\" autoLock=\"1\" lockStatus=\"2\" manualLock=\"0\">"
     "<Section day=\"1\" start=\"8\" end=\"9\"/></LockSchedule>"},
    {"VEKSystemSetting.xml", "<VEKSystemSetting version=\"1\" usbStorageEnabled=\"1\" newStudentConnectDialog=\"0\"/>"},
    {"SearchResult.xml",
     "<SearchResult version=\"1\"><Program name=\"GeoGebra\" path=\"/usr/bin/geogebra\" icon=\"" VEK_CONFIG_DIR
     "icons/games.png\" enable=\"1\"/><Program name=\"Inkscape\" path=\"/usr/bin/inkscape\" "
     "icon=\"\" enable=\"1\"/></SearchResult>"},
};

enum class How { OkButton, CancelButton, CloseBox };

const char* Named(How how) { return how == How::OkButton ? "OK" : how == How::CancelButton ? "Cancel" : "close box"; }

// Closes a window as its user does.
void CloseAs(How how, GtkWidget* top)
{
    if (how == How::CloseBox)
        CloseByWindowManager(top);
    else
        ASSERT_TRUE(Click(FindByLabel(top, Named(how))));
}

// Moves the cursor of a name-and-icon dialog's icon view to an icon, as a click does.
void PickIcon(GtkWidget* dialog, int index)
{
    GtkWidget* icons = FindByType(dialog, GTK_TYPE_ICON_VIEW);
    ASSERT_NE(nullptr, icons);
    GtkTreePath* path = gtk_tree_path_new_from_indices(index, -1);
    gtk_icon_view_set_cursor(GTK_ICON_VIEW(icons), path, NULL, FALSE);
    gtk_icon_view_select_path(GTK_ICON_VIEW(icons), path);
    gtk_tree_path_free(path);
    RunUntilIdle();
}

class FinalizeTest : public VEKTest {
protected:
    void SetUp() override
    {
        VEKTest::SetUp();
        if (IsSkipped())
            return;
        for (const auto& file : kFiles)
            ASSERT_TRUE(WriteFile(ConfigPath(file.file), file.xml));
        student = std::make_shared<RecordingStudentTransport>();
        student->HoldSearches(true);
        IPCAPI::IPCStudentAPI::GetInstance()->SetTransport(student);
        teacher = std::make_shared<FakeTeacherTransport>(std::vector<std::string>{"anna", "ben"});
        IPCAPI::IPCTeacherAPI::GetInstance()->SetTransport(teacher);
        parent = gtk_window_new(GTK_WINDOW_TOPLEVEL);
        gtk_widget_show(parent);
        RunUntilIdle();
    }

    void TearDown() override
    {
        if (student != nullptr)
            WaitFor([this] { return student->PendingDeliveries() == 0 && teacher->PendingDeliveries() == 0; });
        IPCAPI::IPCStudentAPI::GetInstance()->SetTransport(nullptr);
        IPCAPI::IPCTeacherAPI::GetInstance()->SetTransport(nullptr);
        if (parent != nullptr)
            gtk_widget_destroy(parent);
        VEKTest::TearDown();
    }

    static void Counted(GtkWidget*, void* data) { ++*static_cast<int*>(data); }

    // Init and ShowModal over the test's window, as an opener does; the
    // "destroy" callback counts into closed.
    template <class Window> GtkWidget* OpenModal(Window& window, int& closed)
    {
        closed = 0;
        EXPECT_EQ(0, window.Init());
        EXPECT_EQ(1, window.ShowModal(parent, G_CALLBACK(Counted), &closed));
        RunUntilIdle();
        return window.GetWindow();
    }

    // Opens the page's first category in the name-and-icon dialog, picks the
    // second icon of its view and accepts; the dialog is watched while shown.
    void EditFirstCategory(GtkWidget* top)
    {
        gtk_notebook_set_current_page(GTK_NOTEBOOK(FindByType(top, GTK_TYPE_NOTEBOOK)), 1);
        RunUntilIdle();
        GtkWidget* categories = FindByType(top, GTK_TYPE_TREE_VIEW);
        ASSERT_NE(nullptr, categories);
        SelectRow(categories, 0);
        ASSERT_TRUE(Click(FindByAccessibleName(top, "Edit category")));
        GtkWidget* dialog = FindToplevelByTitle("Edit Category");
        ASSERT_NE(nullptr, dialog);
        watch.WatchTree(dialog, "Edit Category");
        ASSERT_NO_FATAL_FAILURE(PickIcon(dialog, 1));
        ReplaceText(FindByType(dialog, GTK_TYPE_ENTRY), "Office Tools");
        ASSERT_TRUE(Click(FindByLabel(dialog, "OK")));
        EXPECT_EQ(nullptr, FindToplevelByTitle("Edit Category"));
    }

    // Opens Add Application with the program "+", searches in its Search
    // Program dialog (closed with its close box), then takes the first row.
    void AddFirstResult(GtkWidget* top)
    {
        gtk_notebook_set_current_page(GTK_NOTEBOOK(FindByType(top, GTK_TYPE_NOTEBOOK)), 1);
        RunUntilIdle();
        ASSERT_TRUE(Click(FindByAccessibleName(top, "Add program")));
        GtkWidget* add = FindToplevelByTitle("Add Application");
        ASSERT_NE(nullptr, add);
        ASSERT_NO_FATAL_FAILURE(SearchFromAddApplication(add));
        SelectRow(FindByType(add, GTK_TYPE_TREE_VIEW), 0);
        watch.WatchTree(add, "Add Application");
        ASSERT_TRUE(Click(FindByLabel(add, "OK")));
        EXPECT_EQ(nullptr, FindToplevelByTitle("Add Application"));
    }

    void SearchFromAddApplication(GtkWidget* add)
    {
        ASSERT_TRUE(Click(FindByLabel(add, "Search")));
        GtkWidget* search = FindToplevelByTitle("Search Program");
        ASSERT_NE(nullptr, search);
        ASSERT_NO_FATAL_FAILURE(RunSearch(search));
        watch.WatchTree(search, "Search Program");
        CloseByWindowManager(search);
        EXPECT_EQ(nullptr, FindToplevelByTitle("Search Program"));
    }

    // One life of a modal window: opened over the test's window, used,
    // watched while still shown (mustHold: what the walk must have reached),
    // closed as its user closes it and deleted.
    template <class Window>
    void ModalLife(Window* created, How how, const char* where, const char* mustHold,
                   const std::function<void(GtkWidget*)>& use)
    {
        std::unique_ptr<Window> window(created);
        int closed = 0;
        GtkWidget* top = OpenModal(*window, closed);
        ASSERT_NE(nullptr, top);
        ASSERT_NO_FATAL_FAILURE(use(top));
        watch.WatchTree(top, where);
        if (mustHold != nullptr) {
            EXPECT_TRUE(watch.Watches(mustHold)) << "nothing watched ends in " << mustHold;
        }
        ASSERT_NO_FATAL_FAILURE(CloseAs(how, top));
        EXPECT_EQ(1, closed);
        window.reset();
        EXPECT_TRUE(AllFinalizedOnceSettled(watch));
    }

    // A search that runs to its end, local or remote, whichever the dialog is.
    void RunSearch(GtkWidget* search)
    {
        ReplaceText(FindByType(search, GTK_TYPE_ENTRY), "/opt/apps");
        const int localBefore = student->CountCalls("SearchLocalProgram");
        ASSERT_TRUE(Click(FindByLabel(search, "Search")));
        if (student->CountCalls("SearchLocalProgram") > localBefore) {
            ASSERT_EQ(1u, student->HeldSearches().size());
            ASSERT_TRUE(student->CompleteSearch(student->HeldSearches().at(0)));
        } else {
            ASSERT_EQ(1, teacher->CountCalls("SearchProgram"));
            teacher->AnswerAll();
        }
        ASSERT_TRUE(WaitFor([&] { return FindByLabel(search, "Search") != nullptr; }));
        ASSERT_TRUE(WaitFor([&] { return student->PendingDeliveries() == 0 && teacher->PendingDeliveries() == 0; }));
    }

    WarningGuard warnings;
    FinalizeWatch watch;
    std::shared_ptr<RecordingStudentTransport> student;
    std::shared_ptr<FakeTeacherTransport> teacher;
    GtkWidget* parent = nullptr;
};

// Both settings variants, closed each way a user closes them. The admin tool
// goes through Add Application and its local search, the shell controller
// through the remote one; both edit a category with the icon dialog.
TEST_F(FinalizeTest, SettingsWindows)
{
    const struct {
        bool admin;
        How how;
    } cases[] = {
        {true, How::OkButton},  {true, How::CancelButton}, {true, How::CloseBox},
        {false, How::OkButton}, {false, How::CloseBox},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(std::string(c.admin ? "admin tool, " : "shell controller, ") + Named(c.how));
        student->ClearCalls();
        teacher->ClearCalls();
        ASSERT_TRUE(WriteFile(ConfigPath(kFiles[0].file), kFiles[0].xml));
        std::unique_ptr<LibVEKGUI::CShellSettingCtrl> window;
        if (c.admin)
            window.reset(new LibVEKGUI::CShellSettingForAdminTool());
        else
            window.reset(new LibVEKGUI::CShellSettingCtrlForShellController());
        ASSERT_EQ(0, window->Init());
        window->Show();
        RunUntilIdle();
        GtkWidget* top = window->GetWindow();
        ASSERT_NO_FATAL_FAILURE(AddFirstResult(top));
        ASSERT_NO_FATAL_FAILURE(EditFirstCategory(top));
        watch.WatchTree(top, "Shell Settings");
        EXPECT_TRUE(watch.Watches("GtkListStore"));
        EXPECT_TRUE(watch.Watches("row GdkPixbuf"));
        // the edits are still unsaved unless OK stores them: the question is answered No
        if (c.how != How::OkButton)
            ExpectMessageBox(GTK_RESPONSE_NO);
        ASSERT_NO_FATAL_FAILURE(CloseAs(c.how, top));
        RunUntilIdle();
        EXPECT_EQ(0, PendingDialogAnswers());
        EXPECT_EQ(nullptr, window->GetWindow());
        window.reset();
        EXPECT_TRUE(AllFinalizedOnceSettled(watch));
    }
}

// The two search dialogs on their own, after a search that ended, closed
// with the close box as the Add Application window's user closes them.
TEST_F(FinalizeTest, SearchDialogs)
{
    auto search = [this](GtkWidget* top) { RunSearch(top); };
    student->ClearCalls();
    ModalLife(new LibVEKGUI::CSearchProgramForAdminTool(1), How::CloseBox, "local search", nullptr, search);
    teacher->ClearCalls();
    ModalLife(new LibVEKGUI::CSearchProgramForShellController(1), How::CloseBox, "remote search", nullptr, search);
}

// Add Application on its own, closed each way; the search dialog it opened
// is gone with it.
TEST_F(FinalizeTest, AddApplicationWindow)
{
    for (How how : {How::OkButton, How::CancelButton, How::CloseBox}) {
        SCOPED_TRACE(Named(how));
        student->ClearCalls();
        ModalLife(new LibVEKGUI::CAddApplicationWindow(false), how, "Add Application", "row GdkPixbuf",
                  [this](GtkWidget* top) {
                      SearchFromAddApplication(top);
                      SelectRow(FindByType(top, GTK_TYPE_TREE_VIEW), 0);
                  });
    }
}

// The name-and-icon dialog with an icon picked from its view, and the About
// dialog, closed each way.
TEST_F(FinalizeTest, SmallDialogs)
{
    for (How how : {How::OkButton, How::CancelButton, How::CloseBox}) {
        SCOPED_TRACE(Named(how));
        ModalLife(new LibVEKGUI::CChangeIconDlg(ConfigPath("icons"), ConfigPath("icons/games.png"), "Office",
                                                "Edit Category"),
                  how, "Edit Category", "row GdkPixbuf", [](GtkWidget* top) { PickIcon(top, 0); });
        if (how != How::CancelButton)
            ModalLife(
                new LibVEKGUI::CAboutDlg("Shell Controller", "Shell Controller", ConfigPath("icons/office.png"), "2.1"),
                how, "About", "picture GdkPixbuf", [](GtkWidget*) {});
    }
}

// The Classroom window after live changes, an action and the Shell Settings
// window opened over it: closed with its Close button, with the close box,
// and deleted by its host while the settings window is still open.
TEST_F(FinalizeTest, ClassroomWindow)
{
    enum Ending { CLOSE_BUTTON, CLOSE_BOX, DELETED };
    // the classroom the fake teacher transport stands in for
    ASSERT_TRUE(WriteFile(ConfigPath("ClassroomTeacher.conf"),
                          "[Classroom]\nBrokerHost=127.0.0.1\nRoom=room7\nName=teacher\nCAFile=/nowhere/ca.crt\n"
                          "CertFile=/nowhere/t.crt\nKeyFile=/nowhere/t.key\n"));
    for (Ending ending : {CLOSE_BUTTON, CLOSE_BOX, DELETED}) {
        SCOPED_TRACE(ending == CLOSE_BUTTON ? "Close" : ending == CLOSE_BOX ? "close box" : "deleted");
        std::unique_ptr<LibVEKGUI::CClassroomWindow> window(new LibVEKGUI::CClassroomWindow());
        ASSERT_EQ(0, window->Init());
        window->Show();
        RunUntilIdle();
        GtkWidget* top = window->GetWindow();
        teacher->Emit([](IPCAPI::ITeacherEventSink* s) {
            s->OnStudentStatusChanged("anna", IPCAPI::STUDENT_STATUS_LOCKED_BY_HAND);
            s->OnStudentStatusChanged("carl", IPCAPI::STUDENT_STATUS_ONLINE);
        });
        ASSERT_TRUE(WaitFor([&] { return RowCount(FindByType(top, GTK_TYPE_TREE_VIEW)) == 3; }));
        ASSERT_TRUE(Click(FindByLabel(top, "_Lock")));
        ASSERT_TRUE(Click(FindByLabel(top, "_Settings...")));
        GtkWidget* settings = FindToplevelByTitle("Shell Settings");
        ASSERT_NE(nullptr, settings);
        watch.WatchTree(settings, "Shell Settings over Classroom");
        watch.WatchTree(top, "Classroom");
        EXPECT_TRUE(watch.Watches("GtkListStore"));
        // the settings window is modal: the Classroom window closes after it
        if (ending != DELETED) {
            CloseByWindowManager(settings);
            RunUntilIdle();
        }
        if (ending == CLOSE_BUTTON)
            ASSERT_TRUE(Click(FindByLabel(top, "_Close")));
        else if (ending == CLOSE_BOX)
            CloseByWindowManager(top);
        RunUntilIdle();
        if (ending != DELETED) {
            EXPECT_EQ(nullptr, window->GetWindow());
        }
        window.reset();
        EXPECT_EQ(nullptr, FindToplevelByTitle("Shell Settings"));
        EXPECT_TRUE(AllFinalizedOnceSettled(watch));
    }
}

// The message box runs its own loop: it is watched when it is mapped, before
// the planned answer closes it.
gboolean WatchMessageBox(GSignalInvocationHint*, guint, const GValue* values, gpointer data)
{
    GtkWidget* widget = GTK_WIDGET(g_value_get_object(&values[0]));
    if (GTK_IS_MESSAGE_DIALOG(widget))
        static_cast<FinalizeWatch*>(data)->WatchTree(widget, "message box");
    return TRUE;
}

TEST_F(FinalizeTest, MessageBox)
{
    const guint map = g_signal_lookup("map", GTK_TYPE_WIDGET);
    const gulong hook = g_signal_add_emission_hook(map, 0, WatchMessageBox, &watch, NULL);
    for (bool byButton : {true, false}) {
        SCOPED_TRACE(byButton ? "Yes" : "close box");
        if (byButton)
            ExpectMessageBox(GTK_RESPONSE_YES);
        else
            ExpectMessageBoxClosedByWindowManager();
        EXPECT_EQ(byButton ? GTK_RESPONSE_YES : GTK_RESPONSE_DELETE_EVENT,
                  LibVEKGUI::CMessageBox::Show("Are you sure you want to save?", parent, GTK_MESSAGE_INFO,
                                               GTK_BUTTONS_YES_NO, GTK_DIALOG_MODAL,
                                               ConfigPath("image/shellcontroller_main.png")));
        EXPECT_TRUE(watch.Watches("GtkMessageDialog"));
        EXPECT_TRUE(AllFinalized(watch));
    }
    g_signal_remove_emission_hook(map, hook);
}

} // namespace
