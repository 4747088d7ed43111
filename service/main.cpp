// vekd: owns org.vek.Student1 on the system bus and serves the student calls
// of the administration tool; optional agents run beside it.

#include <glib-unix.h>
#include <gio/gio.h>

#include <cstdio>
#include <string>

#include <vekdata/VEKLog.h>

#include "Agents.h"
#include "FirstStart.h"
#include "LockState.h"
#include "StudentService.h"

#ifndef VEK_CONFIG_DIR
#define VEK_CONFIG_DIR "/etc/VEK/"
#endif

namespace {

struct Daemon {
    GMainLoop* loop = nullptr;
    vekd::StudentService* service = nullptr;
    vekd::LockState* lockState = nullptr;
    int status = 0;
    bool agentsStarted = false;
};

void Fail(Daemon* daemon, const std::string& why)
{
    std::fprintf(stderr, "vekd: %s\n", why.c_str());
    LibVEKData::CVEKLog::WriteLine("vekd: " + why, LibVEKData::LOG_LEVEL_ERROR, "", false);
    daemon->status = 1;
    g_main_loop_quit(daemon->loop);
}

void StartAgents(Daemon* daemon)
{
    for (const vekd::Agent& agent : vekd::OptionalAgents()) {
        std::string error;
        if (!agent.start(error))
            LibVEKData::CVEKLog::WriteLine(std::string("vekd: agent ") + agent.name + " not started: " + error,
                                           LibVEKData::LOG_LEVEL_ERROR, "", false);
    }
    daemon->agentsStarted = true;
}

void StopAgents(Daemon* daemon)
{
    if (!daemon->agentsStarted)
        return;
    for (const vekd::Agent& agent : vekd::OptionalAgents())
        if (agent.stop != nullptr)
            agent.stop();
}

void OnBusAcquired(GDBusConnection* connection, const gchar*, gpointer data)
{
    Daemon* daemon = static_cast<Daemon*>(data);
    std::string error;
    if (!daemon->service->Register(connection, error))
        Fail(daemon, error);
}

void OnNameAcquired(GDBusConnection* connection, const gchar* name, gpointer data)
{
    Daemon* daemon = static_cast<Daemon*>(data);
    LibVEKData::CVEKLog::WriteLine(LibVEKData::CVEKLogData::TAG_STUDENT_SERVICE, "vekd: serving", name);
    // once the name is ours, so clients that watch it take the first signal
    std::string error;
    if (!daemon->lockState->Start(connection, error)) {
        Fail(daemon, error);
        return;
    }
    vekd::g_LockControl = daemon->lockState;
    StartAgents(daemon);
}

// Also called when the bus cannot be reached or the name is refused.
void OnNameLost(GDBusConnection* connection, const gchar* name, gpointer data)
{
    Fail(static_cast<Daemon*>(data), connection == nullptr ? std::string("cannot connect to the system bus")
                                                           : std::string("cannot own ") + name);
}

gboolean OnTerminate(gpointer data)
{
    g_main_loop_quit(static_cast<Daemon*>(data)->loop);
    return G_SOURCE_CONTINUE;
}

} // namespace

int main(int argc, char** argv)
{
    vekd::ServiceSettings settings;
    gchar* sysfsRoot = nullptr;
    gchar* udevRulesDir = nullptr;
    gchar* modprobeDir = nullptr;
    gboolean version = FALSE;
    gchar* clockFile = nullptr;
    gchar* timeZone = nullptr;
    GOptionEntry entries[] = {
        {"sysfs-root", 0, 0, G_OPTION_ARG_FILENAME, &sysfsRoot, "Where sysfs is mounted (default /sys)", "DIR"},
        {"udev-rules-dir", 0, 0, G_OPTION_ARG_FILENAME, &udevRulesDir,
         "Folder for the USB storage udev rule (default /etc/udev/rules.d)", "DIR"},
        {"modprobe-dir", 0, 0, G_OPTION_ARG_FILENAME, &modprobeDir,
         "Folder for the USB storage blacklist (default /etc/modprobe.d)", "DIR"},
        {"version", 0, 0, G_OPTION_ARG_NONE, &version, "Show the version and exit", nullptr},
        {"clock-file", 0, 0, G_OPTION_ARG_FILENAME, &clockFile,
         "Take the time from FILE (seconds since the epoch; time runs on from there) instead of the clock", "FILE"},
        {"time-zone", 0, 0, G_OPTION_ARG_STRING, &timeZone,
         "Local time zone for the lock schedule, a zone name or a zone file (default $TZ, then /etc/localtime)",
         "ZONE"},
        {nullptr, 0, 0, G_OPTION_ARG_NONE, nullptr, nullptr, nullptr}};
    GOptionContext* context = g_option_context_new("- VEK student service on the system bus");
    g_option_context_add_main_entries(context, entries, nullptr);
    for (const vekd::Agent& agent : vekd::OptionalAgents())
        if (agent.options != nullptr)
            g_option_context_add_group(context, agent.options());
    GError* error = nullptr;
    if (!g_option_context_parse(context, &argc, &argv, &error)) {
        std::fprintf(stderr, "vekd: %s\n", error->message);
        g_error_free(error);
        g_option_context_free(context);
        return 2;
    }
    g_option_context_free(context);
    if (version) {
        std::printf("vekd " VEK_VERSION "\n");
        return 0;
    }
    if (sysfsRoot)
        settings.usb.sysfsRoot = sysfsRoot;
    if (udevRulesDir)
        settings.usb.udevRulesDir = udevRulesDir;
    if (modprobeDir)
        settings.usb.modprobeDir = modprobeDir;
    g_free(sysfsRoot);
    g_free(udevRulesDir);
    g_free(modprobeDir);
    vekd::LockState::Options lockOptions;
    lockOptions.configDir = VEK_CONFIG_DIR;
    if (clockFile)
        lockOptions.time.clockFile = clockFile;
    if (timeZone)
        lockOptions.time.timeZone = timeZone;
    g_free(clockFile);
    g_free(timeZone);

    vekd::SeedTabNavigation(VEK_CONFIG_DIR);

    Daemon daemon;
    daemon.loop = g_main_loop_new(nullptr, FALSE);
    daemon.service = new vekd::StudentService(settings);
    daemon.lockState = new vekd::LockState(lockOptions);
    daemon.service->SetLockState(daemon.lockState);
    g_unix_signal_add(SIGTERM, OnTerminate, &daemon);
    g_unix_signal_add(SIGINT, OnTerminate, &daemon);
    guint owner = g_bus_own_name(G_BUS_TYPE_SYSTEM, vekd::kBusName, G_BUS_NAME_OWNER_FLAGS_NONE, OnBusAcquired,
                                 OnNameAcquired, OnNameLost, &daemon, nullptr);
    g_main_loop_run(daemon.loop);

    g_bus_unown_name(owner);
    StopAgents(&daemon);
    vekd::g_LockControl = nullptr;
    delete daemon.service; // finishes queued saves, which go through the lock state
    delete daemon.lockState;
    g_main_loop_unref(daemon.loop);
    return daemon.status;
}
