#include "vekdata/VEKLog.h"

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <ctime>
#include <fcntl.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <mutex>

#include <glib.h>

#include "io/SafeFile.h"

namespace LibVEKData {

namespace {

const char kDefaultLogFile[] = "/var/log/VEK/libvek.log";
const char kLogFileVariable[] = "VEK_LOG_FILE";
// A log file that cannot be opened is tried again after this many seconds.
const long long kRetrySeconds = 5;

struct LogState {
    std::mutex mutex;
    bool hasOverride = false; // SetLogFile with a path
    std::string overridePath;
    bool resolved = false; // path decided (the variable is read once)
    std::string path;
    int fd = -1;
    long long retryAt = 0; // monotonic seconds
    bool warned = false; // the stderr note for this path was written
    bool capture = false;
    std::vector<CVEKLogRecord> captured;
};

// Never destroyed: lines may still be written from other static destructors.
LogState& State()
{
    static LogState* state = new LogState;
    return *state;
}

long long MonotonicSeconds()
{
    struct timespec ts;
    clock_gettime(CLOCK_MONOTONIC, &ts);
    return static_cast<long long>(ts.tv_sec);
}

std::string ChoosePath(const LogState& state)
{
    if (state.hasOverride)
        return state.overridePath;
    const char* env = std::getenv(kLogFileVariable);
    if (env != nullptr && *env != '\0')
        return env;
    return kDefaultLogFile;
}

void CloseLocked(LogState& state)
{
    if (state.fd >= 0)
        close(state.fd);
    state.fd = -1;
    state.retryAt = 0;
}

void OpenLocked(LogState& state)
{
    if (!state.resolved) {
        state.path = ChoosePath(state);
        state.resolved = true;
    }
    if (state.fd >= 0 || MonotonicSeconds() < state.retryAt)
        return;
    // A symlink planted at the path would let whoever planted it choose the
    // file that a privileged writer appends to.
    const int flags = O_WRONLY | O_APPEND | O_CREAT | O_CLOEXEC | O_NOCTTY | O_NOFOLLOW;
    int fd = open(state.path.c_str(), flags, 0644);
    if (fd < 0 && errno == ENOENT) {
        gchar* folder = g_path_get_dirname(state.path.c_str());
        if (g_mkdir_with_parents(folder, 0755) == 0)
            fd = open(state.path.c_str(), flags, 0644);
        g_free(folder);
    }
    if (fd < 0) {
        const int err = errno;
        state.retryAt = MonotonicSeconds() + kRetrySeconds;
        if (!state.warned) {
            state.warned = true;
            const std::string why = (err == ELOOP) ? "it is a symbolic link, not followed" : g_strerror(err);
            detail::WriteAll(STDERR_FILENO,
                             "libvek: cannot open log file \"" + state.path + "\": " + why + "; writing to stderr\n");
        }
        return;
    }
    state.fd = fd;
    state.warned = false;
}

// A text longer than this is cut (at a character boundary) and its length
// given: a line stays readable whatever a caller sends as a path or a name.
const std::size_t kMaxLoggedValue = 1024;

// Line breaks and other control bytes are escaped so that one call stays one line.
void AppendEscaped(std::string& out, const std::string& text)
{
    static const char hex[] = "0123456789abcdef";
    std::size_t length = text.size();
    if (length > kMaxLoggedValue) {
        length = kMaxLoggedValue;
        while (length > 0 && (static_cast<unsigned char>(text[length]) & 0xc0) == 0x80)
            --length; // not inside a UTF-8 sequence
    }
    for (std::size_t i = 0; i < length; ++i) {
        const unsigned char c = static_cast<unsigned char>(text[i]);
        switch (c) {
        case '\\':
            out += "\\\\";
            break;
        case '\n':
            out += "\\n";
            break;
        case '\r':
            out += "\\r";
            break;
        case '\t':
            out += "\\t";
            break;
        default:
            if (c < 0x20 || c == 0x7f) {
                out += "\\x";
                out += hex[c >> 4];
                out += hex[c & 0x0f];
            } else {
                out += static_cast<char>(c);
            }
        }
    }
    if (length < text.size())
        out += "... (" + std::to_string(text.size()) + " bytes)";
}

std::string FormatLine(const char* marker, unsigned long thread, const std::string& text, const std::string& second)
{
    struct timespec ts;
    clock_gettime(CLOCK_REALTIME, &ts);
    struct tm local;
    localtime_r(&ts.tv_sec, &local);
    char stamp[64];
    std::size_t n = strftime(stamp, sizeof stamp, "%Y-%m-%d %H:%M:%S", &local);
    snprintf(stamp + n, sizeof stamp - n, ".%03ld", ts.tv_nsec / 1000000L);

    std::string line;
    line.reserve(48 + text.size() + second.size());
    line += stamp;
    line += ' ';
    line += marker;
    line += " [";
    line += std::to_string(thread);
    line += "] ";
    AppendEscaped(line, text);
    if (!second.empty()) {
        line += " | ";
        AppendEscaped(line, second);
    }
    line += '\n';
    return line;
}

void Emit(int level, int tag, const std::string& text, const std::string& second, bool echo) noexcept
{
    try {
        const unsigned long thread = static_cast<unsigned long>(syscall(SYS_gettid));
        const std::string marker = (tag >= 0) ? "T" + std::to_string(tag) : "L" + std::to_string(level);
        const std::string line = FormatLine(marker.c_str(), thread, text, second);

        LogState& state = State();
        std::lock_guard<std::mutex> lock(state.mutex);
        if (state.capture)
            state.captured.push_back(CVEKLogRecord{level, tag, text, second, thread});
        OpenLocked(state);
        bool written = false;
        if (state.fd >= 0) {
            // one write(2) per line keeps lines whole even between processes (O_APPEND)
            written = detail::WriteAll(state.fd, line);
            if (!written)
                CloseLocked(state);
        }
        if (!written || echo)
            detail::WriteAll(STDERR_FILENO, line);
    } catch (...) {
        // A log writer that throws would turn a report into a crash.
    }
}

} // namespace

void CVEKLog::WriteLine(const std::string& text, LOGLEVEL level, const std::string& second, bool flag)
{
    Emit(static_cast<int>(level), -1, text, second, flag);
}

void CVEKLog::WriteLine(CVEKLogData::FunctionTag tag, const std::string& text, const std::string& second)
{
    Emit(-1, static_cast<int>(tag), text, second, false);
}

void CVEKLog::SetLogFile(const std::string& path)
{
    try {
        LogState& state = State();
        std::lock_guard<std::mutex> lock(state.mutex);
        CloseLocked(state);
        state.hasOverride = !path.empty();
        state.overridePath = path;
        state.warned = false;
        // "" goes back to $VEK_LOG_FILE or the default, read again at the next line.
        state.resolved = false;
    } catch (...) {
    }
}

std::string CVEKLog::GetLogFile()
{
    try {
        LogState& state = State();
        std::lock_guard<std::mutex> lock(state.mutex);
        return state.resolved ? state.path : ChoosePath(state);
    } catch (...) {
        return std::string();
    }
}

void CVEKLog::SetCapture(bool on)
{
    try {
        LogState& state = State();
        std::lock_guard<std::mutex> lock(state.mutex);
        state.capture = on;
    } catch (...) {
    }
}

std::vector<CVEKLogRecord> CVEKLog::GetCaptured()
{
    try {
        LogState& state = State();
        std::lock_guard<std::mutex> lock(state.mutex);
        return state.captured;
    } catch (...) {
        return std::vector<CVEKLogRecord>();
    }
}

void CVEKLog::ClearCaptured()
{
    try {
        LogState& state = State();
        std::lock_guard<std::mutex> lock(state.mutex);
        state.captured.clear();
    } catch (...) {
    }
}

} // namespace LibVEKData
