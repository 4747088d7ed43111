#ifndef VEKDATA_TABNAVIGATIONDATA_H
#define VEKDATA_TABNAVIGATIONDATA_H

#include <list>
#include <string>

#include "Category.h"
#include "VEKDataProvider.h"
#include "VEKExport.h"

namespace LibVEKData {

typedef std::list<CCategory*> CategoryInfoList;

// Shared base of the files that hold a list of categories.
class VEK_EXPORT CCategoryListData : public CVEKDataProvider {
public:
    CCategoryListData();
    CCategoryListData(const CCategoryListData& other);
    CCategoryListData& operator=(const CCategoryListData& other);
    ~CCategoryListData() override;

    // The object's own list; it owns the categories, appended ones too. Never null.
    CategoryInfoList* GetPCategoryInfoList();
    const CategoryInfoList* GetPCategoryInfoList() const;
    // Takes the list and its categories over; the old ones are freed. Null empties.
    void SetPCategoryInfoList(CategoryInfoList* list);
    // A new deep copy of the list, owned by the caller; null when the list is empty.
    CategoryInfoList* CloneCategoryInfoList() const;

    // 1 when a category has this name (Unicode case folding), else 0.
    int IsCategoryExist(const std::string& name) const;
    // Unlink and free; no effect for an object not in the list.
    void RemoveCategory(CCategory* category);
    void RemoveProgram(CCategory* category, CApplicationInfo* application);

protected:
    bool LoadFromNode(const pugi::xml_node& root, std::string& reason) override;
    void SaveToNode(pugi::xml_node& root) const override;
    bool CheckBeforeSave(std::string& reason) const override;
    int IsEqualList(const CCategoryListData& other) const;

private:
    CategoryInfoList* m_pCategoryList;
};

// "TabNavigation.xml": the student launcher's categories and programs.
class VEK_EXPORT CTabNavigationData : public CCategoryListData {
public:
    CTabNavigationData();
    ~CTabNavigationData() override;
    // Nonzero when equal.
    int IsEqual(const CTabNavigationData& other) const;

protected:
    const char* RootName() const override;
};

// "DefaultConfig.xml": the factory categories.
class VEK_EXPORT CDefaultConfigData : public CCategoryListData {
public:
    CDefaultConfigData();
    ~CDefaultConfigData() override;
    int IsEqual(const CDefaultConfigData& other) const;

protected:
    const char* RootName() const override;
};

} // namespace LibVEKData

#endif
