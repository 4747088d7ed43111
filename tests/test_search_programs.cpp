// What the local search counts as a program: applications of .desktop
// entries, ELF executables (dynamic or static), scripts; not shared
// libraries, other files with the execute bit, or helpers under lib and
// libexec folders unless an entry names them or the search starts there.

#include <sys/stat.h>
#include <unistd.h>

#include <cstdint>
#include <filesystem>
#include <fstream>
#include <map>
#include <string>
#include <vector>

#include <ipcapi/IPCAPI.h>
#include <vekdata/VEKData.h>

#include "support/LocalSearch.h"
#include "support/VEKTestHarness.h"

namespace {

using Record = vektest::SearchRecord;
using Records = vektest::SearchRecords;

// A minimal ELF image: header, program headers (a load segment, the
// interpreter's name, the dynamic section), in either class and byte order.
struct ElfShape {
    bool is64 = true;
    bool little = true;
    uint16_t type = 3;                                 // ET_DYN
    bool interp = false;                               // PT_INTERP
    std::vector<std::pair<uint64_t, uint64_t>> dynamic; // PT_DYNAMIC entries (DT_NULL added)
    size_t tableAt = 0; // where the program headers start; 0: after the header
    size_t dynamicAt = 0; // where the dynamic section starts; 0: next
};

const uint64_t kSoname = 14, kFlags1 = 0x6ffffffb, kPie = 0x08000000, kNeeded = 1;

std::string Elf(const ElfShape& shape)
{
    const size_t header = shape.is64 ? 64 : 52, entry = shape.is64 ? 56 : 32, word = shape.is64 ? 8 : 4;
    const size_t headers = 1 + (shape.interp ? 1 : 0) + (shape.dynamic.empty() ? 0 : 1);
    const std::string interpreter = "/lib/ld-test.so";
    const size_t table = shape.tableAt != 0 ? shape.tableAt : header;
    std::string image(table + headers * entry, '\0');
    auto put = [&](size_t at, uint64_t value, size_t size) {
        if (image.size() < at + size)
            image.resize(at + size, '\0');
        for (size_t i = 0; i < size; ++i)
            image[shape.little ? at + i : at + size - 1 - i] = static_cast<char>((value >> (8 * i)) & 0xff);
    };
    image.replace(0, 4, "\x7f" "ELF");
    image[4] = shape.is64 ? 2 : 1;
    image[5] = shape.little ? 1 : 2;
    image[6] = 1;
    put(16, shape.type, 2);
    put(18, shape.is64 ? 62 : 3, 2); // machine
    put(20, 1, 4);
    put(shape.is64 ? 32 : 28, table, word); // e_phoff
    put(shape.is64 ? 52 : 40, header, 2);    // e_ehsize
    put(shape.is64 ? 54 : 42, entry, 2);
    put(shape.is64 ? 56 : 44, headers, 2);

    size_t slot = table;
    auto programHeader = [&](uint32_t kind, size_t offset, size_t size) {
        put(slot, kind, 4);
        put(slot + (shape.is64 ? 8 : 4), offset, word);
        put(slot + (shape.is64 ? 32 : 16), size, word);
        slot += entry;
    };
    programHeader(1, 0, header); // PT_LOAD
    if (shape.interp) {
        size_t at = image.size();
        image += std::string(interpreter.c_str(), interpreter.size() + 1);
        programHeader(3, at, interpreter.size() + 1);
    }
    if (!shape.dynamic.empty()) {
        size_t at = std::max(image.size(), shape.dynamicAt);
        image.resize(at, '\0');
        size_t n = 0;
        for (const auto& tag : shape.dynamic) {
            put(at + n * 2 * word, tag.first, word);
            put(at + n * 2 * word + word, tag.second, word);
            ++n;
        }
        put(at + n * 2 * word, 0, word); // DT_NULL
        put(at + n * 2 * word + word, 0, word);
        programHeader(2, at, (n + 1) * 2 * word);
    }
    return image;
}

// A shared library this process has loaded: a real one, whatever the machine.
std::string LoadedLibrary()
{
    std::ifstream maps("/proc/self/maps");
    std::string line;
    while (std::getline(maps, line)) {
        size_t slash = line.find('/');
        if (slash != std::string::npos && line.find("/libglib-2.0.so") != std::string::npos)
            return line.substr(slash);
    }
    return std::string();
}

typedef vektest::LocalSearchTest ProgramKindTest;

// Every kind of executable file, each in a folder of its own that the search
// starts at, so a record found there is that file's.
TEST_F(ProgramKindTest, OnlyExecutablesAndScriptsCount)
{
    auto shape = [](bool is64, bool little, uint16_t type, bool interp,
                   std::vector<std::pair<uint64_t, uint64_t>> dynamic) {
        ElfShape s;
        s.is64 = is64;
        s.little = little;
        s.type = type;
        s.interp = interp;
        s.dynamic = dynamic;
        return Elf(s);
    };
    // an interpreter, and the program headers and dynamic section where told
    auto far = [](size_t tableAt, size_t dynamicAt, std::vector<std::pair<uint64_t, uint64_t>> dynamic) {
        ElfShape s;
        s.interp = true;
        s.dynamic = dynamic;
        s.tableAt = tableAt;
        s.dynamicAt = dynamicAt;
        return Elf(s);
    };
    struct Case {
        const char* what;
        std::string content;
        mode_t mode;
        bool program;
    };
    std::vector<Case> cases = {
        {"script", "#!/bin/sh\necho hi\n", 0755, true},
        {"script, group may run it", "#!/usr/bin/env python3\n", 0710, true},
        {"script without execute bit", "#!/bin/sh\n", 0644, false},
        {"text with execute bit", "echo hi\n", 0755, false},
        {"a lone #", "#", 0755, false},
        {"empty", "", 0755, false},
        {"PIE executable", shape(true, true, 3, true, {{kNeeded, 1}, {kFlags1, kPie}}), 0755, true},
        {"PIE without flags", shape(true, true, 3, true, {{kNeeded, 1}}), 0755, true},
        {"dynamic ET_EXEC", shape(true, true, 2, true, {{kNeeded, 1}}), 0755, true},
        {"static ET_EXEC", shape(true, true, 2, false, {}), 0755, true},
        {"static-pie", shape(true, true, 3, false, {{kFlags1, kPie}}), 0755, true},
        {"32-bit big-endian executable", shape(false, false, 2, true, {{kNeeded, 1}}), 0755, true},
        {"32-bit static-pie", shape(false, true, 3, false, {{kFlags1, kPie}}), 0755, true},
        {"shared library", shape(true, true, 3, false, {{kSoname, 1}, {kNeeded, 1}}), 0755, false},
        {"32-bit big-endian library", shape(false, false, 3, false, {{kSoname, 1}}), 0755, false},
        {"library that also runs (as libc)", shape(true, true, 3, true, {{kSoname, 1}}), 0755, false},
        {"shared object without dynamic section", shape(true, true, 3, false, {}), 0755, false},
        {"relocatable object", shape(true, true, 1, false, {}), 0755, false},
        {"core file", shape(true, true, 4, false, {}), 0755, false},
        {"ELF cut after the magic",
         "\x7f"
         "ELF\x02\x01\x01",
         0755, false},
        {"ELF cut in its program headers", shape(true, true, 2, true, {}).substr(0, 80), 0755, false},
        {"ELF executable without execute bit", shape(true, true, 2, false, {}), 0644, false},
        // the first read takes 4 KiB: what lies beyond it, or across its end, is read apart
        {"PIE whose program headers lie past 4 KiB", far(5000, 0, {{kNeeded, 1}, {kFlags1, kPie}}), 0755, true},
        {"PIE whose dynamic section lies past 4 KiB", far(0, 9000, {{kFlags1, kPie}}), 0755, true},
        {"library whose dynamic section spans 4 KiB", far(0, 4096 - 8, {{kNeeded, 1}, {kSoname, 1}}), 0755, false},
        {"library whose headers and dynamic section lie past 4 KiB", far(6000, 7000, {{kSoname, 1}}), 0755, false},
        {"ELF cut in its program headers past 4 KiB", far(5000, 0, {{kFlags1, kPie}}).substr(0, 5010), 0755, false},
    };
    const std::pair<const char*, const char*> machineFiles[] = {
        {"this machine's true (dynamic)", "/usr/bin/true"},
        {"this machine's ldconfig (static-pie)", "/usr/sbin/ldconfig"},
    };
    for (const auto& file : machineFiles)
        if (access(file.second, R_OK) == 0)
            cases.push_back({file.first, vektest::ReadFile(file.second), 0755, true});
    std::string library = LoadedLibrary();
    if (!library.empty())
        cases.push_back({"this machine's GLib library", vektest::ReadFile(library), 0755, false});

    int n = 0;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        std::string folder = "case" + std::to_string(n++);
        File(folder + "/file", c.content, c.mode);
        Records found = Search(P(folder));
        if (c.program)
            EXPECT_EQ(Records({{P(folder + "/file"), {"file", ""}}}), found);
        else
            EXPECT_EQ(Records(), found);
    }
}

