// Which files are programs a person would start: ELF executables and scripts.

#include <unistd.h>

#include <cerrno>
#include <cstdint>
#include <cstring>
#include <vector>

#include "search/ProgramSearch.h"

namespace IPCAPI {
namespace detail {

namespace {

// Reads the first bytes of the file once: a short read of a regular file is
// its end, and asking again would only cost a second call.
ssize_t ReadHead(int fd, void* buffer, size_t size)
{
    for (;;) {
        ssize_t n = pread(fd, buffer, size, 0);
        if (n >= 0 || errno != EINTR)
            return n;
    }
}

// Reads up to size bytes at offset; the count read, or -1.
ssize_t ReadAt(int fd, void* buffer, size_t size, off_t offset)
{
    size_t got = 0;
    while (got < size) {
        ssize_t n = pread(fd, static_cast<char*>(buffer) + got, size - got, offset + static_cast<off_t>(got));
        if (n < 0 && errno == EINTR)
            continue;
        if (n < 0)
            return got > 0 ? static_cast<ssize_t>(got) : -1;
        if (n == 0)
            break;
        got += static_cast<size_t>(n);
    }
    return static_cast<ssize_t>(got);
}

// Fields of an ELF file of either class and byte order.
class ElfReader {
public:
    ElfReader(bool is64, bool little) : m_Is64(is64), m_Little(little) {}
    uint64_t Get(const unsigned char* p, int size) const
    {
        uint64_t value = 0;
        for (int i = 0; i < size; ++i)
            value |= static_cast<uint64_t>(p[m_Little ? i : size - 1 - i]) << (8 * i);
        return value;
    }
    uint64_t Word(const unsigned char* p) const { return Get(p, m_Is64 ? 8 : 4); } // address or offset
    bool Is64() const { return m_Is64; }

private:
    bool m_Is64;
    bool m_Little;
};

// Longest program header table and dynamic section we read; real ones are
// far smaller.
const size_t kMaxElfTable = 64 * 1024;
// The first read takes this much: the ELF header and, in nearly every
// executable, its program header table, so one read per file is enough.
const size_t kHeadSize = 4096;
const unsigned kEtExec = 2, kEtDyn = 3;
const uint32_t kPtDynamic = 2, kPtInterp = 3;
const uint64_t kDtSoname = 14, kDtFlags1 = 0x6ffffffb, kDf1Pie = 0x08000000;

// What the dynamic section of an ELF shared object says about it.
struct DynamicFacts {
    bool pie = false; // linked as a position-independent executable
    bool soname = false; // has a library name
};

// The bytes [offset, offset + size) of the file: taken from head (the first
// headSize bytes) when they lie there, else read into storage. Null when the
// file cannot be read; got tells how many it holds (fewer than size at its end).
const unsigned char* Span(int fd, const unsigned char* head, size_t headSize, uint64_t offset, size_t size,
                          std::vector<unsigned char>& storage, size_t& got)
{
    if (offset <= headSize && size <= headSize - offset) {
        got = size;
        return head + offset;
    }
    storage.resize(size);
    ssize_t n = ReadAt(fd, storage.data(), size, static_cast<off_t>(offset));
    if (n < 0)
        return nullptr;
    got = static_cast<size_t>(n);
    return storage.data();
}

DynamicFacts ReadDynamic(int fd, const ElfReader& elf, const unsigned char* head, size_t headSize, uint64_t offset,
                         uint64_t size)
{
    DynamicFacts facts;
    size_t entry = elf.Is64() ? 16 : 8;
    if (size == 0 || size > kMaxElfTable)
        return facts;
    std::vector<unsigned char> storage;
    size_t got = 0;
    const unsigned char* dynamic = Span(fd, head, headSize, offset, static_cast<size_t>(size), storage, got);
    for (size_t at = 0; dynamic && at + entry <= got; at += entry) {
        uint64_t tag = elf.Word(&dynamic[at]);
        if (tag == 0)
            break; // DT_NULL
        if (tag == kDtSoname)
            facts.soname = true;
        else if (tag == kDtFlags1)
            facts.pie = (elf.Word(&dynamic[at + entry / 2]) & kDf1Pie) != 0;
    }
    return facts;
}

} // namespace

bool IsStartableProgram(int fd)
{
    unsigned char head[kHeadSize];
    ssize_t n = ReadHead(fd, head, sizeof head);
    if (n >= 2 && head[0] == '#' && head[1] == '!')
        return true;
    if (n < 52 ||
        std::memcmp(head,
                    "\x7f"
                    "ELF",
                    4) != 0)
        return false;
    if ((head[4] != 1 && head[4] != 2) || (head[5] != 1 && head[5] != 2))
        return false; // unknown class or byte order
    ElfReader elf(head[4] == 2, head[5] == 1);
    if (elf.Is64() && n < 64)
        return false;
    uint64_t type = elf.Get(head + 16, 2);
    if (type != kEtExec && type != kEtDyn)
        return false; // relocatable objects, core files
    uint64_t tableOffset = elf.Word(head + (elf.Is64() ? 32 : 28));
    size_t entrySize = static_cast<size_t>(elf.Get(head + (elf.Is64() ? 54 : 42), 2));
    size_t entries = static_cast<size_t>(elf.Get(head + (elf.Is64() ? 56 : 44), 2));
    size_t minEntry = elf.Is64() ? 56 : 32;
    if (entries == 0 || entrySize < minEntry || entries * entrySize > kMaxElfTable)
        return false; // nothing a loader could start
    size_t headSize = static_cast<size_t>(n);
    std::vector<unsigned char> storage;
    size_t got = 0;
    const unsigned char* table = Span(fd, head, headSize, tableOffset, entries * entrySize, storage, got);
    if (!table || got != entries * entrySize)
        return false;
    bool interp = false, haveDynamic = false;
    uint64_t dynamicOffset = 0, dynamicSize = 0;
    for (size_t i = 0; i < entries; ++i) {
        const unsigned char* entry = &table[i * entrySize];
        uint64_t kind = elf.Get(entry, 4);
        if (kind == kPtInterp) {
            interp = true;
        } else if (kind == kPtDynamic && !haveDynamic) {
            haveDynamic = true;
            dynamicOffset = elf.Word(entry + (elf.Is64() ? 8 : 4));
            dynamicSize = elf.Word(entry + (elf.Is64() ? 32 : 16));
        }
    }
    if (type == kEtExec)
        return true; // dynamic through its interpreter, or static
    DynamicFacts facts;
    if (haveDynamic)
        facts = ReadDynamic(fd, elf, head, headSize, dynamicOffset, dynamicSize);
    if (facts.pie)
        return true; // a PIE executable, or static-pie without interpreter
    // Without the PIE flag, one with an interpreter is an executable unless it
    // names itself a library (libc.so.6 can be run, but is a library).
    return interp && !facts.soname;
}

} // namespace detail
} // namespace IPCAPI
