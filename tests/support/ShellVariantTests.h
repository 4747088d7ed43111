/*
 * Drives a Shell Settings window through its buttons, cells and dialogs, and checks the outcome in
 * the settings files, the calls the transports recorded, the message boxes and the log. The
 * fixture writes known files, then Open() builds the window from them and takes a baseline of
 * calls and file stamps, so later checks count only what happened after opening. Files must
 * therefore be in place before Open(), and a test that needs a fresh baseline takes it with
 * Stamp() and ClearCalls(). Expected values that differ between hosts come from the Variant type,
 * which the tests see as TypeParam.
 */
#ifndef VEKTEST_SHELLVARIANTTESTS_H
#define VEKTEST_SHELLVARIANTTESTS_H

// What both host variants of the Shell Settings window do alike, run once
// for each: a variant file gives its traits (window class, question, product
// image, pages, search kind) and instantiates the suite.
//
// The student-side API goes through a recording transport that still hands
// the texts to the local service, so for both variants the settings end up
// in the files; what differs is the way there.

#include <unistd.h>

#include <memory>
#include <string>
#include <vector>

#include <ipcapi/IPCStudentAPI.h>
#include <ipcapi/IPCTeacherAPI.h>
#include <vekdata/LockScheduleData.h>
#include <vekdata/TabNavigationData.h>

#include "support/FakeTransports.h"
#include "support/ScheduleFiles.h"
#include "support/ShellWindows.h"
#include "support/VEKTestHarness.h"

namespace vektest {

// The order matters: Office comes first and is the category shown on opening, so Writer and Calc
// are the rows of the program list. One test also compares the stored file with this text byte for
// byte.
const char kVariantTabNav[] = R"(<?xml version="1.0" encoding="UTF-8"?>
<TabNavigation version="1">
  <Category name="Office" icon="">
    <Program name="Writer" path="/usr/bin/lowriter" icon="" enable="1" />
    <Program name="Calc" path="/usr/bin/localc" icon="" enable="1" />
  </Category>
  <Category name="Games" icon="">
    <Program name="Chess" path="/usr/games/gnome-chess" icon="" enable="1" />
  </Category>
</TabNavigation>
)";

// Tests pick these by row number, so {0, 2} means GeoGebra and Stellarium. None of them is in
// kVariantTabNav, so a name that turns up there must have been added.
const char kVariantSearchResult[] = R"(<?xml version="1.0" encoding="UTF-8"?>
<SearchResult version="1">
  <Program name="GeoGebra" path="/usr/bin/geogebra" icon="" enable="1" />
  <Program name="Inkscape" path="/usr/bin/inkscape" icon="" enable="1" />
  <Program name="Stellarium" path="/usr/bin/stellarium" icon="" enable="1" />
</SearchResult>
)";

// Sections on Monday 8-9 and 9-10.
inline std::string VariantSchedule(int autoLock, int lockStatus, int manualLock)
{
    // The end hour is exclusive: 8-9 and 9-10 lock the cells of hours 8 and 9 but not hour 10.
    // VariantSchedule(1, 2, 0) gives autoLock 1, lockStatus 2 and manualLock 0.
    return "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<LockSchedule version=\"1\" autoLock=\"" +
        std::to_string(autoLock) + "\" lockStatus=\"" + std::to_string(lockStatus) + "\" manualLock=\"" +
        std::to_string(manualLock) +
        "\">\n  <Section day=\"0\" start=\"8\" end=\"9\" />\n  <Section day=\"0\" start=\"9\" end=\"10\" />\n"
        "</LockSchedule>\n";
}

// SettingCalls() compares names exactly with this list. A new call that carries settings has to be
// added here, or the tests that expect no such call would not notice it.
const std::vector<std::string> kSettingCalls = {"SaveLocalSchedulePolicy", "SaveLocalTabNavPolicy", "HardWareControl"};

