#ifndef VEKDATA_CATEGORY_H
#define VEKDATA_CATEGORY_H

#include <list>
#include <string>

#include "ApplicationInfo.h"
#include "VEKExport.h"

namespace LibVEKData {

typedef std::list<CApplicationInfo*> ApplicationInfoList;

// A launcher tab: name, icon, and the programs it owns.
class VEK_EXPORT CCategory {
public:
    CCategory();
    CCategory(const CCategory& other);            // deep copy
    CCategory& operator=(const CCategory& other); // deep copy
    virtual ~CCategory();

    std::string GetName() const;
    void SetName(const std::string& name);
    std::string GetCategoryIcon() const;
    void SetCategoryIcon(const std::string& icon);

    // The category's own list; it owns the programs, appended ones too. Never null.
    ApplicationInfoList* GetPApplicationInfoList();
    const ApplicationInfoList* GetPApplicationInfoList() const;

    // 1 when a program has this name (Unicode case folding) or exactly this
    // path; a path of blanks only tests the name alone. 0 otherwise.
    int IsApplicationExist(const std::string& name, const std::string& path) const;

    int IsEqual(const CCategory& other) const;

private:
    std::string m_Name;
    std::string m_CategoryIcon;
    ApplicationInfoList* m_pApplicationList;
};

} // namespace LibVEKData

#endif
