/*
 * Holds the category list that the tab navigation and the default configuration share; here the
 * two classes differ only in their root name and in the type they compare with. Loading goes
 * through ReadChildren twice, for the categories and then for the programs of each, into a new
 * list that replaces the old one only on success. CheckBeforeSave walks the elements in the same
 * order as SaveToNode. The methods rely on m_pCategoryList pointing to a list, even an empty one.
 */
#include "vekdata/TabNavigationData.h"

#include <memory>
#include <utility>

#include <pugixml.hpp>

#include "data/OwningList.h"
#include "data/XmlSupport.h"

namespace LibVEKData {

namespace {

// Reads every child of node, which may hold only elements named element
// (CheckChildren), into list, which owns what it holds. One walk reads and
// checks: at the first fault CheckChildren tells whether a child would have
// been refused before anything was read, and that refusal is the one given.
template <typename T, typename Read>
bool ReadChildren(const pugi::xml_node& node, const char* element, Read read, std::list<T*>& list, std::string& reason)
{
    // the null node's type ends the walk: one call less per child
    pugi::xml_node_type type;
    for (pugi::xml_node child = node.first_child(); (type = child.type()) != pugi::node_null;
         child = child.next_sibling()) {
        if (type == pugi::node_element && detail::IsNamed(child.name(), element)) {
            std::unique_ptr<T> item;
            if (read(child, item, reason)) {
                // The list owns the element before the next child is read, so after a later
                // failure the caller's list frees it with the rest.
                detail::AppendOwned(list, std::move(item));
                continue;
            }
        } else if (type != pugi::node_element && type != pugi::node_pcdata && type != pugi::node_cdata) {
            // Reached by nodes such as comments, which carry no data. A wrongly named element,
            // text or CDATA goes on to the refusal below.
            continue;
        }
        // Looks over all children again, since the walk stopped at the first fault. If the first
        // Category has a bad attribute and a later sibling is named Other, the reason given is the
        // one about Other.
        std::string first;
        if (!detail::CheckChildren(node, element, first))
            reason = first;
        return false;
    }
    return true;
}

bool ReadCategory(const pugi::xml_node& node, std::unique_ptr<CCategory>& category, std::string& reason)
{
    std::string name, icon;
    if (!detail::ReadText(node, "name", true, "", name, reason) ||
        !detail::ReadText(node, "icon", false, "", icon, reason)) {
        // a child that does not belong is named before the category's own attributes
        std::string first;
        if (!detail::CheckChildren(node, "Program", first))
            reason = first;
        return false;
    }
    category.reset(new CCategory);
    category->SetName(name);
    category->SetCategoryIcon(icon);
    // category is already set when a program is refused. The unique_ptr in the calling
    // ReadChildren then discards it, so a half-read category never enters the list.
    return ReadChildren(node, "Program", detail::ReadProgram, *category->GetPApplicationInfoList(), reason);
}

} // namespace

CCategoryListData::CCategoryListData() : m_pCategoryList(new CategoryInfoList) {}

CCategoryListData::CCategoryListData(const CCategoryListData& other)
    : CVEKDataProvider(other), m_pCategoryList(detail::CopyOwningList(*other.m_pCategoryList).release())
{
}

CCategoryListData& CCategoryListData::operator=(const CCategoryListData& other)
{
    // The copy is finished before the old categories are freed. Unless an object is assigned to
    // itself, pointers into its old list are dangling afterwards.
    detail::AssignOwningList(m_pCategoryList, *other.m_pCategoryList);
    return *this;
}

CCategoryListData::~CCategoryListData() { detail::FreeOwningList(m_pCategoryList); }

CategoryInfoList* CCategoryListData::GetPCategoryInfoList() { return m_pCategoryList; }
const CategoryInfoList* CCategoryListData::GetPCategoryInfoList() const { return m_pCategoryList; }

void CCategoryListData::SetPCategoryInfoList(CategoryInfoList* list)
{
    // The caller gives list up: it must come from new and must not be freed elsewhere. Passing the
    // list already held changes nothing.
    detail::ReplaceOwningList(m_pCategoryList, list);
}

CategoryInfoList* CCategoryListData::CloneCategoryInfoList() const
{
    // Null when there is nothing to clone: restoring defaults from a missing
    // factory file must not empty the caller's list.
    if (m_pCategoryList->empty())
        return nullptr;
    // A copy that runs out of memory also gives null, so the caller handles both cases alike.
    // Otherwise the caller owns the list and its elements.
    try {
        return detail::CopyOwningList(*m_pCategoryList).release();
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
    // remove() takes out every occurrence, so with A, B, A the size drops from 3 to 1 and A is
    // deleted once. An unchanged size means the category is not held here, and it is left alone.
    const std::size_t before = m_pCategoryList->size();
    m_pCategoryList->remove(category);
    if (m_pCategoryList->size() != before)
        delete category;
}

void CCategoryListData::RemoveProgram(CCategory* category, CApplicationInfo* application)
{
    if (category == nullptr || application == nullptr)
        return;
    // category is only compared by address until an owned one matches, so a category from another
    // list ends the loop with nothing removed.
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
    detail::OwnedList<CCategory> fresh(new CategoryInfoList);
    if (!ReadChildren(root, "Category", ReadCategory, *fresh, reason))
        return false;
    // Frees the old list object as well: a pointer taken from GetPCategoryInfoList before the load
    // must be fetched again.
    detail::AdoptOwningList(m_pCategoryList, std::move(fresh));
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
        for (const CApplicationInfo* app : *category->GetPApplicationInfoList())
            if (app != nullptr)
                detail::AppendProgram(node, *app);
    }
}

bool CCategoryListData::CheckBeforeSave(std::string& reason) const
{
    // Numbers start at 1 and pass over null elements, so they match the position in the written
    // file: in A, null, B, the last is "category 2". Program numbers start again in each category.
    int c = 0;
    for (const CCategory* category : *m_pCategoryList) {
        if (category == nullptr)
            continue;
        const std::string where = "category " + std::to_string(++c);
        if (!detail::CheckSavedText(category->GetName(), where, "name", reason) ||
            !detail::CheckSavedText(category->GetCategoryIcon(), where, "icon", reason))
            return false;
        const std::string prefix = where + ", ";
        int p = 0;
        for (const CApplicationInfo* app : *category->GetPApplicationInfoList()) {
            if (app == nullptr)
                continue;
            if (!detail::CheckSavedProgram(*app, prefix, ++p, reason))
                return false;
        }
    }
    return true;
}

int CCategoryListData::IsEqualList(const CCategoryListData& other) const
{
    return detail::IsEqualOwningList(*m_pCategoryList, *other.m_pCategoryList);
}

CTabNavigationData::CTabNavigationData() = default;
CTabNavigationData::~CTabNavigationData() = default;

int CTabNavigationData::IsEqual(const CTabNavigationData& other) const { return IsEqualList(other); }

// Saving writes this name as the root element and loading refuses another, so a default
// configuration file does not load here although its content has the same form.
const char* CTabNavigationData::RootName() const { return "TabNavigation"; }

CDefaultConfigData::CDefaultConfigData() = default;
CDefaultConfigData::~CDefaultConfigData() = default;

int CDefaultConfigData::IsEqual(const CDefaultConfigData& other) const { return IsEqualList(other); }

const char* CDefaultConfigData::RootName() const { return "DefaultConfig"; }

} // namespace LibVEKData
