#ifndef VEKDATA_VEKLOG_H
#define VEKDATA_VEKLOG_H

#include <string>
#include <vector>

#include "VEKExport.h"

namespace LibVEKData {

// Severity of a plain log line: 0 traces, 1 notices, 2 errors.
enum LOGLEVEL {
    LOG_LEVEL_TRACE = 0,
    LOG_LEVEL_INFO = 1,
    LOG_LEVEL_ERROR = 2
};

class VEK_EXPORT CVEKLogData {
public:
    // Which subsystem a tagged line comes from.
    enum FunctionTag {
        TAG_NONE = 0,
        TAG_STUDENT_API = 1,
        TAG_STUDENT_SERVICE = 2,
        TAG_DATA = 3,
        TAG_GUI = 4,
        TAG_TRANSPORT = 5,
        TAG_TEACHER_API = 6
    };
};

// One line as the writer received it; used by the in-memory capture.
struct VEK_EXPORT CVEKLogRecord {
    int level;          // LOGLEVEL of a plain line, -1 for a tagged line
    int tag;            // FunctionTag of a tagged line, -1 for a plain line
    std::string text;
    std::string second;
    unsigned long thread;
};

// Thread-safe line writer. Each call appends exactly one line to the log file:
//   2026-12-22 17:59:42.123 L2 [1234] text | second
// The file is $VEK_LOG_FILE when set, else /var/log/VEK/libvek.log; when it
// cannot be opened the lines go to stderr. Writing never throws.
class VEK_EXPORT CVEKLog {
public:
    static void WriteLine(const std::string& text, LOGLEVEL level, const std::string& second, bool flag);
    static void WriteLine(CVEKLogData::FunctionTag tag, const std::string& text, const std::string& second);

    // Redirect to another file ("" returns to the default); reopens lazily.
    static void SetLogFile(const std::string& path);
    static std::string GetLogFile();

    // In-memory capture for tests and tools: while on, every line is also kept.
    static void SetCapture(bool on);
    static std::vector<CVEKLogRecord> GetCaptured();
    static void ClearCaptured();
};

} // namespace LibVEKData

#endif
