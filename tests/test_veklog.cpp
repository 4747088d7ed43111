// The log writer of libvek.

#include <fcntl.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <cstdlib>
#include <set>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include <vekdata/VEKLog.h>

#include "support/VEKTestHarness.h"

using namespace LibVEKData;

namespace {

// The mask can only be read by setting a new one, so it is set to 0 and put back at once. It
// belongs to the whole process: a file made by another thread between the two calls would get its
// mode unmasked, so call this while no other thread creates files.
unsigned CurrentUmask()
{
    const mode_t mask = umask(0);
    umask(mask);
    return static_cast<unsigned>(mask);
}

// The newline is dropped and a last piece without one still counts, so "a\nb" and "a\nb\n" both
// give two lines and empty text gives none. A line count taken from here therefore says nothing
// about a final newline.
std::vector<std::string> SplitLines(const std::string& text)
{
    std::vector<std::string> lines;
    std::istringstream in(text);
    std::string line;
    while (std::getline(in, line))
        lines.push_back(line);
    return lines;
}

struct ParsedLine {
    std::string marker; // "L2", "T6"
    std::string thread;
    std::string rest;   // "text | second"
};

// "2026-12-22 17:59:42.123 L2 [1234] text | second"
bool ParseLine(const std::string& line, ParsedLine& out)
{
    // Each 'd' stands for one digit and every other character must match itself, including the
    // closing blank, so the marker starts at index 24.
    const std::string stamp = "dddd-dd-dd dd:dd:dd.ddd ";
    if (line.size() < stamp.size())
        return false;
    for (size_t i = 0; i < stamp.size(); ++i) {
        const bool ok = (stamp[i] == 'd') ? (line[i] >= '0' && line[i] <= '9') : (line[i] == stamp[i]);
        if (!ok)
            return false;
    }
    size_t at = stamp.size();
    if (at >= line.size() || (line[at] != 'L' && line[at] != 'T'))
        return false;
    const size_t markerEnd = line.find(' ', at);
    // The first non-digit after the letter must be the blank itself: "L2 " passes, "L " and "L2x "
    // fail.
    if (markerEnd == std::string::npos || markerEnd == at + 1 ||
        line.find_first_not_of("0123456789", at + 1) != markerEnd)
        return false;
    // A failure further down leaves this field already filled, so use the result only after a true
    // return.
    out.marker = line.substr(at, markerEnd - at);
    at = markerEnd + 1;
    // The blank may be the last character, which puts the index at the line's size. compare
    // accepts that position and reports a mismatch, where a larger one would throw.
    if (line.compare(at, 1, "[") != 0)
        return false;
    const size_t close = line.find("] ", at);
    if (close == std::string::npos || close == at + 1 || line.find_first_not_of("0123456789", at + 1) != close)
        return false;
    // For "[1234] " the closing bracket is 5 past the opening one, so 5 - 1 = 4 digits are taken,
    // without the brackets.
    out.thread = line.substr(at + 1, close - at - 1);
    out.rest = line.substr(close + 2);
    return true;
}

// The kernel's thread number, which is what the log prints in brackets; pthread_self or
// std::this_thread::get_id would not give a comparable value.
unsigned long ThisThread()
{
    return static_cast<unsigned long>(syscall(SYS_gettid));
}

// Sends fd 2 to a file while it lives.
class StderrToFile {
public:
    explicit StderrToFile(const std::string& path) : m_Path(path)
    {
        // Text still buffered belongs to the old stderr and has to leave before the descriptor
        // changes.
        fflush(stderr);
        m_Saved = dup(STDERR_FILENO);
        // Truncating lets the same path serve several redirections in a row, each starting from an
        // empty file.
        int fd = open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
        dup2(fd, STDERR_FILENO);
        close(fd);
    }
    // Covers a test that leaves early through a failed ASSERT, which returns from the function
    // before an explicit call to Restore.
    ~StderrToFile() { Restore(); }
    std::string Restore()
    {
        // -1 marks the work as done, so a second call, such as the destructor's after an explicit
        // one, only reads the file again.
        if (m_Saved >= 0) {
            // Flushed while descriptor 2 still leads to the file; after dup2 the buffered rest
            // would land on the real stderr and be missing from the text returned.
            fflush(stderr);
            dup2(m_Saved, STDERR_FILENO);
            close(m_Saved);
            m_Saved = -1;
        }
        return vektest::ReadFile(m_Path);
    }

private:
    std::string m_Path;
    int m_Saved = -1;
};

class LogTest : public vektest::VEKTest {
protected:
    void SetUp() override
    {
        vektest::VEKTest::SetUp();
        // A fatal failure or skip in the base SetUp returns only from that function, so it has to
        // be checked here before the home folder is used.
        if (IsSkipped() || HasFatalFailure())
            return;
        const char* env = getenv("VEK_LOG_FILE");
        // Unset and set-but-empty are kept apart because TearDown must restore them differently.
        // The value is copied into a string, as later setenv calls may invalidate the pointer.
        m_HadVariable = (env != nullptr);
        m_Variable = m_HadVariable ? env : "";
        m_Path = vektest::HomeDir() + "/test.log";
        CVEKLog::SetLogFile(m_Path);
    }

