#ifndef VEKDATA_SEARCHRESULTDATA_H
#define VEKDATA_SEARCHRESULTDATA_H

#include <list>
#include <string>

#include "ApplicationInfo.h"
#include "VEKDataProvider.h"
#include "VEKExport.h"

namespace LibVEKData {

typedef std::list<CApplicationInfo*> ApplicationInfoList;

// "SearchResult.xml": programs found by searches, one record per path.
class VEK_EXPORT CSearchResultData : public CVEKDataProvider {
public:
    CSearchResultData();
    CSearchResultData(const CSearchResultData& other);
    CSearchResultData& operator=(const CSearchResultData& other);
    ~CSearchResultData() override;

    // The object's own list, never null; it owns the records.
    ApplicationInfoList* GetPApplicationInfoList();
    const ApplicationInfoList* GetPApplicationInfoList() const;

    // Adds a copy, or replaces the record with the same path in place.
    void AddOrReplace(const CApplicationInfo& info);
    void Clear();

    int IsEqual(const CSearchResultData& other) const;

protected:
    const char* RootName() const override;
    bool LoadFromNode(const pugi::xml_node& root, std::string& reason) override;
    void SaveToNode(pugi::xml_node& root) const override;
    bool CheckBeforeSave(std::string& reason) const override;

private:
    ApplicationInfoList* m_pApplicationList;
};

} // namespace LibVEKData

#endif
