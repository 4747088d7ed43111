/*
 * Implements a named tab that owns its programs through a heap list made by the constructors and
 * freed by the destructor. A copy duplicates the programs, so it and its source can change
 * separately. The list getters hand out the list itself, so edits through them act on the category
 * directly.
 */
#include "vekdata/Category.h"

#include <utility>

#include "data/OwningList.h"
#include "data/XmlSupport.h"

namespace LibVEKData {

CCategory::CCategory() : m_pApplicationList(new ApplicationInfoList) {}

CCategory::CCategory(const CCategory& other)
    : m_Name(other.m_Name), m_CategoryIcon(other.m_CategoryIcon),
      m_pApplicationList(detail::CopyOwningList(*other.m_pApplicationList).release())
{
}

CCategory& CCategory::operator=(const CCategory& other)
{
    if (this == &other)
        return *this;
    // Copy first so that a failed copy leaves this object as it was.
    detail::OwnedList<CApplicationInfo> fresh = detail::CopyOwningList(*other.m_pApplicationList);
    // Copying strings can throw, so both are copied before any member is touched; the swaps below
    // cannot fail.
    std::string name = other.m_Name;
    std::string icon = other.m_CategoryIcon;
    detail::AdoptOwningList(m_pApplicationList, std::move(fresh));
    m_Name.swap(name);
    m_CategoryIcon.swap(icon);
    return *this;
}

CCategory::~CCategory() { detail::FreeOwningList(m_pApplicationList); }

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
        // Paths must match exactly, and either test is enough: a program with the same name under
        // another path still gives 1.
        if (testPath && app->GetPath() == path)
            return 1;
        if (detail::FoldName(app->GetName()) == folded)
            return 1;
    }
    return 0;
}

int CCategory::IsEqual(const CCategory& other) const
{
    // Unlike IsApplicationExist, names are compared without folding, so a change of case alone
    // makes two categories unequal.
    if (m_Name != other.m_Name || m_CategoryIcon != other.m_CategoryIcon)
        return 0;
    return detail::IsEqualOwningList(*m_pApplicationList, *other.m_pApplicationList);
}

} // namespace LibVEKData
