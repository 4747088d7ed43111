#ifndef VEKTEST_DATAFILES_H
#define VEKTEST_DATAFILES_H

// What the data-file tests share: a folder of their own below the private
// HOME, the level-2 lines libvek wrote, and the entries a folder holds.

#include <dirent.h>
#include <sys/stat.h>

#include <algorithm>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include <vekdata/VEKLog.h>

#include "support/VEKTestHarness.h"

namespace vektest {

// The level-2 lines libvek wrote (no GUI tag).
inline std::vector<LibVEKData::CVEKLogRecord> ErrorLines()
{
    return LinesWhere([](const LibVEKData::CVEKLogRecord& record) {
        return record.tag == -1 && record.level == LibVEKData::LOG_LEVEL_ERROR;
    });
}

// Exactly one level-2 line, holding every one of parts.
inline ::testing::AssertionResult OneErrorWith(const std::vector<std::string>& parts)
{
    const std::vector<LibVEKData::CVEKLogRecord> errors = ErrorLines();
    if (errors.size() != 1) {
        ::testing::AssertionResult result = ::testing::AssertionFailure() << errors.size() << " level-2 lines:";
        for (const LibVEKData::CVEKLogRecord& record : errors)
            result << "\n  " << record.text;
        return result;
    }
    for (const std::string& part : parts)
        if (errors[0].text.find(part) == std::string::npos)
            return ::testing::AssertionFailure() << "line \"" << errors[0].text << "\" lacks \"" << part << "\"";
    return ::testing::AssertionSuccess();
}

// The names in folder, sorted, without "." and "..".
inline std::vector<std::string> FolderEntries(const std::string& folder)
{
    std::vector<std::string> names;
    if (DIR* dir = opendir(folder.c_str())) {
        while (struct dirent* entry = readdir(dir))
            if (std::string(entry->d_name) != "." && std::string(entry->d_name) != "..")
                names.push_back(entry->d_name);
        closedir(dir);
    }
    std::sort(names.begin(), names.end());
    return names;
}

// A fresh folder for the test's files.
class DataFolderTest : public VEKTest {
protected:
    void SetUp() override
    {
        VEKTest::SetUp();
        if (IsSkipped() || HasFatalFailure())
            return;
        m_Dir = HomeDir() + "/data";
        ASSERT_EQ(0, mkdir(m_Dir.c_str(), 0755));
    }

    std::string PathOf(const std::string& name) const { return m_Dir + "/" + name; }

    std::string m_Dir;
};

} // namespace vektest

#endif
