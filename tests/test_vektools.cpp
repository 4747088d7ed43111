// String and file helpers of libvek, and the theme file.

#include <sys/stat.h>

#include <string>

#include <vekdata/VEKDataTools.h>
#include <vekdata/VEKLog.h>

#include "support/DataFiles.h"
#include "support/VEKTestHarness.h"

using namespace LibVEKData;

namespace {

// Checks the string and file helpers of CVEKDataTools and the reading of the theme file. The text
// helpers run through tables of inputs with their expected results. The theme tests write a file
// at the configured path, call GetCurrentThemeName and look at its three outputs. The log is state
// shared between steps: ExpectThemeRefused counts its error lines, so a test that calls it
// repeatedly has to clear the log before each call.
class ToolsTest : public vektest::VEKTest {};

// The cast keeps EXPECT_EQ from comparing a signed literal with an unsigned size.
int ErrorLineCount() { return static_cast<int>(vektest::ErrorLines().size()); }

// The theme file is refused: the three outputs keep what they held, and one
// level-2 line says why.
void ExpectThemeRefused(const std::string& held)
{
    // The callers pass non-empty text, so an output that is cleared or half filled before the
    // refusal shows up as a difference.
    std::string theme = held, font = held, other = held;
    EXPECT_NE(0, CVEKDataTools::GetCurrentThemeName(theme, font, other));
    EXPECT_EQ(held, theme);
    EXPECT_EQ(held, font);
    EXPECT_EQ(held, other);
    // Counts the whole captured log, not just this call, so an error line left from an earlier
    // step breaks the match.
    EXPECT_EQ(1, ErrorLineCount());
}

// Counts pieces, not bytes: a two-byte character repeated 64 times gives 128 bytes, which tells a
// limit on characters from a limit on bytes. Zero or fewer times gives an empty string.
std::string Repeat(const std::string& piece, int times)
{
    std::string out;
    for (int i = 0; i < times; ++i)
        out += piece;
    return out;
}

TEST_F(ToolsTest, FileExistSeesFilesAndFolders)
{
    const std::string file = vektest::HomeDir() + "/file";
    ASSERT_TRUE(vektest::WriteFile(file, ""));
    EXPECT_EQ(1, CVEKDataTools::FileExist(file));
    EXPECT_EQ(1, CVEKDataTools::FileExist(vektest::HomeDir()));
    // An absolute path outside HomeDir, so the image has to be present under /etc/VEK where the
    // test runs.
    EXPECT_EQ(1, CVEKDataTools::FileExist("/etc/VEK/image/gui_default_app.png"));
    EXPECT_EQ(0, CVEKDataTools::FileExist(file + ".missing"));
    // Uses a regular file as if it were a folder. The system reports this with another error than
    // a missing name, and it must still count as absent.
    EXPECT_EQ(0, CVEKDataTools::FileExist(file + "/below"));
    EXPECT_EQ(0, CVEKDataTools::FileExist(""));
    // Read as a C string this would end at the NUL and name the existing file; 0 is right only
    // when the full length is considered.
    EXPECT_EQ(0, CVEKDataTools::FileExist(file + std::string(1, '\0') + "x"));
}

TEST_F(ToolsTest, TrimsRemoveOnlyTheirCharactersAtTheEnds)
{
    // Blanks are space and tab, breaks are CR and LF, and a character of the other kind stops a
    // trim. So " \n x \n " loses just its outer spaces to the first helper, and nothing to the
    // second, because a blank stands outermost.
    const struct {
        const char* in;
        const char* blanksTrimmed;
        const char* breaksTrimmed;
    } cases[] = {
        {"", "", ""},
        {"   ", "", "   "},
        {"\t \t", "", "\t \t"},
        {"\r\n\n", "\r\n\n", ""},
        {"  Office  ", "Office", "  Office  "},
        {"\tTab\t", "Tab", "\tTab\t"},
        {"\nName\r\n", "\nName\r\n", "Name"},
        {"a b\tc", "a b\tc", "a b\tc"},
        {"line\nbreak", "line\nbreak", "line\nbreak"},
        {" \n x \n ", "\n x \n", " \n x \n "},
        {"\n x \n", "\n x \n", " x "},
        {"\xC2\xA0nbsp\xC2\xA0", "\xC2\xA0nbsp\xC2\xA0", "\xC2\xA0nbsp\xC2\xA0"},
    };
    for (const auto& c : cases) {
        // Both helpers edit their argument in place, so each gets a fresh copy of the input.
        std::string blanks = c.in;
        CVEKDataTools::TrimSpaceBeforeAndAfterString(blanks);
        EXPECT_EQ(c.blanksTrimmed, blanks) << "[" << c.in << "]";
        std::string breaks = c.in;
        CVEKDataTools::TrimEnterCharacterOfString(breaks);
        EXPECT_EQ(c.breaksTrimmed, breaks) << "[" << c.in << "]";
    }
}

TEST_F(ToolsTest, IsInputValidRefusesWithAClearMessage)
{
    // 0 accepts, -1 means nothing but blanks, -2 too long, -3 a control character or separator, -4
    // malformed UTF-8. The length limit is tested on both sides: 64 characters pass and 65 fail,
    // with one-byte and two-byte characters alike.
    const struct {
        // A std::string rather than a char pointer, because one case carries a NUL inside its five
        // bytes and would otherwise be cut to "nul".
        std::string text;
        int result;
        const char* message; // part of the message; "" for accepted names
    } cases[] = {
        {"Office", 0, ""},
        {"Spiele \xF0\x9F\x8E\xAE", 0, ""},
        {"Tom & Jerry <3> \"quoted\" %s", 0, ""},
        {" leading blank", 0, ""},
        {Repeat("\xC3\xA9", 64), 0, ""}, // 64 characters, 128 bytes
        {Repeat("\xF0\x9F\x98\x80", 64), 0, ""}, // 64 emoji
        {"", -1, "empty"},
        {"   ", -1, "empty"},
        {"\t \t", -1, "empty"},
        {Repeat("a", 65), -2, "64 characters"},
        {Repeat("\xC3\xA9", 65), -2, "64 characters"},
        {"a\tb", -3, "control"},
        {"a\nb", -3, "control"},
        {"name\r", -3, "control"},
        {"bell\a", -3, "control"},
        {"del\x7f", -3, "control"},
        {"c1 \xC2\x85", -3, "control"}, // U+0085 next line
        {"sep \xE2\x80\xA8", -3, "control"}, // U+2028 line separator
        {std::string("nul\0x", 5), -3, "control"},
        {"bad \xFF", -4, "UTF-8"},
        {"overlong \xC0\xAF", -4, "UTF-8"},
        {"cut \xE6\xBC", -4, "UTF-8"},
        {"surrogate \xED\xA0\x80", -4, "UTF-8"},
    };
    for (const auto& c : cases) {
        // Starts with old text so that an accepted name has to clear the message, not merely leave
        // it alone.
        std::string error = "stale";
        const int result = CVEKDataTools::IsInputValid(c.text, error);
        if (c.result == 0) {
            EXPECT_EQ(0, result) << c.text;
            EXPECT_EQ("", error) << c.text;
        } else {
            EXPECT_EQ(c.result, result) << c.text;
            // Looks for a key word only, so the rest of the wording may change without breaking
            // the test.
            EXPECT_NE(std::string::npos, error.find(c.message)) << c.text << ": " << error;
            EXPECT_EQ('.', error.back()) << error;
        }
    }
}

TEST_F(ToolsTest, ThemeNameComesFromTheThemeFile)
{
    // No file yet.
    ExpectThemeRefused("old");
    EXPECT_EQ(1, vektest::CountLine("Can not load \"" VEK_CONFIG_DIR "ThemeSetting.xml\": file does not exist"));

    // The expected values below come from the file in the source tree, so changing its theme or
    // font means changing them too.
    const std::string shipped = vektest::ReadFile(VEK_SOURCE_DIR "/data/ThemeSetting.xml");
    ASSERT_FALSE(shipped.empty());
    ASSERT_TRUE(vektest::WriteFile(vektest::ConfigPath(VEK_THEME_SETTING_FILE), shipped));
    std::string theme, font, other;
    EXPECT_EQ(0, CVEKDataTools::GetCurrentThemeName(theme, font, other));
    EXPECT_EQ("Blue", theme);
    EXPECT_EQ("Sans 10", font);
    EXPECT_EQ("", other);

    ASSERT_TRUE(vektest::WriteFile(vektest::ConfigPath(VEK_THEME_SETTING_FILE),
                                   "<ThemeSetting version=\"1\" theme=\"Gr\xC3\xBCn\"/>"));
    // The strings still hold the previous result. This file has no font attribute, so "Sans 10"
    // must be replaced by an empty string instead of surviving.
    EXPECT_EQ(0, CVEKDataTools::GetCurrentThemeName(theme, font, other));
    EXPECT_EQ("Gr\xC3\xBCn", theme);
    EXPECT_EQ("", font);
}

TEST_F(ToolsTest, BadThemeFilesChangeNothing)
{
    // The quote and line break cases use XML entities, which keeps the file well-formed: the
    // refusal has to come from checking the decoded value, not from the parser.
    const struct {
        const char* what;
        std::string content;
    } cases[] = {
        {"empty", ""},
        {"truncated", "<ThemeSetting version=\"1\" theme=\"Bl"},
        {"wrong root", "<TabNavigation version=\"1\"/>"},
        {"wrong version", "<ThemeSetting version=\"3\" theme=\"Blue\"/>"},
        {"no theme", "<ThemeSetting version=\"1\" font=\"Sans 10\"/>"},
        {"empty theme", "<ThemeSetting version=\"1\" theme=\"\"/>"},
        {"theme leaves the folder", "<ThemeSetting version=\"1\" theme=\"../../tmp\"/>"},
        {"theme is a parent", "<ThemeSetting version=\"1\" theme=\"..\"/>"},
        {"quote in theme", "<ThemeSetting version=\"1\" theme=\"a&quot;b\"/>"},
        {"quote in font", "<ThemeSetting version=\"1\" theme=\"Blue\" font=\"Sans&quot; 10\"/>"},
        {"line break in font", "<ThemeSetting version=\"1\" theme=\"Blue\" font=\"Sans&#10;10\"/>"},
        {"invalid UTF-8", "<ThemeSetting version=\"1\" theme=\"\xFF\"/>"},
    };
    for (const auto& c : cases) {
        // Names the case in failures reported from inside ExpectThemeRefused, which would
        // otherwise look the same for each entry.
        SCOPED_TRACE(c.what);
        ASSERT_TRUE(vektest::WriteFile(vektest::ConfigPath(VEK_THEME_SETTING_FILE), c.content));
        vektest::ClearLog();
        ExpectThemeRefused("keep");
    }
    // A folder where the file should be.
    ASSERT_EQ(0, unlink(vektest::ConfigPath(VEK_THEME_SETTING_FILE).c_str()));
    ASSERT_EQ(0, mkdir(vektest::ConfigPath(VEK_THEME_SETTING_FILE).c_str(), 0755));
    std::string theme, font, other;
    // Checks the result only; the outputs and the log are left open for this case.
    EXPECT_NE(0, CVEKDataTools::GetCurrentThemeName(theme, font, other));
}

} // namespace
