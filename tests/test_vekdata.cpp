// The data classes of libvek and their XML files.

#include <fcntl.h>
#include <sys/mount.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <functional>
#include <memory>
#include <set>
#include <string>
#include <vector>

#include <glib.h>

#include <vekdata/VEKData.h>

#include "libvek/data/XmlSupport.h"
#include "support/DataFiles.h"
#include "support/VEKTestHarness.h"

using namespace LibVEKData;

namespace {

using vektest::ErrorLines;
using vektest::FolderEntries;

// Exactly one level-2 line, naming what was read and why it failed.
::testing::AssertionResult OneErrorNaming(const std::string& origin, const std::string& reason)
{
    return vektest::OneErrorWith({origin, reason});
}

// The new category goes into the data's list as a raw pointer and nothing here deletes it. The
// pointer returned stays in that list and only serves to fill the category further.
CCategory* AddCategory(CCategoryListData& data, const std::string& name, const std::string& icon)
{
    CCategory* category = new CCategory;
    category->SetName(name);
    category->SetCategoryIcon(icon);
    data.GetPCategoryInfoList()->push_back(category);
    return category;
}

// Works on a category inside a data object as well as on one that stands alone, as the removal and
// existence tests use it. The defaults, no icon and enable 1, are the values a loaded program gets
// when its file leaves these attributes out.
CApplicationInfo* AddProgram(CCategory* category, const std::string& name, const std::string& path,
                             const std::string& icon = "", int enable = 1)
{
    CApplicationInfo* app = new CApplicationInfo(name, path, icon, enable);
    category->GetPApplicationInfoList()->push_back(app);
    return app;
}

// The tests below address these entries by position, so the order is part of the contract: 0 is
// Office with Writer and Calc, 1 is Empty with no programs, 2 is Spiele with Mines. Adding or
// moving an entry means adapting the indices and the expected counts of 3 categories and 2 Office
// programs.
void FillTabNavigation(CCategoryListData& data)
{
    CCategory* office = AddCategory(data, "Office", "/etc/VEK/icons/office.png");
    AddProgram(office, "Writer", "/usr/bin/lowriter", "/etc/VEK/icons/office.png", 1);
    AddProgram(office, "Calc", "/usr/bin/localc", "", 0);
    AddCategory(data, "Empty", "");
    CCategory* games = AddCategory(data, "Spiele", "/etc/VEK/icons/games.png");
    AddProgram(games, "Mines", "/usr/games/gnome-mines", "/etc/VEK/icons/games.png", 1);
}

// Gives every flag a value other than the 0 of a fresh object, so a field lost while saving or
// loading shows up. The bad input tests rely on the three sections and on lock status 2 to tell
// that a refused load changed nothing.
void FillSchedule(CLockScheduleData& data)
{
    data.SetAutoLock(1);
    data.SetLockStatus(2);
    data.SetManualLock(1);
    LockTimeSectionList* list = new LockTimeSectionList;
    // A section's end hour is exclusive: 8 to 9 and 9 to 10 touch without overlapping and together
    // lock the hours 8 and 9 of day 0. The equality test uses this to replace the two by one
    // section from 8 to 10.
    list->push_back(new CLockTimeSection(0, 8, 9));
    list->push_back(new CLockTimeSection(0, 9, 10));
    // Day 6 and end hour 24 are the highest values the loader accepts, so this section also
    // carries the upper limits through each round trip.
    list->push_back(new CLockTimeSection(6, 23, 24));
    data.SetPAutomaticLockTimeList(list);
}

// Walks the list from its start, so n must be below the list's size; there is no check. The
// pointer still belongs to the list and must not be used once the category has been removed or the
// list replaced.
CCategory* NthCategory(CCategoryListData& data, int n)
{
    auto it = data.GetPCategoryInfoList()->begin();
    std::advance(it, n);
    return *it;
}

// Has the same precondition as NthCategory: n must be below the number of programs. An empty
// category has no valid n at all.
CApplicationInfo* NthProgram(CCategory* category, int n)
{
    auto it = category->GetPApplicationInfoList()->begin();
    std::advance(it, n);
    return *it;
}

// Adds the save and load cycle to the folder fixture. Files are created through PathOf, so a test
// can list m_Dir afterwards and see everything a save left behind.
class DataTest : public vektest::DataFolderTest {
protected:
    // Saves through a file and loads it back into out; the file's bytes must be
    // those of Save2String.
    template <typename T>
    void RoundTrip(T& original, T& out, const std::string& name)
    {
        const std::string path = PathOf(name);
        // A failing ASSERT leaves only this helper, not the calling test, which then goes on with
        // whatever out holds. Follow-up failures in the caller are therefore best read after the
        // first one reported here.
        ASSERT_EQ(0, original.Save2File(path));
        std::string text;
        ASSERT_EQ(0, original.Save2String(text));
        EXPECT_EQ(text, vektest::ReadFile(path));
        struct stat st;
        ASSERT_EQ(0, stat(path.c_str(), &st));
        // The mask 07777 covers the setuid, setgid and sticky bits as well, so the mode has to be
        // exactly 0644 and not merely include it.
        EXPECT_EQ(0644u, st.st_mode & 07777u);
        ASSERT_EQ(0, out.LoadFromFile(path));
        // The helper does not clear the log itself. A test that provokes errors on purpose has to
        // clear it before calling RoundTrip.
        EXPECT_TRUE(ErrorLines().empty());
    }
};

// ---------------------------------------------------------------- round trips

TEST_F(DataTest, TabNavigationRoundTripKeepsEveryField)
{
    CTabNavigationData original;
    FillTabNavigation(original);
    CTabNavigationData loaded;
    RoundTrip(original, loaded, "TabNavigation.xml");
    // IsEqual is the broad check; the single fields are read as well, so that an IsEqual that
    // overlooks a field can not hide its loss.
    EXPECT_TRUE(loaded.IsEqual(original));
    ASSERT_EQ(3u, loaded.GetPCategoryInfoList()->size());
    CApplicationInfo* calc = NthProgram(NthCategory(loaded, 0), 1);
    EXPECT_EQ("Calc", calc->GetName());
    EXPECT_EQ("/usr/bin/localc", calc->GetPath());
    EXPECT_EQ("", calc->GetCustomIcon());
    EXPECT_EQ(0, calc->GetEnable());
    // A category without programs must load with an empty list, since callers dereference the list
    // without testing it for null.
    EXPECT_TRUE(NthCategory(loaded, 1)->GetPApplicationInfoList()->empty());
}

TEST_F(DataTest, OtherFilesRoundTrip)
{
    CDefaultConfigData defaults, defaultsLoaded;
    // The same helper fills both classes because each is a CCategoryListData; on disk the two
    // files differ by their root element.
    FillTabNavigation(defaults);
    RoundTrip(defaults, defaultsLoaded, "DefaultConfig.xml");
    EXPECT_TRUE(defaultsLoaded.IsEqual(defaults));

    CLockScheduleData schedule, scheduleLoaded;
    FillSchedule(schedule);
    RoundTrip(schedule, scheduleLoaded, "LockSchedule.xml");
    EXPECT_TRUE(scheduleLoaded.IsEqual(schedule));
    EXPECT_TRUE(scheduleLoaded.IsAutoLockEnable());
    // Lock status and manual lock need checks of their own: the schedule's IsEqual does not look
    // at them, as the equality test further down shows.
    EXPECT_EQ(2, scheduleLoaded.GetLockStatus());
    EXPECT_EQ(1, scheduleLoaded.GetManualLock());
    ASSERT_EQ(3u, scheduleLoaded.GetPAutomaticLockTimeList()->size());
    const CLockTimeSection* last = scheduleLoaded.GetPAutomaticLockTimeList()->back();
    EXPECT_EQ(6, last->GetDayOfWeek());
    EXPECT_EQ(23, last->GetStartTime());
    EXPECT_EQ(24, last->GetEndTime());

    CVEKSystemSettingData system, systemLoaded;
    // Both settings are 1 in a fresh object, so 0 is the value that proves they were written and
    // read back.
    system.SetUSBStorageenabled(0);
    system.SetNewStudentConnectDialogEnable(0);
    RoundTrip(system, systemLoaded, "VEKSystemSetting.xml");
    EXPECT_TRUE(systemLoaded.IsEqual(system));
    EXPECT_EQ(0, systemLoaded.GetUSBStorageenabled());

    CSearchResultData results, resultsLoaded;
    results.AddOrReplace(CApplicationInfo("GIMP", "/usr/bin/gimp", "/usr/share/icons/gimp.png", 1));
    results.AddOrReplace(CApplicationInfo("Inkscape", "/usr/bin/inkscape", "", 0));
    RoundTrip(results, resultsLoaded, "SearchResult.xml");
    EXPECT_TRUE(resultsLoaded.IsEqual(results));
    EXPECT_EQ(2u, resultsLoaded.GetPApplicationInfoList()->size());
}

TEST_F(DataTest, FreshObjectsHaveTheDocumentedDefaults)
{
    CVEKSystemSettingData system;
    EXPECT_EQ(1, system.GetUSBStorageenabled());
    EXPECT_EQ(1, system.GetNewStudentConnectDialogEnable());
    CLockScheduleData schedule;
    EXPECT_FALSE(schedule.IsAutoLockEnable());
    EXPECT_EQ(0, schedule.GetLockStatus());
    EXPECT_EQ(0, schedule.GetManualLock());
    EXPECT_TRUE(schedule.GetPAutomaticLockTimeList()->empty());
    CApplicationInfo app;
    EXPECT_EQ(1, app.GetEnable());
    // Attributes left out of a file take the same defaults.
    CLockScheduleData sparse;
    // The schedule is filled before the load, so the nearly empty document has to reset it: the
    // switch goes from 1 back to 0 and the three sections disappear. Loading into a fresh object
    // would not show whether old values survive.
    FillSchedule(sparse);
    ASSERT_EQ(0, sparse.LoadFromString("<LockSchedule version=\"1\"/>"));
    EXPECT_TRUE(sparse.IsEqual(schedule));
    CTabNavigationData tab;
    ASSERT_EQ(0, tab.LoadFromString("<TabNavigation version=\"1\"><Category name=\"A\">"
                                    "<Program name=\"P\" path=\"/p\"/></Category></TabNavigation>"));
    CApplicationInfo* program = NthProgram(NthCategory(tab, 0), 0);
    EXPECT_EQ(1, program->GetEnable());
    EXPECT_EQ("", program->GetCustomIcon());
    EXPECT_EQ("", NthCategory(tab, 0)->GetCategoryIcon());
}

TEST_F(DataTest, SpecialCharactersSurviveByteForByte)
{
    // Each text is used as name, icon and path, so every string attribute has to escape it. The
    // tab is the subtle one: a raw tab in an attribute reads back as a space, so the text only
    // survives when saving writes the tab as a character reference. The text with &amp; in it must
    // not be decoded once too often.
    const std::vector<std::string> texts = {
        "<b>Tom & Jerry</b>", "say \"hi\" and 'bye'", "100%s %d %n", "Élève café naïve",
        "Spiele \xF0\x9F\x8E\xAE and \xE6\xBC\xA2\xE5\xAD\x97", "  leading and trailing  ",
        "tab\tinside", "]]> &amp; &#38; <!-- -->",
    };
    CTabNavigationData original;
    for (const std::string& text : texts) {
        CCategory* category = AddCategory(original, text, "/etc/VEK/icons/" + text + ".png");
        AddProgram(category, text, "/opt/" + text, text);
    }
    CTabNavigationData loaded;
    RoundTrip(original, loaded, "TabNavigation.xml");
    ASSERT_EQ(texts.size(), loaded.GetPCategoryInfoList()->size());
    int i = 0;
    for (const std::string& text : texts) {
        CCategory* category = NthCategory(loaded, i++);
        EXPECT_EQ(text, category->GetName());
        EXPECT_EQ("/etc/VEK/icons/" + text + ".png", category->GetCategoryIcon());
        CApplicationInfo* app = NthProgram(category, 0);
        EXPECT_EQ(text, app->GetName());
        EXPECT_EQ("/opt/" + text, app->GetPath());
        EXPECT_EQ(text, app->GetCustomIcon());
    }
    EXPECT_TRUE(loaded.IsEqual(original));
}

TEST_F(DataTest, TabNavigationIsEqualComparesEveryStoredFieldAndOrder)
{
    CTabNavigationData base;
    FillTabNavigation(base);
    // Each entry makes a single change to a copy of the filled object, so a failure names the one
    // field or order that IsEqual overlooked. A new stored field needs an entry here.
    const std::vector<std::pair<const char*, std::function<void(CTabNavigationData&)>>> changes = {
        {"category name", [](CTabNavigationData& d) { NthCategory(d, 0)->SetName("office"); }},
        {"category icon", [](CTabNavigationData& d) { NthCategory(d, 0)->SetCategoryIcon("/x.png"); }},
        {"program name", [](CTabNavigationData& d) { NthProgram(NthCategory(d, 0), 0)->SetName("writer"); }},
        {"program path", [](CTabNavigationData& d) { NthProgram(NthCategory(d, 0), 0)->SetPath("/usr/bin/x"); }},
        {"program icon", [](CTabNavigationData& d) { NthProgram(NthCategory(d, 0), 0)->SetCustomIcon(""); }},
        {"program enable", [](CTabNavigationData& d) { NthProgram(NthCategory(d, 0), 1)->SetEnable(1); }},
        {"program order",
         [](CTabNavigationData& d) {
             // splice moves the list node itself, so the same two objects remain and only their
             // order changes: Writer, Calc becomes Calc, Writer.
             ApplicationInfoList* list = NthCategory(d, 0)->GetPApplicationInfoList();
             list->splice(list->begin(), *list, std::next(list->begin()));
         }},
        {"category order",
         [](CTabNavigationData& d) {
             CategoryInfoList* list = d.GetPCategoryInfoList();
             // The last category moves to the front: Office, Empty, Spiele becomes Spiele, Office,
             // Empty.
             list->splice(list->begin(), *list, std::prev(list->end()));
         }},
        {"extra program", [](CTabNavigationData& d) { AddProgram(NthCategory(d, 1), "New", "/new"); }},
        {"removed category", [](CTabNavigationData& d) { d.RemoveCategory(NthCategory(d, 1)); }},
    };
    for (const auto& change : changes) {
        CTabNavigationData changed(base);
        // The untouched copy has to be equal first; otherwise the inequality below could come from
        // the copying and not from the change.
        EXPECT_TRUE(changed.IsEqual(base)) << change.first;
        change.second(changed);
        EXPECT_FALSE(changed.IsEqual(base)) << change.first;
        // Asked in both directions because the lists may differ in length: a comparison that walks
        // only its own list would miss the extra entries of a longer one.
        EXPECT_FALSE(base.IsEqual(changed)) << change.first;
    }

    CVEKSystemSettingData system, other;
    other.SetNewStudentConnectDialogEnable(0);
    EXPECT_FALSE(system.IsEqual(other));
    // Puts the first flag back to its default, so the next comparison rests on the USB setting
    // alone.
    other.SetNewStudentConnectDialogEnable(1);
    other.SetUSBStorageenabled(0);
    EXPECT_FALSE(system.IsEqual(other));
}

// A schedule is equal to another when the automatic lock is on in both or off
// in both and they lock the same hours of the week.
TEST_F(DataTest, ScheduleIsEqualComparesTheSwitchAndTheLockedHours)
{
    CLockScheduleData schedule; // auto lock on; (0, 8, 9), (0, 9, 10), (6, 23, 24)
    FillSchedule(schedule);
    // Picks the nth section of the given object, which must hold more than n sections. The cases
    // pass the copy, so the original schedule stays as the reference.
    auto section = [](CLockScheduleData& d, int n) { return *std::next(d.GetPAutomaticLockTimeList()->begin(), n); };
    auto add = [](CLockScheduleData& d, CLockTimeSection* s) { d.GetPAutomaticLockTimeList()->push_back(s); };
    // The expected results follow from the hours covered. With the first section ending at 10,
    // sections 8 to 10 and 9 to 10 still lock the hours 8 and 9, so the schedules are equal. Start
    // 7 adds hour 7, and end 23 on the section from 23 leaves it empty, so both differ. Day 7 lies
    // outside the week and adds nothing, while day 5 from 22 to 30 still adds the hours 22 and 23.
    const struct {
        const char* what;
        std::function<void(CLockScheduleData&)> change;
        bool equal;
    } cases[] = {
        {"auto lock off", [](CLockScheduleData& d) { d.SetAutoLock(0); }, false},
        {"auto lock 7, still on", [](CLockScheduleData& d) { d.SetAutoLock(7); }, true},
        {"lock status", [](CLockScheduleData& d) { d.SetLockStatus(3); }, true},
        {"manual lock", [](CLockScheduleData& d) { d.SetManualLock(0); }, true},
        {"section day", [&](CLockScheduleData& d) { section(d, 0)->SetDayOfWeek(1); }, false},
        {"section start", [&](CLockScheduleData& d) { section(d, 0)->SetStartTime(7); }, false},
        {"last hour shortened", [&](CLockScheduleData& d) { section(d, 2)->SetEndTime(23); }, false},
        {"end moved over the next section", [&](CLockScheduleData& d) { section(d, 0)->SetEndTime(10); }, true},
        {"two sections as one",
         [&](CLockScheduleData& d) {
             // Turns (0, 8, 9) and (0, 9, 10) into a single (0, 8, 10).
             section(d, 0)->SetEndTime(10);
             // The list holds raw pointers, so erasing the node would not free the section. The
             // delete has to come before the erase, because afterwards position 1 is the section
             // of day 6.
             delete section(d, 1);
             d.GetPAutomaticLockTimeList()->erase(std::next(d.GetPAutomaticLockTimeList()->begin()));
         },
         true},
        {"section order",
         [](CLockScheduleData& d) {
             LockTimeSectionList* list = d.GetPAutomaticLockTimeList();
             list->splice(list->begin(), *list, std::prev(list->end()));
         },
         true},
        {"same hour twice", [&](CLockScheduleData& d) { add(d, new CLockTimeSection(0, 8, 9)); }, true},
        {"one more hour", [&](CLockScheduleData& d) { add(d, new CLockTimeSection(3, 0, 1)); }, false},
        {"hours outside the week only", [&](CLockScheduleData& d) { add(d, new CLockTimeSection(7, 0, 5)); }, true},
        {"reaching past midnight", [&](CLockScheduleData& d) { add(d, new CLockTimeSection(5, 22, 30)); }, false},
        {"empty section", [&](CLockScheduleData& d) { add(d, new CLockTimeSection(2, 9, 9)); }, true},
        {"no sections", [](CLockScheduleData& d) { d.SetPAutomaticLockTimeList(nullptr); }, false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        // A fresh copy for each case keeps the changes from adding up. It has to own its sections,
        // since several cases edit them in place and would otherwise alter the reference too.
        CLockScheduleData changed(schedule);
        EXPECT_TRUE(changed.IsEqual(schedule));
        c.change(changed);
        // IsEqual's result is brought to a bool before comparing, because c.equal is one and a
        // non-zero answer other than 1 would not match it.
        EXPECT_EQ(c.equal, changed.IsEqual(schedule) != 0);
        EXPECT_EQ(c.equal, schedule.IsEqual(changed) != 0);
    }
}

// ------------------------------------------------------------------ bad input

struct BadFile {
    const char* what;
    // A std::string and not a C string, because some contents hold NUL bytes and would end there.
    std::string content;
    const char* reason; // part of the logged reason
};

// Pairs each unusable document with a piece of the reason the loader has to log. The cases run
// from unreadable bytes through broken markup to well-formed XML with the wrong elements or
// values, so each stage of the loader gets to refuse something.
std::vector<BadFile> BadTabNavigationFiles()
{
    // This head is 39 bytes long, which explains the position in the tag that is cut off: 39 bytes
    // of head, 27 of root tag, 29 of category tag and 5 of \"<Prog\" make 100, so byte 99, counted
    // from 0, is the last one. The declaration alone has 22 bytes, and byte 22 is its end.
    const std::string head = "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n";
    // A valid file that is only used cut in half: of its 171 bytes the first 85 remain, which ends
    // the text inside the value of the category's name, before the closing quote.
    const std::string good = head +
                             "<TabNavigation version=\"1\"><Category name=\"New\" icon=\"\">"
                             "<Program name=\"P\" path=\"/p\" icon=\"\" enable=\"1\"/></Category></TabNavigation>\n";
    // Well formed although 200,000 levels deep, so it has to be refused for the element <x> and
    // not for its markup. Code that calls itself once per level would risk running out of stack on
    // it.
    std::string deep = head + "<TabNavigation version=\"1\"><Category name=\"A\"><Program name=\"P\" path=\"/p\">";
    for (int i = 0; i < 200000; ++i)
        deep += "<x>";
    for (int i = 0; i < 200000; ++i)
        deep += "</x>";
    deep += "</Program></Category></TabNavigation>";
    // Contents with NUL bytes need care when edited. The UTF-16 text passes its length of 10, a
    // mark of 2 bytes and four characters of 2 bytes each, and the NUL case appends a char to a
    // std::string; a plain literal would stop at the first NUL.
    return {
        {"empty", "", "empty"},
        {"blanks only", "   \n\n", "malformed XML"},
        {"truncated", good.substr(0, good.size() / 2), "malformed XML"},
        // where a cut-off document is reported: the byte and reason pugixml gives for a copy of the text
        {"declaration only", "<?xml version=\"1.0\"?>\n", "malformed XML at byte 22: No document element found"},
        {"cut off in a tag", head + "<TabNavigation version=\"1\"><Category name=\"New\" icon=\"\"><Prog",
         "malformed XML at byte 99: Error parsing start element tag"},
        {"wrong root", head + "<LockSchedule version=\"1\"/>", "root element is <LockSchedule>"},
        {"two roots", head + "<TabNavigation version=\"1\"/><TabNavigation version=\"1\"/>", "more than one root"},
        {"no version", head + "<TabNavigation/>", "no version"},
        {"newer version", head + "<TabNavigation version=\"2\"/>", "version \"2\""},
        {"version not a number", head + "<TabNavigation version=\"one\"/>", "version \"one\""},
        {"invalid UTF-8", head + "<TabNavigation version=\"1\"><Category name=\"\xC3\x28\xFF\"/></TabNavigation>",
         "invalid UTF-8 at byte"},
        {"NUL byte", head + "<TabNavigation version=\"1\">" + '\0' + "</TabNavigation>", "invalid UTF-8"},
        {"surrogate reference", head + "<TabNavigation version=\"1\"><Category name=\"&#xD800;\"/></TabNavigation>",
         "not valid UTF-8"},
        {"UTF-16", std::string("\xFF\xFE<\0T\0/\0>\0", 10), "invalid UTF-8"},
        {"document type", head + "<!DOCTYPE TabNavigation [<!ENTITY x SYSTEM \"file:///etc/passwd\">]>"
                                 "<TabNavigation version=\"1\"><Category name=\"&x;\"/></TabNavigation>",
         "document type"},
        {"huge integer",
         head + "<TabNavigation version=\"1\"><Category name=\"A\"><Program name=\"P\" path=\"/p\" "
                "enable=\"99999999999999999999999\"/></Category></TabNavigation>",
         "within int range"},
        {"number with blanks",
         head + "<TabNavigation version=\"1\"><Category name=\"A\"><Program name=\"P\" path=\"/p\" enable=\" 1\"/>"
                "</Category></TabNavigation>",
         "within int range"},
        {"missing program path",
         head + "<TabNavigation version=\"1\"><Category name=\"A\"><Program name=\"P\"/></Category></TabNavigation>",
         "missing attribute \"path\""},
        {"second category bad",
         head + "<TabNavigation version=\"1\"><Category name=\"A\"><Program name=\"P\" path=\"/p\"/></Category>"
                "<Category icon=\"x\"/></TabNavigation>",
         "missing attribute \"name\""},
        {"unknown element", head + "<TabNavigation version=\"1\"><Folder name=\"A\"/></TabNavigation>",
         "unexpected element"},
        {"text content", head + "<TabNavigation version=\"1\">hello</TabNavigation>", "unexpected text"},
        {"deep nesting", deep, "unexpected element"},
    };
}

// One filled object goes through all the bad documents, first from a file and then from a string.
// It is not refilled in between, which works because each refused load has to leave it as it was.
TEST_F(DataTest, BadFilesLeaveTheObjectUntouchedAndLogOneLine)
{
    CTabNavigationData data;
    FillTabNavigation(data);
    const CTabNavigationData before(data);
    // The addresses are remembered as well as the contents: a failed load must not swap in an
    // equal copy, because callers may still hold pointers into the list.
    const CategoryInfoList* list = data.GetPCategoryInfoList();
    const CCategory* first = list->front();
    for (const BadFile& bad : BadTabNavigationFiles()) {
        SCOPED_TRACE(bad.what);
        const std::string path = PathOf("bad.xml");
        ASSERT_TRUE(vektest::WriteFile(path, bad.content));
        // Cleared after the file is written and right before the load, so the one line expected
        // below can only come from this load.
        vektest::ClearLog();
        EXPECT_NE(0, data.LoadFromFile(path));
        EXPECT_TRUE(OneErrorNaming("\"" + path + "\"", bad.reason));
        EXPECT_TRUE(data.IsEqual(before));
        EXPECT_EQ(list, data.GetPCategoryInfoList());
        EXPECT_EQ(first, data.GetPCategoryInfoList()->front());

        vektest::ClearLog();
        // The same content from memory has no path to name, so the log line carries <string> as
        // its origin; the reason has to be the same as for the file.
        EXPECT_NE(0, data.LoadFromString(bad.content));
        EXPECT_TRUE(OneErrorNaming("<string>", bad.reason));
        EXPECT_TRUE(data.IsEqual(before));
    }
}

// A file with more than one fault is refused for the one a reader that
// checks every element's children before reading any of them meets first:
// a child that does not belong comes before the fields of the category or
// program it stands beside, wherever in the list it stands.
TEST_F(DataTest, OfTwoFaultsTheOneInTheMarkupIsNamed)
{
    // Positions count from 0 and point at the element's name, one past its bracket. This root tag
    // has 27 bytes, so the first category is at byte 28. With a category tag of 19 bytes the first
    // program is at 47, and after <Program name=\"P\"/>, another 19 bytes, <Folder> is at 66.
    const std::string root = "<TabNavigation version=\"1\">";
    const struct {
        // The reason is compared whole, so the wording and the byte count. The cases also fix how
        // far the check looks ahead: a <Folder/> among a category's children comes before an <X/>
        // inside one of its programs, but a fault in the second category comes before a <Folder/>
        // inside the third.
        std::string text, reason;
    } cases[] = {
        {root + "<Category name=\"A\"><Program name=\"P\"/><Folder/></Category></TabNavigation>",
         "<Folder> at byte 66: unexpected element inside <Category>"},
        {root + "<Category name=\"A\"><Program name=\"P\"/>text</Category></TabNavigation>",
         "<Category> at byte 28: unexpected text content"},
        {root + "<Category name=\"A\"><Program name=\"P\"/><![CDATA[x]]></Category></TabNavigation>",
         "<Category> at byte 28: unexpected text content"},
        {root + "<Category icon=\"i\"><Folder/></Category></TabNavigation>",
         "<Folder> at byte 47: unexpected element inside <Category>"},
        {root + "<Category name=\"&bogus;\">text</Category></TabNavigation>",
         "<Category> at byte 28: unexpected text content"},
        {root + "<Category name=\"&bogus;\"><Program name=\"P\"/></Category></TabNavigation>",
         "<Category> at byte 28: attribute \"name\" holds the unknown reference \"&bogus;\""},
        {root + "<Category name=\"A\"><Program name=\"P\"/></Category><Folder/></TabNavigation>",
         "<Folder> at byte 77: unexpected element inside <TabNavigation>"},
        {root + "<Category name=\"A\"><Program name=\"P\"/></Category>text</TabNavigation>",
         "<TabNavigation> at byte 1: unexpected text content"},
        // comments and processing instructions are no fault
        {root +
             "<Category name=\"A\"><Program name=\"P\"/><!-- c --><?pi x?><Program name=\"Q\" path=\"/q\"/>"
             "</Category></TabNavigation>",
         "<Program> at byte 47: missing attribute \"path\""},
        {root +
             "<Category name=\"A\"><Program name=\"P\" path=\"/p\"/><Program name=\"Q\"><X/></Program><Folder/>"
             "</Category></TabNavigation>",
         "<Folder> at byte 108: unexpected element inside <Category>"},
        {root +
             "<Category name=\"A\"><Program name=\"P\" path=\"/p\"/></Category><Category/>"
             "<Category name=\"B\"><Folder/></Category></TabNavigation>",
         "<Category> at byte 87: missing attribute \"name\""},
        {root +
             "<Category name=\"A\"><Program name=\"P\" path=\"/p\" enable=\"x\"/><Program path=\"/q\"/></Category>"
             "</TabNavigation>",
         "<Program> at byte 47: attribute \"enable\" is not an integer within int range: \"x\""},
    };
    const std::string path = PathOf("TabNavigation.xml");
    for (const auto& bad : cases) {
        SCOPED_TRACE(bad.text);
        ASSERT_TRUE(vektest::WriteFile(path, bad.text));
        // A new object for each case, so the list found empty at the end shows that nothing read
        // before the fault was kept.
        CTabNavigationData data;
        std::string reason;
        // This overload hands the reason back to the caller, which allows an exact comparison
        // without the text a log line puts around it.
        EXPECT_EQ(-1, data.LoadFromFile(path, reason));
        EXPECT_EQ(bad.reason, reason);
        EXPECT_TRUE(data.GetPCategoryInfoList()->empty());
    }
}

// The refusal names the byte GLib's own check stops at, wherever in the text
// the sequence stands (most of a file is checked many bytes at a time).
TEST_F(DataTest, InvalidUtf8IsRefusedAtTheFirstBadByte)
{
    const std::string head = "<TabNavigation version=\"1\"><Category name=\"";
    const std::string tail = "\"/></TabNavigation>";
    // Good and bad sequences stand in one list without a mark, because GLib decides below which is
    // which; a new entry needs no expected result. Entries that contain a NUL give their length,
    // since a std::string made from the bare literal would end at it.
    const std::vector<std::string> sequences = {
        "\xC3\xA9",
        "\xE2\x82\xAC",
        "\xED\x9F\xBF",
        "\xEF\xBF\xBF",
        "\xF0\x90\x80\x80",
        "\xF4\x8F\xBF\xBF",
        "\xC3\x28",
        "\xC0\xAF",
        "\xC1\xBF",
        "\xE0\x9F\xBF",
        "\xED\xA0\x80",
        "\xF0\x8F\xBF\xBF",
        "\xF4\x90\x80\x80",
        "\xF5\x80\x80",
        "\xFF",
        "\x80",
        "\xE2\x82",
        "\xF0\x9F\x98",
        std::string("\0", 1),
        std::string("\xE2\x82\0", 3),
    };
    for (const std::string& sequence : sequences) {
        // The text before the sequence has 43 bytes, so the paddings of 0 to 33 let it start at
        // each byte from 43 to 76. On the way it stands before, across and after the multiples of
        // 16 at 48 and 64.
        for (std::size_t pad = 0; pad < 34; ++pad) {
            // With atEnd the text stops right after the sequence, so one that lacks its last bytes
            // runs into the end of the buffer and not into a following quote.
            for (const bool atEnd : {false, true}) {
                const std::string text = head + std::string(pad, 'a') + sequence + (atEnd ? "" : tail);
                SCOPED_TRACE(::testing::PrintToString(text));
                const gchar* end = nullptr;
                // The variant with a length treats a NUL byte as invalid, which matches the
                // loader. On failure, end points at the first byte of the bad sequence.
                const bool valid = g_utf8_validate_len(text.data(), text.size(), &end);
                CTabNavigationData data;
                vektest::ClearLog();
                const int rc = data.LoadFromString(text);
                if (valid) {
                    // A valid sequence at the end still leaves the quote and the tags open, so the
                    // load fails with -1 for its markup; with the tail in place it has to succeed.
                    EXPECT_EQ(atEnd ? -1 : 0, rc);
                    continue;
                }
                EXPECT_NE(0, rc);
                const std::vector<CVEKLogRecord> errors = ErrorLines();
                ASSERT_EQ(1u, errors.size());
                const std::string expected = "invalid UTF-8 at byte " + std::to_string(end - text.data());
                // Compares the end of the log line and not just any part of it, so an expected
                // byte 43 is not satisfied by byte 430. The min keeps the subtraction from
                // wrapping around when the line is shorter than the expected text.
                EXPECT_EQ(
                    expected,
                    errors[0].text.substr(errors[0].text.size() - std::min(errors[0].text.size(), expected.size())));
            }
        }
    }
}

// The loaders check a text for UTF-8 and for references and control
// characters in one pass that skips most of it in blocks of 64 and 16 bytes:
// whatever stands where, at a block's edge or across it, it says what the two
// checks it stands for say.
TEST(ByteChecks, OnePassAgreesWithBothChecksWhereverTheByteStands)
{
    // Mixes bytes that matter to one check with bytes that matter to the other, and some that
    // matter to neither. No result is listed: the two separate checks supply it for every text.
    const std::vector<std::string> probes = {
        "&",
        "\x01",
        "\x1f",
        "\x7f",
        "\t",
        "\n",
        "\r",
        std::string("\0", 1),
        "\xC3\xA9",
        "\xE2\x82\xAC",
        "\xF0\x9F\x98\x80",
        "\xC3",
        "\xE2\x82",
        "\xFF",
        "\xED\xA0\x80",
    };
    // alone, and after a non-ASCII character that sends its block the slow way
    for (const std::string& before : {std::string(), std::string("\xC3\xA9")}) {
        for (const std::string& probe : probes) {
            for (std::size_t at = 0; at < 140; ++at) {
                // 150 bytes make two blocks of 64, one of 16 and 6 bytes over, so the probe meets
                // both block sizes. It replaces as many bytes as it has, so the length stays at
                // 150 wherever it stands.
                std::string text(150, 'a');
                text.replace(at, probe.size(), probe);
                // The extra character stands 20 bytes before the probe, or 40 after it when there
                // is no room in front: at 19 it goes to 59, at 20 to 0. The distance keeps the two
                // from overwriting each other, as no probe is longer than 4 bytes.
                if (!before.empty())
                    text.replace(at >= 20 ? at - 20 : at + 40, before.size(), before);
                SCOPED_TRACE(::testing::PrintToString(text));
                bool plain = false;
                const std::size_t valid = detail::ScanText(text.data(), text.size(), plain);
                // ASSERT and not EXPECT, so that the first disagreement ends the test; 2 prefixes,
                // 15 probes and 140 positions make 4200 texts, and one fault could be reported for
                // a great many of them.
                ASSERT_EQ(detail::Utf8ValidPrefix(text.data(), text.size()), valid);
                // The plain flag describes the whole text, so it is compared only when the scan
                // reached the end and did not stop at an invalid byte.
                if (valid == text.size()) {
                    ASSERT_EQ(detail::IsPlainText(text.data(), text.size()), plain);
                }
            }
        }
    }
}

// Attribute values take tab, line feed and carriage return as pugixml turns
// them into spaces, whether or not the rest of the file needs a closer look.
// A plain file takes a shorter way into the objects than one with references
// (or control characters) somewhere: both read every field alike.
TEST_F(DataTest, ProgramsReadAlikeInPlainFilesAndInFilesWithReferences)
{
    // The reference goes into the category's name only, yet it changes how the whole file is read.
    // The programs are the same bytes in both rounds, so any difference comes from the way taken.
    for (const char* rest : {"", "&amp;"}) {
        SCOPED_TRACE(rest);
        CTabNavigationData data;
        ASSERT_EQ(0,
                  data.LoadFromString(std::string("<TabNavigation version=\"1\"><Category name=\"C") + rest +
                                      "\">"
                                      "<Program name=\"first\" path=\"/a\" name=\"second\" extra=\"x\"/>"
                                      "<Program path=\"/b\" enable=\"+0\" icon=\"/i.png\" name=\"B\"/>"
                                      "<Program name=\"C\" path=\"/c\" enable=\"-7\" enable=\"1\"></Program>"
                                      "</Category></TabNavigation>"));
        CCategory* category = NthCategory(data, 0);
        ASSERT_EQ(3u, category->GetPApplicationInfoList()->size());
        // An attribute given twice counts with its first value: the name is \"first\" and enable
        // is -7, not 1. Unknown attributes are passed over, the order does not matter, +0 reads as
        // 0, and a program closed by a tag of its own counts like a self-closing one.
        const struct {
            const char *name, *path, *icon;
            int enable;
        } expected[] = {{"first", "/a", "", 1}, {"B", "/b", "/i.png", 0}, {"C", "/c", "", -7}};
        for (int i = 0; i < 3; ++i) {
            CApplicationInfo* program = NthProgram(category, i);
            EXPECT_EQ(expected[i].name, program->GetName());
            EXPECT_EQ(expected[i].path, program->GetPath());
            EXPECT_EQ(expected[i].icon, program->GetCustomIcon());
            EXPECT_EQ(expected[i].enable, program->GetEnable());
        }
        // and refuse alike what is not a number
        CTabNavigationData bad;
        EXPECT_NE(0,
                  bad.LoadFromString(std::string("<TabNavigation version=\"1\"><Category name=\"C") + rest +
                                     "\"><Program name=\"P\" path=\"/p\" enable=\"yes\"/></Category></TabNavigation>"));
    }
}

TEST_F(DataTest, WhiteSpaceInValuesReadsAsSpaces)
{
    for (const char* rest : {"", "&amp;"}) {
        SCOPED_TRACE(rest);
        CTabNavigationData data;
        ASSERT_EQ(0,
                  data.LoadFromString(std::string("<TabNavigation version=\"1\"><Category name=\"a\tb\nc\rd\r\ne\" "
                                                  "icon=\"") +
                                      rest + "\"/></TabNavigation>"));
        // Ten characters become nine: a tab, a line feed and a carriage return each turn into one
        // space, and the pair \\r\\n into a single one.
        EXPECT_EQ("a b c d e", data.GetPCategoryInfoList()->front()->GetName());
    }
}

TEST_F(DataTest, FilesThatCannotBeReadAreRefused)
{
    CSearchResultData data;
    data.AddOrReplace(CApplicationInfo("GIMP", "/usr/bin/gimp", "", 1));
    const CSearchResultData before(data);

    // Its 104,857,600 bytes are well above the limit of 67,108,864. The file would read as NUL
    // bytes, so a loader that read it first would give another reason than its size.
    const std::string huge = PathOf("huge.xml");
    int fd = open(huge.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
    ASSERT_GE(fd, 0);
    // Sparse: 100 MB that take no room; the size alone must refuse it.
    ASSERT_EQ(0, ftruncate(fd, 100 * 1024 * 1024));
    close(fd);
    const std::string fifo = PathOf("fifo.xml");
    // Nothing ever writes to this pipe, so an ordinary blocking open for reading would wait for
    // good. The loader has to recognise the kind of file without waiting; a mistake here shows as
    // a test that hangs.
    ASSERT_EQ(0, mkfifo(fifo.c_str(), 0644));

    // A missing file and a missing parent folder give the same reason, so callers can not tell the
    // two apart from the message.
    const struct {
        std::string path;
        const char* reason;
    } cases[] = {
        {PathOf("missing.xml"), "does not exist"},
        {m_Dir, "folder"},
        {huge, "above the limit of 67108864 bytes"},
        {fifo, "not a regular file"},
        {PathOf("missing/inside.xml"), "does not exist"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.path);
        vektest::ClearLog();
        EXPECT_NE(0, data.LoadFromFile(c.path));
        EXPECT_TRUE(OneErrorNaming("\"" + c.path + "\"", c.reason));
        EXPECT_TRUE(data.IsEqual(before));
    }
}

// Each bad section stands between good ones; only it is left out.
TEST_F(DataTest, BadLockSectionsAreLeftOutAndTheRestLoads)
{
    // Days run from 0 to 6, and the end must be at most 24 and later than the start. A section is
    // also dropped when a number can not be read, as with 2147483648, one above the largest int.
    // That is milder than for a program's enable or the schedule's own flags, where the same
    // mistake refuses the whole file.
    const struct {
        const char* section;
        const char* reason;
    } cases[] = {
        {"day=\"9\" start=\"8\" end=\"9\"", "day 9 is outside 0 to 6"},
        {"day=\"-1\" start=\"8\" end=\"9\"", "day -1"},
        {"day=\"0\" start=\"30\" end=\"31\"", "start hour 30"},
        {"day=\"0\" start=\"-5\" end=\"9\"", "start hour -5"},
        {"day=\"0\" start=\"8\" end=\"25\"", "end hour 25"},
        {"day=\"0\" start=\"8\" end=\"8\"", "end hour 8 is not after the start hour 8"},
        {"day=\"0\" start=\"12\" end=\"8\"", "end hour 8"},
        {"day=\"2147483648\" start=\"8\" end=\"9\"", "within int range"},
        {"day=\"0\" start=\"8.5\" end=\"9\"", "within int range"},
        {"day=\"0\" start=\"0x8\" end=\"9\"", "within int range"},
        {"start=\"8\" end=\"9\"", "missing attribute \"day\""},
    };
    const std::string path = PathOf("LockSchedule.xml");
    for (const auto& c : cases) {
        SCOPED_TRACE(c.section);
        ASSERT_TRUE(vektest::WriteFile(path, std::string("<LockSchedule version=\"1\" autoLock=\"1\" lockStatus=\"1\" "
                                                         "manualLock=\"1\"><Section day=\"1\" start=\"0\" end=\"1\"/>"
                                                         "<Section ") +
                                                 c.section +
                                                 "/><Section day=\"0\" start=\"8\" end=\"12\"/>"
                                                 "</LockSchedule>"));
        CLockScheduleData data;
        vektest::ClearLog();
        ASSERT_EQ(0, data.LoadFromFile(path));
        EXPECT_TRUE(OneErrorNaming("\"" + path + "\"", c.reason));
        // Looks at the same single line as the check before it: besides the file and the reason,
        // it has to say where the section stands and that it was left out.
        EXPECT_TRUE(OneErrorNaming("<Section> at byte", "Left out a lock section"));
        std::vector<std::vector<int>> loaded;
        for (const CLockTimeSection* s : *data.GetPAutomaticLockTimeList())
            loaded.push_back({s->GetDayOfWeek(), s->GetStartTime(), s->GetEndTime()});
        // Both neighbours must survive in file order, which shows that reading goes on after the
        // bad section and does not stop at it.
        EXPECT_EQ((std::vector<std::vector<int>>{{1, 0, 1}, {0, 8, 12}}), loaded);
        EXPECT_TRUE(data.IsAutoLockEnable());
        EXPECT_EQ(1, data.GetLockStatus());
        EXPECT_EQ(1, data.GetManualLock());
    }

    // several bad ones, one line each, the good ones in their order
    ASSERT_TRUE(vektest::WriteFile(path, "<LockSchedule version=\"1\"><Section day=\"9\" start=\"1\" end=\"2\"/>"
                                         "<Section day=\"6\" start=\"20\" end=\"24\"/><Section day=\"2\" start=\"30\" "
                                         "end=\"31\"/><Section day=\"2\" start=\"13\" end=\"17\"/></LockSchedule>"));
    CLockScheduleData data;
    vektest::ClearLog();
    ASSERT_EQ(0, data.LoadFromFile(path));
    EXPECT_EQ(2u, ErrorLines().size());
    ASSERT_EQ(2u, data.GetPAutomaticLockTimeList()->size());
    // The remaining sections keep the order of the file and are not sorted: day 6 stays in front
    // of day 2.
    EXPECT_EQ(6, data.GetPAutomaticLockTimeList()->front()->GetDayOfWeek());
    EXPECT_EQ(13, data.GetPAutomaticLockTimeList()->back()->GetStartTime());
}

// What is not a schedule at all is still refused whole.
TEST_F(DataTest, LockFilesWithBadFlagsOrMarkupAreRefusedWhole)
{
    CLockScheduleData data;
    FillSchedule(data);
    const CLockScheduleData before(data);
    const std::string good = "<Section day=\"1\" start=\"0\" end=\"1\"/>";
    // An empty manualLock is refused although a missing one would take its default. In the last
    // case the good section was already complete before the text broke off, and it still must not
    // reach the object.
    const struct {
        std::string xml;
        const char* reason;
    } cases[] = {
        {"<LockSchedule version=\"1\" autoLock=\"yes\">" + good + "</LockSchedule>", "\"autoLock\""},
        {"<LockSchedule version=\"1\" lockStatus=\"2.0\">" + good + "</LockSchedule>", "\"lockStatus\""},
        {"<LockSchedule version=\"1\" manualLock=\"\">" + good + "</LockSchedule>", "\"manualLock\""},
        {"<LockSchedule version=\"1\">" + good + "<Section day=\"2\"", "malformed XML"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.xml);
        vektest::ClearLog();
        EXPECT_NE(0, data.LoadFromString(c.xml));
        EXPECT_TRUE(OneErrorNaming("<string>", c.reason));
        EXPECT_EQ(3u, data.GetPAutomaticLockTimeList()->size());
        // Asked for directly because IsEqual leaves the lock status out of its comparison and
        // would not notice a change.
        EXPECT_EQ(2, data.GetLockStatus());
    }
}

TEST_F(DataTest, FlagsAreKeptAsReadWhenTheyFitInInt)
{
    CLockScheduleData data;
    ASSERT_EQ(0, data.LoadFromString("<LockSchedule version=\"1\" autoLock=\"7\" lockStatus=\"-2147483648\" "
                                     "manualLock=\"2147483647\"><Section day=\"6\" start=\"0\" end=\"24\"/>"
                                     "</LockSchedule>"));
    // Any value other than 0 counts as on; the test on equality relies on the same rule when it
    // treats 7 like 1.
    EXPECT_TRUE(data.IsAutoLockEnable());
    // The literal is a long long because 2147483648 does not fit in an int, and the minus sign is
    // applied only after the number has been formed.
    EXPECT_EQ(-2147483648LL, data.GetLockStatus());
    EXPECT_EQ(2147483647, data.GetManualLock());
    EXPECT_EQ(24, data.GetPAutomaticLockTimeList()->front()->GetEndTime());

    CVEKSystemSettingData system;
    ASSERT_EQ(0, system.LoadFromString("<VEKSystemSetting version=\"1\" usbStorageEnabled=\"+2\" "
                                       "newStudentConnectDialog=\"-0\"/>"));
    // The setting is not reduced to 0 or 1: +2 is stored as 2. Code that tests for exactly 1
    // therefore does not see it as enabled.
    EXPECT_EQ(2, system.GetUSBStorageenabled());
    EXPECT_EQ(0, system.GetNewStudentConnectDialogEnable());
    EXPECT_TRUE(ErrorLines().empty());
}

// ----------------------------------------------------------------- saving

TEST_F(DataTest, FailedSavesLogOneLineAndKeepWhatWasThere)
{
    CVEKSystemSettingData data;
    data.SetUSBStorageenabled(0);

    // Target is a folder: the folder and its contents stay.
    const std::string folder = PathOf("VEKSystemSetting.xml");
    ASSERT_EQ(0, mkdir(folder.c_str(), 0755));
    // With a file inside, the folder can not be replaced by a rename, and the file shows
    // afterwards that the save did not clear the folder to make room.
    ASSERT_TRUE(vektest::WriteFile(folder + "/keep", "x"));
    vektest::ClearLog();
    EXPECT_NE(0, data.Save2File(folder));
    EXPECT_TRUE(OneErrorNaming("Can not save \"" + folder + "\"", ""));
    EXPECT_EQ("x", vektest::ReadFile(folder + "/keep"));

    // Parent folder missing.
    const std::string orphan = PathOf("nowhere/VEKSystemSetting.xml");
    vektest::ClearLog();
    EXPECT_NE(0, data.Save2File(orphan));
    EXPECT_TRUE(OneErrorNaming("\"" + orphan + "\"", ""));
    // The folder created above is the only entry, so neither failed save left a temporary or a
    // lock file beside it, and the missing parent was not created.
    EXPECT_EQ((std::vector<std::string>{"VEKSystemSetting.xml"}), FolderEntries(m_Dir));
}

TEST_F(DataTest, SaveIntoReadOnlyFolderKeepsTheOldFile)
{
    const std::string folder = PathOf("ro");
    ASSERT_EQ(0, mkdir(folder.c_str(), 0755));
    const std::string path = folder + "/LockSchedule.xml";
    CLockScheduleData old;
    FillSchedule(old);
    // Saved while the folder can still be written. This also creates the lock file that the
    // listing at the end expects.
    ASSERT_EQ(0, old.Save2File(path));
    const std::string oldBytes = vektest::ReadFile(path);
    // Permission bits do not stop root; a read-only bind mount does.
    if (mount(folder.c_str(), folder.c_str(), nullptr, MS_BIND, nullptr) != 0 ||
        mount(nullptr, folder.c_str(), nullptr, MS_REMOUNT | MS_BIND | MS_RDONLY, nullptr) != 0) {
        // The bind mount may have worked and only the change to read-only failed, so it has to be
        // undone before leaving; when nothing was mounted, the call fails without effect.
        umount2(folder.c_str(), MNT_DETACH);
        GTEST_SKIP() << "cannot make a read-only bind mount here";
    }
    // A fresh schedule differs from the filled one on disk, so a save that got through in spite of
    // the mount would change the bytes compared below.
    CLockScheduleData changed;
    vektest::ClearLog();
    EXPECT_NE(0, changed.Save2File(path));
    EXPECT_TRUE(OneErrorNaming("\"" + path + "\"", ""));
    EXPECT_EQ(oldBytes, vektest::ReadFile(path));
    EXPECT_EQ((std::vector<std::string>{"LockSchedule.xml", "LockSchedule.xml.lock"}), FolderEntries(folder));
    // The mount has to go before the fixture clears its folder, which it could not do on a
    // read-only mount. The checks since the mount are EXPECT for this reason: a failing ASSERT
    // would return without reaching this line.
    umount2(folder.c_str(), MNT_DETACH);
}

TEST_F(DataTest, SaveReplacesTheFileWhole)
{
    const std::string path = PathOf("SearchResult.xml");
    // The old content is far longer than the new, so a save that wrote over it in place without
    // shortening the file would leave a tail of x.
    ASSERT_TRUE(vektest::WriteFile(path, std::string(100000, 'x')));
    CSearchResultData data;
    data.AddOrReplace(CApplicationInfo("GIMP", "/usr/bin/gimp", "", 1));
    ASSERT_EQ(0, data.Save2File(path));
    std::string expected;
    ASSERT_EQ(0, data.Save2String(expected));
    EXPECT_EQ(expected, vektest::ReadFile(path));
    // The lock file stays after a save by design of the listing here; any third entry would be a
    // temporary file that was not renamed or removed.
    EXPECT_EQ((std::vector<std::string>{"SearchResult.xml", "SearchResult.xml.lock"}), FolderEntries(m_Dir));
}

TEST_F(DataTest, SavedTextCarriesRootAndVersion)
{
    CTabNavigationData tab;
    CLockScheduleData lock;
    CVEKSystemSettingData system;
    CDefaultConfigData defaults;
    CSearchResultData results;
    // The objects are reached through their common base, so one loop covers every class. The
    // expected texts stop before the end of the tag, because attributes or a closing slash may
    // follow the version.
    const std::vector<std::pair<CVEKDataProvider*, std::string>> roots = {
        {&tab, "<TabNavigation version=\"1\""},    {&lock, "<LockSchedule version=\"1\""},
        {&system, "<VEKSystemSetting version=\"1\""}, {&defaults, "<DefaultConfig version=\"1\""},
        {&results, "<SearchResult version=\"1\""},
    };
    for (const auto& root : roots) {
        std::string text;
        ASSERT_EQ(0, root.first->Save2String(text));
        // Position 0 means the text begins with the declaration and the root; finding them further
        // on is not enough.
        EXPECT_EQ(0u, text.find("<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n" + root.second)) << text;
    }
    // The roots tell the files apart: one class refuses another's file.
    std::string lockText;
    lock.Save2String(lockText);
    EXPECT_NE(0, tab.LoadFromString(lockText));
    std::string tabText;
    tab.Save2String(tabText);
    // The more delicate pair: both classes hold category lists of the same form, so nothing but
    // the name of the root keeps a TabNavigation file from loading as the defaults.
    EXPECT_NE(0, defaults.LoadFromString(tabText));
}

// ------------------------------------------------------- lists and ownership

TEST_F(DataTest, SetListTakesOverAndFreesTheOldOne)
{
    CTabNavigationData data;
    FillTabNavigation(data);
    CCategory* kept = NthCategory(data, 2);
    // The caller moves one old category into the new list; it must survive.
    CategoryInfoList* list = new CategoryInfoList;
    // For a moment both the old list and the new one hold this category. The setter therefore has
    // to free Office and Empty but leave out whatever the new list contains.
    list->push_back(kept);
    CCategory* added = new CCategory;
    added->SetName("Added");
    list->push_back(added);
    data.SetPCategoryInfoList(list);
    EXPECT_EQ(list, data.GetPCategoryInfoList());
    // Reads the category after the old list is gone; had the setter freed it, this would touch
    // released memory.
    EXPECT_EQ("Spiele", kept->GetName());
    EXPECT_EQ(1u, kept->GetPApplicationInfoList()->size());

    // Setting the list an object already has must change nothing. A setter that freed the old list
    // first would destroy the one it is about to keep.
    data.SetPCategoryInfoList(data.GetPCategoryInfoList());
    EXPECT_EQ(2u, data.GetPCategoryInfoList()->size());

    // Null is a way to empty the object: it gets a new empty list, so the getter can still be used
    // without a null test.
    data.SetPCategoryInfoList(nullptr);
    ASSERT_NE(nullptr, data.GetPCategoryInfoList());
    EXPECT_TRUE(data.GetPCategoryInfoList()->empty());

    CLockScheduleData schedule;
    FillSchedule(schedule);
    schedule.SetPAutomaticLockTimeList(nullptr);
    ASSERT_NE(nullptr, schedule.GetPAutomaticLockTimeList());
    EXPECT_TRUE(schedule.GetPAutomaticLockTimeList()->empty());
}

TEST_F(DataTest, CopiesAndClonesAreDeep)
{
    CDefaultConfigData defaults;
    FillTabNavigation(defaults);
    std::unique_ptr<CategoryInfoList> clone(defaults.CloneCategoryInfoList());
    ASSERT_NE(nullptr, clone);
    ASSERT_EQ(3u, clone->size());
    // Different addresses are required for the categories and, in the next check, for the programs
    // inside them; copying only the outer list would fail here.
    EXPECT_NE(defaults.GetPCategoryInfoList()->front(), clone->front());
    EXPECT_NE(NthProgram(defaults.GetPCategoryInfoList()->front(), 0), clone->front()->GetPApplicationInfoList()->front());
    clone->front()->SetName("Changed");
    clone->front()->GetPApplicationInfoList()->front()->SetName("Changed");
    EXPECT_EQ("Office", NthCategory(defaults, 0)->GetName());
    EXPECT_EQ("Writer", NthProgram(NthCategory(defaults, 0), 0)->GetName());

    // Handing the clone to a tab-navigation object restores the defaults there.
    CTabNavigationData tab;
    // release() gives up the pointer because the object takes the list over; with get() both would
    // free it.
    tab.SetPCategoryInfoList(clone.release());
    EXPECT_EQ("Changed", NthCategory(tab, 0)->GetName());

    // Nothing to clone: no list, so the caller keeps its own.
    CDefaultConfigData none;
    // An empty object gives null and not an empty list. Callers have to test for it, since passing
    // null on to SetPCategoryInfoList would clear the categories they meant to keep.
    EXPECT_EQ(nullptr, none.CloneCategoryInfoList());

    CCategory category(*NthCategory(defaults, 0));
    EXPECT_TRUE(category.IsEqual(*NthCategory(defaults, 0)));
    EXPECT_NE(NthProgram(&category, 0), NthProgram(NthCategory(defaults, 0), 0));
    CCategory assigned;
    // Assignment is tested apart from the copy constructor. The source is changed afterwards, and
    // the assigned category must still hold the old path.
    assigned = category;
    NthProgram(&category, 0)->SetPath("/elsewhere");
    EXPECT_EQ("/usr/bin/lowriter", NthProgram(&assigned, 0)->GetPath());

    CLockScheduleData schedule;
    FillSchedule(schedule);
    CLockScheduleData scheduleCopy;
    scheduleCopy = schedule;
    schedule.GetPAutomaticLockTimeList()->front()->SetStartTime(3);
    EXPECT_EQ(8, scheduleCopy.GetPAutomaticLockTimeList()->front()->GetStartTime());

    CApplicationInfo app("A", "/a", "/a.png", 0);
    CApplicationInfo appCopy(app);
    EXPECT_TRUE(appCopy.IsEqual(app));
}

TEST_F(DataTest, RemoveUnlinksOnlyWhatTheListHolds)
{
    CTabNavigationData data;
    FillTabNavigation(data);
    CCategory* office = NthCategory(data, 0);
    CApplicationInfo* calc = NthProgram(office, 1);

    CCategory stranger;
    // Has the same name and path as Calc but is another object, so it shows that removal goes by
    // address and not by content.
    CApplicationInfo* foreign = AddProgram(&stranger, "Calc", "/usr/bin/localc");
    data.RemoveCategory(&stranger);
    // The program does belong to this category, but the category does not belong to data, so
    // nothing may be removed. The next call is the reverse: a category of data with a program it
    // does not hold.
    data.RemoveProgram(&stranger, foreign);
    data.RemoveProgram(office, foreign);
    data.RemoveCategory(nullptr);
    data.RemoveProgram(nullptr, calc);
    EXPECT_EQ(3u, data.GetPCategoryInfoList()->size());
    EXPECT_EQ(2u, office->GetPApplicationInfoList()->size());
    EXPECT_EQ(1u, stranger.GetPApplicationInfoList()->size());

    data.RemoveProgram(office, calc);
    ASSERT_EQ(1u, office->GetPApplicationInfoList()->size());
    EXPECT_EQ("Writer", NthProgram(office, 0)->GetName());
    data.RemoveCategory(office);
    // The remaining categories move up, so position 0 is now Empty; indices taken before a removal
    // no longer fit.
    ASSERT_EQ(2u, data.GetPCategoryInfoList()->size());
    EXPECT_EQ("Empty", NthCategory(data, 0)->GetName());
}

TEST_F(DataTest, SearchResultsKeepOneRecordPerPath)
{
    CSearchResultData data;
    data.AddOrReplace(CApplicationInfo("GIMP", "/usr/bin/gimp", "", 1));
    data.AddOrReplace(CApplicationInfo("Inkscape", "/usr/bin/inkscape", "", 1));
    // The path is the key. This record has the path of the first one, so it replaces name, icon
    // and enable there, keeps the first place and does not grow the list to 3.
    data.AddOrReplace(CApplicationInfo("GIMP 2.10", "/usr/bin/gimp", "/gimp.png", 0));
    ASSERT_EQ(2u, data.GetPApplicationInfoList()->size());
    const CApplicationInfo* first = data.GetPApplicationInfoList()->front();
    EXPECT_EQ("GIMP 2.10", first->GetName());
    EXPECT_EQ("/gimp.png", first->GetCustomIcon());
    EXPECT_EQ(0, first->GetEnable());

    // A file that repeats a path: the later record wins, in the earlier place.
    ASSERT_EQ(0, data.LoadFromString("<SearchResult version=\"1\"><Program name=\"A\" path=\"/a\"/>"
                                     "<Program name=\"B\" path=\"/b\"/><Program name=\"A2\" path=\"/a\"/>"
                                     "</SearchResult>"));
    ASSERT_EQ(2u, data.GetPApplicationInfoList()->size());
    EXPECT_EQ("A2", data.GetPApplicationInfoList()->front()->GetName());
    EXPECT_EQ("B", data.GetPApplicationInfoList()->back()->GetName());

    // Clear leaves an empty list behind rather than none, in line with the setters that are given
    // null.
    data.Clear();
    ASSERT_NE(nullptr, data.GetPApplicationInfoList());
    EXPECT_TRUE(data.GetPApplicationInfoList()->empty());
}

// ---------------------------------------------------------- existence tests

TEST_F(DataTest, CategoryNamesCompareWithCaseFolding)
{
    CTabNavigationData data;
    FillTabNavigation(data);
    // The literal is split because a hex escape takes in every hex digit that follows, and the
    // letter e is one.
    AddCategory(data, "Stra\xC3\x9F" "e", "");      // Straße
    AddCategory(data, "\xC3\x89l\xC3\xA8ve", "");    // Élève, precomposed
    // Folding turns the sharp s into ss, so STRASSE matches, and the accented name matches whether
    // its accents are part of the letters or separate characters. Nothing is trimmed or matched in
    // part: a trailing blank or a missing last letter makes another name. Bytes that are not UTF-8
    // give 0 and no failure.
    const struct {
        const char* name;
        int expected;
    } cases[] = {
        {"Spiele", 1},
        {"SPIELE", 1},
        {"spiele", 1},
        {"OFFICE", 1},
        {"STRASSE", 1},
        {"E\xCC\x81le\xCC\x80ve", 1}, // Élève, decomposed
        {"\xC3\xA9L\xC3\x88VE", 1},   // éLÈVE
        {"Spiel", 0},
        {"Spiele ", 0},
        {"Games", 0},
        {"", 0},
        {"\xFF", 0},
    };
    for (const auto& c : cases)
        EXPECT_EQ(c.expected, data.IsCategoryExist(c.name)) << c.name;
}

TEST_F(DataTest, ProgramExistenceTestsNameFoldedAndPathExactly)
{
    CCategory category;
    AddProgram(&category, "Text Editor", "/usr/bin/gedit");
    AddProgram(&category, "Spiele", "/usr/games/spiele");
    // A match of either the name or the path is enough, but they are compared differently: the
    // name without regard to case, the path byte by byte, so /usr/bin/GEDIT and a path with a
    // trailing blank do not match. An empty or blank path matches nothing, and Editor is not found
    // inside Text Editor.
    const struct {
        const char* name;
        const char* path;
        int expected;
    } cases[] = {
        {"TEXT EDITOR", "/other", 1},
        {"spiele", "   ", 1},
        {"SPIELE", "", 1},
        {"Editor", "/usr/bin/gedit", 1},
        {"Editor", "/usr/bin/GEDIT", 0},
        {"Editor", "/usr/bin/gedit ", 0},
        {"Editor", "   ", 0},
        {"Editor", "", 0},
        {"", "", 0},
    };
    for (const auto& c : cases)
        EXPECT_EQ(c.expected, category.IsApplicationExist(c.name, c.path)) << c.name << " / " << c.path;
    // With no programs to compare, the answer has to be 0 even for an empty name and a blank path.
    CCategory empty;
    EXPECT_EQ(0, empty.IsApplicationExist("", "   "));
}

} // namespace