    void TearDown() override
    {
        if (m_HadVariable)
            setenv("VEK_LOG_FILE", m_Variable.c_str(), 1);
        else
            unsetenv("VEK_LOG_FILE");
        // An empty path drops the test's own choice, so the restored variable or the default
        // decides again.
        CVEKLog::SetLogFile("");
        vektest::VEKTest::TearDown();
    }

    std::vector<std::string> FileLines(const std::string& path) { return SplitLines(vektest::ReadFile(path)); }

    std::string m_Path;
    bool m_HadVariable = false;
    std::string m_Variable;
};

TEST_F(LogTest, LinesCarryTimeLevelThreadAndText)
{
    CVEKLog::WriteLine("CVEKWindowBase::Show >>Start", LOG_LEVEL_TRACE, "", false);
    CVEKLog::WriteLine("notice", LOG_LEVEL_INFO, "", false);
    CVEKLog::WriteLine("Save USB Policy Failure!", LOG_LEVEL_ERROR, "detail", false);
    CVEKLog::WriteLine(CVEKLogData::TAG_STUDENT_API, "SearchLocalProgram", "");
    CVEKLog::WriteLine(CVEKLogData::TAG_TEACHER_API, "SearchProgram", "/usr");

    const std::vector<std::string> lines = FileLines(m_Path);
    ASSERT_EQ(5u, lines.size());
    // One row per call above, in the order written. Calls with a level give 'L' and its number,
    // calls with a tag give 'T' and its number, and an empty second text leaves out the " | ".
    const struct {
        const char* marker;
        const char* rest;
    } expected[] = {
        {"L0", "CVEKWindowBase::Show >>Start"}, {"L1", "notice"}, {"L2", "Save USB Policy Failure! | detail"},
        {"T1", "SearchLocalProgram"},           {"T6", "SearchProgram | /usr"},
    };
    for (size_t i = 0; i < lines.size(); ++i) {
        ParsedLine parsed;
        ASSERT_TRUE(ParseLine(lines[i], parsed)) << lines[i];
        EXPECT_EQ(expected[i].marker, parsed.marker);
        EXPECT_EQ(std::to_string(ThisThread()), parsed.thread);
        EXPECT_EQ(expected[i].rest, parsed.rest);
    }

    const std::vector<CVEKLogRecord> records = vektest::LogLines();
    ASSERT_EQ(5u, records.size());
    EXPECT_EQ(LOG_LEVEL_ERROR, records[2].level);
    // A record has either a level or a tag; the other one is -1.
    EXPECT_EQ(-1, records[2].tag);
    EXPECT_EQ("detail", records[2].second);
    EXPECT_EQ(-1, records[4].level);
    EXPECT_EQ(CVEKLogData::TAG_TEACHER_API, records[4].tag);
    EXPECT_EQ("/usr", records[4].second);
    EXPECT_EQ(ThisThread(), records[4].thread);
}

TEST_F(LogTest, ControlCharactersCannotBreakALine)
{
    // The backslash is in the text because it must be escaped too, or a literal "\n" typed as two
    // characters would look the same in the log as an escaped newline.
    const std::string text = "one\ntwo\r\nthree\\ tab\there \x01\x7f end";
    CVEKLog::WriteLine(text, LOG_LEVEL_ERROR, "second\nline", false);
    const std::vector<std::string> lines = FileLines(m_Path);
    ASSERT_EQ(1u, lines.size());
    ParsedLine parsed;
    ASSERT_TRUE(ParseLine(lines[0], parsed)) << lines[0];
    EXPECT_EQ("one\\ntwo\\r\\nthree\\\\ tab\\there \\x01\\x7f end | second\\nline", parsed.rest);
    // The capture keeps the text as given.
    ASSERT_EQ(1u, vektest::LogLines().size());
    EXPECT_EQ(text, vektest::LogLines()[0].text);
}

// A caller's 33 MB path is not a 33 MB line: long values are cut, with their
// length, and never inside a UTF-8 character.
TEST_F(LogTest, LongValuesAreCutWithTheirLength)
{
    const std::string umlauts = std::string(1023, 'a') + "\xc3\xa4\xc3\xa4"; // the first "ä" straddles byte 1024
    struct Case {
        std::string text, second;
        std::string expected;
    } cases[] = {
        {std::string(1024, 'p'), "", std::string(1024, 'p')},
        {std::string(5000, 'p'), "id=1", std::string(1024, 'p') + "... (5000 bytes) | id=1"},
        {"search", std::string(3 << 20, '/'), "search | " + std::string(1024, '/') + "... (3145728 bytes)"},
        {umlauts, "", std::string(1023, 'a') + "... (1027 bytes)"},
    };
    size_t written = 0;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.expected.substr(c.expected.size() - 20));
        CVEKLog::WriteLine(c.text, LOG_LEVEL_ERROR, c.second, false);
        const std::vector<std::string> lines = FileLines(m_Path);
        ASSERT_EQ(++written, lines.size());
        ParsedLine parsed;
        ASSERT_TRUE(ParseLine(lines.back(), parsed));
        EXPECT_EQ(c.expected, parsed.rest);
    }
}

