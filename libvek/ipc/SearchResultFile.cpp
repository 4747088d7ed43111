#include "ipc/SearchResultFile.h"

#include <cerrno>
#include <unordered_map>

#include <vekdata/SearchResultData.h>
#include <vekdata/VEKDataTools.h>
#include <vekdata/VEKLog.h>

#include "data/SearchResultText.h"
#include "data/XmlSupport.h"
#include "io/FileLock.h"
#include "io/SafeFile.h"
#include "search/ProgramSearch.h"

#ifndef VEK_CONFIG_DIR
#define VEK_CONFIG_DIR "/etc/VEK/"
#endif

namespace IPCAPI {
namespace detail {

using LibVEKData::CApplicationInfo;
using LibVEKData::detail::ProgramFields;

const char* const kSearchResultFile = VEK_CONFIG_DIR "SearchResult.xml";

namespace {

// A record's texts, wherever it is held. checked: known to be storable (the
// walk keeps only one-line texts), so the writer need not look again.
struct RecordView {
    const std::string& name;
    const std::string& path;
    const std::string& icon;
    int enable;
    bool checked;
};

RecordView View(const CApplicationInfo& info)
{
    return RecordView{ProgramFields::Name(info), ProgramFields::Path(info), ProgramFields::Icon(info), info.GetEnable(),
                      false};
}

RecordView View(const FoundProgram& program) { return RecordView{program.name, program.path, program.icon, 1, true}; }

// One record of the new file: a stored one, or the found one that came last
// for its path. The merge rule, in one place: a found record replaces the
// stored record of the same path. Records of several searches merged in one
// rewrite meet here in the order the searches finished, as if merged one
// after the other.
struct Slot {
    const CApplicationInfo* stored;
    size_t found; // index into the found records; kNone: the stored one stays
};
const size_t kNone = static_cast<size_t>(-1);

void LogSaveFailure(const std::string& reason)
{
    LibVEKData::CVEKLog::WriteLine(std::string("Can not save \"") + kSearchResultFile + "\": " + reason,
                                   LibVEKData::LOG_LEVEL_ERROR, "", false);
}

template <typename Record>
ResultFileUpdate Update(const std::vector<Record>& records, bool replace, const std::function<void()>& unreadable,
                        std::string& lockError, size_t maxBytes)
{
    LibVEKData::detail::FileLock lock(kSearchResultFile);
    if (!lock.Held()) {
        lockError = lock.Error();
        return ResultFileUpdate::NotLocked;
    }
    LibVEKData::CSearchResultData data;
    if (!replace && LibVEKData::CVEKDataTools::FileExist(kSearchResultFile) &&
        data.LoadFromFile(kSearchResultFile) != 0) {
        unreadable();
        data.Clear();
    }

    // A walk's records come one per path, sorted by path: with nothing
    // stored to merge they go out as they are, without any lookup.
    bool inOrder = data.GetPApplicationInfoList()->empty();
    for (size_t i = 1; inOrder && i < records.size(); ++i)
        inOrder = View(records[i - 1]).path < View(records[i]).path;
    std::vector<Slot> slots;
    if (!inOrder) {
        const LibVEKData::ApplicationInfoList& stored = *data.GetPApplicationInfoList();
        std::unordered_map<std::string, size_t> byPath; // path -> slot
        slots.reserve(stored.size() + records.size());
        byPath.reserve(stored.size() + records.size());
        for (const CApplicationInfo* info : stored) {
            if (info != nullptr && byPath.emplace(ProgramFields::Path(*info), slots.size()).second)
                slots.push_back(Slot{info, kNone});
        }
        for (size_t i = 0; i < records.size(); ++i) {
            auto added = byPath.emplace(View(records[i]).path, slots.size());
            if (added.second)
                slots.push_back(Slot{nullptr, i});
            else
                slots[added.first->second].found = i;
        }
    }

    auto emit = [&](LibVEKData::detail::SearchResultWriter& writer) {
        if (inOrder) {
            for (const Record& record : records) {
                const RecordView r = View(record);
                writer.Program(r.name, r.path, r.icon, r.enable, r.checked);
            }
        } else {
            for (const Slot& slot : slots) {
                const RecordView r = slot.found != kNone ? View(records[slot.found]) : View(*slot.stored);
                writer.Program(r.name, r.path, r.icon, r.enable, r.checked);
            }
        }
        return writer.Finish();
    };
    if (maxBytes > 0) {
        // counted first, as the limit is decided before anything is written
        LibVEKData::detail::SearchResultWriter counter(-1);
        emit(counter);
        if (counter.Size() > maxBytes) {
            lockError = std::to_string(counter.Size()) + " bytes would pass the limit of " + std::to_string(maxBytes);
            return ResultFileUpdate::TooBig;
        }
    }
    auto produce = [&](int fd, std::string& refusal) {
        LibVEKData::detail::SearchResultWriter writer(fd);
        writer.SetLimit(LibVEKData::detail::kMaxDataSize);
        if (!emit(writer))
            return false;
        if (!writer.Refusal().empty())
            refusal = writer.Refusal();
        else if (writer.Size() > LibVEKData::detail::kMaxDataSize)
            refusal = "the saved text would be " + std::to_string(writer.Size()) + " bytes, above the limit of " +
                std::to_string(LibVEKData::detail::kMaxDataSize) + " bytes that loading allows";
        else
            return true;
        errno = 0;
        return false;
    };
    std::string reason;
    if (LibVEKData::detail::ReplaceFileWith(kSearchResultFile, produce, reason))
        return ResultFileUpdate::Saved;
    LogSaveFailure(reason);
    return ResultFileUpdate::NotSaved;
}

} // namespace

ResultFileUpdate UpdateSearchResults(const std::vector<CApplicationInfo>& records, bool replace,
                                     const std::function<void()>& unreadable, std::string& lockError, size_t maxBytes)
{
    try {
        return Update(records, replace, unreadable, lockError, maxBytes);
    } catch (...) {
        LogSaveFailure("out of memory");
        return ResultFileUpdate::NotSaved;
    }
}

ResultFileUpdate UpdateSearchResults(const std::vector<FoundProgram>& records, bool replace,
                                     const std::function<void()>& unreadable, std::string& lockError, size_t maxBytes)
{
    try {
        return Update(records, replace, unreadable, lockError, maxBytes);
    } catch (...) {
        LogSaveFailure("out of memory");
        return ResultFileUpdate::NotSaved;
    }
}

} // namespace detail
} // namespace IPCAPI
