// Message catalogue: every text the sources translate is in the committed
// template and translated in German, and a window really shows German.

#include <LibVEKGUI/CAboutDlg.h>
#include <LibVEKGUI/CMessageBox.h>

#include <glib/gstdio.h>

#include <fstream>
#include <map>
#include <set>
#include <sstream>
#include <string>
#include <vector>

#include "support/VEKTestHarness.h"

using namespace vektest;

namespace {

// One message of a .po or .pot file, without its msgid, which is the key in the map. The file
// names have their line numbers cut off.
struct PoEntry {
    std::string msgstr;
    bool fuzzy = false;
    std::vector<std::string> files; // from the "#:" references
};

// Takes the text between the first and the last quote and resolves the escapes: \n and \t become
// their characters, and before anything else the backslash is just dropped. Expects a quoted
// string in the text.
std::string Unquote(const std::string& quoted)
{
    std::string out;
    const std::string::size_type first = quoted.find('"');
    const std::string::size_type last = quoted.rfind('"');
    for (std::string::size_type i = first + 1; i < last; ++i) {
        char c = quoted[i];
        if (c == '\\' && i + 1 < last) {
            // Steps over the escaped character as well, so two backslashes followed by n give one
            // backslash and the letter n, not a line break.
            c = quoted[++i];
            c = c == 'n' ? '\n' : c == 't' ? '\t' : c;
        }
        out += c;
    }
    return out;
}

// msgid -> entry; the header (empty msgid) is left out.
std::map<std::string, PoEntry> ReadPo(const std::string& path)
{
    // Reads line by line and collects one entry at a time. A file that cannot be opened gives an
    // empty map, and a msgid that comes twice keeps its last entry.
    std::map<std::string, PoEntry> entries;
    std::ifstream in(path);
    std::string line, msgid;
    PoEntry entry;
    // Remembers which text was begun last, since a line holding only a quoted string continues
    // either the msgid or the msgstr.
    enum { NONE, ID, STR } state = NONE;
    bool haveId = false;
    // Stores the entry if it has a msgid and starts a new one. Calling it with nothing collected
    // does no harm, so several blank lines in a row are fine.
    auto flush = [&] {
        if (haveId && !msgid.empty())
            entries[msgid] = entry;
        msgid.clear();
        entry = PoEntry();
        haveId = false;
        state = NONE;
    };
    while (std::getline(in, line)) {
        if (line.empty()) {
            flush();
        } else if (line.rfind("#,", 0) == 0) {
            // After a msgstr a flag line belongs to the next entry, even without a blank line
            // between. In any other state it belongs to the entry being collected, whose
            // references must be kept.
            if (state == STR)
                flush();
            entry.fuzzy = line.find("fuzzy") != std::string::npos;
        } else if (line.rfind("#:", 0) == 0) {
            if (state == STR)
                flush();
            std::istringstream refs(line.substr(2));
            std::string ref;
            // A reference such as src/a.cpp:12 is kept as src/a.cpp. One line can hold several of
            // them.
            while (refs >> ref)
                entry.files.push_back(ref.substr(0, ref.find(':')));
        } else if (line.rfind("msgid ", 0) == 0) {
            if (state == STR)
                flush();
            msgid = Unquote(line.substr(6));
            haveId = true;
            state = ID;
        } else if (line.rfind("msgstr ", 0) == 0) {
            entry.msgstr = Unquote(line.substr(7));
            state = STR;
        } else if (line[0] == '"') {
            (state == ID ? msgid : entry.msgstr) += Unquote(line);
        }
    }
    // The last entry need not have a blank line after it.
    flush();
    return entries;
}

// Walks the folders below root and adds each .cpp file as a path relative to root, such as
// src/a.cpp. A folder that cannot be opened adds nothing.
void CollectSources(const std::string& root, const std::string& relative, std::vector<std::string>& out)
{
    GDir* dir = g_dir_open((root + "/" + relative).c_str(), 0, nullptr);
    if (dir == nullptr)
        return;
    while (const char* name = g_dir_read_name(dir)) {
        const std::string path = relative + "/" + name;
        if (g_file_test((root + "/" + path).c_str(), G_FILE_TEST_IS_DIR))
            CollectSources(root, path, out);
        else if (g_str_has_suffix(name, ".cpp"))
            out.push_back(path);
    }
    g_dir_close(dir);
}

// The template the sources give today, made the way update-pot makes it.
std::map<std::string, PoEntry> FreshTemplate(const std::string& folder)
{
    std::vector<std::string> sources;
    CollectSources(VEK_SOURCE_DIR, "src", sources);
    const std::string pot = folder + "/fresh.pot";
    std::vector<std::string> args = {"xgettext",  "--from-code=UTF-8", "--language=C++", "--keyword=Translate",
                                     "--keyword=N_", "--directory=" VEK_SOURCE_DIR, "--output=" + pot};
    args.insert(args.end(), sources.begin(), sources.end());
    // These pointers lead into the strings of args, so args must not change from here until the
    // program has run. The list ends with a null pointer, as g_spawn_sync needs.
    std::vector<char*> argv;
    for (std::string& arg : args)
        argv.push_back(&arg[0]);
    argv.push_back(nullptr);
    gint status = -1;
    gchar* errors = nullptr;
    GError* error = nullptr;
    const gboolean ran = g_spawn_sync(nullptr, argv.data(), nullptr, G_SPAWN_SEARCH_PATH, nullptr, nullptr, nullptr,
                                      &errors, &status, &error);
    // g_spawn_sync returning true only means that the program ran; its exit status is checked
    // separately. After a failure to start, the map returned is empty and the test's own check
    // stops it.
    EXPECT_TRUE(ran && g_spawn_check_wait_status(status, nullptr))
        << (error != nullptr ? error->message : "") << (errors != nullptr ? errors : "");
    g_clear_error(&error);
    g_free(errors);
    return ReadPo(pot);
}

// The lines are compared as they stand with the paths found by xgettext, so both have to be
// relative to the source folder.
std::set<std::string> ListedSources()
{
    std::set<std::string> listed;
    std::ifstream in(VEK_SOURCE_DIR "/po/POTFILES.in");
    std::string line;
    while (std::getline(in, line)) {
        if (!line.empty() && line[0] != '#')
            listed.insert(line);
    }
    return listed;
}

// Returns the run of spaces at one end of the text: " 8" gives one space when leading is true and
// an empty string otherwise. Tabs and line breaks do not count.
std::string Blanks(const std::string& text, bool leading)
{
    std::string::size_type n = 0;
    if (leading) {
        while (n < text.size() && text[n] == ' ')
            ++n;
        return text.substr(0, n);
    }
    while (n < text.size() && text[text.size() - 1 - n] == ' ')
        ++n;
    return text.substr(text.size() - n);
}

class CatalogueTest : public VEKTest {};

TEST_F(CatalogueTest, EveryTranslatedTextIsInTheTemplateAndInGerman)
{
    const std::map<std::string, PoEntry> fresh = FreshTemplate(HomeDir());
    ASSERT_FALSE(fresh.empty());
    const std::map<std::string, PoEntry> committed = ReadPo(VEK_SOURCE_DIR "/po/libVEKGUI.pot");
    const std::map<std::string, PoEntry> german = ReadPo(VEK_SOURCE_DIR "/po/de.po");
    const std::set<std::string> listed = ListedSources();

    // Goes from the sources to the catalogues only, so an entry that no source uses any more is
    // not reported. The checks do not stop at the first failure, and one run lists all the gaps.
    for (const auto& [msgid, entry] : fresh) {
        EXPECT_EQ(1u, committed.count(msgid)) << "not in po/libVEKGUI.pot (run the update-pot target): \"" << msgid
                                              << "\"";
        for (const std::string& file : entry.files)
            EXPECT_EQ(1u, listed.count(file)) << file << " translates texts but is not in po/POTFILES.in";
        auto found = german.find(msgid);
        if (found == german.end()) {
            ADD_FAILURE() << "no German entry for \"" << msgid << "\"";
            // Without an entry there is nothing for the checks below to look at.
            continue;
        }
        EXPECT_FALSE(found->second.msgstr.empty()) << "untranslated: \"" << msgid << "\"";
        EXPECT_FALSE(found->second.fuzzy) << "fuzzy: \"" << msgid << "\"";
        // Hour labels such as " 8" line up by their blanks.
        EXPECT_EQ(Blanks(msgid, true), Blanks(found->second.msgstr, true)) << "\"" << msgid << "\"";
        EXPECT_EQ(Blanks(msgid, false), Blanks(found->second.msgstr, false)) << "\"" << msgid << "\"";
    }
}

TEST_F(CatalogueTest, WindowsSpeakGerman)
{
    // Set before the dialog is built, so that its title and labels are made in German.
    UseLanguage("de");
    LibVEKGUI::CAboutDlg about("", "", "", "");
    ASSERT_EQ(0, about.Init());
    EXPECT_STREQ("Über VEK", gtk_window_get_title(GTK_WINDOW(about.GetWindow())));
    EXPECT_NE(nullptr, FindByLabel(about.GetWindow(), "Info-Dialog"));
    EXPECT_NE(nullptr, FindByLabel(about.GetWindow(), "Version 1.0"));
    EXPECT_NE(nullptr, FindByLabel(about.GetWindow(), "Copyright (C) VEK-Projekt. Alle Rechte vorbehalten.\n"
                                                      "Dieses Programm ist urheberrechtlich geschützt."));

    // The box needs an answer arranged beforehand, as Show has finished with it when the next line
    // looks at the boxes seen.
    ExpectMessageBox(GTK_RESPONSE_OK);
    LibVEKGUI::CMessageBox::Show("Text", nullptr, GTK_MESSAGE_WARNING, GTK_BUTTONS_OK, GTK_DIALOG_MODAL, "");
    ASSERT_EQ(1u, MessageBoxesSeen().size());
    // Only the title is checked: "Text" is no message from the catalogue.
    EXPECT_EQ("Warnung", MessageBoxesSeen()[0].title);
}

} // namespace
