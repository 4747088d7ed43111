#include "vekdata/VEKDataProvider.h"

#include <cerrno>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cstring>
#include <memory>
#include <typeinfo>

#include <glib.h>
#include <pugixml.hpp>

#include "io/SafeFile.h"
#include "data/XmlSupport.h"
#include "data/XmlText.h"
#include "vekdata/TabNavigationData.h"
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

// The bytes of a file or a string, which pugixml parses in place.
// size bytes of text and a NUL after them.
struct TextBuffer {
    std::unique_ptr<char[]> bytes;
    std::size_t size = 0;
};

// Reads a regular file of at most kMaxDataSize bytes straight into text.
// Opened non-blocking so that a FIFO cannot hang the caller; it is refused
// after fstat anyway.
bool ReadWholeFile(const std::string& path, TextBuffer& text, std::string& reason, bool& missing)
{
    int fd = -1;
    do {
        fd = open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK | O_NOCTTY);
    } while (fd < 0 && errno == EINTR);
    if (fd < 0) {
        const int err = errno;
        missing = (err == ENOENT);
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
    // One byte more than the file holds, so that a file that grows while it
    // is read is noticed.
    std::size_t capacity = static_cast<std::size_t>(st.st_size) + 1;
    text.bytes.reset(new char[capacity]);
    text.size = 0;
    for (;;) {
        if (text.size == capacity) {
            if (text.size > detail::kMaxDataSize) {
                reason = SizeLimitReason(text.size);
                close(fd);
                return false;
            }
            const std::size_t grown = std::min(std::max<std::size_t>(capacity * 2, 65536), detail::kMaxDataSize + 1);
            std::unique_ptr<char[]> bigger(new char[grown]);
            std::memcpy(bigger.get(), text.bytes.get(), text.size);
            text.bytes = std::move(bigger);
            capacity = grown;
        }
        const ssize_t n = read(fd, text.bytes.get() + text.size, capacity - text.size);
        if (n < 0) {
            if (errno == EINTR)
                continue;
            reason = std::string("cannot read file: ") + g_strerror(errno);
            close(fd);
            return false;
        }
        if (n == 0)
            break;
        text.size += static_cast<std::size_t>(n);
    }
    close(fd);
    // the read stops short of capacity, so the terminator always fits
    text.bytes[text.size] = '\0';
    return true;
}

// What every load checks of the bytes before parsing them. plain tells
// whether attribute values can be taken as they are.
bool CheckBytes(const char* data, std::size_t size, bool& plain, std::string& reason)
{
    if (size == 0) {
        reason = "empty";
        return false;
    }
    if (size > detail::kMaxDataSize) {
        reason = SizeLimitReason(size);
        return false;
    }
    // Also refuses NUL bytes, which pugixml would stop at. The attribute
    // readers rely on this check.
    const std::size_t valid = detail::ScanText(data, size, plain);
    if (valid != size) {
        reason = "invalid UTF-8 at byte " + std::to_string(valid);
        return false;
    }
    return true;
}

// Parses text in place into doc and finds its one root element, named
// rootName and of the version this reader knows.
bool ParseRoot(TextBuffer& text, const char* rootName, pugi::xml_document& doc, pugi::xml_node& root,
               std::string& reason)
{
    // pugixml never expands entities; references are resolved by the
    // attribute readers.
    // In place, pugixml takes the last byte of the buffer as its end marker:
    // the terminator after the text is counted, so a document that breaks
    // off is reported at the byte and with the reason a copying parse gives.
    pugi::xml_parse_result result =
        doc.load_buffer_inplace(text.bytes.get(), text.size + 1, detail::ParseOptions(), pugi::encoding_utf8);
    if (!result) {
        reason = std::string("malformed XML at byte ") + std::to_string(result.offset) + ": " + result.description();
        return false;
    }
    int elements = 0;
    bool doctype = false;
    for (pugi::xml_node child = doc.first_child(); child; child = child.next_sibling()) {
        if (child.type() == pugi::node_element)
            ++elements;
        else if (child.type() == pugi::node_doctype)
            doctype = true;
    }
    root = doc.document_element();
    int version = 0;
    pugi::xml_attribute versionAttr = root.attribute("version");
    if (doctype) {
        reason = "document type declarations are not accepted";
    } else if (elements != 1) {
        reason = "more than one root element";
    } else if (std::strcmp(root.name(), rootName) != 0) {
        reason = std::string("root element is <") + root.name() + ">, expected <" + rootName + ">";
    } else if (!versionAttr) {
        reason = std::string("<") + rootName + "> has no version attribute";
    } else if (!detail::ParseInt(versionAttr.value(), version) || version != CVEKDataProvider::FORMAT_VERSION) {
        std::string shown = std::string(versionAttr.value()).substr(0, 20);
        reason = "unsupported format version \"" + shown + "\" (this reader knows version " +
            std::to_string(CVEKDataProvider::FORMAT_VERSION) + ")";
    } else {
        return true;
    }
    return false;
}

