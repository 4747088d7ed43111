#include "ipc/SearchResultFile.h"

#include <unordered_map>

#include <vekdata/SearchResultData.h>
#include <vekdata/VEKDataTools.h>

#include "io/FileLock.h"

#ifndef VEK_CONFIG_DIR
#define VEK_CONFIG_DIR "/etc/VEK/"
#endif

namespace IPCAPI {
namespace detail {

using LibVEKData::CApplicationInfo;

const char* const kSearchResultFile = VEK_CONFIG_DIR "SearchResult.xml";

namespace {

// The merge rule, in one place: what a found record does to the stored
// record of the same path. Records of several searches merged in one
// rewrite meet here in the order the searches finished, as if merged one
// after the other.
void LetRecordIn(CApplicationInfo& stored, const CApplicationInfo& found) { stored = found; }

} // namespace

ResultFileUpdate UpdateSearchResults(const std::vector<CApplicationInfo>& records, bool replace,
                                     const std::function<void()>& unreadable, std::string& lockError, size_t maxBytes)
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
    LibVEKData::ApplicationInfoList* list = data.GetPApplicationInfoList();
    std::unordered_map<std::string, CApplicationInfo*> byPath;
    byPath.reserve(list->size() + records.size());
    for (CApplicationInfo* info : *list)
        byPath.emplace(info->GetPath(), info);
    for (const CApplicationInfo& record : records) {
        auto it = byPath.find(record.GetPath());
        if (it != byPath.end()) {
            LetRecordIn(*it->second, record);
        } else {
            // appended records belong to the list, as its own do
            CApplicationInfo* added = new CApplicationInfo(record);
            list->push_back(added);
            byPath.emplace(added->GetPath(), added);
        }
    }
    if (maxBytes > 0) {
        std::string text;
        data.Save2String(text);
        if (text.size() > maxBytes) {
            lockError = std::to_string(text.size()) + " bytes would pass the limit of " + std::to_string(maxBytes);
            return ResultFileUpdate::TooBig;
        }
    }
    return data.Save2File(kSearchResultFile) == 0 ? ResultFileUpdate::Saved : ResultFileUpdate::NotSaved;
}

} // namespace detail
} // namespace IPCAPI
