#ifndef VEKD_STUDENTSERVICE_H
#define VEKD_STUDENTSERVICE_H

#include <gio/gio.h>

#include <condition_variable>
#include <deque>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <thread>

#include <ipcapi/IPCTransport.h>

#include "Authorization.h"
#include "UsbStorage.h"

namespace vekd {

class LockState;

extern const char* const kBusName;     // "org.vek.Student1"
extern const char* const kObjectPath;  // "/org/vek/Student1"
extern const char* const kInterface;   // "org.vek.Student1"

// The polkit actions, one per kind of call.
extern const char* const kActionSavePolicy;
extern const char* const kActionHardware;
extern const char* const kActionSearch;

struct ServiceSettings {
    UsbPaths usb;
};

// Runs jobs one after the other on a thread of its own, in the order given;
// the destructor finishes what was queued.
class SerialWorker {
public:
    SerialWorker();
    ~SerialWorker();
    SerialWorker(const SerialWorker&) = delete;
    SerialWorker& operator=(const SerialWorker&) = delete;
    void Push(std::function<void()> job);
    // Runs what is queued, then ends the thread. Also done by the destructor.
    void Stop();

private:
    void Run();
    std::mutex m_Mutex;
    std::condition_variable m_Wake;
    std::deque<std::function<void()>> m_Jobs;
    bool m_Stopping = false;
    std::thread m_Thread;
};

// The object /org/vek/Student1: every call is checked by polkit, then handed
// to the in-process backend of libvek. Saves of one file run one after the
// other on a worker of that file, so the main loop keeps answering others.
class StudentService : private IPCAPI::IStudentEventSink {
public:
    explicit StudentService(const ServiceSettings& settings);
    ~StudentService() override;
    StudentService(const StudentService&) = delete;
    StudentService& operator=(const StudentService&) = delete;

    // Registers the object on the connection; false with a reason.
    bool Register(GDBusConnection* connection, std::string& error);

    struct Call;

    // Policy saves then go through it, and its state is the LockState property.
    void SetLockState(LockState* lockState) { m_LockState = lockState; }

private:
    enum Kind { TAB_NAV, SCHEDULE, HARDWARE, SEARCH, CANCEL };
    static void OnMethodCallEntry(GDBusConnection*, const gchar* sender, const gchar*, const gchar*,
                                  const gchar* method, GVariant* parameters, GDBusMethodInvocation* invocation,
                                  gpointer self);
    void OnMethodCall(const gchar* sender, const gchar* method, GVariant* parameters,
                      GDBusMethodInvocation* invocation);
    static void OnCallerUid(GObject* source, GAsyncResult* res, gpointer call);
    void Authorize(Call* call);
    void Perform(Call* call);
    void PerformSave(Call* call);
    void PerformHardware(Call* call);
    void PerformSearch(Call* call);
    void PerformCancel(Call* call);
    void OnSearchLocalProgramDone(const std::string& text) override;
    static GVariant* OnGetPropertyEntry(GDBusConnection*, const gchar*, const gchar*, const gchar*,
                                        const gchar* property, GError** error, gpointer self);
    static void OnNameOwnerChanged(GDBusConnection*, const gchar*, const gchar*, const gchar*, const gchar*,
                                   GVariant* parameters, gpointer self);

    ServiceSettings m_Settings;
    LockState* m_LockState = nullptr;
    Authorization m_Authorization;
    std::shared_ptr<IPCAPI::IStudentTransport> m_Backend;
    GDBusConnection* m_Connection = nullptr;
    guint m_Registration = 0;
    guint m_OwnerWatch = 0;
    SerialWorker m_FileWorkers[3]; // TAB_NAV, SCHEDULE, HARDWARE
    std::mutex m_SearchMutex;
    std::map<int, std::string> m_SearchOwners; // operation id -> caller's unique name
};

} // namespace vekd

#endif
