#ifndef VEKDATA_APPLICATIONINFO_H
#define VEKDATA_APPLICATIONINFO_H

#include <string>

#include "VEKExport.h"

namespace LibVEKData {

namespace detail {
struct ProgramFields;
}

// One program: shown name, executable path, custom icon file, shown in the launcher or not.
class VEK_EXPORT CApplicationInfo {
public:
    CApplicationInfo();
    CApplicationInfo(const std::string& name, const std::string& path, const std::string& icon, int enable = 1);
    CApplicationInfo(const CApplicationInfo&) = default;
    CApplicationInfo& operator=(const CApplicationInfo&) = default;
    virtual ~CApplicationInfo();

    std::string GetName() const;
    void SetName(const std::string& name);
    std::string GetPath() const;
    void SetPath(const std::string& path);
    std::string GetCustomIcon() const;
    void SetCustomIcon(const std::string& icon);
    int GetEnable() const;
    void SetEnable(int enable);

    // Nonzero when every stored field is equal.
    int IsEqual(const CApplicationInfo& other) const;

private:
    // libvek's writers read the texts without copying them.
    friend struct detail::ProgramFields;

    std::string m_Name;
    std::string m_Path;
    std::string m_CustomIcon;
    int m_Enable;
};

} // namespace LibVEKData

#endif
