// The category lists' files written as they are made: the same bytes as the
// document save of the same list, and the old file kept whole when the disk
// fills after part of the new one has gone out.

#include <sys/mount.h>
#include <unistd.h>

#include <cerrno>
#include <filesystem>
#include <functional>
#include <new>
#include <stdexcept>
#include <string>

#include <gtest/gtest.h>
#include <pugixml.hpp>

#include <vekdata/VEKData.h>

#include "libvek/io/SafeFile.h"
#include "support/VEKTestHarness.h"

namespace {

using namespace LibVEKData;

// categories[c] holds the programs of category c
struct ProgramRow {
    std::string name, path, icon;
    int enable;
};
struct CategoryRow {
    std::string name, icon;
    std::vector<ProgramRow> programs;
};

void Fill(CCategoryListData& data, const std::vector<CategoryRow>& rows, bool withNulls = false)
{
    for (const CategoryRow& row : rows) {
        CCategory* category = new CCategory;
        category->SetName(row.name);
        category->SetCategoryIcon(row.icon);
        if (withNulls)
            category->GetPApplicationInfoList()->push_back(nullptr);
        for (const ProgramRow& p : row.programs)
            category->GetPApplicationInfoList()->push_back(new CApplicationInfo(p.name, p.path, p.icon, p.enable));
        data.GetPCategoryInfoList()->push_back(category);
        if (withNulls)
            data.GetPCategoryInfoList()->push_back(nullptr);
    }
}

std::vector<CategoryRow> Many(int programs, int perCategory)
{
    std::vector<CategoryRow> rows;
    for (int n = 0; n < programs; ++n) {
        if (n % perCategory == 0)
            rows.push_back({"Category " + std::to_string(n / perCategory), "/icons/c.png", {}});
        rows.back().programs.push_back(
            {"Program " + std::to_string(n), "/usr/bin/program-" + std::to_string(n), n % 2 ? "/i.png" : "", n % 4});
    }
    return rows;
}

// A tab-navigation class that saves a tree of its own: it keeps it.
class ReversedTabs : public CTabNavigationData {
protected:
    void SaveToNode(pugi::xml_node& root) const override { root.append_child("Reversed"); }
};

class CategoryListText : public vektest::VEKTest {};

TEST_F(CategoryListText, SavedFileIsWhatTheDocumentSaveWrites)
{
    const std::string big(200 * 1024, 'n'); // one value longer than the write buffer
    const struct {
        const char* what;
        std::vector<CategoryRow> rows;
        bool withNulls;
    } cases[] = {
        {"no category", {}, false},
        {"an empty category", {{"Empty", "", {}}}, false},
        {"markup, quotes, a tab, other letters, wide numbers",
         {{"a & b < c > d \" e ' f",
           "/i<1>.png",
           {{"&lt;", "/x/&amp;\"", "'", -7},
            {"tab\there", "/z/\xc3\xa9\xe2\x82\xac\xf0\x9f\x98\x80", "", 2147483647},
            {"", "/e", "", -2147483647 - 1}}},
          {"Zweite \xc3\x9c", "", {{"ok", "/ok", "/ok.png", 0}}}},
         false},
        {"empty places in the lists", {{"A", "", {{"p", "/p", "", 1}}}, {"B", "/b.png", {}}}, true},
        {"a value beyond the buffer", {{big, big, {{big, "/b", big, 1}}}}, false},
        {"thousands of programs", Many(5000, 50), false},
    };
    const std::string path = vektest::ConfigPath("TabNavigation.xml");
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        CTabNavigationData tabs;
        CDefaultConfigData defaults;
        Fill(tabs, c.rows, c.withNulls);
        Fill(defaults, c.rows, c.withNulls);
        for (CCategoryListData* data : std::initializer_list<CCategoryListData*>{&tabs, &defaults}) {
            std::string expected;
            ASSERT_EQ(0, data->Save2String(expected));
            ASSERT_EQ(0, data->Save2File(path));
            EXPECT_EQ(expected, vektest::ReadFile(path));
        }
    }

    ReversedTabs own;
    std::string expected;
    ASSERT_EQ(0, own.Save2String(expected));
    ASSERT_NE(std::string::npos, expected.find("<Reversed />"));
    ASSERT_EQ(0, own.Save2File(path));
    EXPECT_EQ(expected, vektest::ReadFile(path));
}

TEST_F(CategoryListText, DiskFullAfterTheFirstBufferKeepsTheOldFile)
{
    // a small file system over the test's own configuration folder
    const std::string path = vektest::ConfigPath("TabNavigation.xml");
    const std::string folder = std::filesystem::path(path).parent_path();
    ASSERT_EQ(0, mount("tmpfs", folder.c_str(), "tmpfs", 0, "size=96k,mode=0755"));
    CTabNavigationData small;
    Fill(small, Many(10, 5));
    ASSERT_EQ(0, small.Save2File(path));
    const std::string before = vektest::ReadFile(path);

    CTabNavigationData large; // several write buffers, more than the file system holds
    Fill(large, Many(3000, 50));
    std::string text;
    ASSERT_EQ(0, large.Save2String(text));
    ASSERT_GT(text.size(), 2 * 96u * 1024u);
    vektest::ClearLog();
    EXPECT_EQ(CVEKDataProvider::SAVE_FULL, large.Save2File(path));
    EXPECT_EQ(before, vektest::ReadFile(path));
    EXPECT_FALSE(std::filesystem::exists(detail::SaveTempPathFor(path)));
    EXPECT_EQ(1, vektest::CountErrorLines("Can not save \"" + path + "\"", "No space left on device"));

    // the space the failed save took is free again: a file that fits is written
    CTabNavigationData fits;
    Fill(fits, Many(300, 50));
    ASSERT_EQ(0, fits.Save2String(text));
    EXPECT_EQ(0, fits.Save2File(path));
    EXPECT_EQ(text, vektest::ReadFile(path));
    EXPECT_EQ(0, umount(folder.c_str()));
}

// A save that fails after part of its text is in the new file: an exception
// or a refusal half-way keeps the old file as it was and leaves no litter.
TEST_F(CategoryListText, FaultsAfterPartOfTheTextKeepTheOldFile)
{
    const std::string path = vektest::ConfigPath("TabNavigation.xml");
    CTabNavigationData old;
    Fill(old, Many(10, 5));
    ASSERT_EQ(0, old.Save2File(path));
    const std::string before = vektest::ReadFile(path);
    const std::string part(128 * 1024, 'x');
    const struct {
        const char* what;
        std::function<void()> fault;
        const char* reason;
    } cases[] = {
        {"out of memory", [] { throw std::bad_alloc(); }, "Cannot allocate memory"},
        {"another exception", [] { throw std::runtime_error("broken"); }, "Cannot allocate memory"},
        {"refused", [] { errno = 0; }, "not to be saved"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        std::string reason;
        int errorNumber = -1;
        const bool saved = detail::ReplaceFileWith(
            path,
            [&](int fd, std::string& refusal) {
                if (!detail::WriteAll(fd, part))
                    return false;
                refusal = "not to be saved";
                c.fault();
                return false;
            },
            reason, &errorNumber);
        EXPECT_FALSE(saved);
        EXPECT_NE(std::string::npos, reason.find(c.reason)) << reason;
        EXPECT_EQ(before, vektest::ReadFile(path));
        EXPECT_FALSE(std::filesystem::exists(detail::SaveTempPathFor(path)));
    }
}

} // namespace
