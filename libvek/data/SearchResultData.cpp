/*
 * Keeps an owned list of program records and moves it to and from the XML under a SearchResult
 * root. A load gathers the records in a separate list, merging those with the same path, and swaps
 * that list in only once the whole document has been read, so a refused document leaves the
 * current records alone. Each constructor allocates the list and each replacement is a new list,
 * which is why the methods use the pointer without a null check.
 */
#include "vekdata/SearchResultData.h"

#include <memory>
#include <unordered_map>
#include <utility>

#include <pugixml.hpp>

#include "data/OwningList.h"
#include "data/XmlSupport.h"

namespace LibVEKData {

CSearchResultData::CSearchResultData() : m_pApplicationList(new ApplicationInfoList) {}

CSearchResultData::CSearchResultData(const CSearchResultData& other)
    : CVEKDataProvider(other), m_pApplicationList(detail::CopyOwningList(*other.m_pApplicationList).release())
{
}

CSearchResultData& CSearchResultData::operator=(const CSearchResultData& other)
{
    detail::AssignOwningList(m_pApplicationList, *other.m_pApplicationList);
    return *this;
}

CSearchResultData::~CSearchResultData() { detail::FreeOwningList(m_pApplicationList); }

ApplicationInfoList* CSearchResultData::GetPApplicationInfoList() { return m_pApplicationList; }
const ApplicationInfoList* CSearchResultData::GetPApplicationInfoList() const { return m_pApplicationList; }

// Overwrites the first record with the same path, so its address and its place in the list stay
// the same; otherwise a copy of info goes to the end.
void CSearchResultData::AddOrReplace(const CApplicationInfo& info)
{
    for (CApplicationInfo* app : *m_pApplicationList) {
        if (app != nullptr && app->GetPath() == info.GetPath()) {
            *app = info;
            return;
        }
    }
    detail::AppendOwned(*m_pApplicationList, std::unique_ptr<CApplicationInfo>(new CApplicationInfo(info)));
}

// Pointers obtained earlier from GetPApplicationInfoList, and to its records, dangle after this.
void CSearchResultData::Clear()
{
    detail::AdoptOwningList(m_pApplicationList, detail::OwnedList<CApplicationInfo>(new ApplicationInfoList));
}

int CSearchResultData::IsEqual(const CSearchResultData& other) const
{
    return detail::IsEqualOwningList(*m_pApplicationList, *other.m_pApplicationList);
}

const char* CSearchResultData::RootName() const { return "SearchResult"; }

bool CSearchResultData::LoadFromNode(const pugi::xml_node& root, std::string& reason)
{
    if (!detail::CheckChildren(root, "Program", reason))
        return false;
    detail::OwnedList<CApplicationInfo> fresh(new ApplicationInfoList);
    // One record per path: a later record replaces an earlier one in place.
    std::unordered_map<std::string, CApplicationInfo*> byPath;
    // CheckChildren has made sure that every element is a <Program>.
    for (pugi::xml_node node = root.first_child(); node; node = node.next_sibling()) {
        if (node.type() != pugi::node_element)
            continue;
        std::unique_ptr<CApplicationInfo> app;
        if (!detail::ReadProgram(node, app, reason))
            return false;
        // Paths A, B, A give two records: A with the contents of the third element, then B.
        auto found = byPath.find(app->GetPath());
        if (found != byPath.end()) {
            *found->second = *app;
            continue;
        }
        // Taken before the move, which leaves app null.
        CApplicationInfo* added = app.get();
        detail::AppendOwned(*fresh, std::move(app));
        byPath.emplace(added->GetPath(), added);
    }
    detail::AdoptOwningList(m_pApplicationList, std::move(fresh));
    return true;
}

bool CSearchResultData::CheckBeforeSave(std::string& reason) const
{
    // Counts as SaveToNode writes, without null entries: in a list of X, null, Y, a refusal of Y
    // names program 2.
    int p = 0;
    for (const CApplicationInfo* app : *m_pApplicationList)
        if (app != nullptr && !detail::CheckSavedProgram(*app, "", ++p, reason))
            return false;
    return true;
}

void CSearchResultData::SaveToNode(pugi::xml_node& root) const
{
    for (const CApplicationInfo* app : *m_pApplicationList)
        if (app != nullptr)
            detail::AppendProgram(root, *app);
}

} // namespace LibVEKData