// Besides the constants, Variant supplies the Window type and SystemFile(), the text for
// VEKSystemSetting.xml. Window needs Init, Show, GetWindow, OnApply, IsInitialized and
// IsDataDirty.
template <class Variant> class ShellVariantTest : public VEKTest {
protected:
    void SetUp() override
    {
        VEKTest::SetUp();
        // No window is created here, so a test can still replace the files before it calls Open().
        WriteConfig(VariantSchedule(1, 2, 0));
        student = std::make_shared<RecordingStudentTransport>();
        teacher = std::make_shared<FakeTeacherTransport>(std::vector<std::string>{"pc01", "pc02"});
        // The API objects are singletons that outlive the test, hence the reset in TearDown(). The
        // fixture keeps its own pointers to ask the transports about their calls.
        IPCAPI::IPCStudentAPI::GetInstance()->SetTransport(student);
        IPCAPI::IPCTeacherAPI::GetInstance()->SetTransport(teacher);
    }

    void TearDown() override
    {
        // The window goes first, while the transports are still set, in case closing it makes a
        // call. Deleting null is harmless, so this also covers tests that never opened a window or
        // deleted it themselves.
        delete window;
        window = nullptr;
        IPCAPI::IPCStudentAPI::GetInstance()->SetTransport(nullptr);
        IPCAPI::IPCTeacherAPI::GetInstance()->SetTransport(nullptr);
        VEKTest::TearDown();
    }

    void WriteConfig(const std::string& schedule)
    {
        // A failed ASSERT leaves only this helper; the test is marked as failed but its caller
        // goes on. Tests that loop over cases call this again to undo what the previous case
        // stored.
        ASSERT_TRUE(WriteFile(ConfigPath("TabNavigation.xml"), kVariantTabNav));
        ASSERT_TRUE(WriteFile(ConfigPath("LockSchedule.xml"), schedule));
        ASSERT_TRUE(WriteFile(ConfigPath("VEKSystemSetting.xml"), Variant::SystemFile()));
        ASSERT_TRUE(WriteFile(ConfigPath("SearchResult.xml"), kVariantSearchResult));
    }

    void Open()
    {
        // A window closed by the user leaves its object behind with GetWindow() null, so the old
        // object is freed here. This lets a loop call Open() once per case.
        delete window;
        window = new typename Variant::Window;
        ASSERT_EQ(0, window->Init());
        window->Show();
        RunUntilIdle();
        // Calls made while the window was loading are dropped, so that SettingCalls() reports only
        // what the test's own actions caused.
        student->ClearCalls();
        Stamp();
    }

    // Remembers the files as they are, for ScheduleWritten and TabNavWritten.
    void Stamp()
    {
        scheduleStamp = FileStamp::Of(ConfigPath("LockSchedule.xml"));
        tabNavStamp = FileStamp::Of(ConfigPath("TabNavigation.xml"));
    }
    // Both checks compare with the last Stamp(), not with the last click. After a first Apply has
    // written a file they stay true until Stamp() is called again.
    bool ScheduleWritten() { return !(scheduleStamp == FileStamp::Of(ConfigPath("LockSchedule.xml"))); }
    bool TabNavWritten() { return !(tabNavStamp == FileStamp::Of(ConfigPath("TabNavigation.xml"))); }

    // Asked anew each time, because it turns null once the window has closed; the tests use that
    // as the sign of closing. The object itself must still exist.
    GtkWidget* Top() { return window->GetWindow(); }
    GtkWidget* Button(const std::string& caption) { return FindByLabel(Top(), caption); }
    GtkWidget* Programs() { return ProgramList(Top()); }

    // Day 2, hour 13 is the cell "Wed 13:00-14:00". VariantSchedule has no such section, so
    // finding it in the file later proves that the change was stored.
    void ChangeSchedule() { SetToggle(LockCell(Top(), 2, 13), true); }
    void ChangePrograms() { ToggleCell(Programs(), 0, 1); } // hide "Calc"

    // Names of the calls that carried settings to the service, in order.
    std::vector<std::string> SettingCalls()
    {
        std::vector<std::string> names;
        // The outer loop runs over the calls, which keeps their order and their repetitions; the
        // names in kSettingCalls are distinct, so a call is added at most once.
        for (const TransportCall& call : student->Calls())
            for (const std::string& name : kSettingCalls)
                if (call.name == name)
                    names.push_back(call.name);
        return names;
    }

    bool StoredScheduleHas(int day, int hour)
    {
        // Reads the file afresh rather than asking the window. HasSection accepts only a section
        // of exactly one hour: with 8-9 stored, (0, 8) is found, but a single section 8-10 would
        // give false.
        LibVEKData::CLockScheduleData stored;
        EXPECT_EQ(0, stored.LoadFromFile(ConfigPath("LockSchedule.xml")));
        return HasSection(stored, day, hour);
    }
    int StoredEnable(const std::string& program)
    {
        SavedTabNav saved;
        EXPECT_TRUE(saved.loaded);
        LibVEKData::CApplicationInfo* app = saved.Program("Office", program);
        // A program missing from Office gives -1, which matches neither expected value, 0 (hidden)
        // or 1 (shown), so a lost entry fails the check too.
        return app != nullptr ? app->GetEnable() : -1;
    }

    std::string Trace(const std::string& operation, const char* end)
    {
        // With "Init" and " >>Start" this gives the class name followed by "::Init >>Start"; the
        // leading space belongs to the end text.
        return std::string(Variant::kClass) + "::" + operation + end;
    }

    GtkWidget* OpenAddApplication()
    {
        GtkWidget* plus = FindByAccessibleName(Top(), "Add program");
        // EXPECT and an explicit return are used because ASSERT works only in functions returning
        // void. Callers must check the result for null.
        EXPECT_NE(nullptr, plus);
        if (plus == nullptr || !Click(plus))
            return nullptr;
        return FindToplevelByTitle("Add Application");
    }

    static void SelectResults(GtkWidget* addWindow, const std::vector<int>& rows)
    {
        GtkWidget* list = FindByType(addWindow, GTK_TYPE_TREE_VIEW);
        ASSERT_NE(nullptr, list);
        GtkTreeSelection* selection = gtk_tree_view_get_selection(GTK_TREE_VIEW(list));
        for (int row : rows) {
            // The -1 ends the list of indices, so row 2 becomes the path of the third top-level
            // row. The path belongs to the caller and is freed after use.
            GtkTreePath* path = gtk_tree_path_new_from_indices(row, -1);
            gtk_tree_selection_select_path(selection, path);
            gtk_tree_path_free(path);
        }
        // Lets handlers queued by the selection run before the test clicks a button that depends
        // on it.
        RunUntilIdle();
    }

    std::shared_ptr<RecordingStudentTransport> student;
    std::shared_ptr<FakeTeacherTransport> teacher;
    // Owned by the fixture: Open() and TearDown() delete it. A test that deletes it itself must
    // set it to null afterwards, or it would be deleted twice.
    typename Variant::Window* window = nullptr;
    FileStamp scheduleStamp, tabNavStamp;
};

