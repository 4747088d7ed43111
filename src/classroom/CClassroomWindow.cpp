// "Classroom": the students of the lesson, live from the teacher API, with
// the teacher's actions on them. The API's callbacks arrive on its threads;
// they are queued and applied to the list by one idle on the main loop, so a
// room of students changing state at once costs one redraw, not one each.

#include <LibVEKGUI/CClassroomWindow.h>
#include <LibVEKGUI/CShellSettingCtrlForShellController.h>

#include <map>
#include <mutex>
#include <set>
#include <string>
#include <vector>

#include <ipcapi/IPCTeacherAPI.h>
#include <vekdata/LockScheduleData.h>
#include <vekdata/TabNavigationData.h>
#include <vekdata/VEKLog.h>

#include "foundation/VEKCommon.h"
#include "foundation/Widgets.h"

using LibVEKData::CVEKLog;
using LibVEKData::CVEKLogData;

namespace LibVEKGUI {

namespace {

enum Column {
    COL_PICTURE, // stock id of the status picture
    COL_STATUS_TEXT, // translated status
    COL_NAME,
    COL_LOGIN,
    COL_GROUP,
    COL_ADDRESS,
    COL_SETTINGS, // whether its policies match the teacher's files
    COL_OUTCOME, // the last action's outcome on this student
    COL_STATUS, // the StudentStatus, the status column's sort key
    COL_FAILED, // the outcome is a failure (shown in red)
    COL_SPOKEN, // what a screen reader says of the row
    COLUMN_COUNT
};

// While the classroom cannot be reached the window asks again this often; the
// same check notices the broker going away.
const guint RETRY_MS = 2000;

const CVEKLogData::FunctionTag API_TAG = CVEKLogData::TAG_TEACHER_API;
const char* const TABNAV_FILE = "TabNavigation.xml";

enum Kind { TABNAV_BIT = 1, SCHEDULE_BIT = 2 };

// What the classroom looks like from here.
enum Reach { REACH_UNKNOWN, REACH_OK, REACH_NO_CONFIG, REACH_BAD_CONFIG, REACH_UNREACHABLE };

enum Action { ACTION_NONE, ACTION_LOCK, ACTION_UNLOCK, ACTION_REMOVE };

struct Student {
    GtkTreeIter iter; // a list store's iters stay valid while the row exists
    std::string name, login, group, address;
    int status = IPCAPI::STUDENT_STATUS_OFFLINE;
    std::string tabDigest, scheduleDigest;
    Action pending = ACTION_NONE;
    int deployPending = 0; // Kind bits still to answer
    int deployFailed = 0; // Kind bits that were not stored
    std::string outcome;
    bool failed = false;
};

// One callback, as it arrived.
struct Event {
    enum Type { NEW, STATUS, INFO, LOCK, DEPLOY, KICK_OFF } type;
    std::string student, key, value;
    int number = 0; // status, result or policy kind
    bool flag = false; // lock, ok or online
    IPCAPI::tagStudent_t record;
};

bool IsOnline(int status)
{
    return status == IPCAPI::STUDENT_STATUS_ONLINE || status == IPCAPI::STUDENT_STATUS_LOCKED_BY_HAND ||
        status == IPCAPI::STUDENT_STATUS_LOCKED_BY_SCHEDULE;
}

const char* StatusPicture(int status)
{
    switch (status) {
    case IPCAPI::STUDENT_STATUS_ONLINE:
        return GTK_STOCK_YES;
    case IPCAPI::STUDENT_STATUS_LOCKED_BY_HAND:
        return GTK_STOCK_DIALOG_AUTHENTICATION;
    case IPCAPI::STUDENT_STATUS_LOCKED_BY_SCHEDULE:
        return GTK_STOCK_MEDIA_PAUSE;
    case IPCAPI::STUDENT_STATUS_REMOVED:
        return GTK_STOCK_CANCEL;
    default:
        return GTK_STOCK_DISCONNECT;
    }
}

const char* StatusText(int status)
{
    switch (status) {
    case IPCAPI::STUDENT_STATUS_ONLINE:
        return Translate("Online");
    case IPCAPI::STUDENT_STATUS_LOCKED_BY_HAND:
        return Translate("Locked by the teacher");
    case IPCAPI::STUDENT_STATUS_LOCKED_BY_SCHEDULE:
        return Translate("Locked by the schedule");
    case IPCAPI::STUDENT_STATUS_REMOVED:
        return Translate("Removed from the lesson");
    default:
        return Translate("Offline");
    }
}

// "s07, locked by the teacher"
const char* SpokenFormat(int status)
{
    switch (status) {
    case IPCAPI::STUDENT_STATUS_ONLINE:
        return Translate("%s, online");
    case IPCAPI::STUDENT_STATUS_LOCKED_BY_HAND:
        return Translate("%s, locked by the teacher");
    case IPCAPI::STUDENT_STATUS_LOCKED_BY_SCHEDULE:
        return Translate("%s, locked by the schedule");
    case IPCAPI::STUDENT_STATUS_REMOVED:
        return Translate("%s, removed from the lesson");
    default:
        return Translate("%s, offline");
    }
}

std::string WithText(const char* format, const std::string& text)
{
    gchar* out = g_strdup_printf(format, text.c_str());
    std::string result = out;
    g_free(out);
    return result;
}

std::string WithCounts(const char* format, int first, int second)
{
    gchar* out = g_strdup_printf(format, first, second);
    std::string result = out;
    g_free(out);
    return result;
}

std::string WithCount(const char* format, int count)
{
    gchar* out = g_strdup_printf(format, count);
    std::string result = out;
    g_free(out);
    return result;
}

// A status the presence fields give as a number; anything else counts as online
// (the list only names connected students).
int ParseStatus(const std::string& text, int fallback)
{
    if (text.empty())
        return fallback;
    char* end = NULL;
    long value = g_ascii_strtoll(text.c_str(), &end, 10);
    if (end == NULL || *end != '\0' || value < IPCAPI::STUDENT_STATUS_OFFLINE || value > IPCAPI::STUDENT_STATUS_REMOVED)
        return fallback;
    return static_cast<int>(value);
}

std::string Digest(const std::string& bytes)
{
    gchar* sum =
        g_compute_checksum_for_data(G_CHECKSUM_SHA256, reinterpret_cast<const guchar*>(bytes.data()), bytes.size());
    std::string out = sum;
    g_free(sum);
    return out;
}

bool ReadConfigFile(const char* name, std::string& bytes)
{
    gchar* contents = NULL;
    gsize length = 0;
    const std::string path = std::string(CONFIG_DIR) + name;
    if (!g_file_get_contents(path.c_str(), &contents, &length, NULL))
        return false;
    bytes.assign(contents, length);
    g_free(contents);
    return true;
}

// The digests a student holding this file may report: of the bytes as saved,
// and of the data library's own form, which is what a deploy sends.
template <typename Data> std::set<std::string> DigestsOf(const char* name)
{
    std::set<std::string> digests;
    std::string bytes;
    if (!ReadConfigFile(name, bytes))
        return digests;
    digests.insert(Digest(bytes));
    Data data;
    std::string canonical;
    if (data.LoadFromString(bytes) == 0 && data.Save2String(canonical) == 0)
        digests.insert(Digest(canonical));
    return digests;
}

const char* LockFailure(bool lock, int result)
{
    switch (result) {
    case IPCAPI::IPC_ERR_IO:
        return lock ? Translate("Lock failed: the computer could not lock")
                    : Translate("Unlock failed: the computer could not unlock");
    case IPCAPI::IPC_ERR_STATE:
        return Translate("Not online");
    default:
        return lock ? Translate("Lock failed: no answer") : Translate("Unlock failed: no answer");
    }
}

const char* KickOffFailure(int result)
{
    switch (result) {
    case IPCAPI::IPC_ERR_DENIED:
        return Translate("Not removed: the classroom refused");
    case IPCAPI::IPC_ERR_STATE:
        return Translate("Not online");
    default:
        return Translate("Not removed: no answer");
    }
}

const char* DeployFailure(int failedKinds)
{
    if (failedKinds == TABNAV_BIT)
        return Translate("Not stored: programs");
    if (failedKinds == SCHEDULE_BIT)
        return Translate("Not stored: lock hours");
    return Translate("Not stored: programs and lock hours");
}

const char* KindFile(int bit) { return bit == TABNAV_BIT ? TABNAV_FILE : LOCK_SCHEDULE_FILE; }

void ApiLine(const std::string& text) { CVEKLog::WriteLine(API_TAG, text, ""); }

GtkWidget* NewActionButton(const char* caption, GCallback handler, gpointer data, const char* tooltip)
{
    GtkWidget* button = NewButton(caption, DIALOG_BUTTON_WIDTH, DIALOG_BUTTON_HEIGHT, handler, data, tooltip);
    gtk_button_set_use_underline(GTK_BUTTON(button), TRUE);
    return button;
}

GtkTreeViewColumn* AppendTextColumn(GtkWidget* view, const char* title, int column, bool redWhenFailed = false)
{
    GtkCellRenderer* renderer = gtk_cell_renderer_text_new();
    GtkTreeViewColumn* viewColumn = gtk_tree_view_column_new_with_attributes(title, renderer, "text", column, NULL);
    if (redWhenFailed) {
        g_object_set(renderer, "foreground", "#c00000", NULL);
        gtk_tree_view_column_add_attribute(viewColumn, renderer, "foreground-set", COL_FAILED);
    }
    gtk_tree_view_column_set_sort_column_id(viewColumn, column);
    gtk_tree_view_column_set_resizable(viewColumn, TRUE);
    gtk_tree_view_append_column(GTK_TREE_VIEW(view), viewColumn);
    return viewColumn;
}

} // namespace

struct CClassroomWindow::Impl {
    explicit Impl(CClassroomWindow* window) : owner(window) {}