TEST_F(LogTest, LinesFromManyThreadsStayWhole)
{
    // Padding runs from 40 characters of 'a' for thread 0 to 40 + 97 * 7 = 719 of 'h' for thread
    // 7.
    const int threads = 8;
    const int perThread = 2000;
    std::vector<std::thread> workers;
    for (int t = 0; t < threads; ++t) {
        workers.emplace_back([t]() {
            // Each thread writes lines of its own length, so a torn line shows.
            const std::string padding(40 + 97 * t, static_cast<char>('a' + t));
            for (int n = 0; n < perThread; ++n)
                CVEKLog::WriteLine("worker " + std::to_string(t) + " line " + std::to_string(n) + " " + padding,
                                   LOG_LEVEL_INFO, "", false);
        });
    }
    for (std::thread& worker : workers)
        worker.join();

    const std::vector<std::string> lines = FileLines(m_Path);
    ASSERT_EQ(static_cast<size_t>(threads * perThread), lines.size());
    std::set<std::pair<int, int>> seen;
    std::vector<int> next(threads, 0);
    for (const std::string& line : lines) {
        ParsedLine parsed;
        ASSERT_TRUE(ParseLine(line, parsed)) << line;
        int t = -1, n = -1, used = 0;
        // %n stores how many characters were consumed and does not add to the result, hence 2. The
        // blank before it skips the separator, so the padding starts at this offset.
        ASSERT_EQ(2, sscanf(parsed.rest.c_str(), "worker %d line %d %n", &t, &n, &used)) << line;
        // The range is checked before the number indexes the counters below.
        ASSERT_GE(t, 0);
        ASSERT_LT(t, threads);
        EXPECT_EQ(std::string(40 + 97 * t, static_cast<char>('a' + t)), parsed.rest.substr(used)) << line;
        // One thread's lines keep their order.
        EXPECT_EQ(next[t], n);
        // Counting goes on from the number actually read, so one lost line gives one mismatch
        // rather than one for every line after it.
        next[t] = n + 1;
        seen.insert({t, n});
    }
    // With the line count already equal to 16000, as many distinct pairs mean that none is doubled
    // or lost.
    EXPECT_EQ(static_cast<size_t>(threads * perThread), seen.size());
    EXPECT_EQ(static_cast<size_t>(threads * perThread), vektest::LogLines().size());
}

