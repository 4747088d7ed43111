// The in-process student backend: stores the policies on this machine and
// searches its folders for programs.

#include <ipcapi/IPCTransport.h>

#include <unistd.h>

#include <atomic>
#include <map>
#include <mutex>
#include <thread>
#include <vector>

#include <vekdata/LockScheduleData.h>
#include <vekdata/TabNavigationData.h>
#include <vekdata/VEKLog.h>
#include <vekdata/VEKSystemSettingData.h>

#include "data/BrokenFile.h"
#include "ipc/ApiSupport.h"
#include "search/ProgramSearch.h"
#include "search/SearchResultFile.h"

#ifndef VEK_CONFIG_DIR
#define VEK_CONFIG_DIR "/etc/VEK/"
#endif

namespace IPCAPI {

using LibVEKData::CApplicationInfo;
using LibVEKData::CVEKLog;
using LibVEKData::CVEKLogData;

namespace {

int ResultOfSave(int saved)
{
    switch (saved) {
    case 0:
        return IPC_OK;
    case LibVEKData::CVEKDataProvider::SAVE_REFUSED:
        return IPC_ERR_ARGUMENT; // a policy whose file could not be loaded again
    case LibVEKData::CVEKDataProvider::SAVE_DENIED:
        return IPC_ERR_DENIED;
    case LibVEKData::CVEKDataProvider::SAVE_READ_ONLY:
        return IPC_ERR_READ_ONLY;
    case LibVEKData::CVEKDataProvider::SAVE_FULL:
        return IPC_ERR_FULL;
    default:
        return IPC_ERR_IO;
    }
}

template <typename Data> int StorePolicy(const std::string& xml, const char* fileName, int& result)
{
    try {
        Data data;
        if (data.LoadFromString(xml) != 0) {
            result = IPC_ERR_ARGUMENT; // the parser logged why; the file stays as it was
            return result;
        }
        const std::string path = std::string(VEK_CONFIG_DIR) + fileName;
        // the administrator's unreadable file is kept, or not replaced
        std::string keptAt, reason;
        if (!LibVEKData::detail::KeepIfBroken<Data>(path, keptAt, reason)) {
            CVEKLog::WriteLine("cannot keep the unreadable \"" + path + "\": " + reason + "; it is not replaced",
                               LibVEKData::LOG_LEVEL_ERROR, "", false);
            result = IPC_ERR_IO;
            return result;
        }
        result = ResultOfSave(data.Save2File(path));
    } catch (...) {
        result = IPC_ERR_IO;
    }
    return result;
}

// Merges (or, with clearOld, replaces) the stored results; a program found
// again replaces its old record.
bool StoreResults(const std::vector<detail::FoundProgram>& found, int clearOld)
{
    std::vector<CApplicationInfo> records;
    records.reserve(found.size());
    for (const detail::FoundProgram& program : found)
        records.emplace_back(program.name, program.path, program.icon, 1);
    std::string lockError;
    auto unreadable = [] {
        CVEKLog::WriteLine(CVEKLogData::TAG_STUDENT_SERVICE, "SearchLocalProgram: old results unreadable, replaced",
                           detail::kSearchResultFile);
    };
    const detail::ResultFileUpdate update = detail::UpdateSearchResults(records, clearOld != 0, unreadable, lockError);
    if (update == detail::ResultFileUpdate::NotLocked)
        CVEKLog::WriteLine("SearchLocalProgram: " + lockError, LibVEKData::LOG_LEVEL_ERROR, "", false);
    return update == detail::ResultFileUpdate::Saved;
}

// The root as the records name it: absolute when the working folder is
// known, without a trailing "/".
std::string RecordRoot(const std::string& path)
{
    std::string root;
    detail::AbsolutePath(path, root);
    while (root.size() > 1 && root.back() == '/')
        root.pop_back();
    return root;
}

struct SearchOperation {
    int id;
    std::atomic<bool> cancel{false};
    explicit SearchOperation(int operationId) : id(operationId) {}
};

// Shared by the backend and its workers, which may outlive it.
struct StudentState {
    std::mutex mutex;
    IStudentEventSink* sink = nullptr;
    std::map<int, std::shared_ptr<SearchOperation>> running;
};

void RunSearch(std::shared_ptr<StudentState> state, std::shared_ptr<SearchOperation> op, int rootFd, std::string root,
               int clearOld)
{
    std::vector<detail::FoundProgram> found;
    bool complete = false, failed = false;
    try {
        detail::SearchEnvironment env = detail::CurrentSearchEnvironment();
        complete = detail::FindPrograms(rootFd, root, env, op->cancel, found);
    } catch (...) {
        failed = true; // out of memory: give up as a cancelled search does
    }

    // The commit point: whoever takes the operation out of the running set
    // first decides. A cancel that wins leaves no trace (no file, no
    // callback); once we have taken it, a cancel reports IPC_ERR_STATE.
    IStudentEventSink* sink = nullptr;
    {
        std::lock_guard<std::mutex> lock(state->mutex);
        if (!complete || op->cancel.load()) {
            state->running.erase(op->id);
            CVEKLog::WriteLine(CVEKLogData::TAG_STUDENT_SERVICE,
                               failed ? "SearchLocalProgram failed" : "SearchLocalProgram cancelled",
                               "id=" + std::to_string(op->id));
            return;
        }
        state->running.erase(op->id);
        sink = state->sink;
    }

    bool stored = false;
    try {
        stored = StoreResults(found, clearOld);
    } catch (...) {
        stored = false;
    }
    std::string summary = detail::SearchEndFound(op->id, found.size());
    if (!stored) {
        CVEKLog::WriteLine("SearchLocalProgram: cannot store the results in " + std::string(detail::kSearchResultFile),
                           LibVEKData::LOG_LEVEL_ERROR, summary, false);
        // the caller must not take a search whose results are lost for done
        summary = detail::SearchEndFailed(op->id, "results not stored");
    }
    CVEKLog::WriteLine(CVEKLogData::TAG_STUDENT_SERVICE, "SearchLocalProgram done", summary);

    // Delivered on this thread; the sink takes the dispatch lock, and we hold
    // nothing a caller of the backend could be waiting for.
    if (sink)
        sink->OnSearchLocalProgramDone(summary);
}

class LocalStudentTransport : public IStudentTransport {
public:
    explicit LocalStudentTransport(bool enforcedByCaller = false)
        : m_State(std::make_shared<StudentState>()), m_EnforcedByCaller(enforcedByCaller)
    {
    }

