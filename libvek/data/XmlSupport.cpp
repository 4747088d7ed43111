#include "data/XmlSupport.h"

#include <climits>

#include <glib.h>
#include <pugixml.hpp>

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

bool ReadText(const pugi::xml_node& node, const char* name, bool required, const std::string& fallback,
              std::string& out, std::string& reason)
{
    pugi::xml_attribute attr = node.attribute(name);
    if (!attr) {
        if (required) {
            reason = Where(node) + ": missing attribute \"" + name + "\"";
            return false;
        }
        out = fallback;
        return true;
    }
    const char* value = attr.value();
    // Character references can produce text that is not UTF-8 (surrogates).
    if (!g_utf8_validate(value, -1, nullptr)) {
        reason = Where(node) + ": attribute \"" + name + "\" is not valid UTF-8";
        return false;
    }
    out = value;
    return true;
}

bool ReadInt(const pugi::xml_node& node, const char* name, bool required, int fallback, int& out,
             std::string& reason)
{
    pugi::xml_attribute attr = node.attribute(name);
    if (!attr) {
        if (required) {
            reason = Where(node) + ": missing attribute \"" + name + "\"";
            return false;
        }
        out = fallback;
        return true;
    }
    if (!ParseInt(attr.value(), out)) {
        std::string shown = attr.value();
        if (shown.size() > 40 || !g_utf8_validate(shown.data(), static_cast<gssize>(shown.size()), nullptr))
            shown = shown.substr(0, 40) + "...";
        reason = Where(node) + ": attribute \"" + name + "\" is not an integer within int range: \"" + shown + "\"";
        return false;
    }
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
