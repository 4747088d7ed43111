#ifndef LIBVEK_SEARCH_PROGRAMCOLLECTOR_H
#define LIBVEK_SEARCH_PROGRAMCOLLECTOR_H

// Building the search's records: a program or a .desktop application found by
// the walk becomes a FoundProgram, its Exec and Icon names resolved.

#include <sys/mman.h>
#include <unistd.h>

#include <cstdint>
#include <new>
#include <string>
#include <unordered_map>
#include <vector>

#include "search/ProgramSearch.h"
#include "search/SearchFiles.h"

namespace IPCAPI {
namespace detail {

// Memory straight from the kernel, given back to it when freed: the record
// chunks below leave nothing resident behind once they are moved out, which
// heap blocks, kept by malloc for reuse, would.
template <typename T> struct PageAllocator {
    typedef T value_type;
    PageAllocator() = default;
    template <typename U> PageAllocator(const PageAllocator<U>&) {}
    T* allocate(size_t n)
    {
        // filled at once: one call instead of a page fault per page
        void* p =
            mmap(nullptr, n * sizeof(T), PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS | MAP_POPULATE, -1, 0);
        if (p == MAP_FAILED)
            throw std::bad_alloc();
        return static_cast<T*>(p);
    }
    void deallocate(T* p, size_t n) { munmap(p, n * sizeof(T)); }
    template <typename U> bool operator==(const PageAllocator<U>&) const { return true; }
    template <typename U> bool operator!=(const PageAllocator<U>&) const { return false; }
};

// Makes the pages wholly inside [begin, end) of anonymous memory resident
// with one call: records moved there would otherwise fault them in a page at
// a time, which costs more than the moving. Without the call (older kernels)
// the faults do it.
inline void Prefault(const void* begin, const void* end)
{
#ifdef MADV_POPULATE_WRITE
    const uintptr_t page = static_cast<uintptr_t>(sysconf(_SC_PAGESIZE));
    uintptr_t from = (reinterpret_cast<uintptr_t>(begin) + page - 1) & ~(page - 1);
    uintptr_t to = reinterpret_cast<uintptr_t>(end) & ~(page - 1);
    if (to > from)
        madvise(reinterpret_cast<void*>(from), to - from, MADV_POPULATE_WRITE);
#else
    (void)begin;
    (void)end;
#endif
}

// What one walking thread finds, in chunks of fixed size: growing copies
// nothing, and moving the records out frees each chunk as it is emptied, so
// the records are held once, plus a chunk, while the result is put together.
class FoundRecords {
public:
    void Add(FoundProgram&& program)
    {
        if (m_Chunks.empty() || m_Chunks.back().size() == kChunk) {
            m_Chunks.emplace_back();
            m_Chunks.back().reserve(kChunk);
        }
        m_Chunks.back().push_back(std::move(program));
        ++m_Size;
    }
    size_t Size() const { return m_Size; }
    // Appends the records to out (which has room for them) and frees them here.
    void MoveInto(std::vector<FoundProgram>& out)
    {
        for (Chunk& chunk : m_Chunks) {
            // made resident as the chunk before is given back, so the peak
            // stays at the records once plus a chunk
            Prefault(out.data() + out.size(), out.data() + out.size() + chunk.size());
            for (FoundProgram& program : chunk)
                out.push_back(std::move(program));
            Chunk().swap(chunk);
        }
        m_Chunks.clear();
        m_Size = 0;
    }

private:
    static const size_t kChunk = 2048; // about 300 KiB of records
    typedef std::vector<FoundProgram, PageAllocator<FoundProgram>> Chunk;
    std::vector<Chunk> m_Chunks;
    size_t m_Size = 0;
};

// Collects what one walking thread finds; resolves Exec and Icon names with caches.
class Collector {
public:
    Collector(const SearchEnvironment& env, const RootBounds& bounds, FoundRecords& found);

    // An executable file name in the folder dirFd (dirPath, a one-line text;
    // helperFolder: a lib or libexec folder of the search): kept when it is a
    // program a person would start. The walk has seen an executable regular
    // file there; a link is followed only to a file inside the root, and its
    // target's mode is checked again on the file opened.
    void Executable(int dirFd, const std::string& dirPath, bool helperFolder, const char* name, bool followLink);
    // A .desktop file: kept when it is an application entry whose program is here.
    void DesktopFile(int dirFd, const std::string& dirPath, const char* name, bool followLink);

private:
    int OpenCandidate(int dirFd, const char* name, bool followLink) const;
    void Add(FoundProgram program);
    bool ReadSmallFile(int dirFd, const char* name, bool followLink, std::string& text) const;
    std::string ResolveProgram(const std::string& program);
    std::string ResolveIcon(const std::string& icon);

    const SearchEnvironment& m_Env;
    const RootBounds& m_Bounds;
    FoundRecords& m_Found;
    std::unordered_map<std::string, std::string> m_Programs;
    std::unordered_map<std::string, std::string> m_Icons;
};

// One record per path. A desktop entry names a program better than its file
// name; of two entries for one program the one in the first file (by path)
// wins, so the result does not depend on which thread saw what first. Helpers
// stay only when an entry names them, and then under the entry's name.
void KeepOnePerPath(std::vector<FoundProgram>& found);

} // namespace detail
} // namespace IPCAPI

#endif