// The tests below are templates and run only where a variant file instantiates the suite. The
// fixture is a dependent base class, so its members have to be reached through this->.
TYPED_TEST_SUITE_P(ShellVariantTest);

TYPED_TEST_P(ShellVariantTest, OpensWithItsFilesOnItsPages)
{
    // Cleared before opening, so that the sequence checked at the end can only come from this
    // window's Init.
    ClearLog();
    this->Open();
    GtkWidget* top = this->Top();
    ASSERT_NE(nullptr, top);
    EXPECT_TRUE(this->window->IsInitialized());
    // An ASSERT, since the tab checks that follow rely on the page count.
    ASSERT_EQ(TypeParam::kPages, ShellPageCount(top));
    EXPECT_EQ("Shell Lock Settings", ShellTabText(top, 0));
    EXPECT_EQ("Program Registration", ShellTabText(top, 1));
    // Compares two truth values: the USB check box must exist with three pages and must be absent
    // with any other count.
    EXPECT_EQ(TypeParam::kPages == 3, FindByLabel(top, "Disable USB Storage") != nullptr);

    EXPECT_EQ((std::vector<std::string>{"Office", "Games"}), Column(CategoryList(top), 1));
    EXPECT_EQ((std::vector<std::string>{"Writer", "Calc"}), Column(this->Programs(), 2));
    EXPECT_TRUE(IsActive(AutoLockBox(top)));
    EXPECT_TRUE(IsActive(LockCell(top, 0, 8)));
    EXPECT_TRUE(IsActive(LockCell(top, 0, 9)));
    EXPECT_FALSE(IsActive(LockCell(top, 0, 10)));
    // The order shows that LoadXMLData starts and ends inside Init.
    EXPECT_TRUE(HasSequence({this->Trace("Init", " >>Start"), this->Trace("LoadXMLData", " >>Start"),
                             this->Trace("LoadXMLData", " <<End"), this->Trace("Init", " <<End")}));
}

