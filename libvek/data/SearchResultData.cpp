#include "vekdata/SearchResultData.h"

#include <memory>
#include <unordered_map>
#include <unordered_set>

#include <pugixml.hpp>

#include "data/XmlSupport.h"

namespace LibVEKData {

namespace {

struct ProgramListDeleter {
    void operator()(ApplicationInfoList* list) const
    {
        std::unordered_set<CApplicationInfo*> freed;
        for (CApplicationInfo* app : *list)
            if (freed.insert(app).second)
                delete app;
        delete list;
    }
};
typedef std::unique_ptr<ApplicationInfoList, ProgramListDeleter> OwnedProgramList;

OwnedProgramList CopyPrograms(const ApplicationInfoList& from)
{
    OwnedProgramList to(new ApplicationInfoList);
    for (const CApplicationInfo* app : from) {
        if (app == nullptr) {
            to->push_back(nullptr);
            continue;
        }
        std::unique_ptr<CApplicationInfo> copy(new CApplicationInfo(*app));
        to->push_back(copy.get());
        copy.release();
    }
    return to;
}

} // namespace

CSearchResultData::CSearchResultData() : m_pApplicationList(new ApplicationInfoList) {}

CSearchResultData::CSearchResultData(const CSearchResultData& other)
    : CVEKDataProvider(other), m_pApplicationList(CopyPrograms(*other.m_pApplicationList).release())
{
}

CSearchResultData& CSearchResultData::operator=(const CSearchResultData& other)
{
    if (this != &other) {
        OwnedProgramList fresh = CopyPrograms(*other.m_pApplicationList);
        ProgramListDeleter()(m_pApplicationList);
        m_pApplicationList = fresh.release();
    }
    return *this;
}

CSearchResultData::~CSearchResultData()
{
    ProgramListDeleter()(m_pApplicationList);
}

ApplicationInfoList* CSearchResultData::GetPApplicationInfoList() { return m_pApplicationList; }
const ApplicationInfoList* CSearchResultData::GetPApplicationInfoList() const { return m_pApplicationList; }

void CSearchResultData::AddOrReplace(const CApplicationInfo& info)
{
    for (CApplicationInfo* app : *m_pApplicationList) {
        if (app != nullptr && app->GetPath() == info.GetPath()) {
            *app = info;
            return;
        }
    }
    std::unique_ptr<CApplicationInfo> copy(new CApplicationInfo(info));
    m_pApplicationList->push_back(copy.get());
    copy.release();
}

void CSearchResultData::Clear()
{
    ApplicationInfoList* empty = new ApplicationInfoList;
    ProgramListDeleter()(m_pApplicationList);
    m_pApplicationList = empty;
}

int CSearchResultData::IsEqual(const CSearchResultData& other) const
{
    if (m_pApplicationList->size() != other.m_pApplicationList->size())
        return 0;
    auto it = other.m_pApplicationList->begin();
    for (const CApplicationInfo* app : *m_pApplicationList) {
        const CApplicationInfo* theirs = *it++;
        if (app == nullptr || theirs == nullptr) {
            if (app != theirs)
                return 0;
            continue;
        }
        if (!app->IsEqual(*theirs))
            return 0;
    }
    return 1;
}

const char* CSearchResultData::RootName() const { return "SearchResult"; }

bool CSearchResultData::LoadFromNode(const pugi::xml_node& root, std::string& reason)
{
    if (!detail::CheckChildren(root, "Program", reason))
        return false;
    OwnedProgramList fresh(new ApplicationInfoList);
    // One record per path: a later record replaces an earlier one in place.
    std::unordered_map<std::string, CApplicationInfo*> byPath;
    for (pugi::xml_node node = root.child("Program"); node; node = node.next_sibling("Program")) {
        std::string name, path, icon;
        int enable = 1;
        if (!detail::CheckChildren(node, nullptr, reason) || !detail::ReadText(node, "name", true, "", name, reason) ||
            !detail::ReadText(node, "path", true, "", path, reason) ||
            !detail::ReadText(node, "icon", false, "", icon, reason) ||
            !detail::ReadInt(node, "enable", false, 1, enable, reason))
            return false;
        auto found = byPath.find(path);
        if (found != byPath.end()) {
            *found->second = CApplicationInfo(name, path, icon, enable);
            continue;
        }
        std::unique_ptr<CApplicationInfo> app(new CApplicationInfo(name, path, icon, enable));
        fresh->push_back(app.get());
        byPath.emplace(path, app.release());
    }
    ProgramListDeleter()(m_pApplicationList);
    m_pApplicationList = fresh.release();
    return true;
}

bool CSearchResultData::CheckBeforeSave(std::string& reason) const
{
    int p = 0;
    for (const CApplicationInfo* app : *m_pApplicationList)
        if (app != nullptr && !detail::CheckSavedProgram(*app, "program " + std::to_string(++p), reason))
            return false;
    return true;
}

void CSearchResultData::SaveToNode(pugi::xml_node& root) const
{
    for (const CApplicationInfo* app : *m_pApplicationList) {
        if (app == nullptr)
            continue;
        pugi::xml_node node = root.append_child("Program");
        node.append_attribute("name") = app->GetName().c_str();
        node.append_attribute("path") = app->GetPath().c_str();
        node.append_attribute("icon") = app->GetCustomIcon().c_str();
        node.append_attribute("enable") = app->GetEnable();
    }
}

} // namespace LibVEKData