    CClassroomWindow* owner;
    GtkListStore* store = NULL;
    GtkWidget* view = NULL;
    GtkWidget* banner = NULL;
    GtkWidget* countLabel = NULL;
    GtkWidget* statusLabel = NULL;
    GtkWidget* lockButton = NULL;
    GtkWidget* unlockButton = NULL;
    GtkWidget* deployButton = NULL;
    GtkWidget* removeButton = NULL;
    GtkWidget* letInButton = NULL;
    GtkWidget* settingsButton = NULL;
    GtkWidget* closeButton = NULL;
    GtkTreeSelection* selection = NULL;
    gulong selectionHandler = 0;
    gulong cursorHandler = 0;

    std::map<std::string, Student> students;
    Reach reach = REACH_UNKNOWN;
    Reach logged = REACH_UNKNOWN; // the last state a line was written for
    std::string settingsPath; // the teacher's classroom settings file, as the API names it
    std::set<std::string> teacherTabDigests, teacherScheduleDigests;
    int deployRunning = 0; // Kind bits whose end marker is still to come
    int runFailures = 0; // failures of the actions since the last end marker

    // filled on the API's threads, emptied by the idle on the main loop
    std::mutex queueMutex;
    std::vector<Event> queue;
    guint drainSource = 0;
    guint retrySource = 0;

    CShellSettingCtrlForShellController* settings = NULL;
    std::string tabBefore, scheduleBefore;
    guint afterSettingsSource = 0;

    void Post(Event event);
    static gboolean Drain(gpointer data);
    static gboolean Retry(gpointer data);
    static gboolean AfterSettings(gpointer data);
    void Apply(const Event& event);

    bool CheckClassroom();
    void ShowReach();
    void Fill();
    Student& Upsert(const IPCAPI::tagStudent_t& record, int status);
    void ReadState(Student& student);
    void ShowRow(Student& student);
    void ShowCount();
    void ShowStatus(const std::string& text);
    void UpdateButtons();
    void ReadTeacherDigests();
    std::string SettingsText(const Student& student) const;

