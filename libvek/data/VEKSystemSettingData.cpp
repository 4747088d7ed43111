/*
 * Keeps two integer settings, both 1 at construction, and carries them between memory and
 * attributes of one XML element. Loading hands the parsing and the error text to the detail
 * helpers, and saving writes both values back under the attribute names that loading looks for.
 */
#include "vekdata/VEKSystemSettingData.h"

#include <pugixml.hpp>

#include "data/XmlSupport.h"

namespace LibVEKData {

CVEKSystemSettingData::CVEKSystemSettingData() : m_USBStorageenabled(1), m_NewStudentConnectDialogEnable(1) {}

CVEKSystemSettingData::~CVEKSystemSettingData() = default;

int CVEKSystemSettingData::GetUSBStorageenabled() const { return m_USBStorageenabled; }
void CVEKSystemSettingData::SetUSBStorageenabled(int value) { m_USBStorageenabled = value; }
int CVEKSystemSettingData::GetNewStudentConnectDialogEnable() const { return m_NewStudentConnectDialogEnable; }
void CVEKSystemSettingData::SetNewStudentConnectDialogEnable(int value) { m_NewStudentConnectDialogEnable = value; }

int CVEKSystemSettingData::IsEqual(const CVEKSystemSettingData& other) const
{
    return (m_USBStorageenabled == other.m_USBStorageenabled &&
            m_NewStudentConnectDialogEnable == other.m_NewStudentConnectDialogEnable)
        ? 1
        : 0;
}

const char* CVEKSystemSettingData::RootName() const { return "VEKSystemSetting"; }

bool CVEKSystemSettingData::LoadFromNode(const pugi::xml_node& root, std::string& reason)
{
    // Reading goes into locals that start at 1, so a missing attribute resets its setting to 1
    // whatever the object held before. The members are assigned after both reads succeed, so a
    // failed load leaves the object as it was.
    int usb = 1, notice = 1;
    if (!detail::CheckChildren(root, nullptr, reason) ||
        !detail::ReadOptionalInts(root, {{"usbStorageEnabled", usb}, {"newStudentConnectDialog", notice}}, reason))
        return false;
    m_USBStorageenabled = usb;
    m_NewStudentConnectDialogEnable = notice;
    return true;
}

void CVEKSystemSettingData::SaveToNode(pugi::xml_node& root) const
{
    root.append_attribute("usbStorageEnabled") = m_USBStorageenabled;
    root.append_attribute("newStudentConnectDialog") = m_NewStudentConnectDialogEnable;
}

} // namespace LibVEKData
