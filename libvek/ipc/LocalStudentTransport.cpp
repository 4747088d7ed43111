// The in-process student backend: stores the policies on this machine and
// searches its folders for programs.

#include <ipcapi/IPCTransport.h>

#include <unistd.h>

#include <atomic>
#include <map>
#include <mutex>
#include <stdexcept>
#include <vector>

#include <vekdata/LockScheduleData.h>
#include <vekdata/TabNavigationData.h>
#include <vekdata/VEKLog.h>
#include <vekdata/VEKSystemSettingData.h>

#include "io/Workers.h"
#include "wire/Results.h"
#include "io/BrokenFile.h"
#include "ipc/ApiSupport.h"
#include "ipc/SearchResultFile.h"
#include "search/ProgramSearch.h"
#include "ipc/ServiceBackend.h"

#ifndef VEK_CONFIG_DIR
#define VEK_CONFIG_DIR "/etc/VEK/"
#endif

namespace IPCAPI {

using LibVEKData::CApplicationInfo;
using LibVEKData::CVEKLog;
using LibVEKData::CVEKLogData;

namespace {

using detail::ResultOfSave;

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
    std::string lockError;
    auto unreadable = [] {
        CVEKLog::WriteLine(CVEKLogData::TAG_STUDENT_SERVICE, "SearchLocalProgram: old results unreadable, replaced",
                           detail::kSearchResultFile);
    };
    const detail::ResultFileUpdate update = detail::UpdateSearchResults(found, clearOld != 0, unreadable, lockError);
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

void CancelAll(StudentState& state)
{
    std::lock_guard<std::mutex> lock(state.mutex);
    for (auto& entry : state.running)
        entry.second->cancel.store(true);
}

void RunSearch(std::shared_ptr<StudentState> state, std::shared_ptr<SearchOperation> op, int rootFd, std::string root,
               std::vector<std::string> languages, int clearOld)
{
    std::vector<detail::FoundProgram> found;
    bool complete = false, failed = false;
    try {
        detail::SearchEnvironment env = detail::CurrentSearchEnvironment();
        env.languages = std::move(languages);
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
        std::weak_ptr<StudentState> state = m_State;
        m_Workers.SetStopRequest([state] {
            if (std::shared_ptr<StudentState> s = state.lock())
                CancelAll(*s);
        });
    }

    // An abandoned backend goes quiet: its running searches stop without
    // results and nothing more reaches the old sink. Its workers are handed
    // to libvek's list rather than joined here: this may run under the
    // dispatch lock, which a finishing worker may be waiting for.
    ~LocalStudentTransport() override
    {
        {
            std::lock_guard<std::mutex> lock(m_State->mutex);
            m_State->sink = nullptr;
        }
        CancelAll(*m_State);
        m_Workers.Abandon();
    }

    void Attach(IStudentEventSink* sink) override { detail::SetSink(*m_State, sink); }

    // Returns at once; the walk, the result file update and the callback
    // happen on a worker thread of this backend.
    int SearchLocalProgram(const std::string& path, int& operationId, int clearOld) override
    {
        std::vector<std::string> languages;
        try {
            languages = detail::CallerLanguages();
        } catch (...) {
            return IPC_ERR_TRANSPORT;
        }
        return SearchLocalProgramInLanguages(path, languages, operationId, clearOld);
    }

    int SearchLocalProgramInLanguages(const std::string& path, const std::vector<std::string>& languages,
                                      int& operationId, int clearOld) override
    {
        if (path.empty() || !detail::AreLanguageNames(languages))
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
            std::shared_ptr<StudentState> state = m_State;
            if (!m_Workers.Start([state, op, fd, root, languages, clearOld] {
                    RunSearch(state, op, fd, root, languages, clearOld);
                }))
                throw std::runtime_error("no worker");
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
    LibVEKData::detail::WorkerGroup m_Workers{"the in-process student backend's searches"};
};

} // namespace

std::shared_ptr<IStudentTransport> CreateLocalStudentTransport() { return detail::NewBackend<LocalStudentTransport>(); }

std::shared_ptr<IStudentTransport> CreateServiceBackendTransport()
{
    return detail::NewBackend<LocalStudentTransport>(true);
}

} // namespace IPCAPI
