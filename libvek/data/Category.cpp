#include "vekdata/Category.h"

#include <memory>

#include "data/XmlSupport.h"

namespace LibVEKData {

namespace {

void DeletePrograms(ApplicationInfoList* list)
{
    for (CApplicationInfo* app : *list)
        delete app;
    list->clear();
}

void CopyPrograms(const ApplicationInfoList& from, ApplicationInfoList& to)
{
    for (const CApplicationInfo* app : from) {
        if (app == nullptr) {
            to.push_back(nullptr);
            continue;
        }
        std::unique_ptr<CApplicationInfo> copy(new CApplicationInfo(*app));
        to.push_back(copy.get());
        copy.release();
    }
}

} // namespace

CCategory::CCategory() : m_pApplicationList(new ApplicationInfoList) {}

CCategory::CCategory(const CCategory& other)
    : m_Name(other.m_Name), m_CategoryIcon(other.m_CategoryIcon), m_pApplicationList(new ApplicationInfoList)
{
    try {
        CopyPrograms(*other.m_pApplicationList, *m_pApplicationList);
    } catch (...) {
        DeletePrograms(m_pApplicationList);
        delete m_pApplicationList;
        throw;
    }
}

CCategory& CCategory::operator=(const CCategory& other)
{
    if (this == &other)
        return *this;
    // Copy first so that a failed copy leaves this object as it was.
    std::unique_ptr<ApplicationInfoList> fresh(new ApplicationInfoList);
    try {
        CopyPrograms(*other.m_pApplicationList, *fresh);
    } catch (...) {
        DeletePrograms(fresh.get());
        throw;
    }
    std::string name = other.m_Name;
    std::string icon = other.m_CategoryIcon;
    DeletePrograms(m_pApplicationList);
    delete m_pApplicationList;
    m_pApplicationList = fresh.release();
    m_Name.swap(name);
    m_CategoryIcon.swap(icon);
    return *this;
}

CCategory::~CCategory()
{
    DeletePrograms(m_pApplicationList);
    delete m_pApplicationList;
}

std::string CCategory::GetName() const { return m_Name; }
void CCategory::SetName(const std::string& name) { m_Name = name; }
std::string CCategory::GetCategoryIcon() const { return m_CategoryIcon; }
void CCategory::SetCategoryIcon(const std::string& icon) { m_CategoryIcon = icon; }
ApplicationInfoList* CCategory::GetPApplicationInfoList() { return m_pApplicationList; }
const ApplicationInfoList* CCategory::GetPApplicationInfoList() const { return m_pApplicationList; }

int CCategory::IsApplicationExist(const std::string& name, const std::string& path) const
{
    // An empty or blank path cannot identify a program: test the name alone.
    const bool testPath = !detail::IsBlank(path);
    const std::string folded = detail::FoldName(name);
    for (const CApplicationInfo* app : *m_pApplicationList) {
        if (app == nullptr)
            continue;
        if (testPath && app->GetPath() == path)
            return 1;
        if (detail::FoldName(app->GetName()) == folded)
            return 1;
    }
    return 0;
}

int CCategory::IsEqual(const CCategory& other) const
{
    if (m_Name != other.m_Name || m_CategoryIcon != other.m_CategoryIcon)
        return 0;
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

} // namespace LibVEKData
