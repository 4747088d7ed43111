#include "data/SearchResultText.h"

#include <unistd.h>

#include <cerrno>
#include <cstring>

#include <vekdata/VEKDataProvider.h>

#include "data/XmlSupport.h"

namespace LibVEKData {
namespace detail {

namespace {

const char kHead[] = "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<SearchResult version=\"";

} // namespace

SearchResultWriter::SearchResultWriter(int fd) : m_Fd(fd), m_Buffer(new char[kBufferSize]), m_Writing(fd >= 0)
{
    Put(kHead, sizeof kHead - 1);
    const std::string version = std::to_string(CVEKDataProvider::FORMAT_VERSION);
    Put(version.data(), version.size());
    Put("\"", 1);
}

void SearchResultWriter::Program(const std::string& name, const std::string& path, const std::string& icon, int enable,
                                 bool checked)
{
    ++m_Programs;
    if (!checked && m_Refusal.empty()) {
        const std::pair<const char*, const std::string*> texts[] = {{"name", &name}, {"path", &path}, {"icon", &icon}};
        for (const auto& text : texts) {
            const std::string fault = TextFault(*text.second);
            if (!fault.empty()) {
                m_Refusal = "program " + std::to_string(m_Programs) + ": attribute \"" + text.first + "\" " + fault;
                m_Writing = false; // the file is not to be saved: only its size still matters
                break;
            }
        }
    }
    if (m_Programs == 1)
        Put(">\n", 2);
    Put("  <Program", 10);
    PutAttribute("name", name);
    PutAttribute("path", path);
    PutAttribute("icon", icon);
    const std::string number = std::to_string(enable);
    Put(" enable=\"", 9);
    Put(number.data(), number.size());
    Put("\" />\n", 5);
}

bool SearchResultWriter::Finish()
{
    if (m_Programs == 0)
        Put(" />\n", 4);
    else
        Put("</SearchResult>\n", 16);
    Flush();
    if (m_WriteError != 0) {
        errno = m_WriteError;
        return false;
    }
    return true;
}

// Escaped as the document writer escapes attribute values: the text up to a
// NUL, with &, < and " as entities and other control characters as
// two-digit character references.
void SearchResultWriter::PutAttribute(const char* name, const std::string& value)
{
    Put(" ", 1);
    Put(name, std::strlen(name));
    Put("=\"", 2);
    const char* s = value.c_str();
    const char* run = s;
    for (;; ++s) {
        const unsigned char c = static_cast<unsigned char>(*s);
        if (c >= 32 && c != '&' && c != '<' && c != '"')
            continue;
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
            const char reference[] = {'&', '#', static_cast<char>('0' + c / 10), static_cast<char>('0' + c % 10), ';'};
            Put(reference, sizeof reference);
        }
    }
    Put("\"", 1);
}

void SearchResultWriter::PutSlowly(const char* text, std::size_t size)
{
    if (!m_Writing)
        return;
    if (m_Size > m_Limit) {
        m_Writing = false; // too long to be saved: from here on only counted
        return;
    }
    while (size > 0) {
        if (m_Used == kBufferSize)
            Flush();
        const std::size_t n = size < kBufferSize - m_Used ? size : kBufferSize - m_Used;
        std::memcpy(m_Buffer.get() + m_Used, text, n);
        m_Used += n;
        text += n;
        size -= n;
    }
}

void SearchResultWriter::Flush()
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
                m_Writing = false;
                break;
            }
            p += n;
            left -= static_cast<std::size_t>(n);
        }
    }
    m_Used = 0;
}

} // namespace detail
} // namespace LibVEKData
