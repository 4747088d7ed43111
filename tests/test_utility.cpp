// Theme and locale utility: the per-user rc file, theme and font switching
// announced to other GTK programs, and the text domain binding.

#include <LibVEKGUI/CUtility.h>

#include <fcntl.h>
#include <libintl.h>
#include <pwd.h>
#include <signal.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>
#include <utime.h>

#include <cstdlib>
#include <string>
#include <vector>

#include "support/VEKTestHarness.h"

using LibVEKGUI::CUtility;
using namespace vektest;

namespace {

const char* const CLOSING = "# -- THEME AUTO-WRITTEN DO NOT EDIT\n";

std::string ThemeFile(const std::string& theme) { return ConfigPath("theme/" + theme + "/gtkrc"); }

std::string IncludeBlock(const std::string& path) { return std::string(CLOSING) + "include \"" + path + "\"\n\n"; }

std::string FontBlocks(const std::string& font)
{
    return "style \"user-font\"\n{\n  font_name=\"" + font + "\"\n}\nwidget_class \"*\" style \"user-font\"\n\n" +
        "gtk-font-name=\"" + font + "\"\n";
}

std::string MineBlock(const std::string& home) { return "include \"" + home + "/.gtkrc.mine\"\n\n" + CLOSING; }

mode_t ModeOf(const std::string& path)
{
    struct stat info;
    return stat(path.c_str(), &info) == 0 ? (info.st_mode & 07777) : 0;
}

class UtilityTest : public VEKTest {
protected:
    void SetUp() override
    {
        VEKTest::SetUp();
        if (IsSkipped())
            return;
        // The statics come from HOME at load; point them at this test's HOME.
        saved = {CUtility::m_Font, CUtility::m_ThemePath, CUtility::m_Homedir, CUtility::m_RCFilePath};
        CUtility::m_Font = "Sans 10";
        CUtility::m_ThemePath = ThemeFile("Blue");
        CUtility::m_Homedir = HomeDir();
        CUtility::m_RCFilePath = HomeDir() + "/.vek/gtkrc-2.0";
        rcFile = CUtility::m_RCFilePath;
    }
    void TearDown() override
    {
        if (!saved.empty()) {
            CUtility::m_Font = saved[0];
            CUtility::m_ThemePath = saved[1];
            CUtility::m_Homedir = saved[2];
            CUtility::m_RCFilePath = saved[3];
        }
        VEKTest::TearDown();
    }
    void WriteThemeSetting(const std::string& theme, const std::string& font)
    {
        ASSERT_TRUE(WriteFile(ConfigPath("ThemeSetting.xml"),
                              "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<ThemeSetting version=\"1\" theme=\"" +
                                  theme + "\" font=\"" + font + "\" other=\"\" />\n"));
    }
    void WriteTheme(const std::string& theme, const std::string& body)
    {
        ASSERT_EQ(0, g_mkdir_with_parents(ConfigPath("theme/" + theme).c_str(), 0755));
        ASSERT_TRUE(WriteFile(ThemeFile(theme), body));
    }
    std::vector<std::string> saved;
    std::string rcFile;
};

TEST_F(UtilityTest, WritesTheBlocksThatHaveAValue)
{
    const std::string home = HomeDir();
    struct Case {
        std::string themePath;
        std::string font;
        std::string expected;
    };
    const std::vector<Case> cases = {
        {ThemeFile("Blue"), "Sans 10", IncludeBlock(ThemeFile("Blue")) + FontBlocks("Sans 10") + MineBlock(home)},
        {"", "Serif 12", FontBlocks("Serif 12") + MineBlock(home)},
        {ThemeFile("Red"), "", IncludeBlock(ThemeFile("Red")) + MineBlock(home)},
        {"", "", MineBlock(home)},
    };
    for (const Case& c : cases) {
        CUtility::m_ThemePath = c.themePath;
        CUtility::m_Font = c.font;
        EXPECT_EQ(0, CUtility::WriteRCFile());
        EXPECT_EQ(c.expected, ReadFile(rcFile)) << "theme path \"" << c.themePath << "\", font \"" << c.font << "\"";
    }
}

TEST_F(UtilityTest, MakesThePrivateFolderAndAReadableFile)
{
    ASSERT_FALSE(g_file_test((HomeDir() + "/.vek").c_str(), G_FILE_TEST_EXISTS));
    EXPECT_EQ(0, CUtility::WriteRCFile());
    EXPECT_EQ(0700u, ModeOf(HomeDir() + "/.vek"));
    EXPECT_EQ(0644u, ModeOf(rcFile));
    // A second write replaces the file whole and keeps its mode.
    CUtility::m_Font = "Serif 9";
    EXPECT_EQ(0, CUtility::WriteRCFile());
    EXPECT_NE(std::string::npos, ReadFile(rcFile).find("font_name=\"Serif 9\""));
    EXPECT_EQ(0644u, ModeOf(rcFile));
}

TEST_F(UtilityTest, UnwritableLocationIsReportedNotCreated)
{
    CUtility::m_RCFilePath = HomeDir() + "/missing/.vek/gtkrc-2.0";
    EXPECT_EQ(-1, CUtility::WriteRCFile());
    EXPECT_TRUE(HasErrorLine());
    EXPECT_FALSE(g_file_test((HomeDir() + "/missing").c_str(), G_FILE_TEST_EXISTS));
}

TEST_F(UtilityTest, SwitchChangesOnlyWhatIsGiven)
{
    EXPECT_EQ(0, CUtility::SwitchTheme("Red", ""));
    EXPECT_EQ(ThemeFile("Red"), CUtility::m_ThemePath);
    EXPECT_EQ("Sans 10", CUtility::m_Font);
    EXPECT_EQ(IncludeBlock(ThemeFile("Red")) + FontBlocks("Sans 10") + MineBlock(HomeDir()), ReadFile(rcFile));

    EXPECT_EQ(0, CUtility::SwitchTheme("", "Serif 14"));
    EXPECT_EQ(ThemeFile("Red"), CUtility::m_ThemePath);
    EXPECT_EQ(IncludeBlock(ThemeFile("Red")) + FontBlocks("Serif 14") + MineBlock(HomeDir()), ReadFile(rcFile));
}

TEST_F(UtilityTest, SwitchWithNothingGivenStillRewrites)
{
    ASSERT_TRUE(g_mkdir_with_parents((HomeDir() + "/.vek").c_str(), 0700) == 0);
    ASSERT_TRUE(WriteFile(rcFile, "# edited by hand\n"));
    EXPECT_EQ(0, CUtility::SwitchTheme("", ""));
    EXPECT_EQ(IncludeBlock(ThemeFile("Blue")) + FontBlocks("Sans 10") + MineBlock(HomeDir()), ReadFile(rcFile));
}

TEST_F(UtilityTest, RefusesValuesThatWouldBreakTheRcFile)
{
    ASSERT_EQ(0, CUtility::SwitchTheme("Green", "Sans 11"));
    const std::string before = ReadFile(rcFile);
    struct Case {
        std::string theme;
        std::string font;
    };
    const std::vector<Case> cases = {
        {"..", ""},       {".", ""},         {"../../tmp/x", ""},           {"a/b", ""},          {"Blue\"", ""},
        {"Blue\\", ""},   {"Blue\nRed", ""}, {std::string("Bl\x01ue"), ""}, {"", "Sans\" 10"},    {"", "Sans\\ 10"},
        {"", "Sans\n10"}, {"", "Sans\r10"},  {"Red", "Sans\"10"},           {"../Red", "Sans 9"},
    };
    for (const Case& c : cases) {
        ClearLog();
        EXPECT_EQ(-1, CUtility::SwitchTheme(c.theme, c.font))
            << "theme \"" << c.theme << "\", font \"" << c.font << "\"";
        EXPECT_TRUE(HasErrorLine()) << "theme \"" << c.theme << "\", font \"" << c.font << "\"";
        EXPECT_EQ(ThemeFile("Green"), CUtility::m_ThemePath);
        EXPECT_EQ("Sans 11", CUtility::m_Font);
        EXPECT_EQ(before, ReadFile(rcFile));
    }
}

TEST_F(UtilityTest, WriteRefusesUnsafeStaticsSetByAHost)
{
    ASSERT_EQ(0, CUtility::WriteRCFile());
    const std::string before = ReadFile(rcFile);
    CUtility::m_Font = "Sans\"\ninclude \"/tmp/evil";
    EXPECT_EQ(-1, CUtility::WriteRCFile());
    EXPECT_TRUE(HasErrorLine());
    EXPECT_EQ(before, ReadFile(rcFile));
}

TEST_F(UtilityTest, ParseWritesTheFirstFileAndGtkUsesIt)
{
    WriteThemeSetting("Red", "Serif 15");
    WriteTheme("Red", "style \"red\" { fg[NORMAL] = \"#ff0000\" }\nwidget \"*.red-probe\" style \"red\"\n");
    EXPECT_EQ(0, CUtility::ParseRCFile());
    EXPECT_EQ(ThemeFile("Red"), CUtility::m_ThemePath);
    EXPECT_EQ("Serif 15", CUtility::m_Font);
    EXPECT_EQ(IncludeBlock(ThemeFile("Red")) + FontBlocks("Serif 15") + MineBlock(HomeDir()), ReadFile(rcFile));

    GtkWidget* window = gtk_window_new(GTK_WINDOW_TOPLEVEL);
    GtkWidget* label = gtk_label_new("probe");
    gtk_widget_set_name(label, "red-probe");
    gtk_container_add(GTK_CONTAINER(window), label);
    gtk_widget_ensure_style(label);
    GtkStyle* style = gtk_widget_get_style(label);
    gchar* font = pango_font_description_to_string(style->font_desc);
    EXPECT_STREQ("Serif 15", font);
    g_free(font);
    EXPECT_EQ(0xffff, style->fg[GTK_STATE_NORMAL].red);
    EXPECT_EQ(0, style->fg[GTK_STATE_NORMAL].green);
    gtk_widget_destroy(window);
}

// What ParseRCFile makes of the theme setting and of a file the user has.
TEST_F(UtilityTest, ParseWritesOnlyAFirstFileFromASafeSetting)
{
    const std::string mine = "# the user's own\ngtk-font-name=\"Sans 8\"\n";
    struct Case {
        const char* what;
        bool withSetting;
        std::string theme, font;
        bool userFile;
        std::string expectedRc; // "" when no file may be written
        std::string expectedTheme, expectedFont;
    };
    const std::vector<Case> cases = {
        {"no theme setting", false, "", "", false, "", "Blue", "Sans 10"},
        {"an empty font is no font", true, "Red", "", false, IncludeBlock(ThemeFile("Red")) + MineBlock(HomeDir()),
         "Red", ""},
        {"an existing file is never rewritten", true, "Red", "Serif 15", true, mine, "Blue", "Sans 10"},
        {"an unsafe theme is ignored", true, "../../../tmp", "Sans 10", false, "", "Blue", "Sans 10"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        CUtility::m_Font = "Sans 10";
        CUtility::m_ThemePath = ThemeFile("Blue");
        unlink(rcFile.c_str());
        unlink(ConfigPath("ThemeSetting.xml").c_str());
        if (c.withSetting)
            WriteThemeSetting(c.theme, c.font);
        if (c.userFile) {
            ASSERT_EQ(0, g_mkdir_with_parents((HomeDir() + "/.vek").c_str(), 0700));
            ASSERT_TRUE(WriteFile(rcFile, mine));
        }
        EXPECT_EQ(0, CUtility::ParseRCFile());
        if (c.expectedRc.empty())
            EXPECT_FALSE(g_file_test(rcFile.c_str(), G_FILE_TEST_EXISTS));
        else
            EXPECT_EQ(c.expectedRc, ReadFile(rcFile));
        EXPECT_EQ(ThemeFile(c.expectedTheme), CUtility::m_ThemePath);
        EXPECT_EQ(c.expectedFont, CUtility::m_Font);
    }
}

TEST_F(UtilityTest, LoadLocalResourceBindsAndSelectsTheDomain)
{
    const std::string previous = textdomain(NULL);
    EXPECT_EQ(0, CUtility::LoadLocalResource("vek-test-domain"));
    EXPECT_STREQ("vek-test-domain", textdomain(NULL));
    EXPECT_STREQ("/usr/share/locale/", bindtextdomain("vek-test-domain", NULL));
    EXPECT_STREQ("UTF-8", bind_textdomain_codeset("vek-test-domain", NULL));

    EXPECT_EQ(-1, CUtility::LoadLocalResource(""));
    EXPECT_STREQ("vek-test-domain", textdomain(NULL));
    textdomain(previous.c_str());
}

// Runs the second GTK program and collects its output lines.
class RcReader {
public:
    explicit RcReader(const std::vector<std::string>& arguments)
    {
        std::vector<char*> argv;
        std::vector<std::string> all = {VEK_RC_READER};
        all.insert(all.end(), arguments.begin(), arguments.end());
        for (std::string& argument : all)
            argv.push_back(&argument[0]);
        argv.push_back(nullptr);
        GError* error = nullptr;
        started = g_spawn_async_with_pipes(nullptr, argv.data(), nullptr, G_SPAWN_DO_NOT_REAP_CHILD, nullptr, nullptr,
                                           &pid, &input, &output, nullptr, &error);
        if (!started) {
            ADD_FAILURE() << "cannot start " << VEK_RC_READER << ": " << error->message;
            g_clear_error(&error);
            return;
        }
        fcntl(output, F_SETFL, fcntl(output, F_GETFL) | O_NONBLOCK);
    }
    ~RcReader()
    {
        if (!started)
            return;
        close(input);
        close(output);
        kill(pid, SIGTERM);
        waitpid(pid, nullptr, 0);
        g_spawn_close_pid(pid);
    }
    // Lines printed so far (complete ones only).
    const std::vector<std::string>& Lines()
    {
        char buffer[512];
        ssize_t got;
        while (started && (got = read(output, buffer, sizeof buffer)) > 0)
            pending.append(buffer, got);
        std::string::size_type end;
        while ((end = pending.find('\n')) != std::string::npos) {
            lines.push_back(pending.substr(0, end));
            pending.erase(0, end + 1);
        }
        return lines;
    }
    bool WaitForLine(const std::string& line, size_t from = 0)
    {
        return WaitFor([&] {
            const std::vector<std::string>& seen = Lines();
            for (size_t i = from; i < seen.size(); ++i) {
                if (seen[i] == line)
                    return true;
            }
            return false;
        });
    }
    bool started = false;

private:
    GPid pid = 0;
    int input = -1;
    int output = -1;
    std::string pending;
    std::vector<std::string> lines;
};

class ThemeSwitchTest : public UtilityTest {
protected:
    void SetUp() override
    {
        UtilityTest::SetUp();
        if (IsSkipped())
            return;
        WriteThemeSetting("Blue", "Sans 10");
        WriteTheme("Blue", "style \"probe\" { fg[NORMAL] = \"#0000ff\" }\nwidget \"*.probe\" style \"probe\"\n");
        WriteTheme("Green", "style \"probe\" { fg[NORMAL] = \"#00ff00\" }\nwidget \"*.probe\" style \"probe\"\n");
        ASSERT_EQ(0, CUtility::WriteRCFile());
        // GTK re-reads a file only when its mtime (in seconds) grew; date the
        // first files back so the rewrite is newer without waiting a second.
        struct utimbuf old = {time(nullptr) - 3600, time(nullptr) - 3600};
        for (const std::string& path : {rcFile, ThemeFile("Blue"), ThemeFile("Green")})
            ASSERT_EQ(0, utime(path.c_str(), &old));
    }
};

// Another GTK program re-reads its look after a switch, also one that gives
// nothing new.
TEST_F(ThemeSwitchTest, AnotherProgramPicksUpTheSwitch)
{
    const struct {
        const char *theme, *font, *style;
    } cases[] = {
        {"Green", "Serif 17", "style font=Serif 17 fg=#00ff00"},
        {"", "", "style font=Sans 10 fg=#0000ff"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(std::string("theme \"") + c.theme + "\", font \"" + c.font + "\"");
        ASSERT_EQ(0, CUtility::SwitchTheme("Blue", "Sans 10"));
        struct utimbuf old = {time(nullptr) - 3600, time(nullptr) - 3600};
        ASSERT_EQ(0, utime(rcFile.c_str(), &old));
        RcReader reader({});
        ASSERT_TRUE(reader.started);
        ASSERT_TRUE(reader.WaitForLine("ready"));
        ASSERT_TRUE(reader.WaitForLine("style font=Sans 10 fg=#0000ff"));
        const size_t seen = reader.Lines().size();
        EXPECT_EQ(0, CUtility::SwitchTheme(c.theme, c.font));
        EXPECT_TRUE(reader.WaitForLine(c.style, seen));
    }
}

// What a host sees when the shared library has been loaded, before it sets
// anything itself.
TEST_F(UtilityTest, AtLoadStartsFromHomeWithTheBlueTheme)
{
    RcReader reader({"--paths"});
    ASSERT_TRUE(reader.started);
    EXPECT_TRUE(reader.WaitForLine("font=Sans 10"));
    EXPECT_TRUE(reader.WaitForLine("theme=" + ThemeFile("Blue")));
    EXPECT_TRUE(reader.WaitForLine("home=" + HomeDir()));
    EXPECT_TRUE(reader.WaitForLine("rc=" + HomeDir() + "/.vek/gtkrc-2.0"));
}

TEST_F(UtilityTest, WithoutHomeTheUserEntryGivesTheFolder)
{
    struct HomeRestorer {
        std::string home = HomeDir();
        ~HomeRestorer() { setenv("HOME", home.c_str(), 1); }
    } restore;
    unsetenv("HOME");
    struct passwd* user = getpwuid(getuid());
    ASSERT_NE(nullptr, user);
    const std::string expected = user->pw_dir;
    RcReader reader({"--paths"});
    ASSERT_TRUE(reader.started);
    EXPECT_TRUE(reader.WaitForLine("home=" + expected));
    EXPECT_TRUE(reader.WaitForLine("rc=" + expected + "/.vek/gtkrc-2.0"));
}

} // namespace
