#include "vekdata/VEKDataProvider.h"

#include <cerrno>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <sstream>
#include <vector>

#include <glib.h>
#include <pugixml.hpp>

#include "data/SafeFile.h"
#include "data/XmlSupport.h"
#include "vekdata/VEKLog.h"

namespace LibVEKData {

namespace {

const char kStringOrigin[] = "<string>";

// Per thread: loads on other threads name their own files.
thread_local const std::string* t_LoadOrigin = nullptr;

class LoadOriginScope {
public:
    explicit LoadOriginScope(const std::string& origin) : m_Previous(t_LoadOrigin) { t_LoadOrigin = &origin; }
    ~LoadOriginScope() { t_LoadOrigin = m_Previous; }
    LoadOriginScope(const LoadOriginScope&) = delete;
    LoadOriginScope& operator=(const LoadOriginScope&) = delete;

private:
    const std::string* m_Previous;
};

// "Can not load "/etc/VEK/x.xml": reason"; a path is quoted, "<string>" is not.
// Called from catch blocks too, so it must not throw itself.
void LogFailure(const char* verb, const std::string& origin, const char* reason) noexcept
{
    try {
        std::string text = std::string("Can not ") + verb + " ";
        if (origin == kStringOrigin)
            text += origin;
        else
            text += "\"" + origin + "\"";
        text += ": ";
        text += reason;
        CVEKLog::WriteLine(text, LOG_LEVEL_ERROR, "", false);
    } catch (...) {
    }
}

std::string SizeLimitReason(unsigned long long size)
{
    return "size " + std::to_string(size) + " bytes is above the limit of " +
           std::to_string(static_cast<unsigned long long>(detail::kMaxDataSize)) + " bytes";
}

// Reads a regular file of at most kMaxDataSize bytes. Opened non-blocking so
// that a FIFO cannot hang the caller; it is refused after fstat anyway.
bool ReadWholeFile(const std::string& path, std::vector<char>& data, std::string& reason)
{
    int fd = -1;
    do {
        fd = open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK | O_NOCTTY);
    } while (fd < 0 && errno == EINTR);
    if (fd < 0) {
        const int err = errno;
        reason = (err == ENOENT) ? std::string("file does not exist")
                                 : std::string("cannot open file: ") + g_strerror(err);
        return false;
    }
    struct stat st;
    if (fstat(fd, &st) != 0) {
        reason = std::string("cannot stat file: ") + g_strerror(errno);
        close(fd);
        return false;
    }
    if (!S_ISREG(st.st_mode)) {
        reason = S_ISDIR(st.st_mode) ? "is a folder, not a file" : "not a regular file";
        close(fd);
        return false;
    }
    if (static_cast<unsigned long long>(st.st_size) > detail::kMaxDataSize) {
        reason = SizeLimitReason(static_cast<unsigned long long>(st.st_size));
        close(fd);
        return false;
    }
    data.clear();
    data.reserve(static_cast<std::size_t>(st.st_size));
    char chunk[65536];
    for (;;) {
        ssize_t n = read(fd, chunk, sizeof chunk);
        if (n < 0) {
            if (errno == EINTR)
                continue;
            reason = std::string("cannot read file: ") + g_strerror(errno);
            close(fd);
            return false;
        }
        if (n == 0)
            break;
        // The file may grow while it is read.
        if (data.size() + static_cast<std::size_t>(n) > detail::kMaxDataSize) {
            reason = SizeLimitReason(data.size() + static_cast<std::size_t>(n));
            close(fd);
            return false;
        }
        data.insert(data.end(), chunk, chunk + n);
    }
    close(fd);
    return true;
}

} // namespace

CVEKDataProvider::CVEKDataProvider() = default;

CVEKDataProvider::~CVEKDataProvider() = default;

const std::string& CVEKDataProvider::LoadOrigin()
{
    static const std::string none(kStringOrigin);
    return t_LoadOrigin != nullptr ? *t_LoadOrigin : none;
}

int CVEKDataProvider::LoadFromFile(const std::string& path)
{
    try {
        std::vector<char> data;
        std::string reason;
        if (!ReadWholeFile(path, data, reason)) {
            LogFailure("load", path, reason.c_str());
            return -1;
        }
        return LoadFromBuffer(data.data(), data.size(), path);
    } catch (...) {
        LogFailure("load", path, "out of memory");
        return -1;
    }
}

