#include "foundation/IconCache.h"

#include <gdk/gdk.h>
#include <sys/stat.h>

#include <algorithm>
#include <atomic>
#include <condition_variable>
#include <list>
#include <mutex>
#include <unordered_map>
#include <unordered_set>

namespace LibVEKGUI {

namespace IconCache {

namespace {

// What the file looked like when it was decoded: a change of any part makes
// the entry stale. The inode tells a replaced file (saved by rename) and the
// change time a rewrite, which a copied-back modification time would hide.
struct FileStamp {
    bool exists = false;
    long long mtimeNs = 0;
    long long ctimeNs = 0;
    long long bytes = 0;
    unsigned long long device = 0;
    unsigned long long inode = 0;
    bool operator==(const FileStamp& other) const
    {
        return exists == other.exists && mtimeNs == other.mtimeNs && ctimeNs == other.ctimeNs && bytes == other.bytes &&
            device == other.device && inode == other.inode;
    }
};

long long Nanoseconds(const struct timespec& time)
{
    return static_cast<long long>(time.tv_sec) * 1000000000LL + time.tv_nsec;
}

FileStamp StampOf(const std::string& file)
{
    FileStamp stamp;
    struct stat st;
    if (file.empty() || stat(file.c_str(), &st) != 0)
        return stamp;
    stamp.exists = true;
    stamp.mtimeNs = Nanoseconds(st.st_mtim);
    stamp.ctimeNs = Nanoseconds(st.st_ctim);
    stamp.bytes = static_cast<long long>(st.st_size);
    stamp.device = static_cast<unsigned long long>(st.st_dev);
    stamp.inode = static_cast<unsigned long long>(st.st_ino);
    return stamp;
}

struct Entry {
    std::string key;
    FileStamp stamp;
    GdkPixbuf* pixbuf; // NULL: the file does not decode
    std::size_t bytes;
};

std::size_t PixelBytes(GdkPixbuf* pixbuf)
{
    if (pixbuf == NULL)
        return 0;
    return static_cast<std::size_t>(gdk_pixbuf_get_rowstride(pixbuf)) *
        static_cast<std::size_t>(gdk_pixbuf_get_height(pixbuf));
}

// Most recently used first.
typedef std::list<Entry> EntryList;

struct Cache {
    std::mutex mutex;
    std::condition_variable decoded;
    EntryList entries;
    std::unordered_map<std::string, EntryList::iterator> index;
    // keys a thread is decoding right now; others wait instead of
    // decoding the same file a second time
    std::unordered_set<std::string> decoding;
    std::size_t capacity = 2048;
    std::size_t byteCapacity = 64u << 20;
    std::size_t bytes = 0;
    unsigned long decodes = 0;
    unsigned long hits = 0;

    void Drop(EntryList::iterator entry)
    {
        if (entry->pixbuf != NULL)
            g_object_unref(entry->pixbuf);
        bytes -= entry->bytes;
        index.erase(entry->key);
        entries.erase(entry);
    }

    void EvictTo(std::size_t limit)
    {
        while (!entries.empty() && (entries.size() > limit || bytes > byteCapacity))
            Drop(std::prev(entries.end()));
    }
};

// Never destroyed: worker threads may still finish after exit starts.
Cache& TheCache()
{
    static Cache* cache = new Cache();
    return *cache;
}

std::string KeyOf(const std::string& file, int size)
{
    std::string key = file;
    key += '\0';
    key += std::to_string(size > 0 ? size : 0);
    return key;
}

GdkPixbuf* Decode(const std::string& file, int size)
{
    if (size > 0)
        return gdk_pixbuf_new_from_file_at_size(file.c_str(), size, size, NULL);
    return gdk_pixbuf_new_from_file(file.c_str(), NULL);
}

GdkPixbuf* Ref(GdkPixbuf* pixbuf) { return pixbuf != NULL ? static_cast<GdkPixbuf*>(g_object_ref(pixbuf)) : NULL; }

} // namespace

GdkPixbuf* Get(const std::string& file, int size)
{
    Cache& cache = TheCache();
    const std::string key = KeyOf(file, size);
    const FileStamp stamp = StampOf(file);

    std::unique_lock<std::mutex> lock(cache.mutex);
    for (;;) {
        auto found = cache.index.find(key);
        if (found != cache.index.end() && found->second->stamp == stamp) {
            cache.entries.splice(cache.entries.begin(), cache.entries, found->second);
            ++cache.hits;
            return Ref(found->second->pixbuf);
        }
        if (cache.decoding.count(key) == 0)
            break;
        cache.decoded.wait(lock);
    }
    cache.decoding.insert(key);
    lock.unlock();

    // a file that is not there is not worth opening
    GdkPixbuf* pixbuf = stamp.exists ? Decode(file, size) : NULL;

    lock.lock();
    cache.decoding.erase(key);
    auto found = cache.index.find(key);
    if (found != cache.index.end())
        cache.Drop(found->second);
    if (stamp.exists) {
        ++cache.decodes;
        const std::size_t bytes = PixelBytes(pixbuf);
        cache.entries.push_front(Entry{key, stamp, Ref(pixbuf), bytes});
        cache.index[key] = cache.entries.begin();
        cache.bytes += bytes;
        cache.EvictTo(cache.capacity);
    }
    lock.unlock();
    cache.decoded.notify_all();
    return pixbuf;
}

bool Lookup(const std::string& file, int size, GdkPixbuf** pixbuf)
{
    *pixbuf = NULL;
    const FileStamp stamp = StampOf(file);
    if (!stamp.exists)
        return true;
    Cache& cache = TheCache();
    std::lock_guard<std::mutex> lock(cache.mutex);
    auto found = cache.index.find(KeyOf(file, size));
    if (found == cache.index.end() || !(found->second->stamp == stamp))
        return false;
    cache.entries.splice(cache.entries.begin(), cache.entries, found->second);
    ++cache.hits;
    *pixbuf = Ref(found->second->pixbuf);
    return true;
}

GdkPixbuf* GetOr(const std::string& file, const std::string& fallback, int size)
{
    GdkPixbuf* pixbuf = file.empty() ? NULL : Get(file, size);
    if (pixbuf == NULL)
        pixbuf = Get(fallback, size);
    return pixbuf;
}

Stats GetStats()
{
    Cache& cache = TheCache();
    std::lock_guard<std::mutex> lock(cache.mutex);
    return Stats{cache.decodes, cache.hits, cache.entries.size(), cache.bytes};
}

void SetCapacity(std::size_t entries)
{
    Cache& cache = TheCache();
    std::lock_guard<std::mutex> lock(cache.mutex);
    cache.capacity = entries;
    cache.EvictTo(entries);
}

std::size_t Capacity()
{
    Cache& cache = TheCache();
    std::lock_guard<std::mutex> lock(cache.mutex);
    return cache.capacity;
}

void SetByteCapacity(std::size_t bytes)
{
    Cache& cache = TheCache();
    std::lock_guard<std::mutex> lock(cache.mutex);
    cache.byteCapacity = bytes;
    cache.EvictTo(cache.capacity);
}

std::size_t ByteCapacity()
{
    Cache& cache = TheCache();
    std::lock_guard<std::mutex> lock(cache.mutex);
    return cache.byteCapacity;
}

void Clear()
{
    Cache& cache = TheCache();
    std::lock_guard<std::mutex> lock(cache.mutex);
    cache.EvictTo(0);
    cache.decodes = 0;
    cache.hits = 0;
}

// Shared by the owner and its jobs in flight, so a job that outlives its
// owner still finds out that nobody is waiting for it.
struct Requests::State {
    std::atomic<bool> alive{true};
    // Cancel moves it on: jobs of an older generation are dropped
    std::atomic<unsigned> generation{0};
    int pending = 0; // main thread only
};

namespace {

struct Job {
    std::shared_ptr<Requests::State> state;
    unsigned generation;
    std::string file;
    int size;
    ReadyFunc ready;
    gpointer data;
    GDestroyNotify destroy;
    GdkPixbuf* pixbuf;

