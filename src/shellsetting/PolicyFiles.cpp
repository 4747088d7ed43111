// Reading the policy files of a Shell Settings window and putting its save
// failures in words.

#include "shellsetting/PolicyFiles.h"

#include <sys/stat.h>

#include <vekdata/LockScheduleData.h>
#include <vekdata/TabNavigationData.h>
#include <vekdata/VEKLog.h>
#include <vekdata/VEKSystemSettingData.h>

#include "libvek/io/BrokenFile.h"
#include "foundation/VEKCommon.h"
#include "foundation/Widgets.h"

namespace LibVEKGUI {

namespace {

// Placeholders instead of printf formats: a catalogue's text is never a format.
std::string Fill(const char* text, const std::string& first, const std::string& second = "",
                 const std::string& third = "")
{
    std::string out = text;
    const std::pair<const char*, const std::string*> fields[] = {{"{1}", &first}, {"{2}", &second}, {"{3}", &third}};
    for (const auto& field : fields) {
        const std::string::size_type at = out.find(field.first);
        if (at != std::string::npos)
            out.replace(at, 3, *field.second);
    }
    return out;
}

// What the page shows in place of a file it could not read.
const char* ShownInstead(SettingsStore::Part part)
{
    switch (part) {
    case SettingsStore::SCHEDULE:
        return N_("an empty week is shown");
    case SettingsStore::TAB_NAV:
        return N_("no categories are shown");
    case SettingsStore::SYSTEM_SETTING:
        break;
    }
    return N_("the default settings are shown");
}

const char* PageTitle(SettingsStore::Part part)
{
    switch (part) {
    case SettingsStore::SCHEDULE:
        return N_("Shell Lock Settings");
    case SettingsStore::TAB_NAV:
        return N_("Program Registration");
    case SettingsStore::SYSTEM_SETTING:
        break;
    }
    return N_("System Settings");
}

const char* OutcomeText(SettingsStore::Outcome outcome)
{
    switch (outcome) {
    case SettingsStore::STORED:
        return "";
    case SettingsStore::NOT_ALLOWED:
        return N_("You are not allowed to change these settings.");
    case SettingsStore::READ_ONLY:
        return N_("The file system that holds the settings is read-only.");
    case SettingsStore::DISK_FULL:
        return N_("The file system that holds the settings is full.");
    case SettingsStore::NO_SERVICE:
        return N_("The student service is not running.");
    case SettingsStore::NOT_ENFORCED:
        return N_("The student service is not running, so the USB setting cannot take effect.");
    case SettingsStore::REFUSED:
        return N_("The text of these settings was refused as not valid.");
    case SettingsStore::NOT_WRITTEN:
        break;
    }
    return N_("The file could not be written.");
}

struct PendingNotice {
    GtkWidget* window;
    std::string text;
};

void FreeNotice(gpointer data) { delete static_cast<PendingNotice*>(data); }

// After the window is on screen, not inside the host's Init.
gboolean ShowNoticeNow(gpointer data)
{
    PendingNotice* notice = static_cast<PendingNotice*>(data);
    if (notice->window != NULL)
        ShowError(notice->window, notice->text);
    return FALSE;
}

void ForgetWindow(gpointer data, GObject*) { static_cast<PendingNotice*>(data)->window = NULL; }

// The connection owns its notice; the idle gets a copy of its own.
void OnFirstMap(GtkWidget* window, gpointer data)
{
    PendingNotice* notice = new PendingNotice(*static_cast<PendingNotice*>(data));
    g_signal_handlers_disconnect_by_func(window, (gpointer)OnFirstMap, data);
    g_object_weak_ref(G_OBJECT(window), ForgetWindow, notice);
    gdk_threads_add_idle_full(G_PRIORITY_DEFAULT_IDLE, ShowNoticeNow, notice, [](gpointer pending) {
        PendingNotice* done = static_cast<PendingNotice*>(pending);
        if (done->window != NULL)
            g_object_weak_unref(G_OBJECT(done->window), ForgetWindow, done);
        FreeNotice(done);
    });
}

} // namespace

void PolicyLoad::Load(LibVEKData::CVEKDataProvider& data, SettingsStore::Part part)
{
    const char* file = SettingsFileName(part);
    const std::string path = std::string(CONFIG_DIR) + file;
    std::string why;
    const int loaded = data.LoadFromFile(path, why);
    if (loaded == 0)
        return;
    if (loaded == LibVEKData::CVEKDataProvider::LOAD_MISSING) {
        m_Missing.push_back(file);
        return;
    }
    std::string sentence = Fill(Translate("Could not read {1}: {2}; {3}."), file, why, Translate(ShownInstead(part)));
    struct stat st;
    if (lstat(path.c_str(), &st) == 0 && S_ISREG(st.st_mode))
        sentence += " " +
            Fill(Translate("Its bytes are kept in {1} when the settings are saved."),
                 LibVEKData::detail::BrokenCopyPathFor(path));
    m_Unreadable.push_back(sentence);
}

void PolicyLoad::Report(GtkWidget* window, const char* caller)
{
    if (!m_Missing.empty()) {
        std::string files;
        for (const std::string& file : m_Missing)
            files += (files.empty() ? "" : ", ") + file;
        LibVEKData::CVEKLog::WriteLine(std::string(caller) + ": not written yet, shown empty: " + files,
                                       LibVEKData::LOG_LEVEL_INFO, "", false);
    }
    if (m_Unreadable.empty() || window == NULL)
        return;
    std::string text;
    for (const std::string& sentence : m_Unreadable)
        text += (text.empty() ? "" : "\n\n") + sentence;
    LogError(std::string(caller) + ": " + text);
    g_signal_connect_data(
        window, "map", G_CALLBACK(OnFirstMap), new PendingNotice{window, text},
        [](gpointer notice, GClosure*) { FreeNotice(notice); }, (GConnectFlags)0);
}

std::string SaveFailureText(const std::vector<std::pair<SettingsStore::Part, SettingsStore::Outcome>>& failures)
{
    std::string text = Translate("The settings could not be saved.");
    for (std::size_t i = 0; i < failures.size(); ++i)
        text += std::string(i == 0 ? "\n\n" : "\n") + Translate(PageTitle(failures[i].first)) + ": " +
            Translate(OutcomeText(failures[i].second));
    return text;
}

bool KeepUnreadablePolicy(SettingsStore::Part part, const std::string& path)
{
    std::string keptAt, reason;
    bool kept = true;
    switch (part) {
    case SettingsStore::SCHEDULE:
        kept = LibVEKData::detail::KeepIfBroken<LibVEKData::CLockScheduleData>(path, keptAt, reason);
        break;
    case SettingsStore::TAB_NAV:
        kept = LibVEKData::detail::KeepIfBroken<LibVEKData::CTabNavigationData>(path, keptAt, reason);
        break;
    case SettingsStore::SYSTEM_SETTING:
        kept = LibVEKData::detail::KeepIfBroken<LibVEKData::CVEKSystemSettingData>(path, keptAt, reason);
        break;
    }
    if (!kept)
        LogError("cannot keep the unreadable \"" + path + "\": " + reason + "; it is not replaced");
    return kept;
}

} // namespace LibVEKGUI
