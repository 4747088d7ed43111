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
// Used unless the build sets its own folder. Such a value needs the trailing slash too, because
// the classroom machines append file names directly to it.
#define VEK_CONFIG_DIR "/etc/VEK/"
#endif

namespace {

// What the GLib callbacks share, passed to them as their data pointer. It lives on main's stack
// and outlasts the loop that calls them.
struct Daemon {
    GMainLoop* loop = nullptr;
    vekd::StudentService* service = nullptr;
    vekd::LockState* lockState = nullptr;
    // The exit status: Fail sets it to 1, while an end by signal leaves it 0.
    int status = 0;
    bool agentsStarted = false;
};

// Does not exit the process: it ends the main loop, so main still runs its full teardown. Control
// comes back to the caller, which must return without going on.
void Fail(Daemon* daemon, const std::string& why)
{
    std::fprintf(stderr, "vekd: %s\n", why.c_str());
    LibVEKData::CVEKLog::WriteLine("vekd: " + why, LibVEKData::LOG_LEVEL_ERROR, "", false);
    daemon->status = 1;
    g_main_loop_quit(daemon->loop);
}

// An agent that fails is logged and the next one is tried; vekd keeps serving without it.
void StartAgents(Daemon* daemon)
{
    for (const vekd::Agent& agent : vekd::OptionalAgents()) {
        std::string error;
        if (!agent.start(error))
            LibVEKData::CVEKLog::WriteLine(std::string("vekd: agent ") + agent.name + " not started: " + error,
                                           LibVEKData::LOG_LEVEL_ERROR, "", false);
    }
    // Set even when some agents failed. StopAgents then stops them all, so an agent's stop must
    // cope with a start that failed or did nothing.
    daemon->agentsStarted = true;
}

void StopAgents(Daemon* daemon)
{
    // Without the bus name no agent was started, so none is stopped.
    if (!daemon->agentsStarted)
        return;
    for (const vekd::Agent& agent : vekd::OptionalAgents())
        if (agent.stop != nullptr)
            agent.stop();
}

// GLib calls this before it asks for the name. Objects registered here are in place by the time a
// client sees the name appear.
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
    // Set once the lock state runs and before the agents start, and cleared in main after they
    // stop, so it is valid for as long as they run.
    vekd::g_LockControl = daemon->lockState;
    StartAgents(daemon);
}

// Also called when the bus cannot be reached or the name is refused.
void OnNameLost(GDBusConnection* connection, const gchar* name, gpointer data)
{
    // A null connection means the bus was not reached or has closed; otherwise the name was
    // refused or taken away. Either way vekd ends with status 1, even after it has been serving.
    Fail(static_cast<Daemon*>(data), connection == nullptr ? std::string("cannot connect to the system bus")
                                                           : std::string("cannot own ") + name);
}

