#include <LibVEKGUI/CUtility.h>

#include "VEKCommon.h"

namespace LibVEKGUI {

std::string CUtility::m_Font = "Sans 10";
std::string CUtility::m_ThemePath = std::string(THEME_DIR) + "Blue" + GTKRC_NAME;
std::string CUtility::m_Homedir;
std::string CUtility::m_RCFilePath;

CUtility::CUtility() {}
CUtility::~CUtility() {}

int CUtility::ParseRCFile() { return 0; }
int CUtility::WriteRCFile() { return 0; }
int CUtility::SwitchTheme(std::string, std::string) { return 0; }
int CUtility::LoadLocalResource(std::string) { return 0; }

} // namespace LibVEKGUI