TYPED_TEST_P(ShellVariantTest, WindowIconIsTheProductImageOrTheDefault)
{
    const std::string product = ConfigPath(std::string("image/") + TypeParam::kProductImage);
    // The two pictures differ in width, so the icon's width tells which file was used: 20 for the
    // product image, 30 for the default. The second round removes the product image that the first
    // one wrote.
    for (bool present : {true, false}) {
        SCOPED_TRACE(present ? "with the product image" : "without it");
        ASSERT_TRUE(WritePng(ConfigPath("image/gui_default_app.png"), 30, 0x336699ff));
        if (present)
            ASSERT_TRUE(WritePng(product, 20, 0xcc6600ff));
        else
            ::unlink(product.c_str());
        this->Open();
        GdkPixbuf* icon = gtk_window_get_icon(GTK_WINDOW(this->Top()));
        ASSERT_NE(nullptr, icon);
        EXPECT_EQ(present ? 20 : 30, gdk_pixbuf_get_width(icon));
    }
}

// Whatever lock status, switch and sections the file holds, or none: an
// untouched window stores nothing and closes at once.
TYPED_TEST_P(ShellVariantTest, UntouchedWindowStoresNothingAndClosesWithoutAsking)
{
    const std::vector<UntouchedSchedule> cases = UntouchedSchedules();
    for (size_t i = 0; i < cases.size(); ++i) {
        // Alternates the way of closing by index: even cases use Cancel, odd ones the close box.
        const bool closeBox = i % 2 == 1;
        SCOPED_TRACE(cases[i].what + (closeBox ? ", close box" : ", Cancel"));
        ASSERT_TRUE(PlaceSchedule(cases[i]));
        this->Open();
        ASSERT_TRUE(Click(this->Button("Apply")));
        // Called directly as well, because a click does not give the return value; 0 is expected
        // with nothing to store.
        EXPECT_EQ(0, this->window->OnApply());
        EXPECT_FALSE(this->ScheduleWritten());
        if (closeBox)
            CloseByWindowManager(this->Top());
        else
            ASSERT_TRUE(Click(this->Button("Cancel")));
        EXPECT_EQ(nullptr, this->Top());
        // The list of boxes is not emptied between cases, so this covers the earlier cases too.
        EXPECT_TRUE(MessageBoxesSeen().empty());
        EXPECT_TRUE(this->SettingCalls().empty());
        EXPECT_FALSE(this->ScheduleWritten());
        EXPECT_FALSE(this->TabNavWritten());
    }
}

TYPED_TEST_P(ShellVariantTest, ApplyStoresOnlyTheChangedFiles)
{
    struct Case {
        bool schedule, programs;
    } cases[] = {{true, false}, {false, true}, {true, true}};
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << "schedule " << c.schedule << ", programs " << c.programs);
        this->WriteConfig(VariantSchedule(1, 2, 0));
        this->Open();
        if (c.programs)
            this->ChangePrograms();
        if (c.schedule)
            this->ChangeSchedule();
        ASSERT_TRUE(Click(this->Button("Apply")));
        EXPECT_NE(nullptr, this->Top());
        EXPECT_EQ(c.schedule, this->ScheduleWritten());
        EXPECT_EQ(c.programs, this->TabNavWritten());
        // For the case {true, false} the new section must be in the file while Calc keeps 1; for
        // {false, true} it is the reverse, with Calc at 0. The next check makes sure the old
        // Monday section survived the save.
        EXPECT_EQ(c.schedule, this->StoredScheduleHas(2, 13));
        EXPECT_TRUE(this->StoredScheduleHas(0, 8));
        EXPECT_EQ(c.programs ? 0 : 1, this->StoredEnable("Calc"));
        EXPECT_EQ(1, this->StoredEnable("Writer"));

        // stored: a second Apply has nothing to store
        this->Stamp();
        this->student->ClearCalls();
        ASSERT_TRUE(Click(this->Button("Apply")));
        EXPECT_FALSE(this->ScheduleWritten());
        EXPECT_FALSE(this->TabNavWritten());
        EXPECT_TRUE(this->SettingCalls().empty());
    }
}