int CVEKDataProvider::LoadFromString(const std::string& xml)
{
    return LoadFromBuffer(xml.data(), xml.size(), kStringOrigin);
}

int CVEKDataProvider::LoadFromBuffer(const char* data, size_t size, const std::string& origin)
{
    try {
        std::string reason;
        if (size == 0) {
            reason = "empty";
        } else if (size > detail::kMaxDataSize) {
            reason = SizeLimitReason(size);
        } else {
            const char* bad = nullptr;
            // Also refuses NUL bytes, which pugixml would stop at.
            if (!g_utf8_validate_len(data, size, &bad)) {
                reason = "invalid UTF-8 at byte " + std::to_string(bad - data);
            } else {
                pugi::xml_document doc;
                // pugixml never expands entities; references are resolved by
                // the attribute readers.
                pugi::xml_parse_result result =
                    doc.load_buffer(data, size, detail::ParseOptions(), pugi::encoding_utf8);
                if (!result) {
                    reason = std::string("malformed XML at byte ") + std::to_string(result.offset) + ": " +
                             result.description();
                } else {
                    int elements = 0;
                    bool doctype = false;
                    for (pugi::xml_node child = doc.first_child(); child; child = child.next_sibling()) {
                        if (child.type() == pugi::node_element)
                            ++elements;
                        else if (child.type() == pugi::node_doctype)
                            doctype = true;
                    }
                    pugi::xml_node root = doc.document_element();
                    int version = 0;
                    pugi::xml_attribute versionAttr = root.attribute("version");
                    if (doctype) {
                        reason = "document type declarations are not accepted";
                    } else if (elements != 1) {
                        reason = "more than one root element";
                    } else if (std::string(root.name()) != RootName()) {
                        reason = std::string("root element is <") + root.name() + ">, expected <" + RootName() + ">";
                    } else if (!versionAttr) {
                        reason = std::string("<") + RootName() + "> has no version attribute";
                    } else if (!detail::ParseInt(versionAttr.value(), version) || version != FORMAT_VERSION) {
                        std::string shown = std::string(versionAttr.value()).substr(0, 20);
                        reason = "unsupported format version \"" + shown + "\" (this reader knows version " +
                                 std::to_string(FORMAT_VERSION) + ")";
                    } else if (LoadOriginScope scope(origin); LoadFromNode(root, reason)) {
                        return 0;
                    } else if (reason.empty()) {
                        reason = "content not accepted";
                    }
                }
            }
        }
        LogFailure("load", origin, reason.c_str());
        return -1;
    } catch (...) {
        LogFailure("load", origin, "out of memory");
        return -1;
    }
}

int CVEKDataProvider::Save2String(std::string& xml)
{
    try {
        pugi::xml_document doc;
        pugi::xml_node decl = doc.append_child(pugi::node_declaration);
        decl.append_attribute("version") = "1.0";
        decl.append_attribute("encoding") = "UTF-8";
        pugi::xml_node root = doc.append_child(RootName());
        root.append_attribute("version") = FORMAT_VERSION;
        SaveToNode(root);
        std::ostringstream out;
        doc.save(out, "  ", pugi::format_indent, pugi::encoding_utf8);
        xml = out.str();
        return 0;
    } catch (...) {
        LogFailure("write", kStringOrigin, "out of memory");
        xml.clear();
        return -1;
    }
}

bool CVEKDataProvider::CheckBeforeSave(std::string&) const
{
    return true;
}

int CVEKDataProvider::Save2File(const std::string& path)
{
    try {
        std::string reason;
        // A file the loader refuses is a lost file: refuse to write it.
        if (!CheckBeforeSave(reason)) {
            LogFailure("save", path, reason.c_str());
            return SAVE_REFUSED;
        }
        std::string xml;
        if (Save2String(xml) != 0)
            return -1;
        if (xml.size() > detail::kMaxDataSize) {
            reason = "the saved text would be " + std::to_string(xml.size()) + " bytes, above the limit of " +
                     std::to_string(detail::kMaxDataSize) + " bytes that loading allows";
            LogFailure("save", path, reason.c_str());
            return SAVE_REFUSED;
        }
        if (detail::ReplaceFileContents(path, xml, reason))
            return 0;
        LogFailure("save", path, reason.c_str());
        return -1;
    } catch (...) {
        LogFailure("save", path, "out of memory");
        return -1;
    }
}

} // namespace LibVEKData
