// The desktop-entry reader of the program search (GLib's key-file reader
// under our rules) under libFuzzer, without a language and in German. A
// refused text must leave the record as it was; an accepted one gives a name
// and a program, and the same text always gives the same record.

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "libvek/search/ProgramSearch.h"

using IPCAPI::detail::DesktopEntry;
using IPCAPI::detail::ParseDesktopEntry;

namespace {

[[noreturn]] void Fail(const char* what, const std::string& detail)
{
    std::fprintf(stderr, "FUZZ CHECK FAILED: %s\n%s\n", what, detail.substr(0, 4000).c_str());
    std::abort();
}

bool Same(const DesktopEntry& a, const DesktopEntry& b)
{
    return a.name == b.name && a.program == b.program && a.icon == b.icon;
}

} // namespace

namespace {

void Check(const std::string& text, const std::vector<std::string>& languages)
{
    const DesktopEntry start{"start name", "/start/program", "start-icon"};
    DesktopEntry entry = start;
    if (!ParseDesktopEntry(text, languages, entry)) {
        if (!Same(entry, start))
            Fail("a refused entry changed the record", text);
        return;
    }
    if (entry.name.empty() || entry.program.empty())
        Fail("an accepted entry has no name or no program", text);
    if (entry.name.find('\0') != std::string::npos || entry.program.find('\0') != std::string::npos ||
        entry.icon.find('\0') != std::string::npos)
        Fail("an accepted entry holds a NUL", text);
    DesktopEntry again;
    if (!ParseDesktopEntry(text, languages, again) || !Same(again, entry))
        Fail("the same text gave another record", text);
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* bytes, size_t size)
{
    const std::string text(reinterpret_cast<const char*>(bytes), size);
    Check(text, {});
    Check(text, {"de_DE.UTF-8", "de_DE", "de.UTF-8", "de"});
    return 0;
}