// Runs from the main loop and not inside a signal handler, so it may call GLib freely.
gboolean OnTerminate(gpointer data)
{
    g_main_loop_quit(static_cast<Daemon*>(data)->loop);
    // Keeping the source keeps GLib's handler installed, so a second SIGTERM during the teardown
    // does not kill the process in the middle of a queued save.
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
    vekd::ServiceLimits& limits = settings.limits;
    // Signed copies of the defaults, because GLib parses into signed types. An option that is not
    // given keeps its default, and a negative one can be caught below; cast at once, -1 would
    // become 4294967295 and pass as a huge limit.
    gint callsPerSender = static_cast<gint>(limits.callsPerSender), callsTotal = static_cast<gint>(limits.callsTotal);
    gint64 bytesPerSender = static_cast<gint64>(limits.bytesPerSender),
           bytesTotal = static_cast<gint64>(limits.bytesTotal);
    gint searchWorkers = static_cast<gint>(limits.searchWorkers);
    gint searchesPerSender = static_cast<gint>(limits.searchesPerSender);
    gint searchesTotal = static_cast<gint>(limits.searchesTotal);
    gint authTimeoutMs = limits.authorizationTimeoutMs, interactiveTimeoutMs = limits.interactiveAuthorizationTimeoutMs;
    gint lockWaitMs = limits.lockWaitMs;
    gint refusalPeriodMs = limits.refusalLogPeriodMs;
    gint refusalLines = static_cast<gint>(limits.refusalLogLines);
    // The defaults named in the help texts are written by hand, so a changed default in
    // ServiceLimits has to be changed here too.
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
        {"max-calls-per-sender", 0, 0, G_OPTION_ARG_INT, &callsPerSender, "Calls one client may have in hand (8)", "N"},
        {"max-bytes-per-sender", 0, 0, G_OPTION_ARG_INT64, &bytesPerSender,
         "Argument bytes one client may have in hand (67108864)", "BYTES"},
        {"max-calls", 0, 0, G_OPTION_ARG_INT, &callsTotal, "Calls of all clients in hand (256)", "N"},
        {"max-bytes", 0, 0, G_OPTION_ARG_INT64, &bytesTotal, "Argument bytes of all clients in hand (134217728)",
         "BYTES"},
        {"search-workers", 0, 0, G_OPTION_ARG_INT, &searchWorkers, "Threads that search (3)", "N"},
        {"max-searches-per-sender", 0, 0, G_OPTION_ARG_INT, &searchesPerSender,
         "Searches one client may have queued or running (4)", "N"},
        {"max-searches", 0, 0, G_OPTION_ARG_INT, &searchesTotal, "Searches of all clients queued or running (32)", "N"},
        {"polkit-timeout", 0, 0, G_OPTION_ARG_INT, &authTimeoutMs,
         "Milliseconds polkit may take to answer a check without a dialog (25000)", "MS"},
        {"polkit-interactive-timeout", 0, 0, G_OPTION_ARG_INT, &interactiveTimeoutMs,
         "Milliseconds polkit may take when it may ask for a password (120000)", "MS"},
        {"lock-wait", 0, 0, G_OPTION_ARG_INT, &lockWaitMs,
         "Milliseconds a save waits for a data file locked by another process (10000)", "MS"},
        {"refusal-log-period", 0, 0, G_OPTION_ARG_INT, &refusalPeriodMs,
         "Milliseconds in which a few refused calls of one uid are logged, the rest summed up (10000)", "MS"},
        {"refusal-log-lines", 0, 0, G_OPTION_ARG_INT, &refusalLines,
         "Refused calls of one uid logged in each such period (5)", "N"},
        {nullptr, 0, 0, G_OPTION_ARG_NONE, nullptr, nullptr, nullptr}};
    GOptionContext* context = g_option_context_new("- VEK student service on the system bus");
    g_option_context_add_main_entries(context, entries, nullptr);
    // The agents' groups must be added before the parse, or their options would be rejected as
    // unknown. The context owns the groups and frees them with itself.
    for (const vekd::Agent& agent : vekd::OptionalAgents())
        if (agent.options != nullptr)
            g_option_context_add_group(context, agent.options());
    GError* error = nullptr;
    // A bad command line ends with status 2, before anything on the machine is touched.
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
    // lockWaitMs and refusalLines may be 0, the others need at least 1: --lock-wait=0 is accepted,
    // --max-calls=0 ends with status 2.
    if (callsPerSender < 1 || callsTotal < 1 || bytesPerSender < 1 || bytesTotal < 1 || searchWorkers < 1 ||
        searchesPerSender < 1 || searchesTotal < 1 || authTimeoutMs < 1 || interactiveTimeoutMs < 1 || lockWaitMs < 0 ||
        refusalPeriodMs < 1 || refusalLines < 0) {
        std::fprintf(stderr, "vekd: limits and time-outs must be positive\n");
        return 2;
    }
    // No value is negative any more, so the casts to unsigned types cannot wrap one around.
    limits.callsPerSender = static_cast<unsigned>(callsPerSender);
    limits.callsTotal = static_cast<unsigned>(callsTotal);
    limits.bytesPerSender = static_cast<std::size_t>(bytesPerSender);
    limits.bytesTotal = static_cast<std::size_t>(bytesTotal);
    limits.searchWorkers = static_cast<unsigned>(searchWorkers);
    limits.searchesPerSender = static_cast<unsigned>(searchesPerSender);
    limits.searchesTotal = static_cast<unsigned>(searchesTotal);
    limits.authorizationTimeoutMs = authTimeoutMs;
    limits.interactiveAuthorizationTimeoutMs = interactiveTimeoutMs;
    limits.lockWaitMs = lockWaitMs;
    limits.refusalLogPeriodMs = refusalPeriodMs;
    limits.refusalLogLines = static_cast<unsigned>(refusalLines);
    // An option that was not given left its pointer null, and the default in the settings stands.
    if (sysfsRoot)
        settings.usb.sysfsRoot = sysfsRoot;
    if (udevRulesDir)
        settings.usb.udevRulesDir = udevRulesDir;
    if (modprobeDir)
        settings.usb.modprobeDir = modprobeDir;
    // g_free accepts null, so options that were not given need no test.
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
    // The service uses the lock state through this plain pointer, which is why the lock state is
    // deleted after it.
    daemon.service->SetLockState(daemon.lockState);
    g_unix_signal_add(SIGTERM, OnTerminate, &daemon);
    g_unix_signal_add(SIGINT, OnTerminate, &daemon);
    // Only starts the request. The three callbacks come from the main loop below, so the daemon
    // fields they use must be set by now.
    guint owner = g_bus_own_name(G_BUS_TYPE_SYSTEM, vekd::kBusName, G_BUS_NAME_OWNER_FLAGS_NONE, OnBusAcquired,
                                 OnNameAcquired, OnNameLost, &daemon, nullptr);
    g_main_loop_run(daemon.loop);

    // The teardown runs against the order of the start: the name goes first, then the agents while
    // the lock control still exists, then the global pointer to it, then the service, and the lock
    // state last.
    g_bus_unown_name(owner);
    StopAgents(&daemon);
    vekd::g_LockControl = nullptr;
    delete daemon.service; // finishes queued saves, which go through the lock state
    delete daemon.lockState;
    g_main_loop_unref(daemon.loop);
    return daemon.status;
}