    // An abandoned backend goes quiet: its running searches stop without
    // results and nothing more reaches the old sink.
    ~LocalStudentTransport() override
    {
        std::lock_guard<std::mutex> lock(m_State->mutex);
        m_State->sink = nullptr;
        for (auto& entry : m_State->running)
            entry.second->cancel.store(true);
    }

    void Attach(IStudentEventSink* sink) override { detail::SetSink(*m_State, sink); }

    // Returns at once; the walk, the result file update and the callback
    // happen on a detached worker thread. Detached, because nothing may wait
    // for it: the caller holds the dispatch lock the worker needs to deliver.
    int SearchLocalProgram(const std::string& path, int& operationId, int clearOld) override
    {
        if (path.empty())
            return IPC_ERR_ARGUMENT;
        int fd = detail::OpenSearchRoot(path);
        if (fd < 0) {
            CVEKLog::WriteLine(CVEKLogData::TAG_STUDENT_SERVICE, "SearchLocalProgram: not a readable folder", path);
            return IPC_ERR_ARGUMENT;
        }
        std::shared_ptr<SearchOperation> op;
        try {
            std::string root = RecordRoot(path);
            op = std::make_shared<SearchOperation>(detail::NewOperationId());
            {
                std::lock_guard<std::mutex> lock(m_State->mutex);
                m_State->running[op->id] = op;
            }
            CVEKLog::WriteLine(CVEKLogData::TAG_STUDENT_SERVICE, "SearchLocalProgram started",
                               "id=" + std::to_string(op->id) + " path=" + root);
            std::thread(RunSearch, m_State, op, fd, root, clearOld).detach();
        } catch (...) {
            if (op) {
                std::lock_guard<std::mutex> lock(m_State->mutex);
                m_State->running.erase(op->id);
            }
            close(fd);
            return IPC_ERR_TRANSPORT;
        }
        operationId = op->id;
        return IPC_OK;
    }

    // Stops a running search: the worker sees the flag at its next folder
    // entry. A cancelled search writes no results and sends no callback.
    int CancelOperation(int operationId, int& result) override
    {
        std::lock_guard<std::mutex> lock(m_State->mutex);
        auto it = m_State->running.find(operationId);
        if (it == m_State->running.end()) {
            result = IPC_ERR_STATE; // unknown, or finished already
            return result;
        }
        it->second->cancel.store(true);
        m_State->running.erase(it);
        result = IPC_OK;
        return IPC_OK;
    }

    int SaveLocalSchedulePolicy(const std::string& xml, int& result) override
    {
        return StorePolicy<LibVEKData::CLockScheduleData>(xml, "LockSchedule.xml", result);
    }

    int SaveLocalTabNavPolicy(const std::string& xml, int& result) override
    {
        return StorePolicy<LibVEKData::CTabNavigationData>(xml, "TabNavigation.xml", result);
    }

    // Only the student service can make the USB setting take effect (it
    // applies it to the machine before it stores it here). Stored without it,
    // the file would say storage is blocked while nothing blocks it.
    int HardWareControl(const std::string& xml, int& result) override
    {
        if (!m_EnforcedByCaller) {
            LibVEKData::CVEKSystemSettingData parsed;
            result = parsed.LoadFromString(xml) != 0 ? IPC_ERR_ARGUMENT : IPC_ERR_NOT_ENFORCED;
            if (result == IPC_ERR_NOT_ENFORCED)
                CVEKLog::WriteLine("HardWareControl: the student service is not running; the USB setting was not "
                                   "stored, since nothing here would make it take effect",
                                   LibVEKData::LOG_LEVEL_ERROR, "", false);
            return result;
        }
        return StorePolicy<LibVEKData::CVEKSystemSettingData>(xml, "VEKSystemSetting.xml", result);
    }

private:
    std::shared_ptr<StudentState> m_State;
    bool m_EnforcedByCaller;
};

} // namespace

std::shared_ptr<IStudentTransport> CreateLocalStudentTransport() { return detail::NewBackend<LocalStudentTransport>(); }

std::shared_ptr<IStudentTransport> CreateServiceBackendTransport()
{
    return detail::NewBackend<LocalStudentTransport>(true);
}

} // namespace IPCAPI
