/*
 * Streams a category list as indented XML through a fixed buffer to a file descriptor, or only
 * counts its bytes. WriteCategoryList drives the writer: a Start is followed by its attributes,
 * then its children, then End, and m_InTag carries from call to call whether the start tag is
 * still open. All text passes through Put, which goes on counting after m_Writing has turned
 * false, so Size gives the full length in either mode. Finish must come last, because text left in
 * the buffer is not written otherwise.
 */
#include "data/XmlText.h"

#include <unistd.h>

#include <cerrno>
#include <cstring>

#include <vekdata/VEKDataProvider.h>

#include "data/XmlSupport.h"

namespace LibVEKData {
namespace detail {

namespace {

const char kDeclaration[] = "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n";

} // namespace

// A negative fd gets no buffer; m_Writing, false from the start, then guards the null pointer
// against every copy.
XmlTextWriter::XmlTextWriter(int fd) : m_Fd(fd), m_Buffer(fd >= 0 ? new char[kBufferSize] : nullptr), m_Writing(fd >= 0)
{
}

void XmlTextWriter::Declaration() { Put(kDeclaration, sizeof kDeclaration - 1); }

void XmlTextWriter::Indent()
{
    static const char kSpaces[] = "                ";
    for (int level = 0; level < m_Depth; ++level)
        Put(kSpaces, 2);
}

void XmlTextWriter::Start(const char* name)
{
    // A start tag still open here is the parent's and this is its first child, so that tag is
    // closed before the indent.
    if (m_InTag)
        Put(">\n", 2);
    Indent();
    Put("<", 1);
    Put(name, std::strlen(name));
    // deeper than any data file: written as the rest, closed as a leaf
    if (m_Depth < kMaxDepth)
        m_Open[m_Depth] = name;
    ++m_Depth;
    m_InTag = true;
}

// Escaped as the document writer escapes attribute values: the text up to a
// NUL, with &, < and " as entities and every other control character as a
// two-digit character reference.
void XmlTextWriter::Attribute(const char* name, const std::string& value)
{
    Put(" ", 1);
    Put(name, std::strlen(name));
    Put("=\"", 2);
    const char* s = value.c_str();
    const char* run = s;
    for (;; ++s) {
        // Unsigned, so that UTF-8 bytes from 128 up pass as text instead of comparing as negative.
        const unsigned char c = static_cast<unsigned char>(*s);
        if (c >= 32 && c != '&' && c != '<' && c != '"')
            continue;
        // Writes the plain stretch before the special byte in one piece; at the NUL it is the tail
        // of the value.
        Put(run, static_cast<std::size_t>(s - run));
        if (c == 0)
            break;
        run = s + 1;
        if (c == '&') {
            Put("&amp;", 5);
        } else if (c == '<') {
            Put("&lt;", 4);
        } else if (c == '"') {
            Put("&quot;", 6);
        } else {
            // Only 1 to 31 get here, so two digits are enough: a tab (9) gives 09.
            const char reference[] = {'&', '#', static_cast<char>('0' + c / 10), static_cast<char>('0' + c % 10), ';'};
            Put(reference, sizeof reference);
        }
    }
    Put("\"", 1);
}

void XmlTextWriter::Attribute(const char* name, int value)
{
    // digits from the end, as unsigned so that INT_MIN has its own
    char digits[16];
    char* p = digits + sizeof digits;
    // Unsigned subtraction wraps: -5 gives 5, and INT_MIN gives 2147483648, which an int cannot
    // hold.
    unsigned magnitude = value < 0 ? 0u - static_cast<unsigned>(value) : static_cast<unsigned>(value);
    do {
        *--p = static_cast<char>('0' + magnitude % 10);
        magnitude /= 10;
    } while (magnitude != 0);
    if (value < 0)
        *--p = '-';
    Put(" ", 1);
    Put(name, std::strlen(name));
    Put("=\"", 2);
    Put(p, static_cast<std::size_t>(digits + sizeof digits - p));
    Put("\"", 1);
}

void XmlTextWriter::End()
{
    if (m_Depth == 0)
        return;
    // Lowered first, so that the closing tag lines up with its start tag and m_Open is read at the
    // index Start used.
    --m_Depth;
    // Still in the tag means no child was started. Clearing the flag makes the parent's End write
    // a full closing tag.
    if (m_InTag) {
        Put(" />\n", 4);
        m_InTag = false;
        return;
    }
    Indent();
    Put("</", 2);
    const char* name = m_Depth < kMaxDepth ? m_Open[m_Depth] : "";
    Put(name, std::strlen(name));
    Put(">\n", 2);
}

bool XmlTextWriter::Finish()
{
    Flush();
    if (m_WriteError != 0) {
        // Later calls may have changed errno since the write failed, so the saved value is put
        // back.
        errno = m_WriteError;
        return false;
    }
    return true;
}

void XmlTextWriter::PutSlowly(const char* text, std::size_t size)
{
    if (!m_Writing) {
        m_Used = 0; // only counted
        return;
    }
    // Splits text that does not fit: with 65530 bytes used and 10 to add, 6 fill the buffer, Flush
    // empties it and 4 start the next round.
    while (size > 0) {
        if (m_Used == kBufferSize)
            Flush();
        const std::size_t n = size < kBufferSize - m_Used ? size : kBufferSize - m_Used;
        // Flush may have turned m_Writing off within this loop, so it is asked again for each
        // piece.
        if (m_Writing)
            std::memcpy(m_Buffer.get() + m_Used, text, n);
        m_Used += n;
        text += n;
        size -= n;
    }
}

void XmlTextWriter::Flush()
{
    if (m_Writing && m_Used > 0) {
        const char* p = m_Buffer.get();
        std::size_t left = m_Used;
        while (left > 0) {
            const ssize_t n = write(m_Fd, p, left);
            if (n < 0 && errno == EINTR)
                continue;
            if (n <= 0) {
                m_WriteError = n < 0 ? errno : EIO;
                m_Writing = false; // the rest is only counted
                break;
            }
            p += n;
            left -= static_cast<std::size_t>(n);
        }
    }
    // Reset after a failure too: the unsent bytes are dropped and counting goes on with an empty
    // buffer.
    m_Used = 0;
}

void WriteCategoryList(XmlTextWriter& out, const char* rootName, const CategoryInfoList& list)
{
    out.Declaration();
    out.Start(rootName);
    out.Attribute("version", CVEKDataProvider::FORMAT_VERSION);
    for (const CCategory* category : list) {
        if (category == nullptr)
            continue;
        out.Start("Category");
        out.Attribute("name", category->GetName());
        out.Attribute("icon", category->GetCategoryIcon());
        for (const CApplicationInfo* app : *category->GetPApplicationInfoList()) {
            if (app == nullptr)
                continue;
            out.Start("Program");
            out.Attribute("name", ProgramFields::Name(*app));
            out.Attribute("path", ProgramFields::Path(*app));
            out.Attribute("icon", ProgramFields::Icon(*app));
            out.Attribute("enable", app->GetEnable());
            out.End();
        }
        out.End();
    }
    out.End();
}

std::size_t CategoryListTextBound(const CategoryInfoList& list)
{
    // markup and numbers of one element, more than any takes
    const std::size_t kElement = 128;
    // The two extra elements stand for the declaration and the root, so an empty list gives 256.
    std::size_t bound = 2 * kElement;
    for (const CCategory* category : list) {
        if (category == nullptr)
            continue;
        // A 10-byte name and a 5-byte icon add 128 + 6 * 15 = 218.
        bound += kElement + 6 * (category->GetName().size() + category->GetCategoryIcon().size());
        for (const CApplicationInfo* app : *category->GetPApplicationInfoList())
            if (app != nullptr)
                bound += kElement +
                    6 *
                        (ProgramFields::Name(*app).size() + ProgramFields::Path(*app).size() +
                         ProgramFields::Icon(*app).size());
    }
    return bound;
}

} // namespace detail
} // namespace LibVEKData
