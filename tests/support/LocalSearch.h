#ifndef VEKTEST_LOCALSEARCH_H
#define VEKTEST_LOCALSEARCH_H

// The in-process local search as its tests drive it: a folder of the test's
// own under /tmp, searches that wait for their callback, and the records the
// result file holds afterwards.

#include <stdlib.h>
#include <sys/stat.h>

#include <atomic>
#include <filesystem>
#include <map>
#include <ostream>
#include <string>
#include <system_error>

#include <gtest/gtest.h>

#include <ipcapi/IPCAPI.h>
#include <vekdata/SearchResultData.h>

#include "support/VEKTestHarness.h"

namespace vektest {

struct SearchRecord {
    std::string name;
    std::string icon;
    bool operator==(const SearchRecord& o) const { return name == o.name && icon == o.icon; }
};
typedef std::map<std::string, SearchRecord> SearchRecords; // by path

inline std::ostream& operator<<(std::ostream& out, const SearchRecord& r)
{
    return out << "{" << r.name << ", " << r.icon << "}";
}

// Every record of the result file; a path stored twice is a failure.
inline SearchRecords StoredRecords()
{
    SearchRecords records;
    LibVEKData::CSearchResultData data;
    if (data.LoadFromFile(ConfigPath("SearchResult.xml")) != 0)
        return records;
    for (const LibVEKData::CApplicationInfo* info : *data.GetPApplicationInfoList()) {
        EXPECT_EQ(0u, records.count(info->GetPath())) << "two records for " << info->GetPath();
        records[info->GetPath()] = SearchRecord{info->GetName(), info->GetCustomIcon()};
    }
    return records;
}

// A file with its folders; mode as given, whatever the umask.
inline void WriteFileWithMode(const std::string& path, const std::string& content, mode_t mode)
{
    std::filesystem::create_directories(std::filesystem::path(path).parent_path());
    ASSERT_TRUE(WriteFile(path, content)) << path;
    ASSERT_EQ(0, chmod(path.c_str(), mode)) << path;
}

// Counts the local searches that ended, as a registered receiver.
class SearchEndCounter : public IPCAPI::CStudentAPICallbackBase {
public:
    SearchEndCounter() { m_pStudentAPI->RegisterCallBack(this); }
    void SearchLocalProgramCallBack(std::string) override { m_Calls.fetch_add(1); }
    int Calls() const { return m_Calls.load(); }

private:
    std::atomic<int> m_Calls{0};
};

// A fresh folder under /tmp for one test and files in it, removed with all
// it holds.
class ScratchFolder {
protected:
    void MakeScratch(const std::string& name)
    {
        std::string pattern = "/tmp/" + name + "-XXXXXX";
        ASSERT_NE(nullptr, mkdtemp(&pattern[0]));
        m_Root = pattern;
    }
    void RemoveScratch()
    {
        std::error_code ignored;
        if (!m_Root.empty())
            std::filesystem::remove_all(m_Root, ignored);
        m_Root.clear();
    }

    std::string P(const std::string& relative) const { return m_Root + "/" + relative; }
    void File(const std::string& relative, const std::string& content, mode_t mode = 0755)
    {
        WriteFileWithMode(P(relative), content, mode);
    }

    std::string m_Root;
};

// The in-process backend and a fresh folder, removed afterwards.
class LocalSearchTest : public VEKTest, protected ScratchFolder {
protected:
    void SetUp() override
    {
        VEKTest::SetUp();
        MakeScratch("vek-search");
        IPCAPI::IPCStudentAPI::GetInstance()->SetTransport(nullptr);
    }
    void TearDown() override
    {
        RemoveScratch();
        VEKTest::TearDown();
    }

    // Starts a search and waits for its callback; the records of the result file.
    SearchRecords Search(const std::string& folder, int clearOld = 1, int timeoutMs = 20000)
    {
        SearchEndCounter ends;
        int op = 0;
        EXPECT_EQ(0, IPCAPI::IPCStudentAPI::GetInstance()->SearchLocalProgram(folder, op, clearOld)) << folder;
        EXPECT_NE(0, op);
        EXPECT_TRUE(WaitFor([&] { return ends.Calls() == 1; }, timeoutMs)) << folder;
        return StoredRecords();
    }
};

} // namespace vektest

#endif