TYPED_TEST_P(ShellVariantTest, ClosingAfterAChangeAsksWhetherToSave)
{
    // Both ways of closing meet all three answers, Yes, No and dismissal, with the kind of change
    // alternating between them.
    struct Case {
        bool closeBox, schedule;
        int answer;
    } cases[] = {{false, true, GTK_RESPONSE_YES},
                 {false, false, GTK_RESPONSE_NO},
                 {true, false, GTK_RESPONSE_YES},
                 {true, true, GTK_RESPONSE_NO},
                 // the question dismissed (Escape, its close box): back to editing
                 {false, true, GTK_RESPONSE_DELETE_EVENT},
                 {true, false, GTK_RESPONSE_DELETE_EVENT}};
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << (c.closeBox ? "close box" : "Cancel") << ", "
                                        << (c.schedule ? "schedule" : "programs") << ", answer " << c.answer);
        this->WriteConfig(VariantSchedule(1, 2, 0));
        this->Open();
        // Boxes add up over the cases, and a dismissed question leads to a second one, so the
        // count is taken anew for each case.
        const size_t boxesBefore = MessageBoxesSeen().size();
        if (c.schedule)
            this->ChangeSchedule();
        else
            this->ChangePrograms();
        // The answer has to be set before the click, because the question comes up while the click
        // is still being handled.
        ExpectMessageBox(c.answer);
        if (c.closeBox)
            CloseByWindowManager(this->Top());
        else
            ASSERT_TRUE(Click(this->Button("Cancel")));
        ASSERT_EQ(boxesBefore + 1, MessageBoxesSeen().size());
        EXPECT_EQ(TypeParam::kQuestion, MessageBoxesSeen().back().text);
        EXPECT_EQ(GTK_MESSAGE_INFO, MessageBoxesSeen().back().type);
        if (c.answer == GTK_RESPONSE_DELETE_EVENT) {
            ASSERT_NE(nullptr, this->Top()) << "dismissing the question closed the window";
            EXPECT_TRUE(this->window->IsDataDirty()); // the change is still there
            EXPECT_FALSE(this->ScheduleWritten());
            EXPECT_FALSE(this->TabNavWritten());
            // and No then closes it without saving
            ExpectMessageBox(GTK_RESPONSE_NO);
            ASSERT_TRUE(Click(this->Button("Cancel")));
        }
        EXPECT_EQ(nullptr, this->Top());

        // A dismissed question counts as not saved, since that case was ended with No. For close
        // box, programs and Yes, only the tab navigation is written and Calc becomes 0.
        const bool yes = c.answer == GTK_RESPONSE_YES;
        EXPECT_EQ(yes && c.schedule, this->ScheduleWritten());
        EXPECT_EQ(yes && !c.schedule, this->TabNavWritten());
        EXPECT_EQ(yes && c.schedule, this->StoredScheduleHas(2, 13));
        EXPECT_EQ(yes && !c.schedule ? 0 : 1, this->StoredEnable("Calc"));
    }
}

