// The administration tool's Shell Settings window: all three pages, changes
// handed to the local service, which stores them in the configuration files.

#include <LibVEKGUI/CShellSettingForAdminTool.h>

#include <string>

#include <ipcapi/IPCStudentAPI.h>

#include "foundation/VEKCommon.h"
#include "shellsetting/PolicyFiles.h"
#include "shellsetting/SettingsStore.h"

namespace LibVEKGUI {

namespace {

SettingsStore::Outcome OutcomeOf(int result)
{
    switch (result) {
    case IPCAPI::IPC_OK:
        return SettingsStore::STORED;
    case IPCAPI::IPC_ERR_DENIED:
        return SettingsStore::NOT_ALLOWED;
    case IPCAPI::IPC_ERR_READ_ONLY:
        return SettingsStore::READ_ONLY;
    case IPCAPI::IPC_ERR_FULL:
        return SettingsStore::DISK_FULL;
    case IPCAPI::IPC_ERR_TRANSPORT:
        return SettingsStore::NO_SERVICE;
    case IPCAPI::IPC_ERR_NOT_ENFORCED:
        return SettingsStore::NOT_ENFORCED;
    case IPCAPI::IPC_ERR_ARGUMENT:
        return SettingsStore::REFUSED;
    default:
        return SettingsStore::NOT_WRITTEN;
    }
}

// The local service stores each text in its file before it answers; its out
// value is what Apply returns.
class ServiceStore : public SettingsStore {
public:
    explicit ServiceStore(IPCAPI::IPCStudentAPI* api) : m_Api(api), m_Result(0) {}

    // The service (or the in-process backend) keeps an unreadable file's
    // bytes before it replaces the file.
    Outcome Store(Part part, LibVEKData::CVEKDataProvider& data) override
    {
        if (m_Api == NULL)
            return NO_SERVICE;
        std::string xml;
        data.Save2String(xml);
        int answer = 0;
        switch (part) {
        case SCHEDULE:
            answer = m_Api->SaveLocalSchedulePolicy(xml, m_Result);
            break;
        case TAB_NAV:
            answer = m_Api->SaveLocalTabNavPolicy(xml, m_Result);
            break;
        case SYSTEM_SETTING:
            answer = m_Api->HardWareControl(xml, m_Result);
            break;
        }
        return OutcomeOf(answer != 0 ? answer : m_Result);
    }

    // The service owns the lock status: an automatic schedule goes without the
    // manual lock, otherwise with the status the page found.
    void ScheduleFetched(LibVEKData::CLockScheduleData& schedule, int statusBefore) override
    {
        if (schedule.IsAutoLockEnable())
            schedule.SetManualLock(0);
        else
            schedule.SetLockStatus(statusBefore);
    }

    int Result() const override { return m_Result; }

private:
    IPCAPI::IPCStudentAPI* m_Api;
    int m_Result;
};

} // namespace

CShellSettingForAdminTool::CShellSettingForAdminTool()
{
    TraceScope trace("CShellSettingForAdminTool::CShellSettingForAdminTool");
    m_AddApplicationWindow = NULL;
}

CShellSettingForAdminTool::~CShellSettingForAdminTool()
{
    TraceScope trace("CShellSettingForAdminTool::~CShellSettingForAdminTool");
    DeleteAddApplicationWindow();
}

int CShellSettingForAdminTool::Init()
{
    TraceScope trace("CShellSettingForAdminTool::Init");
    AttachBaseClassGTKHandler(this);
    if (m_Window != NULL)
        SetWindowIconWithFallback(m_Window, "admintool_main.png");
    LoadXMLData();
    m_IsInitialized = true;
    return 0;
}

int CShellSettingForAdminTool::LoadXMLData()
{
    TraceScope trace("CShellSettingForAdminTool::LoadXMLData");
    ServiceStore store(m_pStudentAPI);
    return LoadSettings(store, "CShellSettingForAdminTool::LoadXMLData");
}

int CShellSettingForAdminTool::OnApply()
{
    TraceScope trace("CShellSettingForAdminTool::OnApply");
    ServiceStore store(m_pStudentAPI);
    return ApplySettings(store);
}

int CShellSettingForAdminTool::OnClose()
{
    TraceScope trace("CShellSettingForAdminTool::OnClose");
    ServiceStore store(m_pStudentAPI);
    if (!OfferToSave(store, Translate("Are you sure you want to save?")))
        return 0; // still open, the changes on it
    return Close();
}

int CShellSettingForAdminTool::OnAddProgram()
{
    TraceScope trace("CShellSettingForAdminTool::OnAddProgram");
    OpenAddApplicationWindow(false, G_CALLBACK(AddProgramCallback));
    return 0;
}

void CShellSettingForAdminTool::AddProgramCallback(GtkWidget*, void* data)
{
    ForwardSignal<CShellSettingForAdminTool>("CShellSettingForAdminTool::AddProgramCallback", data,
                                             [](CShellSettingForAdminTool* self) { self->AddChosenPrograms(); });
}

} // namespace LibVEKGUI
