// The writer side under libFuzzer: objects built in memory from arbitrary
// texts and numbers, as an editor or the inter-process API can build them.
// Whatever Save2File would accept must load again into an equal object that
// saves to the same bytes; so a save never writes a file that the reader
// refuses or reads differently. The category lists' streamed text must be
// the document's, byte for byte, whatever the texts hold.

#include <sys/mman.h>
#include <unistd.h>

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <set>
#include <string>

#include <fuzzer/FuzzedDataProvider.h>

#include <vekdata/VEKData.h>

#include "libvek/data/XmlText.h"

using namespace LibVEKData;

namespace {

template <typename Data>
struct Probe : Data {
    bool Savable(std::string& reason) const { return this->CheckBeforeSave(reason); }
    const char* Root() const { return this->RootName(); }
};

[[noreturn]] void Fail(const char* what, const std::string& detail)
{
    std::fprintf(stderr, "FUZZ CHECK FAILED: %s\n%s\n", what, detail.substr(0, 4000).c_str());
    std::abort();
}

template <typename Data>
void CheckRoundTrip(Probe<Data>& data)
{
    std::string reason;
    if (!data.Savable(reason))
        return;
    std::string first;
    data.Save2String(first);
    Probe<Data> again;
    if (again.LoadFromString(first) != 0)
        Fail("a text the writer accepts does not load", first);
    if (!again.IsEqual(data) || !data.IsEqual(again))
        Fail("a saved object loads as another", first);
    std::string second;
    again.Save2String(second);
    if (second != first)
        Fail("saving the reloaded object gives other bytes", first + "\n----\n" + second);
}

void CheckStreamed(Probe<CTabNavigationData>& data)
{
    std::string document;
    data.Save2String(document);
    const int fd = memfd_create("streamed", MFD_CLOEXEC);
    if (fd < 0)
        Fail("no memory file for the streamed text", "");
    LibVEKData::detail::XmlTextWriter out(fd);
    LibVEKData::detail::WriteCategoryList(out, data.Root(), *data.GetPCategoryInfoList());
    std::string streamed;
    if (out.Finish()) {
        streamed.resize(static_cast<std::size_t>(lseek(fd, 0, SEEK_END)));
        if (pread(fd, &streamed[0], streamed.size(), 0) != static_cast<ssize_t>(streamed.size()))
            streamed.clear();
    }
    close(fd);
    if (streamed != document || out.Size() != document.size())
        Fail("the streamed text is not the document's", document + "\n----\n" + streamed);
}

std::string Text(FuzzedDataProvider& in)
{
    return in.ConsumeRandomLengthString(48);
}

CApplicationInfo* Program(FuzzedDataProvider& in)
{
    std::string name = Text(in), path = Text(in), icon = Text(in);
    return new CApplicationInfo(name, path, icon, in.ConsumeIntegral<int>());
}

} // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***)
{
    CVEKLog::SetLogFile("/dev/null");
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* bytes, size_t size)
{
    FuzzedDataProvider in(bytes, size);
    switch (in.ConsumeIntegralInRange(0, 2)) {
    case 0: {
        Probe<CTabNavigationData> data;
        const int categories = in.ConsumeIntegralInRange(0, 4);
        for (int c = 0; c < categories; ++c) {
            CCategory* category = new CCategory;
            data.GetPCategoryInfoList()->push_back(category);
            category->SetName(Text(in));
            category->SetCategoryIcon(Text(in));
            const int programs = in.ConsumeIntegralInRange(0, 4);
            for (int p = 0; p < programs; ++p)
                category->GetPApplicationInfoList()->push_back(Program(in));
        }
        CheckRoundTrip(data);
        CheckStreamed(data);
        break;
    }
    case 1: {
        // One record per path is the file's rule: the reader merges repeated
        // paths, so only lists without repeats are compared.
        Probe<CSearchResultData> data;
        std::set<std::string> paths;
        const int programs = in.ConsumeIntegralInRange(0, 6);
        for (int p = 0; p < programs; ++p) {
            CApplicationInfo* app = Program(in);
            if (!paths.insert(app->GetPath()).second) {
                delete app;
                continue;
            }
            data.GetPApplicationInfoList()->push_back(app);
        }
        CheckRoundTrip(data);
        break;
    }
    default: {
        Probe<CLockScheduleData> data;
        data.SetAutoLock(in.ConsumeIntegral<int>());
        data.SetLockStatus(in.ConsumeIntegral<int>());
        data.SetManualLock(in.ConsumeIntegral<int>());
        const int sections = in.ConsumeIntegralInRange(0, 6);
        for (int s = 0; s < sections; ++s) {
            const int day = in.ConsumeIntegralInRange(-2, 8);
            const int start = in.ConsumeIntegralInRange(-2, 26);
            const int end = in.ConsumeIntegralInRange(-2, 26);
            data.GetPAutomaticLockTimeList()->push_back(new CLockTimeSection(day, start, end));
        }
        CheckRoundTrip(data);
        break;
    }
    }
    return 0;
}
