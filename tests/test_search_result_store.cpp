// The search-result file written record by record: the same bytes as the data
// class's save of the same list, the same merge rule, and the old file kept
// whole when the new one cannot be finished.

#include <sys/mman.h>
#include <sys/mount.h>
#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include <vekdata/VEKData.h>

#include "libvek/data/SearchResultText.h"
#include "libvek/ipc/SearchResultFile.h"
#include "support/VEKTestHarness.h"

namespace {

using IPCAPI::detail::ResultFileUpdate;
using LibVEKData::CApplicationInfo;
using LibVEKData::CSearchResultData;

typedef std::vector<CApplicationInfo> List;

// What the data class's save makes of a list.
std::string SavedText(const List& list)
{
    CSearchResultData data;
    for (const CApplicationInfo& info : list)
        data.GetPApplicationInfoList()->push_back(new CApplicationInfo(info));
    std::string text;
    EXPECT_EQ(0, data.Save2String(text));
    return text;
}

// What the writer makes of it, read back from a file of its own.
std::string StreamedText(const List& list, std::size_t& counted)
{
    const int fd = memfd_create("streamed", MFD_CLOEXEC);
    EXPECT_GE(fd, 0);
    LibVEKData::detail::SearchResultWriter writer(fd);
    for (const CApplicationInfo& info : list)
        writer.Program(info.GetName(), info.GetPath(), info.GetCustomIcon(), info.GetEnable());
    EXPECT_TRUE(writer.Finish());
    EXPECT_TRUE(writer.Refusal().empty()) << writer.Refusal();
    counted = writer.Size();
    std::string text(static_cast<std::size_t>(lseek(fd, 0, SEEK_END)), '\0');
    EXPECT_EQ(static_cast<ssize_t>(text.size()), pread(fd, &text[0], text.size(), 0));
    close(fd);
    return text;
}

TEST(SearchResultWriter, WritesWhatTheDocumentSaveWrites)
{
    const std::string big(200 * 1024, 'n'); // one value longer than the write buffer
    List many;
    for (int i = 0; i < 3000; ++i) // many buffers' worth
        many.emplace_back("p" + std::to_string(i), "/opt/p" + std::to_string(i), i % 2 ? "/i.png" : "", i % 3);
    const struct {
        const char* what;
        List list;
    } cases[] = {
        {"no record", {}},
        {"one plain record", {CApplicationInfo("ls", "/usr/bin/ls", "", 1)}},
        {"markup and quotes",
         {CApplicationInfo("a & b < c > d \" e ' f", "/x/&amp;\"", "/i<1>.png", 0),
          CApplicationInfo("&lt;", "/y", "'", -7)}},
        {"tab, other letters, wide numbers",
         {CApplicationInfo("tab\there", "/z/\xc3\xa9\xe2\x82\xac\xf0\x9f\x98\x80", "", 2147483647),
          CApplicationInfo("", "/e", "", -2147483647 - 1)}},
        {"a value beyond the buffer", {CApplicationInfo(big, "/b", big, 1)}},
        {"thousands of records", many},
    };
    for (const auto& c : cases) {
        std::size_t counted = 0;
        const std::string streamed = StreamedText(c.list, counted);
        EXPECT_EQ(SavedText(c.list), streamed) << c.what;
        EXPECT_EQ(streamed.size(), counted) << c.what;
    }
}

// The stored file and the merge, with the data class's own rule as the
// expectation: a record replaces the stored one of its path where it stands,
// or is appended.
class SearchResultStore : public vektest::VEKTest {
protected:
    void SetUp() override
    {
        VEKTest::SetUp();
        m_File = IPCAPI::detail::kSearchResultFile;
    }

    ResultFileUpdate Update(const List& records, bool replace, std::size_t maxBytes = 0)
    {
        std::string error;
        return IPCAPI::detail::UpdateSearchResults(
            records, replace, [] {}, error, maxBytes);
    }
    void Store(const List& list) { ASSERT_TRUE(vektest::WriteFile(m_File, SavedText(list))); }
    static std::string Merged(const List& stored, const List& records)
    {
        CSearchResultData data;
        for (const CApplicationInfo& info : stored)
            data.AddOrReplace(info);
        for (const CApplicationInfo& info : records)
            data.AddOrReplace(info);
        std::string text;
        EXPECT_EQ(0, data.Save2String(text));
        return text;
    }
    bool LeftOver() const { return std::filesystem::exists(m_File + ".saving"); }

