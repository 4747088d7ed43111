#include "data/XmlSupport.h"

#include <climits>
#include <cstdio>
#include <cstring>

#include <glib.h>
#include <pugixml.hpp>

#include "vekdata/ApplicationInfo.h"

namespace LibVEKData {
namespace detail {

bool ParseInt(const char* text, int& out)
{
    if (text == nullptr)
        return false;
    const char* p = text;
    bool negative = false;
    if (*p == '-' || *p == '+') {
        negative = (*p == '-');
        ++p;
    }
    if (*p == '\0')
        return false;
    // Accumulate as a negative number so that INT_MIN fits; stop before overflow.
    long long value = 0;
    for (; *p != '\0'; ++p) {
        if (*p < '0' || *p > '9')
            return false;
        value = value * 10 - (*p - '0');
        if (value < static_cast<long long>(INT_MIN))
            return false;
    }
    if (!negative) {
        if (-value > static_cast<long long>(INT_MAX))
            return false;
        value = -value;
    }
    out = static_cast<int>(value);
    return true;
}

std::string Where(const pugi::xml_node& node)
{
    return std::string("<") + node.name() + "> at byte " + std::to_string(node.offset_debug());
}

unsigned ParseOptions()
{
    // The doctype is kept in the tree only so that it can be refused.
    return (pugi::parse_default & ~pugi::parse_escapes) | pugi::parse_doctype;
}

namespace {

// Resolves the five predefined entities and numeric character references of
// a raw attribute value. A reference to a surrogate or above U+10FFFF, an
// unknown entity and a bare "&" fail.
bool DecodeValue(const char* raw, std::string& out, std::string& fault)
{
    out.clear();
    for (const char* p = raw; *p != '\0'; ++p) {
        if (*p != '&') {
            out += *p;
            continue;
        }
        const char* end = std::strchr(p, ';');
        if (end == nullptr || end - p > 16) {
            fault = "holds a \"&\" that starts no reference";
            return false;
        }
        const std::string ref(p + 1, end);
        if (ref == "amp") {
            out += '&';
        } else if (ref == "lt") {
            out += '<';
        } else if (ref == "gt") {
            out += '>';
        } else if (ref == "quot") {
            out += '"';
        } else if (ref == "apos") {
            out += '\'';
        } else if (ref.size() >= 2 && ref[0] == '#') {
            const bool hex = (ref[1] == 'x');
            const std::size_t first = hex ? 2 : 1;
            if (first >= ref.size()) {
                fault = "holds the malformed reference \"&" + ref + ";\"";
                return false;
            }
            unsigned long code = 0;
            for (std::size_t i = first; i < ref.size(); ++i) {
                const char c = ref[i];
                int digit;
                if (c >= '0' && c <= '9')
                    digit = c - '0';
                else if (hex && c >= 'a' && c <= 'f')
                    digit = c - 'a' + 10;
                else if (hex && c >= 'A' && c <= 'F')
                    digit = c - 'A' + 10;
                else {
                    fault = "holds the malformed reference \"&" + ref + ";\"";
                    return false;
                }
                code = code * (hex ? 16 : 10) + static_cast<unsigned long>(digit);
                if (code > 0x10FFFF)
                    break;
            }
            if (code > 0x10FFFF || (code >= 0xD800 && code <= 0xDFFF)) {
                fault = "is not valid UTF-8: the reference \"&" + ref + ";\" is no character";
                return false;
            }
            // NUL and the other control characters are kept here so that
            // TextFault names them.
            if (code == 0) {
                out += '\0';
                p = end;
                continue;
            }
            char utf8[8];
            out.append(utf8, static_cast<std::size_t>(g_unichar_to_utf8(static_cast<gunichar>(code), utf8)));
        } else {
            std::string shown = ref.substr(0, 16);
            if (!g_utf8_validate(shown.data(), static_cast<gssize>(shown.size()), nullptr))
                shown = "?";
            fault = "holds the unknown reference \"&" + shown + ";\"";
            return false;
        }
        p = end;
    }
    return true;
}

// Value of an attribute that exists, resolved and checked.
bool DecodeAttribute(const pugi::xml_node& node, const pugi::xml_attribute& attr, std::string& out, std::string& reason)
{
    std::string fault;
    if (DecodeValue(attr.value(), out, fault))
        fault = TextFault(out);
    if (fault.empty())
        return true;
    reason = Where(node) + ": attribute \"" + attr.name() + "\" " + fault;
    return false;
}

// Finds the attribute name of node. When it is missing, an optional one gives
// out the fallback and a required one fails with reason set; attr is null then.
template <typename T>
bool FindAttribute(const pugi::xml_node& node, const char* name, bool required, const T& fallback, T& out,
                   pugi::xml_attribute& attr, std::string& reason)
{
    attr = node.attribute(name);
    if (attr)
        return true;
    if (required) {
        reason = Where(node) + ": missing attribute \"" + name + "\"";
        return false;
    }
    out = fallback;
    return true;
}

} // namespace

std::string TextFault(const std::string& text)
{
    if (!g_utf8_validate_len(text.data(), text.size(), nullptr)) {
        // g_utf8_validate_len also stops at NUL; name that case as such.
        if (text.find('\0') != std::string::npos)
            return "holds control character U+0000";
        return "is not valid UTF-8";
    }
    for (unsigned char c : text) {
        if ((c < 0x20 && c != '\t') || c == 0x7f) {
            char code[8];
            std::snprintf(code, sizeof code, "%04X", static_cast<unsigned>(c));
            return std::string("holds control character U+") + code;
        }
    }
    return std::string();
}

bool IsOneLineText(const std::string& text)
{
    if (!g_utf8_validate(text.data(), static_cast<gssize>(text.size()), nullptr))
        return false;
    for (unsigned char c : text)
        if (c < 0x20 || c == 0x7f)
            return false;
    return true;
}

bool CheckSavedText(const std::string& text, const std::string& where, const char* attribute, std::string& reason)
{
    const std::string fault = TextFault(text);
    if (fault.empty())
        return true;
    reason = where + ": attribute \"" + attribute + "\" " + fault;
    return false;
}

bool CheckSavedProgram(const CApplicationInfo& app, const std::string& where, std::string& reason)
{
    return CheckSavedText(app.GetName(), where, "name", reason) &&
        CheckSavedText(app.GetPath(), where, "path", reason) &&
        CheckSavedText(app.GetCustomIcon(), where, "icon", reason);
}

bool ReadProgram(const pugi::xml_node& node, std::unique_ptr<CApplicationInfo>& app, std::string& reason)
{
    std::string name, path, icon;
    int enable = 1;
    if (!CheckChildren(node, nullptr, reason) || !ReadText(node, "name", true, "", name, reason) ||
        !ReadText(node, "path", true, "", path, reason) || !ReadText(node, "icon", false, "", icon, reason) ||
        !ReadInt(node, "enable", false, 1, enable, reason))
        return false;
    app.reset(new CApplicationInfo(name, path, icon, enable));
    return true;
}

void AppendProgram(pugi::xml_node& parent, const CApplicationInfo& app)
{
    pugi::xml_node node = parent.append_child("Program");
    node.append_attribute("name") = app.GetName().c_str();
    node.append_attribute("path") = app.GetPath().c_str();
    node.append_attribute("icon") = app.GetCustomIcon().c_str();
    node.append_attribute("enable") = app.GetEnable();
}

bool ReadText(const pugi::xml_node& node, const char* name, bool required, const std::string& fallback,
              std::string& out, std::string& reason)
{
    pugi::xml_attribute attr;
    if (!FindAttribute(node, name, required, fallback, out, attr, reason))
        return false;
    return !attr || DecodeAttribute(node, attr, out, reason);
}

bool ReadInt(const pugi::xml_node& node, const char* name, bool required, int fallback, int& out, std::string& reason)
{
    pugi::xml_attribute attr;
    if (!FindAttribute(node, name, required, fallback, out, attr, reason))
        return false;
    if (!attr)
        return true;
    std::string text;
    if (!DecodeAttribute(node, attr, text, reason))
        return false;
    if (!ParseInt(text.c_str(), out)) {
        std::string shown = text;
        if (shown.size() > 40) {
            std::size_t cut = 40;
            while (cut > 0 && (static_cast<unsigned char>(shown[cut]) & 0xC0) == 0x80)
                --cut; // not inside a UTF-8 sequence
            shown = shown.substr(0, cut) + "...";
        }
        reason = Where(node) + ": attribute \"" + name + "\" is not an integer within int range: \"" + shown + "\"";
        return false;
    }
    return true;
}

bool ReadOptionalInts(const pugi::xml_node& node, std::initializer_list<OptionalInt> attributes, std::string& reason)
{
    for (const OptionalInt& attribute : attributes)
        if (!ReadInt(node, attribute.name, false, attribute.value, attribute.value, reason))
            return false;
    return true;
}

bool CheckChildren(const pugi::xml_node& node, const char* allowed, std::string& reason)
{
    for (pugi::xml_node child = node.first_child(); child; child = child.next_sibling()) {
        if (child.type() == pugi::node_element) {
            if (allowed == nullptr || std::string(child.name()) != allowed) {
                reason = Where(child) + ": unexpected element inside <" + node.name() + ">";
                return false;
            }
        } else if (child.type() == pugi::node_pcdata || child.type() == pugi::node_cdata) {
            reason = Where(node) + ": unexpected text content";
            return false;
        }
    }
    return true;
}

std::string FoldName(const std::string& name)
{
    const gssize len = static_cast<gssize>(name.size());
    if (!g_utf8_validate_len(name.data(), static_cast<gsize>(len), nullptr))
        return name;
    std::string result = name;
    gchar* decomposed = g_utf8_normalize(name.data(), len, G_NORMALIZE_NFD);
    if (decomposed == nullptr)
        return result;
    gchar* folded = g_utf8_casefold(decomposed, -1);
    g_free(decomposed);
    if (folded == nullptr)
        return result;
    gchar* canonical = g_utf8_normalize(folded, -1, G_NORMALIZE_NFD);
    g_free(folded);
    if (canonical != nullptr) {
        result = canonical;
        g_free(canonical);
    }
    return result;
}

bool SameName(const std::string& a, const std::string& b)
{
    if (a == b)
        return true;
    return FoldName(a) == FoldName(b);
}

bool IsBlank(const std::string& text)
{
    return text.find_first_not_of(" \t") == std::string::npos;
}

} // namespace detail
} // namespace LibVEKData