// A made-up tree as a system folder is: programs, a library, helpers under
// lib and libexec, and entries that name some of them.
TEST_F(ProgramKindTest, HelpersCountOnlyWhenNamedOrSearchedForThemselves)
{
    ElfShape executable;
    executable.interp = true;
    executable.dynamic = {{kNeeded, 1}, {kFlags1, kPie}};
    ElfShape library;
    library.dynamic = {{kSoname, 1}};
    ElfShape staticExec;
    staticExec.type = 2;

    File("bin/editor", Elf(executable));
    File("bin/tool", "#!/bin/sh\n");
    File("sbin/static-tool", Elf(staticExec));
    File("bin/libthing.so.1", Elf(library));
    File("lib/helper", "#!/bin/sh\n");
    File("lib/x86_64/libother.so", Elf(library));
    File("lib/browser/browser", Elf(executable));
    File("libexec/pkg/daemon", Elf(executable));
    File("libexec/pkg/lib/plugin-runner", "#!/bin/sh\n");
    File("lib/pkg/lib/inner", "#!/bin/sh\n");
    File("share/pkg/lib/deep-helper", "#!/bin/sh\n");
    File("library/not-a-helper", "#!/bin/sh\n");
    File("libs/not-a-helper-either", "#!/bin/sh\n");
    File("icons/browser.png", "png", 0644);
    File("icons/editor.png", "png", 0644);
    File("share/applications/browser.desktop",
         "[Desktop Entry]\nType=Application\nName=Web Browser\nExec=" + P("lib/browser/browser") + " %u\nIcon=" +
             P("icons/browser.png") + "\n",
         0644);
    File("share/applications/editor.desktop",
         "[Desktop Entry]\nType=Application\nName=Text Editor\nExec=" + P("bin/editor") + "\nIcon=" +
             P("icons/editor.png") + "\n",
         0644);
    ASSERT_EQ(0, symlink(P("libexec").c_str(), P("tools").c_str()));

    const Records named = {
        {P("lib/browser/browser"), {"Web Browser", P("icons/browser.png")}},
        {P("bin/editor"), {"Text Editor", P("icons/editor.png")}},
    };
    Records whole = named;
    whole[P("bin/tool")] = {"tool", ""};
    whole[P("sbin/static-tool")] = {"static-tool", ""};
    whole[P("library/not-a-helper")] = {"not-a-helper", ""};
    whole[P("libs/not-a-helper-either")] = {"not-a-helper-either", ""};
    EXPECT_EQ(whole, Search(m_Root));

    // started inside a lib or libexec folder, its helpers (and those of lib
    // folders further down) are what was asked for
    EXPECT_EQ(Records({{P("lib/helper"), {"helper", ""}},
                       {P("lib/browser/browser"), {"browser", ""}},
                       {P("lib/pkg/lib/inner"), {"inner", ""}}}),
              Search(P("lib")));
    EXPECT_EQ(Records({{P("libexec/pkg/daemon"), {"daemon", ""}},
                       {P("libexec/pkg/lib/plugin-runner"), {"plugin-runner", ""}}}),
              Search(P("libexec/pkg")));
    // also when reached through a link with another name
    EXPECT_EQ(Records({{P("tools/pkg/daemon"), {"daemon", ""}},
                       {P("tools/pkg/lib/plugin-runner"), {"plugin-runner", ""}}}),
              Search(P("tools")));
    // a lib folder deeper down is still a helpers' folder; entries name programs anywhere
    EXPECT_EQ(named, Search(P("share")));
}

} // namespace

