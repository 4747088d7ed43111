// One file reader of libvek under libFuzzer (the class is VEK_FUZZ_CLASS).
// A refused text must leave the object exactly as it was; an accepted one
// must be savable, and its saved text must load into an equal object that
// saves to the same bytes.

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <type_traits>

#include <glib.h>

#include <vekdata/VEKData.h>

#include "libvek/data/ThemeSettingFile.h"
#include "libvek/data/XmlSupport.h"

using namespace LibVEKData;

namespace {

typedef VEK_FUZZ_CLASS Data;

// Reaches the check that Save2File makes before it writes.
struct Probe : Data {
    bool Savable(std::string& reason) const { return this->CheckBeforeSave(reason); }
};

// A state other than the default, so that a load that changes anything
// before it fails is seen.
const char* StartText()
{
    if constexpr (std::is_same_v<Data, CTabNavigationData>)
        return "<TabNavigation version=\"1\"><Category name=\"Start\" icon=\"/s.png\">"
               "<Program name=\"P\" path=\"/p\" icon=\"/i\" enable=\"0\"/></Category></TabNavigation>";
    else if constexpr (std::is_same_v<Data, CDefaultConfigData>)
        return "<DefaultConfig version=\"1\"><Category name=\"Start\" icon=\"/s.png\">"
               "<Program name=\"P\" path=\"/p\" icon=\"/i\" enable=\"0\"/></Category></DefaultConfig>";
    else if constexpr (std::is_same_v<Data, CLockScheduleData>)
        return "<LockSchedule version=\"1\" autoLock=\"1\" lockStatus=\"2\" manualLock=\"1\">"
               "<Section day=\"3\" start=\"4\" end=\"5\"/></LockSchedule>";
    else if constexpr (std::is_same_v<Data, CVEKSystemSettingData>)
        return "<VEKSystemSetting version=\"1\" usbStorageEnabled=\"0\" newStudentConnectDialog=\"0\"/>";
    else if constexpr (std::is_same_v<Data, CSearchResultData>)
        return "<SearchResult version=\"1\"><Program name=\"P\" path=\"/p\" icon=\"/i\"/></SearchResult>";
    else
        return "<ThemeSetting version=\"1\" theme=\"Start\" font=\"Sans 9\" other=\"x\"/>";
}

[[noreturn]] void Fail(const char* what, const std::string& detail)
{
    std::fprintf(stderr, "FUZZ CHECK FAILED: %s\n%s\n", what, detail.substr(0, 4000).c_str());
    std::abort();
}

std::string Text(const Data& data)
{
    std::string text;
    const_cast<Data&>(data).Save2String(text);
    return text;
}

} // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***)
{
    // Every refused input writes a level-2 line; none of them is of interest.
    CVEKLog::SetLogFile("/dev/null");
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* bytes, size_t size)
{
    const std::string input(reinterpret_cast<const char*>(bytes), size);
    // The quick checks a load makes of the whole text agree with their plain
    // definitions.
    const gchar* end = nullptr;
    g_utf8_validate_len(input.data(), input.size(), &end);
    if (detail::Utf8ValidPrefix(input.data(), input.size()) != static_cast<size_t>(end - input.data()))
        Fail("the UTF-8 check disagrees with GLib's", input);
    bool plain = true;
    for (unsigned char c : input)
        plain = plain && c != '&' && c != 0x7f && (c >= 0x20 || c == '\t' || c == '\n' || c == '\r');
    if (detail::IsPlainText(input.data(), input.size()) != plain)
        Fail("the check for references and control characters is wrong", input);
    bool scannedPlain = !plain;
    const size_t scanned = detail::ScanText(input.data(), input.size(), scannedPlain);
    if (scanned != static_cast<size_t>(end - input.data()) || (scanned == input.size() && scannedPlain != plain))
        Fail("the one-pass check disagrees with the two it stands for", input);
    Probe data, start;
    if (data.LoadFromString(StartText()) != 0 || start.LoadFromString(StartText()) != 0)
        Fail("the start text does not load", StartText());
    const std::string before = Text(data);

    if (data.LoadFromString(input) != 0) {
        if (Text(data) != before || !data.IsEqual(start))
            Fail("a refused text changed the object", input);
        return 0;
    }

    std::string reason;
    if (!data.Savable(reason))
        Fail("an accepted text gives an object that cannot be saved", reason + "\n" + input);
    const std::string first = Text(data);
    if (first.size() > detail::kMaxDataSize)
        Fail("the saved text is above the load limit", std::to_string(first.size()));
    Probe again;
    if (again.LoadFromString(first) != 0)
        Fail("the saved text does not load", first);
    if (!again.IsEqual(data) || !data.IsEqual(again))
        Fail("the reloaded object differs", first);
    const std::string second = Text(again);
    if (second != first)
        Fail("saving the reloaded object gives other bytes", first + "\n----\n" + second);
    return 0;
}