    bool Wanted() const { return state->alive.load() && state->generation.load() == generation; }
};

// A job moves between threads through GLib's queues, whose locks
// ThreadSanitizer cannot see (GLib is not instrumented). Each side
// passes through this mutex as well, so the hand-off is ordered for
// every checker, not only in fact.
std::mutex& HandoffMutex()
{
    static std::mutex* mutex = new std::mutex();
    return *mutex;
}

void HandOff() { std::lock_guard<std::mutex> lock(HandoffMutex()); }

// The main loop runs a destroy notify outside the GDK lock; the data may
// hold GTK objects (row references, the last reference to a store), so the
// lock (recursive in this library) is taken here as for the delivery.
void FreeJob(gpointer data)
{
    gdk_threads_enter();
    Job* job = static_cast<Job*>(data);
    if (job->destroy != NULL)
        job->destroy(job->data);
    if (job->pixbuf != NULL)
        g_object_unref(job->pixbuf);
    delete job;
    gdk_threads_leave();
}

// Main thread, inside the GDK lock (gdk_threads_add_idle_full).
gboolean DeliverJob(gpointer data)
{
    HandOff();
    Job* job = static_cast<Job*>(data);
    if (job->Wanted()) {
        --job->state->pending;
        job->ready(job->pixbuf, job->file, job->data);
    }
    return FALSE;
}

void DecodeJob(gpointer data, gpointer)
{
    HandOff();
    Job* job = static_cast<Job*>(data);
    // a cancelled job is not decoded, but still ends on the main thread,
    // where its data may be freed
    if (job->Wanted())
        job->pixbuf = Get(job->file, job->size);
    HandOff();
    // below redrawing and input, so the dialog stays usable while it fills
    gdk_threads_add_idle_full(G_PRIORITY_DEFAULT_IDLE, DeliverJob, job, FreeJob);
}

// The decoders, owned by the library: when it is unloaded (or the process
// exits) what is still queued is dropped and the running decodes are waited
// for, so no worker is left in code that goes away.
class WorkerPool {
public:
    WorkerPool()
    {
        int threads = std::max(1, std::min(4, static_cast<int>(g_get_num_processors())));
        m_Pool = g_thread_pool_new(DecodeJob, NULL, threads, FALSE, NULL);
    }
    ~WorkerPool() { g_thread_pool_free(m_Pool, TRUE, TRUE); }
    WorkerPool(const WorkerPool&) = delete;
    WorkerPool& operator=(const WorkerPool&) = delete;
    GThreadPool* Get() const { return m_Pool; }

private:
    GThreadPool* m_Pool;
};

GThreadPool* Workers()
{
    static WorkerPool pool;
    return pool.Get();
}

} // namespace

Requests::Requests() : m_State(std::make_shared<State>()) {}

Requests::~Requests() { m_State->alive = false; }

void Requests::Request(const std::string& file, int size, ReadyFunc ready, gpointer data, GDestroyNotify destroy)
{
    if (ready == NULL) {
        if (destroy != NULL)
            destroy(data);
        return;
    }
    ++m_State->pending;
    Job* job = new Job{m_State, m_State->generation.load(), file, size, ready, data, destroy, NULL};
    HandOff();
    g_thread_pool_push(Workers(), job, NULL);
}

void Requests::Cancel()
{
    ++m_State->generation;
    m_State->pending = 0;
}

int Requests::Pending() const { return m_State->pending; }

} // namespace IconCache

} // namespace LibVEKGUI