// One load: fill puts the bytes into text and checks them (plain: whether
// attribute values can be taken as they are); then the text is parsed and
// read, the class's LoadFromNode, takes the root. A failure is logged, and
// its reason left in reasonOut when given; with reasonOut, a missing file
// (missing set by fill) gives LOAD_MISSING and no line.
template <typename Fill, typename Read>
int LoadText(const std::string& origin, const char* rootName, Fill fill, Read read, std::string* reasonOut = nullptr,
             const bool* missing = nullptr)
{
    try {
        TextBuffer text;
        std::string reason;
        pugi::xml_document doc;
        pugi::xml_node root;
        bool plain = false;
        if (fill(text, plain, reason) && ParseRoot(text, rootName, doc, root, reason)) {
            LoadOriginScope scope(origin);
            detail::PlainValuesScope values(plain);
            if (read(root, reason))
                return 0;
            if (reason.empty())
                reason = "content not accepted";
        }
        if (reasonOut != nullptr) {
            *reasonOut = reason;
            if (missing != nullptr && *missing)
                return CVEKDataProvider::LOAD_MISSING;
        }
        LogFailure("load", origin, reason.c_str());
        return -1;
    } catch (...) {
        if (reasonOut != nullptr)
            *reasonOut = "out of memory";
        LogFailure("load", origin, "out of memory");
        return -1;
    }
}

// The file system's word for a failed write, as Save2File reports it.
int SaveFailureOf(int errorNumber)
{
    switch (errorNumber) {
    case EACCES:
    case EPERM:
        return CVEKDataProvider::SAVE_DENIED;
    case EROFS:
        return CVEKDataProvider::SAVE_READ_ONLY;
    case ENOSPC:
    case EDQUOT:
        return CVEKDataProvider::SAVE_FULL;
    default:
        return -1;
    }
}

std::string TooLongReason(std::size_t size)
{
    return "the saved text would be " + std::to_string(size) + " bytes, above the limit of " +
        std::to_string(detail::kMaxDataSize) + " bytes that loading allows";
}

// Collects what pugixml writes in text.
class StringWriter : public pugi::xml_writer {
public:
    explicit StringWriter(std::string& text) : m_Text(text) {}
    void write(const void* data, size_t size) override { m_Text.append(static_cast<const char*>(data), size); }

private:
    std::string& m_Text;
};

} // namespace

CVEKDataProvider::CVEKDataProvider() = default;

CVEKDataProvider::~CVEKDataProvider() = default;

const std::string& CVEKDataProvider::LoadOrigin()
{
    static const std::string none(kStringOrigin);
    return t_LoadOrigin != nullptr ? *t_LoadOrigin : none;
}

int CVEKDataProvider::LoadFromFile(const std::string& path) { return LoadFromPath(path, nullptr); }

int CVEKDataProvider::LoadFromFile(const std::string& path, std::string& reason)
{
    reason.clear();
    return LoadFromPath(path, &reason);
}

int CVEKDataProvider::LoadFromPath(const std::string& path, std::string* reasonOut)
{
    bool missing = false;
    return LoadText(
        path, RootName(),
        [&path, &missing](TextBuffer& text, bool& plain, std::string& reason) {
            return ReadWholeFile(path, text, reason, missing) && CheckBytes(text.bytes.get(), text.size, plain, reason);
        },
        [this](const pugi::xml_node& root, std::string& reason) { return LoadFromNode(root, reason); }, reasonOut,
        &missing);
}

