#include "FirstStart.h"

#include <sys/stat.h>

#include <vekdata/TabNavigationData.h>
#include <vekdata/VEKLog.h>

namespace vekd {

using LibVEKData::CVEKLog;

bool SeedTabNavigation(const std::string& configDir)
{
    const std::string target = configDir + "TabNavigation.xml";
    struct stat st;
    if (lstat(target.c_str(), &st) == 0)
        return false;
    LibVEKData::CDefaultConfigData defaults;
    std::string reason;
    if (defaults.LoadFromFile(configDir + "DefaultConfig.xml", reason) != 0)
        return false; // logged when broken; a machine without defaults keeps its empty lists
    LibVEKData::CTabNavigationData seeded;
    seeded.SetPCategoryInfoList(defaults.CloneCategoryInfoList());
    if (seeded.Save2File(target) != 0)
        return false; // logged by the save
    CVEKLog::WriteLine("vekd: wrote " + target + " from DefaultConfig.xml (first start)", LibVEKData::LOG_LEVEL_INFO,
                       "", false);
    return true;
}

} // namespace vekd