// When the store kept what it was given, the status it keeps need not be the
// one the page reads back, and OK must not ask about it.
TYPED_TEST_P(ShellVariantTest, OkAfterAChangeStoresAndClosesWithoutAsking)
{
    const struct {
        const char* what;
        bool present;
        int autoLock, lockStatus, manualLock;
    } cases[] = {
        {"auto lock on", true, 1, 2, 0},
        {"locked by hand", true, 0, 1, 1},
        {"never set", true, 0, 0, 0},
        {"status 2, auto lock off", true, 0, 2, 0},
        {"status 3, auto lock off", true, 0, 3, 1},
        {"no file", false, 0, 0, 0},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        this->WriteConfig(VariantSchedule(c.autoLock, c.lockStatus, c.manualLock));
        // WriteConfig() always writes a schedule, so the "no file" case removes it again. Its
        // stamp is then taken without the file, and ScheduleWritten() means that OK created it.
        if (!c.present) {
            ASSERT_EQ(0, ::unlink(ConfigPath("LockSchedule.xml").c_str()));
        }
        this->Open();
        this->ChangeSchedule();
        this->ChangePrograms();
        // Leaves only the lines of the OK click in the log, where OnApply must end before OnClose
        // starts.
        ClearLog();
        ASSERT_TRUE(Click(this->Button("OK")));
        EXPECT_EQ(nullptr, this->Top());
        EXPECT_TRUE(MessageBoxesSeen().empty());
        EXPECT_TRUE(this->ScheduleWritten());
        EXPECT_TRUE(this->TabNavWritten());
        EXPECT_TRUE(this->StoredScheduleHas(2, 13));
        EXPECT_EQ(0, this->StoredEnable("Calc"));
        EXPECT_TRUE(HasSequence({this->Trace("OnApply", " >>Start"), this->Trace("OnApply", " <<End"),
                                 this->Trace("OnClose", " >>Start"), this->Trace("OnClose", " <<End")}));
    }
}

TYPED_TEST_P(ShellVariantTest, SaveQuestionIsTranslated)
{
    // The language is set before Open(), so the window is built with translated captions; the
    // Cancel button is then found only by its marked text.
    UseTestLanguage();
    this->Open();
    this->ChangePrograms();
    ExpectMessageBox(GTK_RESPONSE_NO);
    ASSERT_TRUE(Click(this->Button(Marked("Cancel"))));
    ASSERT_EQ(1u, MessageBoxesSeen().size());
    EXPECT_EQ(Marked(TypeParam::kQuestion), MessageBoxesSeen()[0].text);
    EXPECT_FALSE(this->TabNavWritten());
}

TYPED_TEST_P(ShellVariantTest, ChosenProgramsAreAddedToTheShownCategory)
{
    this->Open();
    GtkWidget* addWindow = this->OpenAddApplication();
    ASSERT_NE(nullptr, addWindow);
    EXPECT_EQ(GTK_WINDOW(this->Top()), gtk_window_get_transient_for(GTK_WINDOW(addWindow)));
    this->SelectResults(addWindow, {0, 2});
    ASSERT_TRUE(Click(FindByLabel(addWindow, "OK")));
    EXPECT_EQ(nullptr, FindToplevelByTitle("Add Application"));
    // The chosen programs are appended after the existing ones, in the order of the result list,
    // and show up before Apply. The file is checked only after Apply.
    EXPECT_EQ((std::vector<std::string>{"Writer", "Calc", "GeoGebra", "Stellarium"}), Column(this->Programs(), 2));

    ASSERT_TRUE(Click(this->Button("Apply")));
    EXPECT_TRUE(this->TabNavWritten());
    EXPECT_FALSE(this->ScheduleWritten());
    SavedTabNav saved;
    ASSERT_TRUE(saved.loaded);
    EXPECT_EQ((std::vector<std::string>{"Writer", "Calc", "GeoGebra", "Stellarium"}), saved.ProgramNames("Office"));
    ASSERT_NE(nullptr, saved.Program("Office", "Stellarium"));
    EXPECT_EQ("/usr/bin/stellarium", saved.Program("Office", "Stellarium")->GetPath());
    // The other category must stay as it was: additions go to Office, the one shown.
    EXPECT_EQ((std::vector<std::string>{"Chess"}), saved.ProgramNames("Games"));
}

