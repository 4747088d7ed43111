#ifndef LIBVEK_WIRE_CODECSUPPORT_H
#define LIBVEK_WIRE_CODECSUPPORT_H

// What every classroom codec reads and writes alike: one small XML document
// per payload, its attributes, and the teacher's run and operation that
// most payloads carry. For the codecs of wire/ only.

#include <climits>
#include <cstddef>
#include <cstdint>
#include <string>

#include <pugixml.hpp>

namespace IPCAPI {
namespace codec {

// The document as it travels: no declaration, no layout.
std::string ToXml(const pugi::xml_document& doc);

// Parses a payload of at most limit bytes whose document element must be
// named root, with nothing but comments beside it. options: pugixml's parse
// options (answers are parsed as the data files are, references left for
// the data library's own reader).
bool ParseRoot(const std::string& payload, const char* root, pugi::xml_document& doc, pugi::xml_node& node,
               std::size_t limit = SIZE_MAX, unsigned options = pugi::parse_default);

// A text attribute of one line; a missing one is "" and fails when required.
bool TextAttribute(const pugi::xml_node& node, const char* name, std::string& value, bool required);

// A decimal attribute from low to high; a missing one is 0 and fails when
// required. signed_: a leading '-' is read (the search codecs always took it).
bool NumberAttribute(const pugi::xml_node& node, const char* name, long long low, long long high, long long& value,
                     bool required = true, bool signed_ = false);

// The teacher's run: 1 to 64 hex digits.
bool IsRun(const std::string& run);

// The document element of a payload about one operation: the teacher's run
// and the operation id (> 0).
pugi::xml_node AppendRunAndOp(pugi::xml_document& doc, const char* root, const std::string& run, int op);
bool ReadRunAndOp(const pugi::xml_node& node, std::string& run, int& op);

} // namespace codec
} // namespace IPCAPI

#endif
