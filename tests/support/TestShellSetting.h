#ifndef VEKTEST_TESTSHELLSETTING_H
#define VEKTEST_TESTSHELLSETTING_H

// A concrete Shell Settings window for tests: loads and saves the three
// configuration files itself and records which hooks ran and what it stored.

#include <set>
#include <string>
#include <vector>

#include <LibVEKGUI/CShellSettingCtrl.h>

#include "shellsetting/SettingsStore.h"
#include "support/HarnessState.h"

namespace vektest {

class TestShellSetting : public LibVEKGUI::CShellSettingCtrl {
public:
    std::vector<std::string> hooks;
    bool destroyOnClose = true;
    bool withSystemPage = true;
    // The files Apply wrote, in order. A file named in refused is not written
    // and its store fails, as with a full disk or a service that says no.
    std::vector<std::string> stored;
    std::set<std::string> refused;

    int Init() override
    {
        AttachBaseClassGTKHandler(this);
        if (!withSystemPage)
            gtk_notebook_remove_page(GTK_NOTEBOOK(m_Notebook), -1);
        LoadXMLData();
        m_IsInitialized = true;
        return 0;
    }

    int LoadXMLData() override
    {
        hooks.push_back("LoadXMLData");
        RecordingStore store(*this);
        return LoadSettings(store, "TestShellSetting::LoadXMLData");
    }

    int OnApply() override
    {
        hooks.push_back("OnApply");
        RecordingStore store(*this);
        return ApplySettings(store);
    }

    int OnClose() override
    {
        hooks.push_back("OnClose");
        RecordingStore store(*this);
        if (OfferToSave(store, "Are you sure you want to save?") && destroyOnClose)
            return Close();
        return 0;
    }

    int OnAddProgram() override
    {
        hooks.push_back("OnAddProgram");
        return 0;
    }

    class RecordingStore : public LibVEKGUI::SettingsStore {
    public:
        explicit RecordingStore(TestShellSetting& window) : m_Window(window) {}

        Outcome Store(Part part, LibVEKData::CVEKDataProvider& data) override
        {
            std::string name = LibVEKGUI::SettingsFileName(part);
            if (m_Window.refused.count(name) != 0)
                return NOT_WRITTEN;
            const Outcome outcome = LibVEKGUI::OutcomeOfSave(data.Save2File(CONFIG_MOUNT + name));
            if (outcome == STORED)
                m_Window.stored.push_back(name);
            return outcome;
        }

    private:
        TestShellSetting& m_Window;
    };

    // Widgets test_settings_save_failure.cpp still edits directly; other tests
    // find them as a user does (support/ShellWindows.h).
    using CShellSettingCtrl::m_ProgramTreeView;
    using CShellSettingCtrl::m_ScheduleButtons;
    using CShellSettingCtrl::m_USBCheckBox;
};

} // namespace vektest

#endif
