#ifndef LIBVEK_DATA_XMLSUPPORT_H
#define LIBVEK_DATA_XMLSUPPORT_H

// Helpers shared by the file readers of libvek; not exported.

#include <cstddef>
#include <initializer_list>
#include <memory>
#include <string>

#include "../io/SafeFile.h"
#include "vekdata/ApplicationInfo.h"

namespace pugi {
class xml_node;
}

namespace LibVEKData {
namespace detail {

// Files and strings above this size are refused before they are parsed.
constexpr std::size_t kMaxDataSize = kMaxFileSize;

// Length of the longest start of data that is valid UTF-8 without NUL:
// size when all of it is, else the offset of the first bad sequence, as
// g_utf8_validate_len reports it.
std::size_t Utf8ValidPrefix(const char* data, std::size_t size);

// Whether an element or attribute name is expected. Inline, not strcmp
// through the PLT: names are compared for every record.
inline bool IsNamed(const char* name, const char* expected)
{
    for (; *expected != '\0'; ++name, ++expected)
        if (*name != *expected)
            return false;
    return *name == '\0';
}

// True when text holds no "&" and no control character but tab, LF and CR,
// which pugixml turns into spaces in attribute values: then no attribute
// parsed from it holds a reference or a control character.
bool IsPlainText(const char* data, std::size_t size);

// Both checks in one pass, for the loaders' whole texts: Utf8ValidPrefix's
// result, and, when that is size, plain set to IsPlainText's.
std::size_t ScanText(const char* data, std::size_t size, bool& plain);

// While one lives on this thread, the attribute readers take values as they
// are, without looking for references and control characters: for a load
// of text that IsPlainText accepts.
class PlainValuesScope {
public:
    explicit PlainValuesScope(bool plain);
    ~PlainValuesScope();
    PlainValuesScope(const PlainValuesScope&) = delete;
    PlainValuesScope& operator=(const PlainValuesScope&) = delete;

private:
    bool m_Previous;
};

// Strict decimal integer: optional sign, digits only, value within int.
bool ParseInt(const char* text, int& out);

// "<Program> at byte 120", for reasons.
std::string Where(const pugi::xml_node& node);

// Parse options for every data file. Character references are resolved by
// ReadText and ReadInt rather than by pugixml, which would cut a value at a
// reference to NUL without a word.
unsigned ParseOptions();

// Why text cannot stand in a stored attribute (name, path, icon...): not
// valid UTF-8, or holding NUL or another control character (U+0000 to
// U+001F except tab, U+007F). Empty when it can.
std::string TextFault(const std::string& text);

// True when text has no TextFault and no tab either: one line as a widget
// shows it and as it can go into any stored attribute.
bool IsOneLineText(const std::string& text);

// For saves: false with reason "<where>: attribute "<attribute>" <fault>"
// when text has a TextFault.
bool CheckSavedText(const std::string& text, const std::string& where, const char* attribute, std::string& reason);

// The same for the three texts of a program record; where is prefix
// followed by "program <number>", put together only for a fault.
bool CheckSavedProgram(const CApplicationInfo& app, const std::string& prefix, int number, std::string& reason);

// A program's texts as they are stored, for the readers and writers: the
// getters and setters copy.
struct ProgramFields {
    static const std::string& Name(const CApplicationInfo& app) { return app.m_Name; }
    static const std::string& Path(const CApplicationInfo& app) { return app.m_Path; }
    static const std::string& Icon(const CApplicationInfo& app) { return app.m_CustomIcon; }
    static std::string& Name(CApplicationInfo& app) { return app.m_Name; }
    static std::string& Path(CApplicationInfo& app) { return app.m_Path; }
    static std::string& Icon(CApplicationInfo& app) { return app.m_CustomIcon; }
    static int& Enable(CApplicationInfo& app) { return app.m_Enable; }
};

// A <Program> record of the data files: name and path required, icon
// optional (empty), enable optional (1). No child elements. The texts are
// read straight into the new object. The classroom's answers carry the same
// record under the element name "program".
bool ReadProgram(const pugi::xml_node& node, std::unique_ptr<CApplicationInfo>& app, std::string& reason);
void AppendProgram(pugi::xml_node& parent, const CApplicationInfo& app, const char* element = "Program");

// Attribute as UTF-8 text, references resolved. A missing required
// attribute, a malformed reference or text with a TextFault fails with
// reason set; a missing optional one gives fallback. For trees parsed from
// text that has passed Utf8ValidPrefix, as every loader's has.
bool ReadText(const pugi::xml_node& node, const char* name, bool required, const std::string& fallback,
              std::string& out, std::string& reason);
bool ReadInt(const pugi::xml_node& node, const char* name, bool required, int fallback, int& out, std::string& reason);

// Optional int attributes that keep the value they hold when missing. False
// with reason set at the first one that is there but does not read.
struct OptionalInt {
    const char* name;
    int& value;
};
bool ReadOptionalInts(const pugi::xml_node& node, std::initializer_list<OptionalInt> attributes, std::string& reason);

// Refuses text content and every child element not named allowed (null:
// no child elements at all). Unknown attributes are ignored.
bool CheckChildren(const pugi::xml_node& node, const char* allowed, std::string& reason);

// Names compare with Unicode case folding (NFC-normalised first); text
// that is not valid UTF-8 compares byte for byte.
std::string FoldName(const std::string& name);
bool SameName(const std::string& a, const std::string& b);

// True for "" and for text of spaces and tabs only.
bool IsBlank(const std::string& text);

} // namespace detail
} // namespace LibVEKData

#endif
