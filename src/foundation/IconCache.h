#ifndef LIBVEKGUI_ICONCACHE_H
#define LIBVEKGUI_ICONCACHE_H

// One decoded picture per (file, size) for the whole process, so a list that
// shows the same icon on many rows, or a dialog opened again, does not decode
// the file again. An entry stays valid while the file stays as it was (inode,
// size, modification and change time);
// a file that does not decode is remembered the same way. A file that is not
// there takes no entry: the stat that finds it missing is all the work, and
// thousands of such paths must not push real pictures out.
// Internal: not installed; exported only for the tests.
//
// The pixbufs handed out are shared: never change their pixels.

#include <gdk-pixbuf/gdk-pixbuf.h>

#include <cstddef>
#include <memory>
#include <string>

namespace LibVEKGUI {

namespace IconCache {

// The picture of file scaled to fit size x size with its aspect kept, as
// gdk_pixbuf_new_from_file_at_size does; size <= 0 keeps the file's own
// size. Returns a new reference, or NULL when the file does not decode.
// Any thread.
GdkPixbuf* Get(const std::string& file, int size);

// Get, or the fallback file at the same size when file does not decode.
GdkPixbuf* GetOr(const std::string& file, const std::string& fallback, int size);

// What Get would answer without decoding: false when the file would have
// to be read; true with *pixbuf a new reference, or NULL for a file known
// not to decode or not there. Any thread.
bool Lookup(const std::string& file, int size, GdkPixbuf** pixbuf);

struct Stats {
    unsigned long decodes; // files read and decoded (failed ones too)
    unsigned long hits; // answers from a valid entry
    std::size_t entries;
    std::size_t bytes; // pixel memory the entries hold
};
Stats GetStats();

// At most this many entries, holding at most this many bytes of pixels; the
// least recently used go first. Shrinking evicts at once. The defaults are
// 2048 entries and 64 MiB: full-size pictures (size 0) of a long list must
// not keep hundreds of megabytes after their window is gone. A picture
// larger than the whole budget is handed out but not kept.
void SetCapacity(std::size_t entries);
std::size_t Capacity();
void SetByteCapacity(std::size_t bytes);
std::size_t ByteCapacity();
// Forgets every entry and zeroes the counters.
void Clear();

// Called on the main thread, inside the GDK lock, with the picture (a
// reference the callee does not own: ref it to keep it) or NULL.
typedef void (*ReadyFunc)(GdkPixbuf* pixbuf, const std::string& file, gpointer data);

// Decodes on worker threads for one owner, a dialog for instance, and
// hands each picture back on the main thread. Cancel, or destroying the
// object, guarantees that no callback of it runs afterwards, even for
// pictures already decoded and waiting for the main loop. Create, use and
// destroy it on the main thread.
class Requests {
public:
    Requests();
    ~Requests();
    Requests(const Requests&) = delete;
    Requests& operator=(const Requests&) = delete;

    // Asks for file at size; ready runs once with data, later, from the
    // main loop (also when the picture was cached already). Requests are
    // decoded in the order they are made.
    // destroy, when given, frees data on the main thread after the callback,
    // or without it once the request was cancelled.
    void Request(const std::string& file, int size, ReadyFunc ready, gpointer data, GDestroyNotify destroy = NULL);
    // Drops every request not yet delivered; new requests work again.
    void Cancel();
    // Requests made and not yet delivered or cancelled.
    int Pending() const;

    struct State;

private:
    std::shared_ptr<State> m_State;
};

} // namespace IconCache

} // namespace LibVEKGUI

#endif