    std::vector<std::string> SelectedNames() const;
    void SetOutcome(Student& student, const std::string& text, bool failed);
    void Fail(Student& student, const std::string& text, const std::string& logDetail);
    void Lock(bool lock);
    void Deploy(int kinds);
    void Remove();
    void LetIn();
    void OpenSettings();
    void FinishRun(const char* doneText);
    void StopSources();
    void Disconnect();
    void BuildActions(GtkWidget* box);
    void BuildList(GtkWidget* box);
};

// ---- construction and teardown ----

CClassroomWindow::CClassroomWindow() : m_Impl(new Impl(this))
{
    TraceScope trace("CClassroomWindow::CClassroomWindow");
}

// The host deletes us holding the GDK lock, which is the API's dispatch lock:
// no callback runs meanwhile, and none reaches us once unregistered.
CClassroomWindow::~CClassroomWindow()
{
    TraceScope trace("CClassroomWindow::~CClassroomWindow");
    if (m_pTeacherAPI != NULL)
        m_pTeacherAPI->UnRegisterCallBack(this);
    m_Impl->Disconnect();
    DestoryWindow();
    if (m_Impl->store != NULL)
        g_object_unref(m_Impl->store);
    delete m_Impl;
}

// Before the window goes: nothing queued, timed or connected may reach us
// afterwards, and the selection's handler carries us as user data.
void CClassroomWindow::Impl::Disconnect()
{
    StopSources();
    DeleteChildWindow(settings, owner);
    if (view != NULL && owner->m_Window != NULL) {
        if (selectionHandler != 0)
            g_signal_handler_disconnect(selection, selectionHandler);
        if (cursorHandler != 0)
            g_signal_handler_disconnect(view, cursorHandler);
    }
    selectionHandler = cursorHandler = 0;
    selection = NULL;
    view = NULL;
}

void CClassroomWindow::Impl::StopSources()
{
    {
        std::lock_guard<std::mutex> lock(queueMutex);
        if (drainSource != 0)
            g_source_remove(drainSource);
        drainSource = 0;
        queue.clear();
    }
    if (retrySource != 0)
        g_source_remove(retrySource);
    retrySource = 0;
    if (afterSettingsSource != 0)
        g_source_remove(afterSettingsSource);
    afterSettingsSource = 0;
}

// The row of actions above the list.
void CClassroomWindow::Impl::BuildActions(GtkWidget* box)
{
    GtkWidget* actions = gtk_hbox_new(FALSE, 5);
    gtk_container_set_border_width(GTK_CONTAINER(actions), 5);
    gtk_box_pack_start(GTK_BOX(box), actions, FALSE, FALSE, 0);
    lockButton = NewActionButton(Translate("_Lock"), G_CALLBACK(GtkLockBtnClicked), owner,
                                 Translate("Lock the selected computers, or every online one when none is selected"));
    unlockButton =
        NewActionButton(Translate("_Unlock"), G_CALLBACK(GtkUnlockBtnClicked), owner,
                        Translate("Unlock the selected computers, or every online one when none is selected"));
    deployButton = NewActionButton(Translate("_Deploy settings"), G_CALLBACK(GtkDeployBtnClicked), owner,
                                   Translate("Send your programs and lock hours to every student"));
    removeButton = NewActionButton(Translate("_Remove from class"), G_CALLBACK(GtkRemoveBtnClicked), owner,
                                   Translate("Remove the selected students for the rest of the lesson"));
    letInButton = NewActionButton(Translate("Let _back in"), G_CALLBACK(GtkLetInBtnClicked), owner,
                                  Translate("Let the selected removed students join again"));
    for (GtkWidget* button : {lockButton, unlockButton, deployButton, removeButton, letInButton})
        gtk_box_pack_start(GTK_BOX(actions), button, FALSE, FALSE, 0);
}

// The list: one row per student, sorted by name until a header is clicked.
void CClassroomWindow::Impl::BuildList(GtkWidget* box)
{
    GtkWidget* scrolled = gtk_scrolled_window_new(NULL, NULL);
    gtk_scrolled_window_set_policy(GTK_SCROLLED_WINDOW(scrolled), GTK_POLICY_AUTOMATIC, GTK_POLICY_AUTOMATIC);
    gtk_scrolled_window_set_shadow_type(GTK_SCROLLED_WINDOW(scrolled), GTK_SHADOW_IN);
    gtk_container_set_border_width(GTK_CONTAINER(scrolled), 5);
    gtk_box_pack_start(GTK_BOX(box), scrolled, TRUE, TRUE, 0);

    // our own reference: the rows outlive the view until we are deleted
    if (store == NULL)
        store = gtk_list_store_new(COLUMN_COUNT, G_TYPE_STRING, G_TYPE_STRING, G_TYPE_STRING, G_TYPE_STRING,
                                   G_TYPE_STRING, G_TYPE_STRING, G_TYPE_STRING, G_TYPE_STRING, G_TYPE_INT,
                                   G_TYPE_BOOLEAN, G_TYPE_STRING);
    gtk_tree_sortable_set_sort_column_id(GTK_TREE_SORTABLE(store), COL_NAME, GTK_SORT_ASCENDING);
    view = gtk_tree_view_new_with_model(GTK_TREE_MODEL(store));
    gtk_tree_view_set_rules_hint(GTK_TREE_VIEW(view), TRUE);
    gtk_tree_view_set_search_column(GTK_TREE_VIEW(view), COL_NAME);
    gtk_tree_selection_set_mode(gtk_tree_view_get_selection(GTK_TREE_VIEW(view)), GTK_SELECTION_MULTIPLE);
    gtk_container_add(GTK_CONTAINER(scrolled), view);

    GtkTreeViewColumn* status = gtk_tree_view_column_new();
    gtk_tree_view_column_set_title(status, Translate("Status"));
    GtkCellRenderer* picture = gtk_cell_renderer_pixbuf_new();
    gtk_tree_view_column_pack_start(status, picture, FALSE);
    gtk_tree_view_column_add_attribute(status, picture, "stock-id", COL_PICTURE);
    GtkCellRenderer* statusText = gtk_cell_renderer_text_new();
    gtk_tree_view_column_pack_start(status, statusText, TRUE);
    gtk_tree_view_column_add_attribute(status, statusText, "text", COL_STATUS_TEXT);
    gtk_tree_view_column_set_sort_column_id(status, COL_STATUS);
    gtk_tree_view_column_set_resizable(status, TRUE);
    gtk_tree_view_append_column(GTK_TREE_VIEW(view), status);
    AppendTextColumn(view, Translate("Name"), COL_NAME);
    AppendTextColumn(view, Translate("Login"), COL_LOGIN);
    AppendTextColumn(view, Translate("Group"), COL_GROUP);
    AppendTextColumn(view, Translate("Address"), COL_ADDRESS);
    AppendTextColumn(view, Translate("Settings"), COL_SETTINGS);
    AppendTextColumn(view, Translate("Result"), COL_OUTCOME, true);
    SetAccessibleName(view, Translate("Students"));
    selection = gtk_tree_view_get_selection(GTK_TREE_VIEW(view));
    selectionHandler = ConnectSignal(selection, "changed", G_CALLBACK(GtkSelectionChanged), owner);
    cursorHandler = ConnectSignal(view, "cursor-changed", G_CALLBACK(GtkCursorChanged), owner);
}

int CClassroomWindow::Init()
{
    TraceScope trace("CClassroomWindow::Init");
    Impl& d = *m_Impl;
    m_Window = NewTopLevel(Translate("Classroom"), GTK_WIN_POS_CENTER, 720, 420, false);
    gtk_window_set_resizable(GTK_WINDOW(m_Window), TRUE);
    SetWindowIconWithFallback(m_Window, "shellcontroller_main.png");
    ConnectSignal(m_Window, "delete-event", G_CALLBACK(GtkOnCloseBtnClicked), this);

    GtkWidget* vbox = gtk_vbox_new(FALSE, 0);
    gtk_container_add(GTK_CONTAINER(m_Window), vbox);

    // what is wrong with the classroom and what to do; hidden while all is well
    d.banner = gtk_label_new("");
    gtk_label_set_line_wrap(GTK_LABEL(d.banner), TRUE);
    gtk_widget_set_size_request(d.banner, 680, -1);
    gtk_misc_set_alignment(GTK_MISC(d.banner), 0.0, 0.5);
    gtk_misc_set_padding(GTK_MISC(d.banner), 10, 8);
    gtk_box_pack_start(GTK_BOX(vbox), d.banner, FALSE, FALSE, 0);
    gtk_widget_set_no_show_all(d.banner, TRUE);
    SetAccessibleName(d.banner, Translate("Classroom connection"));

    d.BuildActions(vbox);
    d.BuildList(vbox);

    GtkWidget* line = gtk_hbox_new(FALSE, 10);
    gtk_container_set_border_width(GTK_CONTAINER(line), 5);
    gtk_box_pack_start(GTK_BOX(vbox), line, FALSE, FALSE, 0);
    d.countLabel = gtk_label_new("");
    gtk_box_pack_start(GTK_BOX(line), d.countLabel, FALSE, FALSE, 0);
    SetAccessibleName(d.countLabel, Translate("Students online"));
    d.statusLabel = gtk_label_new("");
    gtk_label_set_line_wrap(GTK_LABEL(d.statusLabel), TRUE);
    gtk_misc_set_alignment(GTK_MISC(d.statusLabel), 0.0, 0.5);
    gtk_widget_set_size_request(d.statusLabel, 520, -1);
    gtk_box_pack_start(GTK_BOX(line), d.statusLabel, TRUE, TRUE, 0);
    atk_object_set_role(gtk_widget_get_accessible(d.statusLabel), ATK_ROLE_STATUSBAR);
    SetAccessibleName(d.statusLabel, Translate("Classroom status"));

    GtkWidget* panel = NewButtonPanel(vbox, 5, 5);
    d.settingsButton = NewActionButton(Translate("_Settings..."), G_CALLBACK(GtkSettingsBtnClicked), this,
                                       Translate("Edit your programs and lock hours"));
    gtk_box_pack_start(GTK_BOX(panel), d.settingsButton, FALSE, FALSE, 0);
    d.closeButton = NewActionButton(Translate("_Close"), G_CALLBACK(GtkCloseBtnClicked), this, NULL);
    gtk_box_pack_end(GTK_BOX(panel), d.closeButton, FALSE, FALSE, 0);
    CloseOnEscape(m_Window, d.closeButton);

    gtk_widget_show_all(vbox);

    if (m_pTeacherAPI != NULL)
        m_pTeacherAPI->RegisterCallBack(this);
    m_IsInitialized = true;
    Refresh();
    gtk_widget_grab_focus(d.view);
    d.retrySource = gdk_threads_add_timeout(RETRY_MS, Impl::Retry, m_Impl);
    return 0;
}

int CClassroomWindow::Close()
{
    TraceScope trace("CClassroomWindow::Close");
    m_Impl->Disconnect();
    CVEKWindowBase::Close();
    return 0;
}

int CClassroomWindow::Refresh()
{
    TraceScope trace("CClassroomWindow::Refresh");
    if (m_Window == NULL || m_Impl->view == NULL)
        return -1;
    m_Impl->ReadTeacherDigests();
    if (m_Impl->CheckClassroom())
        m_Impl->Fill();
    m_Impl->ShowReach();
    m_Impl->ShowCount();
    m_Impl->UpdateButtons();
    return 0;
}

// ---- the classroom's state ----

// True when the classroom answers. Otherwise says why not: no settings file,
// one that cannot be used, or a classroom the backend cannot reach.
bool CClassroomWindow::Impl::CheckClassroom()
{
    std::string error;
    std::map<std::string, std::string> fields;
    int result = 0;
    IPCAPI::IPCTeacherAPI* api = owner->m_pTeacherAPI;
    const int settings = api != NULL ? api->CheckClassroomSettings(settingsPath, error) : IPCAPI::IPC_ERR_STATE;
    if (settings == IPCAPI::IPC_ERR_STATE)
        reach = REACH_NO_CONFIG;
    else if (settings != IPCAPI::IPC_OK)
        reach = REACH_BAD_CONFIG;
    else if (api == NULL || api->GetRoomPolicies(fields, result) == IPCAPI::IPC_ERR_TRANSPORT)
        reach = REACH_UNREACHABLE;
    else
        reach = REACH_OK;
    return reach == REACH_OK;
}

void CClassroomWindow::Impl::ShowReach()
{
    const char* text = NULL;
    const char* detail = NULL;
    switch (reach) {
    case REACH_NO_CONFIG:
        text = Translate("This computer is not set up for a classroom yet. Ask the person who looks after the "
                         "school's computers to set up the classroom for it.");
        detail = "no classroom settings file";
        break;
    case REACH_BAD_CONFIG:
        text = Translate("The classroom settings of this computer cannot be used. Ask the person who looks after "
                         "the school's computers to check them.");
        detail = "the classroom settings file cannot be used";
        break;
    case REACH_UNREACHABLE:
        text = Translate("The classroom cannot be reached. Check that this computer is connected to the school "
                         "network. The list comes back by itself as soon as the classroom answers.");
        detail = "the classroom broker cannot be reached";
        break;
    default:
        break;
    }
    if (text == NULL) {
        gtk_widget_hide(banner);
        gtk_label_set_text(GTK_LABEL(banner), "");
    } else {
        gtk_label_set_text(GTK_LABEL(banner), text);
        atk_object_set_description(gtk_widget_get_accessible(banner), text);
        gtk_widget_show(banner);
    }
    // one line per change, not one per retry
    if (text != NULL && logged != reach)
        LogError(std::string("CClassroomWindow: ") + detail + ": " + settingsPath);
    logged = reach;
}

void CClassroomWindow::Impl::Fill()
{
    std::list<IPCAPI::tagStudent_t> list;
    int result = 0;
    owner->m_pTeacherAPI->GetStudentList(list, result);
    std::set<std::string> listed;
    for (const IPCAPI::tagStudent_t& record : list) {
        if (record.strName.empty())
            continue;
        listed.insert(record.strName);
        Student& student = Upsert(record, IPCAPI::STUDENT_STATUS_ONLINE);
        ReadState(student);
        ShowRow(student);
    }
    // seen before, gone since (a lost broker tells no one)
    for (auto& entry : students)
        if (listed.count(entry.first) == 0 && IsOnline(entry.second.status)) {
            entry.second.status = IPCAPI::STUDENT_STATUS_OFFLINE;
            ShowRow(entry.second);
        }
}

Student& CClassroomWindow::Impl::Upsert(const IPCAPI::tagStudent_t& record, int status)
{
    auto found = students.find(record.strName);
    if (found == students.end()) {
        found = students.emplace(record.strName, Student()).first;
        found->second.name = record.strName;
        found->second.status = status;
        gtk_list_store_insert_with_values(store, &found->second.iter, -1, COL_NAME, record.strName.c_str(), -1);
    } else if (!IsOnline(found->second.status) && found->second.status != IPCAPI::STUDENT_STATUS_REMOVED) {
        found->second.status = status;
    }
    Student& student = found->second;
    if (!record.strLoginName.empty())
        student.login = record.strLoginName;
    if (!record.strGroup.empty())
        student.group = record.strGroup;
    if (!record.strIP.empty())
        student.address = record.strIP;
    student.status = ParseStatus(record.strStatus, student.status);
    return student;
}

// The fields the list does not carry: its exact status and its policies.
void CClassroomWindow::Impl::ReadState(Student& student)
{
    std::map<std::string, std::string> fields;
    int result = 0;
    if (owner->m_pTeacherAPI->GetStudentState(student.name, fields, result) != 0)
        return;
    student.status = ParseStatus(fields[IPC_KEY_STATUS], student.status);
    student.tabDigest = fields[IPC_KEY_TABNAV_DIGEST];
    student.scheduleDigest = fields[IPC_KEY_SCHEDULE_DIGEST];
    if (!fields[IPC_KEY_LOGIN_NAME].empty())
        student.login = fields[IPC_KEY_LOGIN_NAME];
    if (!fields[IPC_KEY_GROUP].empty())
        student.group = fields[IPC_KEY_GROUP];
    if (!fields[IPC_KEY_IP].empty())
        student.address = fields[IPC_KEY_IP];
}

void CClassroomWindow::Impl::ReadTeacherDigests()
{
    teacherTabDigests = DigestsOf<LibVEKData::CTabNavigationData>(TABNAV_FILE);
    teacherScheduleDigests = DigestsOf<LibVEKData::CLockScheduleData>(LOCK_SCHEDULE_FILE);
}

std::string CClassroomWindow::Impl::SettingsText(const Student& student) const
{
    if ((student.tabDigest.empty() && student.scheduleDigest.empty()) ||
        (teacherTabDigests.empty() && teacherScheduleDigests.empty()))
        return Translate("Not known");
    const bool tabSame = teacherTabDigests.count(student.tabDigest) != 0;
    const bool scheduleSame = teacherScheduleDigests.count(student.scheduleDigest) != 0;
    if (tabSame && scheduleSame)
        return Translate("Up to date");
    if (scheduleSame)
        return Translate("Programs differ");
    if (tabSame)
        return Translate("Lock hours differ");
    return Translate("Both differ");
}

void CClassroomWindow::Impl::ShowRow(Student& student)
{
    std::string spoken = WithText(SpokenFormat(student.status), student.name);
    if (!student.outcome.empty())
        spoken += ", " + student.outcome;
    const std::string settings = SettingsText(student);
    gtk_list_store_set(store, &student.iter, COL_PICTURE, StatusPicture(student.status), COL_STATUS_TEXT,
                       StatusText(student.status), COL_LOGIN, student.login.c_str(), COL_GROUP, student.group.c_str(),
                       COL_ADDRESS, student.address.c_str(), COL_SETTINGS, settings.c_str(), COL_OUTCOME,
                       student.outcome.c_str(), COL_STATUS, student.status, COL_FAILED, student.failed ? TRUE : FALSE,
                       COL_SPOKEN, spoken.c_str(), -1);
}

void CClassroomWindow::Impl::ShowCount()
{
    int online = 0;
    for (const auto& entry : students)
        online += IsOnline(entry.second.status) ? 1 : 0;
    gtk_label_set_text(GTK_LABEL(countLabel),
                       WithCounts(Translate("%d of %d online"), online, static_cast<int>(students.size())).c_str());
}

void CClassroomWindow::Impl::ShowStatus(const std::string& text)
{
    gtk_label_set_text(GTK_LABEL(statusLabel), text.c_str());
    atk_object_set_description(gtk_widget_get_accessible(statusLabel), text.c_str());
}

void CClassroomWindow::Impl::UpdateButtons()
{
    if (view == NULL)
        return;
    bool anyRemoved = false, anyPresent = false;
    for (const std::string& name : SelectedNames()) {
        auto found = students.find(name);
        if (found == students.end())
            continue;
        if (found->second.status == IPCAPI::STUDENT_STATUS_REMOVED)
            anyRemoved = true;
        else
            anyPresent = true;
    }
    const bool ok = reach == REACH_OK;
    gtk_widget_set_sensitive(lockButton, ok);
    gtk_widget_set_sensitive(unlockButton, ok);
    gtk_widget_set_sensitive(deployButton, ok);
    gtk_widget_set_sensitive(removeButton, ok && anyPresent);
    gtk_widget_set_sensitive(letInButton, ok && anyRemoved);
}

// ---- callbacks: queued on the API's threads, applied on the main loop ----

void CClassroomWindow::Impl::Post(Event event)
{
    std::lock_guard<std::mutex> lock(queueMutex);
    queue.push_back(std::move(event));
    if (drainSource == 0)
        drainSource = gdk_threads_add_idle(Drain, this);
}

gboolean CClassroomWindow::Impl::Drain(gpointer data)
{
    Impl* self = static_cast<Impl*>(data);
    std::vector<Event> events;
    {
        std::lock_guard<std::mutex> lock(self->queueMutex);
        events.swap(self->queue);
        self->drainSource = 0;
    }
    if (self->owner->m_Window == NULL || self->view == NULL)
        return FALSE;
    for (const Event& event : events)
        self->Apply(event);
    self->ShowCount();
    self->UpdateButtons();
    GtkCursorChanged(GTK_TREE_VIEW(self->view), self->owner);
    return FALSE;
}

void CClassroomWindow::Impl::Apply(const Event& event)
{
    if (event.type == Event::DEPLOY && event.student.empty()) {
        const int bit = event.number == IPCAPI::POLICY_TABNAV ? TABNAV_BIT : SCHEDULE_BIT;
        // who has not answered by the end did not store it
        for (auto& entry : students)
            if (entry.second.deployPending & bit) {
                entry.second.deployPending &= ~bit;
                entry.second.deployFailed |= bit;
                if (entry.second.deployPending == 0)
                    Fail(entry.second, DeployFailure(entry.second.deployFailed),
                         std::string("deploy of ") + KindFile(bit) + " not answered");
            }
        deployRunning &= ~bit;
        if (deployRunning == 0)
            FinishRun(Translate("The settings were sent."));
        return;
    }
    if (event.type == Event::KICK_OFF && event.student.empty())
        return;
    if (event.type == Event::LOCK && event.student.empty()) {
        const Action action = event.flag ? ACTION_LOCK : ACTION_UNLOCK;
        for (auto& entry : students)
            if (entry.second.pending == action) {
                entry.second.pending = ACTION_NONE;
                Fail(entry.second, LockFailure(event.flag, IPCAPI::IPC_ERR_TRANSPORT), "no answer by the end");
            }
        FinishRun(event.flag ? Translate("Locking finished.") : Translate("Unlocking finished."));
        return;
    }

    auto found = students.find(event.student);
    if (found == students.end()) {
        if (event.type != Event::NEW && event.type != Event::STATUS && event.type != Event::INFO)
            return;
        IPCAPI::tagStudent_t record = event.record;
        record.strName = event.student;
        const int status = event.type == Event::STATUS ? event.number : IPCAPI::STUDENT_STATUS_ONLINE;
        Student& student = Upsert(record, status);
        ReadState(student);
        if (event.type == Event::STATUS)
            student.status = event.number;
        found = students.find(event.student);
    }
    Student& student = found->second;
    switch (event.type) {
    case Event::NEW:
        Upsert(event.record, IPCAPI::STUDENT_STATUS_ONLINE);
        break;
    case Event::STATUS:
        student.status = event.number;
        break;
    case Event::INFO:
        if (event.key == IPC_KEY_STATUS)
            student.status = ParseStatus(event.value, student.status);
        else if (event.key == IPC_KEY_LOGIN_NAME)
            student.login = event.value;
        else if (event.key == IPC_KEY_GROUP)
            student.group = event.value;
        else if (event.key == IPC_KEY_IP)
            student.address = event.value;
        else if (event.key == IPC_KEY_TABNAV_DIGEST)
            student.tabDigest = event.value;
        else if (event.key == IPC_KEY_SCHEDULE_DIGEST)
            student.scheduleDigest = event.value;
        break;
    case Event::LOCK:
        student.pending = ACTION_NONE;
        if (event.number == IPCAPI::IPC_OK)
            SetOutcome(student, event.flag ? Translate("Locked") : Translate("Unlocked"), false);
        else
            Fail(student, LockFailure(event.flag, event.number),
                 std::string(event.flag ? "lock" : "unlock") + " failed, result " + std::to_string(event.number));
        break;
    case Event::KICK_OFF:
        student.pending = ACTION_NONE;
        if (event.number == IPCAPI::IPC_OK)
            SetOutcome(student, Translate("Removed"), false);
        else
            Fail(student, KickOffFailure(event.number), "remove failed, result " + std::to_string(event.number));
        break;
    case Event::DEPLOY: {
        const int bit = event.number == IPCAPI::POLICY_TABNAV ? TABNAV_BIT : SCHEDULE_BIT;
        if ((student.deployPending & bit) == 0)
            break;
        student.deployPending &= ~bit;
        if (!event.flag) {
            student.deployFailed |= bit;
            LogError("CClassroomWindow: " + student.name + ": deploy of " + KindFile(bit) +
                     " failed: the student did not store it");
        }
        if (student.deployPending == 0) {
            if (student.deployFailed != 0) {
                student.outcome = DeployFailure(student.deployFailed);
                student.failed = true;
                ++runFailures;
            } else {
                SetOutcome(student, Translate("Settings stored"), false);
            }
        }
        break;
    }
    }
    ShowRow(student);
}

void CClassroomWindow::Impl::FinishRun(const char* doneText)
{
    if (runFailures > 0)
        ShowStatus(WithCount(Translate("%d failed: see the Result column."), runFailures));
    else
        ShowStatus(doneText);
    runFailures = 0;
}

void CClassroomWindow::Impl::SetOutcome(Student& student, const std::string& text, bool failed)
{
    student.outcome = text;
    student.failed = failed;
}

void CClassroomWindow::Impl::Fail(Student& student, const std::string& text, const std::string& logDetail)
{
    SetOutcome(student, text, true);
    ++runFailures;
    LogError("CClassroomWindow: " + student.name + ": " + logDetail);
    ShowRow(student);
}

gboolean CClassroomWindow::Impl::Retry(gpointer data)
{
    Impl* self = static_cast<Impl*>(data);
    const Reach before = self->reach;
    if (self->owner->m_Window == NULL || self->view == NULL)
        return TRUE;
    // the list is read again only when the classroom came back
    if (self->CheckClassroom() != (before == REACH_OK) || self->reach != before) {
        if (self->reach == REACH_OK) {
            TraceLine("CClassroomWindow: the classroom answers again");
            self->Fill();
        } else {
            for (auto& entry : self->students)
                if (IsOnline(entry.second.status)) {
                    entry.second.status = IPCAPI::STUDENT_STATUS_OFFLINE;
                    self->ShowRow(entry.second);
                }
        }
        self->ShowReach();
        self->ShowCount();
        self->UpdateButtons();
    }
    return TRUE;
}

void CClassroomWindow::ManualLockRemotStudentCallBack(std::string student, int result)
{
    Event event{Event::LOCK, student, "", "", result, true, {}};
    m_Impl->Post(std::move(event));
}

void CClassroomWindow::ManualUnLockRemotStudentCallBack(std::string student, int result)
{
    Event event{Event::LOCK, student, "", "", result, false, {}};
    m_Impl->Post(std::move(event));
}

void CClassroomWindow::KickOffStudentCallBack(std::string student, int result)
{
    Event event{Event::KICK_OFF, student, "", "", result, false, {}};
    m_Impl->Post(std::move(event));
}

void CClassroomWindow::NotifyStudentStatusChanged(std::string student, int status)
{
    Event event{Event::STATUS, student, "", "", status, false, {}};
    m_Impl->Post(std::move(event));
}

void CClassroomWindow::DeployTabNavPolicyCallBack(std::string student, bool ok)
{
    Event event{Event::DEPLOY, student, "", "", IPCAPI::POLICY_TABNAV, ok, {}};
    m_Impl->Post(std::move(event));
}

void CClassroomWindow::DeploySchedulePolicyCallBack(std::string student, bool ok)
{
    Event event{Event::DEPLOY, student, "", "", IPCAPI::POLICY_SCHEDULE, ok, {}};
    m_Impl->Post(std::move(event));
}

void CClassroomWindow::NewStudentCallBack(const IPCAPI::tagStudent_t& student)
{
    Event event{Event::NEW, student.strName, "", "", 0, false, student};
    m_Impl->Post(std::move(event));
}

void CClassroomWindow::NotifyStudentInfoChanged(std::string& student, std::string& key, std::string& value, bool online)
{
    Event event{Event::INFO, student, key, value, 0, online, {}};
    m_Impl->Post(std::move(event));
}

// ---- actions ----

std::vector<std::string> CClassroomWindow::Impl::SelectedNames() const
{
    std::vector<std::string> names;
    if (view == NULL)
        return names;
    GtkTreeModel* model = NULL;
    GList* rows = gtk_tree_selection_get_selected_rows(gtk_tree_view_get_selection(GTK_TREE_VIEW(view)), &model);
    for (GList* row = rows; row != NULL; row = row->next) {
        GtkTreeIter iter;
        gchar* name = NULL;
        if (gtk_tree_model_get_iter(model, &iter, static_cast<GtkTreePath*>(row->data)))
            gtk_tree_model_get(model, &iter, COL_NAME, &name, -1);
        if (name != NULL)
            names.push_back(name);
        g_free(name);
        gtk_tree_path_free(static_cast<GtkTreePath*>(row->data));
    }
    g_list_free(rows);
    return names;
}

void CClassroomWindow::Impl::Lock(bool lock)
{
    IPCAPI::IPCTeacherAPI* api = owner->m_pTeacherAPI;
    const char* verb = lock ? "ManualLockRemotStudent" : "ManualUnLockRemotStudent";
    const char* busy = lock ? Translate("Locking...") : Translate("Unlocking...");
    std::vector<std::string> names = SelectedNames();
    runFailures = 0;
    if (names.empty()) {
        int op = 0;
        ApiLine(std::string("CClassroomWindow::Lock Call API ") + verb + " >>Start");
        const int rc = lock ? api->ManualLockRemotStudent("", op) : api->ManualUnLockRemotStudent("", op);
        ApiLine(std::string("CClassroomWindow::Lock Call API ") + verb + " <<End");
        if (rc != 0) {
            LogError(std::string("CClassroomWindow: ") + verb + " for every student failed, result " +
                     std::to_string(rc));
            ShowStatus(lock ? Translate("The students could not be locked: the classroom does not answer.")
                            : Translate("The students could not be unlocked: the classroom does not answer."));
            return;
        }
        for (auto& entry : students)
            if (IsOnline(entry.second.status)) {
                entry.second.pending = lock ? ACTION_LOCK : ACTION_UNLOCK;
                SetOutcome(entry.second, busy, false);
                ShowRow(entry.second);
            }
        ShowStatus(busy);
        return;
    }
    bool asked = false;
    for (const std::string& name : names) {
        Student& student = students[name];
        int op = 0;
        ApiLine(std::string("CClassroomWindow::Lock Call API ") + verb + " " + name + " >>Start");
        const int rc = lock ? api->ManualLockRemotStudent(name, op) : api->ManualUnLockRemotStudent(name, op);
        ApiLine(std::string("CClassroomWindow::Lock Call API ") + verb + " " + name + " <<End");
        if (rc != 0) {
            Fail(student, LockFailure(lock, rc), std::string(verb) + " failed, result " + std::to_string(rc));
            continue;
        }
        asked = true;
        student.pending = lock ? ACTION_LOCK : ACTION_UNLOCK;
        SetOutcome(student, busy, false);
        ShowRow(student);
    }
    ShowStatus(asked ? busy : WithCount(Translate("%d failed: see the Result column."), runFailures));
}

void CClassroomWindow::Impl::Deploy(int kinds)
{
    IPCAPI::IPCTeacherAPI* api = owner->m_pTeacherAPI;
    ReadTeacherDigests();
    runFailures = 0;
    int started = 0;
    std::string problem;
    for (int bit : {TABNAV_BIT, SCHEDULE_BIT}) {
        if ((kinds & bit) == 0)
            continue;
        std::string xml;
        if (!ReadConfigFile(KindFile(bit), xml)) {
            LogError(std::string("CClassroomWindow: cannot read ") + CONFIG_DIR + KindFile(bit) + " to deploy it");
            problem = Translate("There are no saved settings to send yet: open Settings... and press OK first.");
            continue;
        }
        int op = 0;
        const char* call = bit == TABNAV_BIT ? "DeployTabNavPolicy" : "DeploySchedulePolicy";
        ApiLine(std::string("CClassroomWindow::Deploy Call API ") + call + " >>Start");
        const int rc = bit == TABNAV_BIT ? api->DeployTabNavPolicy(xml, op) : api->DeploySchedulePolicy(xml, op);
        ApiLine(std::string("CClassroomWindow::Deploy Call API ") + call + " <<End");
        if (rc != 0) {
            LogError(std::string("CClassroomWindow: ") + call + " failed, result " + std::to_string(rc));
            problem = rc == IPCAPI::IPC_ERR_ARGUMENT
                ? Translate("Your saved settings cannot be read: open Settings..., check them and press OK.")
                : Translate("The settings could not be sent: the classroom does not answer.");
            continue;
        }
        started |= bit;
    }
    deployRunning |= started;
    if (started != 0)
        for (auto& entry : students)
            if (IsOnline(entry.second.status)) {
                entry.second.deployPending |= started;
                entry.second.deployFailed &= ~started;
                SetOutcome(entry.second, Translate("Sending settings..."), false);
                ShowRow(entry.second);
            }
    ShowStatus(!problem.empty() ? problem : std::string(Translate("Sending settings...")));
}

void CClassroomWindow::Impl::Remove()
{
    std::vector<std::string> names;
    for (const std::string& name : SelectedNames())
        if (students.count(name) != 0 && students[name].status != IPCAPI::STUDENT_STATUS_REMOVED)
            names.push_back(name);
    if (names.empty())
        return;
    const std::string question = names.size() == 1
        ? WithText(Translate("Remove %s from this lesson?"), names.front())
        : WithCount(Translate("Remove %d students from this lesson?"), static_cast<int>(names.size()));
    if (!AskYesNo(owner->m_Window, question))
        return;
    // the question ran its own loop: the window may have gone meanwhile
    if (owner->m_Window == NULL || view == NULL)
        return;
    runFailures = 0;
    for (const std::string& name : names) {
        auto found = students.find(name);
        if (found == students.end())
            continue;
        ApiLine("CClassroomWindow::Remove Call API KickOffStudent " + name + " >>Start");
        const int rc = owner->m_pTeacherAPI->KickOffStudent(name);
        ApiLine("CClassroomWindow::Remove Call API KickOffStudent " + name + " <<End");
        if (rc != 0) {
            Fail(found->second, KickOffFailure(rc), "KickOffStudent failed, result " + std::to_string(rc));
            continue;
        }
        found->second.pending = ACTION_REMOVE;
        SetOutcome(found->second, Translate("Removing..."), false);
        ShowRow(found->second);
    }
    ShowStatus(runFailures > 0 ? WithCount(Translate("%d failed: see the Result column."), runFailures)
                               : std::string(Translate("Removing...")));
}

void CClassroomWindow::Impl::LetIn()
{
    runFailures = 0;
    for (const std::string& name : SelectedNames()) {
        auto found = students.find(name);
        if (found == students.end() || found->second.status != IPCAPI::STUDENT_STATUS_REMOVED)
            continue;
        ApiLine("CClassroomWindow::LetIn Call API LetInStudent " + name + " >>Start");
        const int rc = owner->m_pTeacherAPI->LetInStudent(name);
        ApiLine("CClassroomWindow::LetIn Call API LetInStudent " + name + " <<End");
        if (rc != 0) {
            Fail(found->second, Translate("Not let back in"), "LetInStudent failed, result " + std::to_string(rc));
            continue;
        }
        SetOutcome(found->second, Translate("Let back in"), false);
        ShowRow(found->second);
    }
    if (runFailures > 0)
        ShowStatus(WithCount(Translate("%d failed: see the Result column."), runFailures));
    else
        ShowStatus(Translate("They can join again."));
    runFailures = 0;
}

void CClassroomWindow::Impl::OpenSettings()
{
    DeleteChildWindow(settings, owner);
    tabBefore.clear();
    scheduleBefore.clear();
    ReadConfigFile(TABNAV_FILE, tabBefore);
    ReadConfigFile(LOCK_SCHEDULE_FILE, scheduleBefore);
    settings = new CShellSettingCtrlForShellController();
    settings->Init();
    settings->ShowModal(owner->m_Window, G_CALLBACK(GtkSettingsWindowClosed), owner);
}

// After the Shell Settings window is gone (not inside its destroy): what it
// saved is offered for deploying.
gboolean CClassroomWindow::Impl::AfterSettings(gpointer data)
{
    Impl* self = static_cast<Impl*>(data);
    self->afterSettingsSource = 0;
    DeleteChildWindow(self->settings, self->owner);
    std::string tab, schedule;
    ReadConfigFile(TABNAV_FILE, tab);
    ReadConfigFile(LOCK_SCHEDULE_FILE, schedule);
    const int changed = (tab != self->tabBefore ? TABNAV_BIT : 0) |
        (schedule != self->scheduleBefore ? SCHEDULE_BIT : 0);
    self->ReadTeacherDigests();
    for (auto& entry : self->students)
        self->ShowRow(entry.second);
    if (changed == 0 || self->owner->m_Window == NULL || self->reach != REACH_OK)
        return FALSE;
    if (AskYesNo(self->owner->m_Window, Translate("Your settings have changed. Send them to the students now?")) &&
        self->owner->m_Window != NULL)
        self->Deploy(changed);
    return FALSE;
}

// ---- signal trampolines ----

void CClassroomWindow::GtkLockBtnClicked(GtkWidget*, void* data)
{
    ForwardSignal<CClassroomWindow>("CClassroomWindow::GtkLockBtnClicked", data,
                                    [](CClassroomWindow* self) { self->m_Impl->Lock(true); });
}

void CClassroomWindow::GtkUnlockBtnClicked(GtkWidget*, void* data)
{
    ForwardSignal<CClassroomWindow>("CClassroomWindow::GtkUnlockBtnClicked", data,
                                    [](CClassroomWindow* self) { self->m_Impl->Lock(false); });
}

void CClassroomWindow::GtkDeployBtnClicked(GtkWidget*, void* data)
{
    ForwardSignal<CClassroomWindow>("CClassroomWindow::GtkDeployBtnClicked", data,
                                    [](CClassroomWindow* self) { self->m_Impl->Deploy(TABNAV_BIT | SCHEDULE_BIT); });
}

void CClassroomWindow::GtkRemoveBtnClicked(GtkWidget*, void* data)
{
    ForwardSignal<CClassroomWindow>("CClassroomWindow::GtkRemoveBtnClicked", data,
                                    [](CClassroomWindow* self) { self->m_Impl->Remove(); });
}

void CClassroomWindow::GtkLetInBtnClicked(GtkWidget*, void* data)
{
    ForwardSignal<CClassroomWindow>("CClassroomWindow::GtkLetInBtnClicked", data,
                                    [](CClassroomWindow* self) { self->m_Impl->LetIn(); });
}

void CClassroomWindow::GtkSettingsBtnClicked(GtkWidget*, void* data)
{
    ForwardSignal<CClassroomWindow>("CClassroomWindow::GtkSettingsBtnClicked", data,
                                    [](CClassroomWindow* self) { self->m_Impl->OpenSettings(); });
}

void CClassroomWindow::GtkCloseBtnClicked(GtkWidget*, void* data)
{
    ForwardSignal<CClassroomWindow>("CClassroomWindow::GtkCloseBtnClicked", data,
                                    [](CClassroomWindow* self) { self->Close(); });
}

gboolean CClassroomWindow::GtkOnCloseBtnClicked(GtkWidget*, GdkEvent*, void* data)
{
    ForwardSignal<CClassroomWindow>("CClassroomWindow::GtkOnCloseBtnClicked", data,
                                    [](CClassroomWindow* self) { self->Close(); });
    return TRUE;
}

void CClassroomWindow::GtkSelectionChanged(GtkTreeSelection*, void* data)
{
    if (data != NULL)
        static_cast<CClassroomWindow*>(data)->m_Impl->UpdateButtons();
}

// The list's accessible description follows the row under the cursor.
void CClassroomWindow::GtkCursorChanged(GtkTreeView* view, void* data)
{
    if (data == NULL || view == NULL)
        return;
    GtkTreePath* path = NULL;
    gtk_tree_view_get_cursor(view, &path, NULL);
    gchar* spoken = NULL;
    GtkTreeIter iter;
    GtkTreeModel* model = gtk_tree_view_get_model(view);
    if (path != NULL && gtk_tree_model_get_iter(model, &iter, path))
        gtk_tree_model_get(model, &iter, COL_SPOKEN, &spoken, -1);
    atk_object_set_description(gtk_widget_get_accessible(GTK_WIDGET(view)), spoken != NULL ? spoken : "");
    g_free(spoken);
    if (path != NULL)
        gtk_tree_path_free(path);
}

void CClassroomWindow::GtkSettingsWindowClosed(GtkWidget*, void* data)
{
    TraceScope trace("CClassroomWindow::GtkSettingsWindowClosed");
    if (data == NULL)
        return;
    Impl* impl = static_cast<CClassroomWindow*>(data)->m_Impl;
    if (impl->afterSettingsSource == 0)
        impl->afterSettingsSource = gdk_threads_add_idle(Impl::AfterSettings, impl);
}

} // namespace LibVEKGUI
