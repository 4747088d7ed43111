#ifndef VEKDATA_VEKSYSTEMSETTINGDATA_H
#define VEKDATA_VEKSYSTEMSETTINGDATA_H

#include "VEKDataProvider.h"
#include "VEKExport.h"

namespace LibVEKData {

// "VEKSystemSetting.xml": hardware policy of a student machine.
class VEK_EXPORT CVEKSystemSettingData : public CVEKDataProvider {
public:
    CVEKSystemSettingData();
    ~CVEKSystemSettingData() override;

    // 1 = USB storage allowed (the default), 0 = blocked.
    int GetUSBStorageenabled() const;
    void SetUSBStorageenabled(int value);
    // 1 = the teacher sees a notice when a new student connects.
    int GetNewStudentConnectDialogEnable() const;
    void SetNewStudentConnectDialogEnable(int value);

    int IsEqual(const CVEKSystemSettingData& other) const;

protected:
    const char* RootName() const override;
    bool LoadFromNode(const pugi::xml_node& root, std::string& reason) override;
    void SaveToNode(pugi::xml_node& root) const override;

private:
    int m_USBStorageenabled;
    int m_NewStudentConnectDialogEnable;
};

} // namespace LibVEKData

#endif
