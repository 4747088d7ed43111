#ifndef VEKDATA_VEKDATA_H
#define VEKDATA_VEKDATA_H

#include "ApplicationInfo.h"
#include "Category.h"
#include "LockScheduleData.h"
#include "SearchResultData.h"
#include "TabNavigationData.h"
#include "VEKDataProvider.h"
#include "VEKDataTools.h"
#include "VEKLog.h"
#include "VEKSystemSettingData.h"

#endif
