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
const unsigned kEtExec = 2, kEtDyn = 3;
const uint32_t kPtDynamic = 2, kPtInterp = 3;
const uint64_t kDtSoname = 14, kDtFlags1 = 0x6ffffffb, kDf1Pie = 0x08000000;

// What the dynamic section of an ELF shared object says about it.
struct DynamicFacts {
    bool pie = false; // linked as a position-independent executable
    bool soname = false; // has a library name
};

DynamicFacts ReadDynamic(int fd, const ElfReader& elf, uint64_t offset, uint64_t size)
{
    DynamicFacts facts;
    size_t entry = elf.Is64() ? 16 : 8;
    if (size == 0 || size > kMaxElfTable)
        return facts;
    std::vector<unsigned char> dynamic(static_cast<size_t>(size));
    ssize_t got = ReadAt(fd, dynamic.data(), dynamic.size(), static_cast<off_t>(offset));
    for (size_t at = 0; got > 0 && at + entry <= static_cast<size_t>(got); at += entry) {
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
    unsigned char head[64];
    ssize_t n = ReadAt(fd, head, sizeof head, 0);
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
    std::vector<unsigned char> table(entries * entrySize);
    if (ReadAt(fd, table.data(), table.size(), static_cast<off_t>(tableOffset)) != static_cast<ssize_t>(table.size()))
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
        facts = ReadDynamic(fd, elf, dynamicOffset, dynamicSize);
    if (facts.pie)
        return true; // a PIE executable, or static-pie without interpreter
    // Without the PIE flag, one with an interpreter is an executable unless it
    // names itself a library (libc.so.6 can be run, but is a library).
    return interp && !facts.soname;
}

} // namespace detail
} // namespace IPCAPI