// A link to a file counts as what it leads to while that lies inside the
// searched folder. One leading outside is left out, so nothing of a file
// there (whether it runs, an entry's name and icon) reaches the results;
// where the chain of links passes on the way does not matter.
TEST_F(ProgramKindTest, FileLinksCountOnlyWhenTheyLeadInsideTheRoot)
{
    struct Link {
        const char* at; // in the case's folder
        const char* to; // as written; a leading "/" stands for the case's folder
    };
    struct Case {
        const char* what;
        std::vector<Link> links;
        Records added; // beside real/prog, by path below the root
    };
    const Record prog = {"prog", ""};
    const std::vector<Case> cases = {
        {"relative link to a program inside", {{"root/bin/link", "../real/prog"}}, {{"bin/link", {"link", ""}}}},
        {"absolute link to a program inside", {{"root/bin/link", "/root/real/prog"}}, {{"bin/link", {"link", ""}}}},
        {"chain of relative links ending inside",
         {{"root/bin/a", "b"}, {"root/bin/b", "../opt/c"}, {"root/opt/c", "../real/prog"}},
         {{"bin/a", {"a", ""}}, {"bin/b", {"b", ""}}, {"opt/c", {"c", ""}}}},
        {"chain passing outside and ending inside",
         {{"root/bin/a", "../../outside/hop"}, {"outside/hop", "../root/real/prog"}},
         {{"bin/a", {"a", ""}}}},
        {"link to an entry inside", {{"root/apps/inner.desktop", "../share/entry.txt"}},
         {{"real/prog", {"Inner Entry", ""}}}},
        {"relative link to a program outside", {{"root/bin/link", "../../outside/prog"}}, {}},
        {"absolute link to a program outside", {{"root/bin/link", "/outside/prog"}}, {}},
        {"link to a folder beside the root whose name begins as the root's", {{"root/bin/link", "../../root-other/prog"}},
         {}},
        {"chain ending outside", {{"root/bin/a", "b"}, {"root/bin/b", "../../outside/prog"}}, {}},
        {"link to an entry outside", {{"root/apps/secret.desktop", "../../outside/secret.desktop"}}, {}},
        {"link to a file inside that does not run", {{"root/bin/notes", "../real/notes"}}, {}},
        {"links to pipes",
         {{"root/bin/pipe", "../data/pipe"},
          {"root/apps/pipe.desktop", "../data/pipe"},
          {"root/apps/far.desktop", "../../outside/pipe"}},
         {}},
        {"dangling link", {{"root/bin/gone", "../real/gone"}}, {}},
    };

    int n = 0;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        const std::string dir = "links" + std::to_string(n++);
        const std::string root = P(dir + "/root"), outside = P(dir + "/outside");
        File(dir + "/root/real/prog", "#!/bin/sh\n");
        File(dir + "/root/real/notes", "echo hi\n");
        File(dir + "/root/share/entry.txt",
             "[Desktop Entry]\nType=Application\nName=Inner Entry\nExec=" + root + "/real/prog\n", 0644);
        File(dir + "/outside/prog", "#!/bin/sh\n");
        File(dir + "/outside/secret.png", "png", 0644);
        File(dir + "/outside/secret.desktop",
             "[Desktop Entry]\nType=Application\nName=Outside Secret\nExec=" + root + "/real/prog\nIcon=" + outside +
                 "/secret.png\n",
             0644);
        File(dir + "/root-other/prog", "#!/bin/sh\n");
        std::filesystem::create_directories(root + "/data");
        ASSERT_EQ(0, mkfifo((root + "/data/pipe").c_str(), 0755));
        ASSERT_EQ(0, mkfifo((outside + "/pipe").c_str(), 0755));
        for (const Link& link : c.links) {
            std::string at = P(dir + "/" + link.at);
            std::string to = link.to[0] == '/' ? P(dir + link.to) : link.to;
            std::filesystem::create_directories(std::filesystem::path(at).parent_path());
            ASSERT_EQ(0, symlink(to.c_str(), at.c_str())) << at;
        }

        Records expected = {{root + "/real/prog", prog}};
        for (const auto& added : c.added)
            expected[root + "/" + added.first] = added.second;
        EXPECT_EQ(expected, Search(root));
    }
}
