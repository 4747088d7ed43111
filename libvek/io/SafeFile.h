#ifndef LIBVEK_DATA_SAFEFILE_H
#define LIBVEK_DATA_SAFEFILE_H

// Whole-file replacement that a crash or a kill cannot leave half done or
// littered. Private to the libraries: libVEKGUI links it in, hidden, so that
// it writes its per-user files the same way.

#include <cstddef>
#include <functional>
#include <string>

namespace LibVEKData {
namespace detail {

// The largest file the libraries read, parse or keep a copy of.
constexpr std::size_t kMaxFileSize = 64u * 1024u * 1024u;

// The one temporary name a save of path may leave behind when it is killed
// between naming its new file and renaming it over path. The next save of
// the same file removes it.
inline std::string SaveTempPathFor(const std::string& path) { return path + ".saving"; }

// Replaces the contents of path with bytes, under FileLock(path):
// - the new text is written to a file beside path that has no name
//   (O_TMPFILE) or, where the file system cannot do that, to
//   SaveTempPathFor(path); it is synced, named SaveTempPathFor(path) and
//   renamed over path, then the folder is synced;
// - an existing regular file keeps its owner, group and permission bits
//   (set-id bits dropped; the owner only when the caller may give files
//   away); a new file gets 0644 whatever the umask;
// - a symlink at path is replaced, never followed.
// On failure returns false with reason set, and the errno behind it in
// *errorNumber when asked (0 when the failure had none); path is then as it was.
// A mode of 0 or more is the file's mode whatever it had before (owner kept).
bool ReplaceFileContents(const std::string& path, const std::string& bytes, std::string& reason,
                         int* errorNumber = nullptr, int mode = -1);

// Writes a new file's text to fd as it is made: false with errno set when a
// write failed, or with errno 0 and refusal set when the text is not to be
// saved. It may be called a second time, from the start, on another file.
typedef std::function<bool(int fd, std::string& refusal)> FileProducer;

// ReplaceFileContents with the text written by produce instead of held whole;
// a refusal leaves path as it was, with reason the refusal.
bool ReplaceFileWith(const std::string& path, const FileProducer& produce, std::string& reason,
                     int* errorNumber = nullptr, int mode = -1);

// Writes all of bytes to fd, going on after short writes and EINTR; false
// with errno set when a write fails.
bool WriteAll(int fd, const std::string& bytes);

} // namespace detail
} // namespace LibVEKData

#endif