TYPED_TEST_P(ShellVariantTest, ChoosingNothingAddsNothingAndLeavesTheButtons)
{
    enum How { OkWithoutSelection, CancelButton, CloseBox };
    this->Open();
    GtkWidget* deleteProgram = FindByAccessibleName(this->Top(), "Delete program");
    ASSERT_NE(nullptr, deleteProgram);
    for (How how : {OkWithoutSelection, CancelButton, CloseBox}) {
        SCOPED_TRACE(testing::Message() << "case " << how);
        // a state the button rules would undo (no program is selected)
        gtk_widget_set_sensitive(deleteProgram, TRUE);
        GtkWidget* addWindow = this->OpenAddApplication();
        ASSERT_NE(nullptr, addWindow);
        if (how == OkWithoutSelection)
            ASSERT_TRUE(Click(FindByLabel(addWindow, "OK")));
        else if (how == CancelButton)
            ASSERT_TRUE(Click(FindByLabel(addWindow, "Cancel")));
        else
            CloseByWindowManager(addWindow);
        EXPECT_EQ(nullptr, FindToplevelByTitle("Add Application"));
        EXPECT_EQ(2, RowCount(this->Programs()));
        // Still sensitive means that the button rules were not applied again, so closing without a
        // choice did not count as a change to the list.
        EXPECT_TRUE(gtk_widget_get_sensitive(deleteProgram));
    }
    // Puts back the state that fits an empty selection before the window is used further.
    gtk_widget_set_sensitive(deleteProgram, FALSE);
    ASSERT_TRUE(Click(this->Button("Apply")));
    EXPECT_FALSE(this->TabNavWritten());
}

TYPED_TEST_P(ShellVariantTest, SearchOpensTheVariantsSearchDialog)
{
    this->Open();
    GtkWidget* addWindow = this->OpenAddApplication();
    ASSERT_NE(nullptr, addWindow);
    ASSERT_TRUE(Click(FindByLabel(addWindow, "Search")));
    GtkWidget* search = FindToplevelByTitle("Search Program");
    ASSERT_NE(nullptr, search);
    // only the local dialog browses this machine's folders
    EXPECT_EQ(TypeParam::kLocalSearch, FindByLabel(search, "Browse...") != nullptr);
    // Closed from the top down, the search dialog before the window that opened it. Merely opening
    // it must not start a search, and both transports are checked whichever variant runs.
    CloseByWindowManager(search);
    CloseByWindowManager(addWindow);
    EXPECT_EQ(0, this->student->CountCalls("SearchLocalProgram"));
    EXPECT_EQ(0, this->teacher->CountCalls("SearchProgram"));
}

TYPED_TEST_P(ShellVariantTest, DeletingTheWindowWithAddApplicationOpenClosesBoth)
{
    this->Open();
    GtkWidget* addWindow = this->OpenAddApplication();
    ASSERT_NE(nullptr, addWindow);
    // A choice is pending when the window goes, so the final file check also shows that it was not
    // stored.
    this->SelectResults(addWindow, {1});
    delete this->window;
    this->window = nullptr;
    // Runs callbacks that are still queued, now that the window object is gone.
    RunUntilIdle();
    EXPECT_EQ(nullptr, FindToplevelByTitle("Add Application"));
    EXPECT_EQ(nullptr, FindToplevelByTitle("Shell Settings"));
    EXPECT_EQ(kVariantTabNav, ReadFile(ConfigPath("TabNavigation.xml")));
}

// A new TYPED_TEST_P has to be named here as well, otherwise it is not part of the suite that the
// variant files instantiate.
REGISTER_TYPED_TEST_SUITE_P(ShellVariantTest, OpensWithItsFilesOnItsPages, WindowIconIsTheProductImageOrTheDefault,
                            UntouchedWindowStoresNothingAndClosesWithoutAsking, ApplyStoresOnlyTheChangedFiles,
                            ClosingAfterAChangeAsksWhetherToSave, OkAfterAChangeStoresAndClosesWithoutAsking,
                            SaveQuestionIsTranslated, ChosenProgramsAreAddedToTheShownCategory,
                            ChoosingNothingAddsNothingAndLeavesTheButtons, SearchOpensTheVariantsSearchDialog,
                            DeletingTheWindowWithAddApplicationOpenClosesBoth);

} // namespace vektest

#endif