    std::string m_File;
};

TEST_F(SearchResultStore, MergesAndReplacesInTheStoredOrder)
{
    const CApplicationInfo a("a", "/p/a", "", 1), b("b", "/p/b", "", 1), c("c", "/p/c", "/c.png", 0),
        a2("a again", "/p/a", "/a.png", 1), b2("b again", "/p/b", "", 3), d("d", "/p/d", "", 1);
    const struct {
        const char* what;
        List stored, records;
        bool replace;
    } cases[] = {
        {"sorted records, nothing stored", {}, {a, b, c}, true},
        {"unsorted records with one path twice", {}, {c, a, b, a2}, true},
        {"replace drops what is stored", {c, d}, {b, a}, true},
        {"merge in place and appended", {c, a, d}, {b2, a2}, false},
        {"merge of sorted records after stored ones", {d}, {a, b, c}, false},
        {"merge into nothing", {}, {b, a, b2}, false},
    };
    for (const auto& cs : cases) {
        if (cs.stored.empty())
            std::filesystem::remove(m_File);
        else
            Store(cs.stored);
        EXPECT_EQ(ResultFileUpdate::Saved, Update(cs.records, cs.replace)) << cs.what;
        EXPECT_EQ(Merged(cs.replace ? List() : cs.stored, cs.records), vektest::ReadFile(m_File)) << cs.what;
    }
}

TEST_F(SearchResultStore, AFileThatCannotBeFinishedLeavesTheOldOneWhole)
{
    const List old{CApplicationInfo("old", "/old", "", 1)};
    List records;
    for (int i = 0; i < 4000; ++i) // several write buffers
        records.emplace_back("p" + std::to_string(i), "/opt/p" + std::to_string(i), "", 1);
    Store(old);
    const std::string before = vektest::ReadFile(m_File);
    const std::size_t size = Merged(List(), records).size();

    // too big for the caller's limit, by one byte, and just fitting
    EXPECT_EQ(ResultFileUpdate::TooBig, Update(records, true, size - 1));
    EXPECT_EQ(before, vektest::ReadFile(m_File));
    EXPECT_FALSE(LeftOver());

    // a text the loader would refuse: found after a buffer's worth was written
    List faulty = records;
    faulty[3000] = CApplicationInfo("bad", "/opt/bad\x01", "", 1);
    EXPECT_EQ(ResultFileUpdate::NotSaved, Update(faulty, true));
    EXPECT_EQ(before, vektest::ReadFile(m_File));
    EXPECT_FALSE(LeftOver());
    EXPECT_EQ(1,
              vektest::CountErrorLines("Can not save \"" + m_File +
                                       "\": program 3001: attribute \"path\" holds control character U+0001"));

    // the disk fills in the middle of the stream: a small file system over
    // the test's own configuration folder, for a while
    const std::string folder = std::filesystem::path(m_File).parent_path();
    ASSERT_EQ(0, mount("tmpfs", folder.c_str(), "tmpfs", 0, "size=96k,mode=0755"));
    Store(old);
    EXPECT_EQ(ResultFileUpdate::NotSaved, Update(records, true));
    EXPECT_EQ(before, vektest::ReadFile(m_File));
    EXPECT_FALSE(LeftOver());
    EXPECT_EQ(1, vektest::CountErrorLines("Can not save \"" + m_File + "\"", "No space left on device"));
    // and a file that fits is written there as ever
    EXPECT_EQ(ResultFileUpdate::Saved, Update(List(records.begin(), records.begin() + 100), true));
    EXPECT_EQ(Merged(List(), List(records.begin(), records.begin() + 100)), vektest::ReadFile(m_File));
    EXPECT_EQ(0, umount(folder.c_str()));

    EXPECT_EQ(ResultFileUpdate::Saved, Update(records, true, size));
    EXPECT_EQ(Merged(List(), records), vektest::ReadFile(m_File));
}

} // namespace
