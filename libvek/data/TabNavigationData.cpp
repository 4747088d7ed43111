#include "vekdata/TabNavigationData.h"

#include <memory>
#include <unordered_set>

#include <pugixml.hpp>

#include "data/XmlSupport.h"

namespace LibVEKData {

namespace {

// Frees the categories of a list that is not handed on.
struct CategoryListDeleter {
    void operator()(CategoryInfoList* list) const
    {
        std::unordered_set<CCategory*> freed;
        for (CCategory* category : *list)
            if (freed.insert(category).second)
                delete category;
        delete list;
    }
};
typedef std::unique_ptr<CategoryInfoList, CategoryListDeleter> OwnedCategoryList;

OwnedCategoryList CopyCategories(const CategoryInfoList& from)
{
    OwnedCategoryList to(new CategoryInfoList);
    for (const CCategory* category : from) {
        if (category == nullptr) {
            to->push_back(nullptr);
            continue;
        }
        std::unique_ptr<CCategory> copy(new CCategory(*category));
        to->push_back(copy.get());
        copy.release();
    }
    return to;
}

bool ReadProgram(const pugi::xml_node& node, std::unique_ptr<CApplicationInfo>& app, std::string& reason)
{
    std::string name, path, icon;
    int enable = 1;
    if (!detail::CheckChildren(node, nullptr, reason) || !detail::ReadText(node, "name", true, "", name, reason) ||
        !detail::ReadText(node, "path", true, "", path, reason) ||
        !detail::ReadText(node, "icon", false, "", icon, reason) ||
        !detail::ReadInt(node, "enable", false, 1, enable, reason))
        return false;
    app.reset(new CApplicationInfo(name, path, icon, enable));
    return true;
}

bool ReadCategory(const pugi::xml_node& node, std::unique_ptr<CCategory>& category, std::string& reason)
{
    std::string name, icon;
    if (!detail::CheckChildren(node, "Program", reason) || !detail::ReadText(node, "name", true, "", name, reason) ||
        !detail::ReadText(node, "icon", false, "", icon, reason))
        return false;
    category.reset(new CCategory);
    category->SetName(name);
    category->SetCategoryIcon(icon);
    ApplicationInfoList* programs = category->GetPApplicationInfoList();
    for (pugi::xml_node child = node.child("Program"); child; child = child.next_sibling("Program")) {
        std::unique_ptr<CApplicationInfo> app;
        if (!ReadProgram(child, app, reason))
            return false;
        programs->push_back(app.get());
        app.release();
    }
    return true;
}

} // namespace

CCategoryListData::CCategoryListData() : m_pCategoryList(new CategoryInfoList) {}

CCategoryListData::CCategoryListData(const CCategoryListData& other)
    : CVEKDataProvider(other), m_pCategoryList(CopyCategories(*other.m_pCategoryList).release())
{
}

CCategoryListData& CCategoryListData::operator=(const CCategoryListData& other)
{
    if (this != &other)
        SetPCategoryInfoList(CopyCategories(*other.m_pCategoryList).release());
    return *this;
}

CCategoryListData::~CCategoryListData()
{
    CategoryListDeleter()(m_pCategoryList);
}

CategoryInfoList* CCategoryListData::GetPCategoryInfoList() { return m_pCategoryList; }
const CategoryInfoList* CCategoryListData::GetPCategoryInfoList() const { return m_pCategoryList; }

void CCategoryListData::SetPCategoryInfoList(CategoryInfoList* list)
{
    if (list == m_pCategoryList)
        return;
    CategoryInfoList* incoming = (list != nullptr) ? list : new CategoryInfoList;
    // Categories that the caller moved into the new list stay alive.
    std::unordered_set<CCategory*> keep(incoming->begin(), incoming->end());
    std::unordered_set<CCategory*> freed;
    for (CCategory* category : *m_pCategoryList)
        if (keep.count(category) == 0 && freed.insert(category).second)
            delete category;
    delete m_pCategoryList;
    m_pCategoryList = incoming;
}

CategoryInfoList* CCategoryListData::CloneCategoryInfoList() const
{
    // Null when there is nothing to clone: restoring defaults from a missing
    // factory file must not empty the caller's list.
    if (m_pCategoryList->empty())
        return nullptr;
    try {
        return CopyCategories(*m_pCategoryList).release();
    } catch (...) {
        return nullptr;
    }
}

int CCategoryListData::IsCategoryExist(const std::string& name) const
{
    const std::string folded = detail::FoldName(name);
    for (const CCategory* category : *m_pCategoryList)
        if (category != nullptr && detail::FoldName(category->GetName()) == folded)
            return 1;
    return 0;
}

void CCategoryListData::RemoveCategory(CCategory* category)
{
    if (category == nullptr)
        return;
    const std::size_t before = m_pCategoryList->size();
    m_pCategoryList->remove(category);
    if (m_pCategoryList->size() != before)
        delete category;
}

void CCategoryListData::RemoveProgram(CCategory* category, CApplicationInfo* application)
{
    if (category == nullptr || application == nullptr)
        return;
    for (CCategory* owned : *m_pCategoryList) {
        if (owned != category)
            continue;
        ApplicationInfoList* programs = owned->GetPApplicationInfoList();
        const std::size_t before = programs->size();
        programs->remove(application);
        if (programs->size() != before)
            delete application;
        return;
    }
}

bool CCategoryListData::LoadFromNode(const pugi::xml_node& root, std::string& reason)
{
    if (!detail::CheckChildren(root, "Category", reason))
        return false;
    OwnedCategoryList fresh(new CategoryInfoList);
    for (pugi::xml_node node = root.child("Category"); node; node = node.next_sibling("Category")) {
        std::unique_ptr<CCategory> category;
        if (!ReadCategory(node, category, reason))
            return false;
        fresh->push_back(category.get());
        category.release();
    }
    SetPCategoryInfoList(fresh.release());
    return true;
}

void CCategoryListData::SaveToNode(pugi::xml_node& root) const
{
    for (const CCategory* category : *m_pCategoryList) {
        if (category == nullptr)
            continue;
        pugi::xml_node node = root.append_child("Category");
        node.append_attribute("name") = category->GetName().c_str();
        node.append_attribute("icon") = category->GetCategoryIcon().c_str();
        for (const CApplicationInfo* app : *category->GetPApplicationInfoList()) {
            if (app == nullptr)
                continue;
            pugi::xml_node program = node.append_child("Program");
            program.append_attribute("name") = app->GetName().c_str();
            program.append_attribute("path") = app->GetPath().c_str();
            program.append_attribute("icon") = app->GetCustomIcon().c_str();
            program.append_attribute("enable") = app->GetEnable();
        }
    }
}

bool CCategoryListData::CheckBeforeSave(std::string& reason) const
{
    int c = 0;
    for (const CCategory* category : *m_pCategoryList) {
        if (category == nullptr)
            continue;
        const std::string where = "category " + std::to_string(++c);
        if (!detail::CheckSavedText(category->GetName(), where, "name", reason) ||
            !detail::CheckSavedText(category->GetCategoryIcon(), where, "icon", reason))
            return false;
        int p = 0;
        for (const CApplicationInfo* app : *category->GetPApplicationInfoList()) {
            if (app == nullptr)
                continue;
            if (!detail::CheckSavedProgram(*app, where + ", program " + std::to_string(++p), reason))
                return false;
        }
    }
    return true;
}

int CCategoryListData::IsEqualList(const CCategoryListData& other) const
{
    if (m_pCategoryList->size() != other.m_pCategoryList->size())
        return 0;
    auto it = other.m_pCategoryList->begin();
    for (const CCategory* category : *m_pCategoryList) {
        const CCategory* theirs = *it++;
        if (category == nullptr || theirs == nullptr) {
            if (category != theirs)
                return 0;
            continue;
        }
        if (!category->IsEqual(*theirs))
            return 0;
    }
    return 1;
}

CTabNavigationData::CTabNavigationData() = default;
CTabNavigationData::~CTabNavigationData() = default;

int CTabNavigationData::IsEqual(const CTabNavigationData& other) const { return IsEqualList(other); }

const char* CTabNavigationData::RootName() const { return "TabNavigation"; }

CDefaultConfigData::CDefaultConfigData() = default;
CDefaultConfigData::~CDefaultConfigData() = default;

int CDefaultConfigData::IsEqual(const CDefaultConfigData& other) const { return IsEqualList(other); }

const char* CDefaultConfigData::RootName() const { return "DefaultConfig"; }

} // namespace LibVEKData