TEST_F(LogTest, FallsBackToStderrWhenTheFileCannotBeOpened)
{
    // A plain file used as a folder makes the open fail whatever the user's rights, so the test
    // also works as root, where permission bits would not stop it.
    const std::string blocker = vektest::HomeDir() + "/plain-file";
    ASSERT_TRUE(vektest::WriteFile(blocker, "not a folder"));
    const std::string unusable = blocker + "/libvek.log";
    CVEKLog::SetLogFile(unusable);
    EXPECT_EQ(unusable, CVEKLog::GetLogFile());
    {
        StderrToFile redirect(vektest::HomeDir() + "/stderr.txt");
        CVEKLog::WriteLine("first \n line", LOG_LEVEL_ERROR, "", false);
        CVEKLog::WriteLine("second line", LOG_LEVEL_TRACE, "", false);
        const std::string err = redirect.Restore();
        EXPECT_NE(std::string::npos, err.find("cannot open log file \"" + unusable + "\"")) << err;
        const std::vector<std::string> lines = SplitLines(err);
        // The warning has no time stamp and fails ParseLine, so only real log lines are counted.
        // The newline inside the first text must be escaped on this route as well.
        int logLines = 0;
        for (const std::string& line : lines) {
            ParsedLine parsed;
            if (ParseLine(line, parsed)) {
                ++logLines;
                EXPECT_TRUE(parsed.rest == "first \\n line" || parsed.rest == "second line") << line;
            }
        }
        EXPECT_EQ(2, logLines) << err;
    }
    EXPECT_EQ(2u, vektest::LogLines().size());

    // A usable file is taken at once after SetLogFile.
    CVEKLog::SetLogFile(m_Path);
    CVEKLog::WriteLine("back in the file", LOG_LEVEL_INFO, "", false);
    const std::vector<std::string> lines = FileLines(m_Path);
    ASSERT_EQ(1u, lines.size());
    EXPECT_NE(std::string::npos, lines[0].find("back in the file"));
}

TEST_F(LogTest, SymlinkAtThePathSendsLinesToStderrWithOneWarning)
{
    const std::string target = vektest::HomeDir() + "/elsewhere.log";
    ASSERT_TRUE(vektest::WriteFile(target, ""));
    const std::string link = vektest::HomeDir() + "/planted.log";
    ASSERT_EQ(0, symlink(target.c_str(), link.c_str()));
    // The second round clears the path set by the first, so that the variable decides. The warning
    // is expected again in each round, so choosing a file must also renew the one-time warning.
    for (bool byVariable : {false, true}) {
        SCOPED_TRACE(byVariable ? "VEK_LOG_FILE" : "SetLogFile");
        if (byVariable) {
            setenv("VEK_LOG_FILE", link.c_str(), 1);
            CVEKLog::SetLogFile("");
        } else {
            CVEKLog::SetLogFile(link);
        }
        StderrToFile redirect(vektest::HomeDir() + "/stderr.txt");
        for (int i = 0; i < 3; ++i)
            CVEKLog::WriteLine("line " + std::to_string(i), LOG_LEVEL_ERROR, "", false);
        const std::string err = redirect.Restore();
        int warnings = 0, logLines = 0;
        for (const std::string& line : SplitLines(err)) {
            ParsedLine parsed;
            if (ParseLine(line, parsed))
                ++logLines;
            else if (line.find("cannot open log file \"" + link + "\"") != std::string::npos &&
                     line.find("symbolic link") != std::string::npos)
                ++warnings;
        }
        EXPECT_EQ(1, warnings) << err;
        EXPECT_EQ(3, logLines) << err;
        // Still empty, so nothing was written through the link.
        EXPECT_EQ("", vektest::ReadFile(target));
    }
}

