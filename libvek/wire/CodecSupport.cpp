#include "wire/CodecSupport.h"

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <sstream>

#include <glib.h>

#include "data/XmlSupport.h"

namespace IPCAPI {
namespace codec {

std::string ToXml(const pugi::xml_document& doc)
{
    std::ostringstream out;
    doc.save(out, "", pugi::format_raw | pugi::format_no_declaration, pugi::encoding_utf8);
    return out.str();
}

bool ParseRoot(const std::string& payload, const char* root, pugi::xml_document& doc, pugi::xml_node& node,
               std::size_t limit, unsigned options)
{
    if (payload.empty() || payload.size() > limit ||
        !g_utf8_validate(payload.data(), static_cast<gssize>(payload.size()), nullptr))
        return false;
    if (!doc.load_buffer(payload.data(), payload.size(), options, pugi::encoding_utf8))
        return false;
    node = doc.document_element();
    if (std::strcmp(node.name(), root) != 0)
        return false;
    // exactly one element at the top, nothing but blanks beside it
    for (pugi::xml_node child = doc.first_child(); child; child = child.next_sibling())
        if (child != node && child.type() != pugi::node_declaration && child.type() != pugi::node_comment)
            return false;
    return true;
}

bool TextAttribute(const pugi::xml_node& node, const char* name, std::string& value, bool required)
{
    pugi::xml_attribute attribute = node.attribute(name);
    if (!attribute) {
        value.clear();
        return !required;
    }
    value = attribute.value();
    return LibVEKData::detail::IsOneLineText(value);
}

bool NumberAttribute(const pugi::xml_node& node, const char* name, long long low, long long high, long long& value,
                     bool required, bool signed_)
{
    pugi::xml_attribute attribute = node.attribute(name);
    if (!attribute) {
        value = 0;
        return !required;
    }
    const char* text = attribute.value();
    if (!g_ascii_isdigit(*text) && !(signed_ && *text == '-'))
        return false;
    char* end = nullptr;
    errno = 0;
    long long number = std::strtoll(text, &end, 10);
    if (errno != 0 || *end != '\0' || end == text || number < low || number > high)
        return false;
    value = number;
    return true;
}

bool IsRun(const std::string& run)
{
    if (run.empty() || run.size() > 64)
        return false;
    for (char c : run)
        if (!g_ascii_isxdigit(c))
            return false;
    return true;
}

pugi::xml_node AppendRunAndOp(pugi::xml_document& doc, const char* root, const std::string& run, int op)
{
    pugi::xml_node node = doc.append_child(root);
    node.append_attribute("run") = run.c_str();
    node.append_attribute("op") = op;
    return node;
}

bool ReadRunAndOp(const pugi::xml_node& node, std::string& run, int& op)
{
    long long number = 0;
    if (!TextAttribute(node, "run", run, true) || !IsRun(run) || !NumberAttribute(node, "op", 1, INT_MAX, number))
        return false;
    op = static_cast<int>(number);
    return true;
}

} // namespace codec
} // namespace IPCAPI
