#ifndef VEKD_STUDENTSERVICE_H
#define VEKD_STUDENTSERVICE_H

#include <gio/gio.h>

#include <atomic>
#include <condition_variable>
#include <cstddef>
#include <deque>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <thread>

#include <ipcapi/IPCTransport.h>
#include <vekdata/ApplicationInfo.h>

#include "Authorization.h"
#include "RefusalLog.h"
#include "UsbStorage.h"
#include "WorkerPool.h"

namespace vekd {

class LockState;

extern const char* const kBusName;     // "org.vek.Student1"
extern const char* const kObjectPath;  // "/org/vek/Student1"
extern const char* const kInterface;   // "org.vek.Student1"

// The polkit actions, one per kind of call.
extern const char* const kActionSavePolicy;
extern const char* const kActionHardware;
extern const char* const kActionSearch;

// What one caller, and all callers together, may have in hand at once. A
// call beyond them is answered with Busy straight away and nothing of it is
// kept. docs/service.md gives the defaults and the options that change them.
struct ServiceLimits {
    unsigned callsPerSender = 8; // calls in flight (polkit, queue, running)
    std::size_t bytesPerSender = 64u << 20; // their arguments' bytes
    unsigned callsTotal = 256;
    std::size_t bytesTotal = 128u << 20;
    unsigned searchWorkers = 3; // threads that search
    unsigned searchesPerSender = 4; // searches queued or running
    unsigned searchesTotal = 32;
    int authorizationTimeoutMs = 25000; // polkit's answer, no dialog allowed
    int interactiveAuthorizationTimeoutMs = 120000; // the caller lets polkit ask for a password
    int lockWaitMs = 10000; // a data file's lock held by someone else
    int refusalLogPeriodMs = 10000; // at most refusalLogLines refusal lines per uid in it, then a summary
    unsigned refusalLogLines = 5;
};

struct ServiceSettings {
    UsbPaths usb;
    ServiceLimits limits;
    bool applyStoredUsbPolicy = true; // at start, the machine follows VEKSystemSetting.xml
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

// The object /org/vek/Student1: every call is counted against its caller's
// limits, checked by polkit, then carried out. Policy texts are read on a
// pool of save workers, in parallel, and stored one after the other per file
// in the order polkit granted them; USB changes run on a worker of their own,
// searches on a small pool, so the main loop keeps answering others.
class StudentService {
public:
    explicit StudentService(const ServiceSettings& settings);
    ~StudentService();
    StudentService(const StudentService&) = delete;
    StudentService& operator=(const StudentService&) = delete;

    // Registers the object on the connection; false with a reason.
    bool Register(GDBusConnection* connection, std::string& error);

    struct Call;
    struct Caller;
    struct Search;
    struct Save;
    // A call's share of its caller's limits is given back.
    void Release(Call* call);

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
    void QueueSave(Call* call);
    void PrepareSave(const std::shared_ptr<Save>& save);
    void SaveReady(const std::shared_ptr<Save>& save);
    void CommitSave(Save& save);
    void PerformSave(Save& save);
    void PerformHardware(Call* call);
    void PerformSearch(Call* call);
    void PerformCancel(Call* call);
    static GVariant* OnGetPropertyEntry(GDBusConnection*, const gchar*, const gchar*, const gchar*,
                                        const gchar* property, GError** error, gpointer self);
    void StartSearch(Call* call, std::shared_ptr<Search> search);
    void RunSearch(std::shared_ptr<Search> search, int rootFd, const std::string& path,
                   const std::vector<std::string>& languages, bool clear);
    void EndSearch(const std::shared_ptr<Search>& search);
    void MergeFinishedSearches();
    bool CallerStillThere(Call* call);
    void Refused(Call* call, const char* error, const std::string& why);
    void ApplyStoredUsbPolicy();
    static gboolean OnFlushLog(gpointer self);
    static GDBusMessage* OnIncoming(GDBusConnection* connection, GDBusMessage* message, gboolean incoming,
                                    gpointer self);
    static void OnNameOwnerChanged(GDBusConnection*, const gchar*, const gchar*, const gchar*, const gchar*,
                                   GVariant* parameters, gpointer self);

    ServiceSettings m_Settings;
    LockState* m_LockState = nullptr;
    Authorization m_Authorization;
    RefusalLog m_RefusalLog;
    std::shared_ptr<IPCAPI::IStudentTransport> m_Backend;
    GDBusConnection* m_Connection = nullptr;
    guint m_Registration = 0;
    guint m_OwnerWatch = 0;
    guint m_LogFlush = 0;
    struct FilterGate {
        std::mutex mutex;
        StudentService* service = nullptr;
    };
    FilterGate* m_FilterGate = nullptr; // freed by GDBus with the filter
    guint m_Filter = 0;
    std::atomic<bool> m_Stopping{false};

    // Calls in hand, per caller and in all.
    std::mutex m_LimitsMutex;
    std::map<std::string, std::shared_ptr<Caller>, std::less<>> m_Callers; // unique name -> its share
    unsigned m_Calls = 0;
    std::size_t m_Bytes = 0;
    std::atomic<std::size_t> m_FreedBytes{0}; // since the last trim

    std::map<std::string, guint32, std::less<>> m_KnownUids; // callers on the bus whose uid the bus told us

    // The saves of one policy file, in the order polkit granted them; each is
    // stored once it and all before it are read, by whichever save worker
    // finds it next.
    struct SaveQueue {
        std::mutex mutex;
        std::deque<std::shared_ptr<Save>> saves;
        bool storing = false; // a worker is storing the saves at the front
    };
    SaveQueue m_SaveQueues[2]; // TAB_NAV, SCHEDULE
    std::atomic<std::size_t> m_ParsedAhead{0}; // bytes of the texts parsed and waiting for their turn
    SerialWorker m_HardwareWorker;
    WorkerPool m_SavePool; // reads the policy texts, and stores them in order
    std::mutex m_SearchMutex;
    std::map<int, std::shared_ptr<Search>> m_Searches; // queued or running, by operation id
    unsigned m_SearchCount = 0;
    int m_NextOperationId = 1;
    // Finished searches waiting for the result file, and whether a worker is merging them.
    struct Merge {
        std::shared_ptr<Search> search;
        std::vector<LibVEKData::CApplicationInfo> found; // moved into the rewrite
        std::size_t count = 0; // what the end signal reports
        bool clear = false;
    };
    std::mutex m_MergeMutex;
    std::deque<Merge> m_Merges;
    bool m_Merging = false;
    WorkerPool m_SearchPool; // the walks and merges
    WorkerPool m_OpenPool; // opens search folders, answers the starts; last: joined first
};

} // namespace vekd

#endif