int CVEKDataProvider::LoadFromString(const std::string& xml)
{
    return LoadFromBuffer(xml.data(), xml.size(), kStringOrigin);
}

int CVEKDataProvider::LoadFromBuffer(const char* data, size_t size, const std::string& origin)
{
    return LoadText(
        origin, RootName(),
        [data, size](TextBuffer& text, bool& plain, std::string& reason) {
            if (!CheckBytes(data, size, plain, reason))
                return false;
            // A copy to parse in place, as pugixml would make one itself.
            text.bytes.reset(new char[size + 1]);
            std::memcpy(text.bytes.get(), data, size);
            text.bytes[size] = '\0';
            text.size = size;
            return true;
        },
        [this](const pugi::xml_node& root, std::string& reason) { return LoadFromNode(root, reason); });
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
        // Into xml's own buffer (Save2File reserves it), not through a stream and a copy.
        xml.clear();
        StringWriter writer(xml);
        doc.save(writer, "  ", pugi::format_indent, pugi::encoding_utf8);
        return 0;
    } catch (...) {
        LogFailure("write", kStringOrigin, "out of memory");
        xml.clear();
        return -1;
    }
}

bool CVEKDataProvider::CheckBeforeSave(std::string&) const { return true; }

int CVEKDataProvider::Save2File(const std::string& path)
{
    try {
        std::string reason;
        // A file the loader refuses is a lost file: refuse to write it.
        if (!CheckBeforeSave(reason)) {
            LogFailure("save", path, reason.c_str());
            return SAVE_REFUSED;
        }
        int errorNumber = 0;
        // The category lists are written as they are made, through a small
        // buffer: a whole text and a document would be faulted in anew by
        // every save of a fresh process. A subclass may save its own tree.
        if (typeid(*this) == typeid(CTabNavigationData) || typeid(*this) == typeid(CDefaultConfigData)) {
            const CategoryInfoList& list = *static_cast<const CCategoryListData*>(this)->GetPCategoryInfoList();
            const char* rootName = RootName();
            // Refused before anything is touched, as a whole text is; counted
            // only when it could be too long.
            if (detail::CategoryListTextBound(list) > detail::kMaxDataSize) {
                detail::XmlTextWriter counter(-1);
                detail::WriteCategoryList(counter, rootName, list);
                if (counter.Size() > detail::kMaxDataSize) {
                    reason = TooLongReason(counter.Size());
                    LogFailure("save", path, reason.c_str());
                    return SAVE_REFUSED;
                }
            }
            auto produce = [&list, rootName](int fd, std::string&) {
                detail::XmlTextWriter out(fd);
                detail::WriteCategoryList(out, rootName, list);
                return out.Finish();
            };
            if (detail::ReplaceFileWith(path, produce, reason, &errorNumber))
                return 0;
            LogFailure("save", path, reason.c_str());
            return SaveFailureOf(errorNumber);
        }
        std::string xml;
        // The new text is most likely about as long as the old one.
        struct stat old;
        if (stat(path.c_str(), &old) == 0 && S_ISREG(old.st_mode) &&
            static_cast<unsigned long long>(old.st_size) <= detail::kMaxDataSize)
            xml.reserve(static_cast<std::size_t>(old.st_size) + static_cast<std::size_t>(old.st_size) / 16 + 4096);
        if (Save2String(xml) != 0)
            return -1;
        if (xml.size() > detail::kMaxDataSize) {
            reason = TooLongReason(xml.size());
            LogFailure("save", path, reason.c_str());
            return SAVE_REFUSED;
        }
        if (detail::ReplaceFileContents(path, xml, reason, &errorNumber))
            return 0;
        LogFailure("save", path, reason.c_str());
        return SaveFailureOf(errorNumber);
    } catch (...) {
        LogFailure("save", path, "out of memory");
        return -1;
    }
}

} // namespace LibVEKData
