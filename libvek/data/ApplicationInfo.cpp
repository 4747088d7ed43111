/*
 * Stores one program record as plain values. Setters take what they are given unchecked, and
 * getters return copies, so a result stays valid after the record changes.
 */
#include "vekdata/ApplicationInfo.h"

namespace LibVEKData {

CApplicationInfo::CApplicationInfo() : m_Enable(1) {}

CApplicationInfo::CApplicationInfo(const std::string& name, const std::string& path, const std::string& icon,
                                   int enable)
    : m_Name(name), m_Path(path), m_CustomIcon(icon), m_Enable(enable)
{
}

CApplicationInfo::~CApplicationInfo() = default;

std::string CApplicationInfo::GetName() const { return m_Name; }
void CApplicationInfo::SetName(const std::string& name) { m_Name = name; }
std::string CApplicationInfo::GetPath() const { return m_Path; }
void CApplicationInfo::SetPath(const std::string& path) { m_Path = path; }
std::string CApplicationInfo::GetCustomIcon() const { return m_CustomIcon; }
void CApplicationInfo::SetCustomIcon(const std::string& icon) { m_CustomIcon = icon; }
int CApplicationInfo::GetEnable() const { return m_Enable; }
void CApplicationInfo::SetEnable(int enable) { m_Enable = enable; }

int CApplicationInfo::IsEqual(const CApplicationInfo& other) const
{
    // Texts compare byte for byte, so "Editor" and "editor" differ. The enable value compares as a
    // raw int: 1 and 2 are unequal though both are nonzero.
    return (m_Name == other.m_Name && m_Path == other.m_Path && m_CustomIcon == other.m_CustomIcon &&
            m_Enable == other.m_Enable)
               ? 1
               : 0;
}

} // namespace LibVEKData