TEST_F(LogTest, FlagCopiesTheLineToStderr)
{
    StderrToFile redirect(vektest::HomeDir() + "/stderr.txt");
    CVEKLog::WriteLine("quiet", LOG_LEVEL_INFO, "", false);
    CVEKLog::WriteLine("loud", LOG_LEVEL_INFO, "", true);
    const std::string err = redirect.Restore();
    EXPECT_EQ(std::string::npos, err.find("quiet"));
    // The newline right after the text shows that the copy is a complete line and that an empty
    // second text adds no separator.
    EXPECT_NE(std::string::npos, err.find("L1 [" + std::to_string(ThisThread()) + "] loud\n"));
    EXPECT_EQ(2u, FileLines(m_Path).size());
}

TEST_F(LogTest, VariableAndSetLogFileChooseTheFile)
{
    const std::string fromVariable = vektest::HomeDir() + "/from-variable.log";
    const std::string fromCall = vektest::HomeDir() + "/from-call.log";
    setenv("VEK_LOG_FILE", fromVariable.c_str(), 1);
    CVEKLog::SetLogFile("");
    EXPECT_EQ(fromVariable, CVEKLog::GetLogFile());
    CVEKLog::WriteLine("to the variable's file", LOG_LEVEL_INFO, "", false);

    // The variable is still set here, so this shows that an explicit path wins over it.
    CVEKLog::SetLogFile(fromCall);
    EXPECT_EQ(fromCall, CVEKLog::GetLogFile());
    CVEKLog::WriteLine("to the chosen file", LOG_LEVEL_INFO, "", false);

    EXPECT_EQ(1u, FileLines(fromVariable).size());
    ASSERT_EQ(1u, FileLines(fromCall).size());
    EXPECT_NE(std::string::npos, FileLines(fromCall)[0].find("to the chosen file"));

    unsetenv("VEK_LOG_FILE");
    CVEKLog::SetLogFile("");
    EXPECT_EQ("/var/log/VEK/libvek.log", CVEKLog::GetLogFile());
    // An empty variable counts as unset and gives the default path.
    setenv("VEK_LOG_FILE", "", 1);
    EXPECT_EQ("/var/log/VEK/libvek.log", CVEKLog::GetLogFile());
}

TEST_F(LogTest, AppendsAndCreatesTheFolder)
{
    ASSERT_TRUE(vektest::WriteFile(m_Path, "earlier line\n"));
    CVEKLog::WriteLine("later line", LOG_LEVEL_INFO, "", false);
    const std::vector<std::string> lines = FileLines(m_Path);
    ASSERT_EQ(2u, lines.size());
    EXPECT_EQ("earlier line", lines[0]);

    // The test makes none of the folders below the home folder, so the writer has to create the
    // whole chain.
    const std::string nested = vektest::HomeDir() + "/var/log/VEK/libvek.log";
    CVEKLog::SetLogFile(nested);
    CVEKLog::WriteLine("in a new folder", LOG_LEVEL_INFO, "", false);
    EXPECT_EQ(1u, FileLines(nested).size());
    struct stat st;
    ASSERT_EQ(0, stat(nested.c_str(), &st));
    // The writer asks for 0644 and the process mask takes bits away: 022 leaves 0644, 077 leaves
    // 0600. The 0777 strips the file type bits from st_mode.
    EXPECT_EQ(0644u & ~CurrentUmask(), st.st_mode & 0777u);
}

TEST_F(LogTest, CaptureCanBeTurnedOffAndCleared)
{
    CVEKLog::WriteLine("kept", LOG_LEVEL_INFO, "", false);
    CVEKLog::SetCapture(false);
    CVEKLog::WriteLine("not kept", LOG_LEVEL_INFO, "", false);
    CVEKLog::SetCapture(true);
    // Still one record: turning the capture off and on again neither drops what it held nor picks
    // up the line written in between.
    ASSERT_EQ(1u, CVEKLog::GetCaptured().size());
    EXPECT_EQ("kept", CVEKLog::GetCaptured()[0].text);
    CVEKLog::ClearCaptured();
    EXPECT_TRUE(CVEKLog::GetCaptured().empty());
    // The file gets every line whatever the capture does.
    EXPECT_EQ(2u, FileLines(m_Path).size());
}

} // namespace
