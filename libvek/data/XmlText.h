#ifndef LIBVEK_DATA_XMLTEXT_H
#define LIBVEK_DATA_XMLTEXT_H

// A data file's text written element by element as it is made, byte for byte
// what the document save (two-space indent, UTF-8, no BOM) writes for the
// same tree, without the document or the whole text in memory first.

#include <cstddef>
#include <cstring>
#include <memory>
#include <string>

#include "vekdata/TabNavigationData.h"

namespace LibVEKData {
namespace detail {

class XmlTextWriter {
public:
    // The text goes to fd through a buffer; with fd -1 it is only counted.
    explicit XmlTextWriter(int fd);
    XmlTextWriter(const XmlTextWriter&) = delete;
    XmlTextWriter& operator=(const XmlTextWriter&) = delete;

    // The declaration every data file starts with.
    void Declaration();
    // An element inside the one open now (or the root); name must outlive
    // its End.
    void Start(const char* name);
    // Attributes of the element just started, before any child of it.
    void Attribute(const char* name, const std::string& value);
    void Attribute(const char* name, int value);
    void End();

    // The text past limit bytes is only counted, not written.
    void SetLimit(std::size_t limit) { m_Limit = limit; }
    // From here on the text is only counted (it is not to be stored).
    void StopWriting() { m_Writing = false; }

    // Writes what is buffered. False with errno set when a write failed
    // (then or before).
    bool Finish();

    std::size_t Size() const { return m_Size; }

private:
    static const std::size_t kBufferSize = 64 * 1024;
    static const int kMaxDepth = 8;

    void Put(const char* text, std::size_t size)
    {
        m_Size += size;
        if (m_Size > m_Limit)
            m_Writing = false; // too long to be stored: from here on only counted
        if (size <= kBufferSize - m_Used) {
            if (m_Writing)
                std::memcpy(m_Buffer.get() + m_Used, text, size);
            m_Used += size;
        } else {
            PutSlowly(text, size);
        }
    }
    void PutSlowly(const char* text, std::size_t size);
    void Indent();
    void Flush();

    int m_Fd;
    std::unique_ptr<char[]> m_Buffer;
    std::size_t m_Used = 0;
    std::size_t m_Size = 0;
    std::size_t m_Limit = static_cast<std::size_t>(-1);
    const char* m_Open[kMaxDepth];
    int m_Depth = 0;
    // the start tag of the innermost element is not closed yet: no child so far
    bool m_InTag = false;
    int m_WriteError = 0;
    bool m_Writing;
};

// A category list's whole file under the root rootName, as SaveToNode and
// the document save write it.
void WriteCategoryList(XmlTextWriter& out, const char* rootName, const CategoryInfoList& list);

// At least as many bytes as WriteCategoryList writes for list: every text
// counted at six bytes a byte, the longest a character reference takes.
std::size_t CategoryListTextBound(const CategoryInfoList& list);

} // namespace detail
} // namespace LibVEKData

#endif
