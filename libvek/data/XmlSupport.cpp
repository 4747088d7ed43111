#include "data/XmlSupport.h"

#include <climits>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <utility>

#ifdef __SSE2__
#include <emmintrin.h>
#endif

#include <glib.h>
#include <pugixml.hpp>

#include "vekdata/ApplicationInfo.h"

namespace LibVEKData {
namespace detail {

namespace {

// Eight bytes at a time: nearly every byte of a data file is plain ASCII.
constexpr std::uint64_t kEveryByte = 0x0101010101010101ull;
// The top bit of each byte: set in non-ASCII bytes, and used by HasByteBelow as the mark of a hit.
constexpr std::uint64_t kHighBits = 0x8080808080808080ull;

// Copying with memcpy allows p to have any alignment. Eight readable bytes must follow p.
std::uint64_t LoadWord(const char* p)
{
    std::uint64_t word;
    std::memcpy(&word, p, sizeof word);
    return word;
}

// Nonzero when some byte of word is below limit (limit at most 128).
std::uint64_t HasByteBelow(std::uint64_t word, unsigned limit)
{
    // With limit 0x20, byte 0x1F wraps to 0xFF and gains the top bit, while 0x20 becomes 0; ~word
    // drops bytes that had the bit from the start. A borrow can also mark the byte above a real
    // hit, so the result tells whether there is a hit, not where.
    return (word - kEveryByte * limit) & ~word & kHighBits;
}

// The xor turns bytes equal to value into 0, the one byte value below 1.
std::uint64_t HasByte(std::uint64_t word, unsigned char value) { return HasByteBelow(word ^ (kEveryByte * value), 1); }

// Bytes from 0x80 up do not count, so parts of UTF-8 sequences pass.
bool IsControl(unsigned char c) { return (c < 0x20 && c != '\t') || c == 0x7f; }

// Index of the first byte of text for which special holds, or size. Words
// without a control character, DEL or "&" are skipped whole, so special
// must hold for no other byte.
template <typename Special> std::size_t FindByte(const char* text, std::size_t size, Special special)
{
    std::size_t i = 0;
    for (; i + 8 <= size; i += 8) {
        const std::uint64_t word = LoadWord(text + i);
        // A word that is not skipped may still hold nothing special, a tab for instance; the byte
        // loop then finds nothing and the search moves on.
        if ((HasByteBelow(word, 0x20) | HasByte(word, 0x7f) | HasByte(word, '&')) == 0)
            continue;
        for (std::size_t k = i; k < i + 8; ++k)
            if (special(static_cast<unsigned char>(text[k])))
                return k;
    }
    // Fewer than eight bytes are left, too few for LoadWord.
    for (; i < size; ++i)
        if (special(static_cast<unsigned char>(text[i])))
            return i;
    return size;
}

// Index of the first control character other than tab (and, with
// ampersand, of the first "&") in text, or size when there is none.
std::size_t FindControl(const char* text, std::size_t size, bool ampersand)
{
    return FindByte(text, size, [ampersand](unsigned char c) { return IsControl(c) || (ampersand && c == '&'); });
}

// Set by PlainValuesScope and read by DecodeAttribute. Being per thread, it keeps a load of plain
// text from turning off the checks of a load on another thread.
thread_local bool t_PlainValues = false;

// Copied where an attribute is not found yet: pugixml's constructor is a call.
const pugi::xml_attribute kNoAttribute;

// Length of the well-formed UTF-8 sequence of more than one byte at s (of
// the rest bytes left), 0 when there is none: the sequences of RFC 3629, no
// overlong forms, no surrogates, nothing above U+10FFFF.
std::size_t Utf8SequenceLength(const unsigned char* s, std::size_t rest)
{
    const unsigned c = s[0];
    std::size_t length;
    unsigned low = 0x80, high = 0xBF;
    if (c >= 0xC2 && c <= 0xDF) {
        length = 2;
    } else if (c >= 0xE0 && c <= 0xEF) {
        length = 3;
        if (c == 0xE0)
            low = 0xA0;
        else if (c == 0xED)
            high = 0x9F;
    } else if (c >= 0xF0 && c <= 0xF4) {
        length = 4;
        if (c == 0xF0)
            low = 0x90;
        else if (c == 0xF4)
            high = 0x8F;
    } else {
        return 0;
    }
    if (rest < length || s[1] < low || s[1] > high)
        return 0;
    for (std::size_t k = 2; k < length; ++k)
        if ((s[k] & 0xC0) != 0x80)
            return 0;
    return length;
}

} // namespace

std::size_t Utf8ValidPrefix(const char* data, std::size_t size)
{
    const unsigned char* s = reinterpret_cast<const unsigned char*>(data);
    std::size_t i = 0;
    while (i < size) {
#ifdef __SSE2__
        if (size - i >= 16) {
            const __m128i v = _mm_loadu_si128(reinterpret_cast<const __m128i*>(data + i));
            if (_mm_movemask_epi8(_mm_or_si128(v, _mm_cmpeq_epi8(v, _mm_setzero_si128()))) == 0) {
                i += 16;
                continue;
            }
        }
#endif
        if (size - i >= 8) {
            const std::uint64_t word = LoadWord(data + i);
            if (((word & kHighBits) | HasByteBelow(word, 1)) == 0) {
                i += 8;
                continue;
            }
        }
        const unsigned c = s[i];
        if (c == 0)
            return i;
        if (c < 0x80) {
            ++i;
            continue;
        }
        const std::size_t length = Utf8SequenceLength(s + i, size - i);
        if (length == 0)
            return i;
        i += length;
    }
    return size;
}

bool IsPlainText(const char* data, std::size_t size)
{
    std::size_t i = 0;
#ifdef __SSE2__
    // Whole files go through here: sixteen bytes at a time.
    const __m128i top = _mm_set1_epi8(0x1F);
    __m128i found = _mm_setzero_si128();
    for (; i + 16 <= size; i += 16) {
        const __m128i v = _mm_loadu_si128(reinterpret_cast<const __m128i*>(data + i));
        const __m128i control = _mm_cmpeq_epi8(_mm_max_epu8(v, top), top);
        const __m128i spaces =
            _mm_or_si128(_mm_cmpeq_epi8(v, _mm_set1_epi8('\t')),
                         _mm_or_si128(_mm_cmpeq_epi8(v, _mm_set1_epi8('\n')), _mm_cmpeq_epi8(v, _mm_set1_epi8('\r'))));
        const __m128i other =
            _mm_or_si128(_mm_cmpeq_epi8(v, _mm_set1_epi8('&')), _mm_cmpeq_epi8(v, _mm_set1_epi8(0x7f)));
        found = _mm_or_si128(found, _mm_or_si128(_mm_andnot_si128(spaces, control), other));
    }
    if (_mm_movemask_epi8(found) != 0)
        return false;
#endif
    const std::size_t rest = size - i;
    return FindByte(data + i, rest,
                    [](unsigned char c) { return c == '&' || (IsControl(c) && c != '\n' && c != '\r'); }) == rest;
}

#ifdef __SSE2__
namespace {

// The bytes of v that IsPlainText refuses: "&", DEL and the controls but
// tab, LF and CR. Bytes from 0x80 up are marked too: callers look at
// those on their own.
__m128i RefusedBytes(__m128i v)
{
    const __m128i control = _mm_cmplt_epi8(v, _mm_set1_epi8(0x20));
    const __m128i spaces =
        _mm_or_si128(_mm_cmpeq_epi8(v, _mm_set1_epi8('\t')),
                     _mm_or_si128(_mm_cmpeq_epi8(v, _mm_set1_epi8('\n')), _mm_cmpeq_epi8(v, _mm_set1_epi8('\r'))));
    const __m128i other = _mm_or_si128(_mm_cmpeq_epi8(v, _mm_set1_epi8('&')), _mm_cmpeq_epi8(v, _mm_set1_epi8(0x7f)));
    return _mm_or_si128(_mm_andnot_si128(spaces, control), other);
}

} // namespace
#endif

std::size_t ScanText(const char* data, std::size_t size, bool& plain)
{
    const unsigned char* s = reinterpret_cast<const unsigned char*>(data);
    // a byte that IsPlainText refuses: "&", DEL, a control but tab, LF, CR
    auto special = [](unsigned c) {
        return c < 0x20 ? (c != '\t' && c != '\n' && c != '\r') : (c == '&' || c == 0x7f);
    };
    bool seen = false;
    std::size_t i = 0;
    while (i < size) {
        std::size_t end = size;
#ifdef __SSE2__
        // Nearly every 64 bytes are ASCII that IsPlainText takes: one test
        // for all of them. Anything else is looked at closer below.
        if (size - i >= 64) {
            const __m128i* p = reinterpret_cast<const __m128i*>(data + i);
            const __m128i v0 = _mm_loadu_si128(p), v1 = _mm_loadu_si128(p + 1), v2 = _mm_loadu_si128(p + 2),
                          v3 = _mm_loadu_si128(p + 3);
            const __m128i high = _mm_or_si128(_mm_or_si128(v0, v1), _mm_or_si128(v2, v3));
            const __m128i refused = _mm_or_si128(_mm_or_si128(RefusedBytes(v0), RefusedBytes(v1)),
                                                 _mm_or_si128(RefusedBytes(v2), RefusedBytes(v3)));
            if ((_mm_movemask_epi8(high) | _mm_movemask_epi8(refused)) == 0) {
                i += 64;
                continue;
            }
            end = i + 64;
        }
#endif
        // Until end (a sequence may reach past it): sixteen ASCII bytes at a
        // time where they are, else byte by byte.
        while (i < end) {
#ifdef __SSE2__
            if (size - i >= 16) {
                const __m128i v = _mm_loadu_si128(reinterpret_cast<const __m128i*>(data + i));
                if (_mm_movemask_epi8(v) == 0) {
                    if (_mm_movemask_epi8(RefusedBytes(v)) != 0) {
                        const unsigned zero =
                            static_cast<unsigned>(_mm_movemask_epi8(_mm_cmpeq_epi8(v, _mm_setzero_si128())));
                        if (zero != 0)
                            return i + static_cast<std::size_t>(__builtin_ctz(zero));
                        seen = true;
                    }
                    i += 16;
                    continue;
                }
            }
#endif
            const unsigned c = s[i];
            if (c < 0x80) {
                if (c == 0)
                    return i;
                seen = seen || special(c);
                ++i;
                continue;
            }
            const std::size_t length = Utf8SequenceLength(s + i, size - i);
            if (length == 0)
                return i;
            i += length;
        }
    }
    plain = !seen;
    return size;
}

// The former value is kept so that scopes can nest: the inner one restores what the outer one had
// set.
PlainValuesScope::PlainValuesScope(bool plain) : m_Previous(t_PlainValues) { t_PlainValues = plain; }

PlainValuesScope::~PlainValuesScope() { t_PlainValues = m_Previous; }

// Null, an empty string, a lone sign and surrounding spaces all fail, and out is written only on
// success.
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
        // Both "-2147483648" and "2147483648" reach INT_MIN here; the second then fails below
        // because its negation is above INT_MAX. Testing after each digit keeps value far from the
        // limits of long long, however long the text.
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

// With parse_escapes off, values keep their references as written, which DecodeValue relies on. If
// pugixml resolved them too, "&amp;lt;" would be decoded twice and end up as "<".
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
        // The run up to the next "&" is copied in one go, so the rest of the loop body starts on
        // an "&".
        if (*p != '&') {
            const char* amp = std::strchr(p, '&');
            if (amp == nullptr) {
                out.append(p);
                break;
            }
            out.append(p, amp);
            p = amp;
        }
        const char* end = std::strchr(p, ';');
        // The distance counts the "&", so at most 15 bytes may stand before the ";". A numeric
        // reference padded with zeros beyond that fails here too.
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
            // Only a lower-case x marks hexadecimal; in "&#X41;" the X is met as a bad decimal
            // digit.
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
                // Stopping at the first excess keeps code from overflowing. As an example that
                // stays in range, "&#x41;" gives 4, then 4 * 16 + 1 = 65, which is "A".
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
            // g_unichar_to_utf8 writes at most six bytes and no terminator, so the returned length
            // has to be passed on.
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

// Value of an attribute that exists, resolved and checked. The loader has
// checked the whole text for UTF-8 already: a value without references and
// control characters is taken as it is.
bool DecodeAttribute(const pugi::xml_node& node, const pugi::xml_attribute& attr, std::string& out, std::string& reason)
{
    const char* raw = attr.value();
    // Relies on the scope having been set for text that IsPlainText accepted; nothing is checked
    // on this path.
    if (t_PlainValues) {
        out.assign(raw);
        return true;
    }
    const std::size_t size = std::strlen(raw);
    if (FindControl(raw, size, true) == size) {
        out.assign(raw, size);
        return true;
    }
    std::string fault;
    // The check runs on the resolved text, so a control character written as a reference is caught
    // as well: "&#7;" becomes byte 7 and is reported as U+0007. On failure out may hold part of
    // the value.
    if (DecodeValue(raw, out, fault))
        fault = TextFault(out);
    if (fault.empty())
        return true;
    reason = Where(node) + ": attribute \"" + attr.name() + "\" " + fault;
    return false;
}

// For the attribute name of node, found as attr: when it is missing, an
// optional one gives out the fallback and a required one fails with reason set.
template <typename T>
bool CheckPresent(const pugi::xml_node& node, const pugi::xml_attribute& attr, const char* name, bool required,
                  const T& fallback, T& out, std::string& reason)
{
    // True means either that attr is there and out is still to be read, or that out already has
    // the fallback. Callers test attr again to tell the two apart.
    if (attr)
        return true;
    if (required) {
        reason = Where(node) + ": missing attribute \"" + name + "\"";
        return false;
    }
    out = fallback;
    return true;
}

bool TextOf(const pugi::xml_node& node, const pugi::xml_attribute& attr, const char* name, bool required,
            const std::string& fallback, std::string& out, std::string& reason)
{
    if (!CheckPresent(node, attr, name, required, fallback, out, reason))
        return false;
    return !attr || DecodeAttribute(node, attr, out, reason);
}

bool IntOf(const pugi::xml_node& node, const pugi::xml_attribute& attr, const char* name, bool required, int fallback,
           int& out, std::string& reason)
{
    if (!CheckPresent(node, attr, name, required, fallback, out, reason))
        return false;
    // Plain digits need neither decoding nor checking.
    if (!attr || ParseInt(attr.value(), out))
        return true;
    std::string text;
    if (!DecodeAttribute(node, attr, text, reason))
        return false;
    // The second try is for digits written as references: "&#49;2" fails above, is decoded to "12"
    // and reads as 12. DecodeAttribute has refused NUL by now, so c_str() shows the whole text.
    if (!ParseInt(text.c_str(), out)) {
        std::string shown = text;
        if (shown.size() > 40) {
            // shown[cut] is the first byte dropped. If a three-byte character starts at 39, byte
            // 40 is a continuation byte, so cut moves to 39 and the whole character goes.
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

} // namespace

std::string TextFault(const std::string& text)
{
    // Most texts are printable ASCII: one pass tells.
    std::size_t i = 0;
    // A word with a non-ASCII, control or DEL byte ends this loop; the byte loop below then finds
    // the exact place.
    for (; i + 8 <= text.size(); i += 8) {
        const std::uint64_t word = LoadWord(text.data() + i);
        if (((word & kHighBits) | HasByteBelow(word, 0x20) | HasByte(word, 0x7f)) != 0)
            break;
    }
    // A byte from 0x80 up stops this loop whether char is signed or not: it fails the first test
    // as a negative number or the second as a large one. A tab stops it too, and is let through by
    // FindControl.
    while (i < text.size() && text[i] >= 0x20 && text[i] < 0x7f)
        ++i;
    if (i == text.size())
        return std::string();
    if (Utf8ValidPrefix(text.data(), text.size()) != text.size()) {
        // NUL stops the UTF-8 check as well; name that case as such.
        if (text.find('\0') != std::string::npos)
            return "holds control character U+0000";
        return "is not valid UTF-8";
    }
    const std::size_t at = FindControl(text.data(), text.size(), false);
    if (at == text.size())
        return std::string();
    // Room for four digits and the terminator: byte 7 prints as 0007.
    char code[8];
    std::snprintf(code, sizeof code, "%04X", static_cast<unsigned>(static_cast<unsigned char>(text[at])));
    return std::string("holds control character U+") + code;
}

bool IsOneLineText(const std::string& text)
{
    if (Utf8ValidPrefix(text.data(), text.size()) != text.size())
        return false;
    // The unsigned type matters: as signed char, the bytes of UTF-8 sequences would be negative
    // and count as below 0x20.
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

bool CheckSavedProgram(const CApplicationInfo& app, const std::string& prefix, int number, std::string& reason)
{
    // Pointers to the stored strings, so nothing is copied. The first fault in this order is the
    // one reported, as in: program 3: attribute "path" holds control character U+000A.
    const std::pair<const char*, const std::string*> texts[] = {
        {"name", &ProgramFields::Name(app)}, {"path", &ProgramFields::Path(app)}, {"icon", &ProgramFields::Icon(app)}};
    for (const auto& text : texts) {
        const std::string fault = TextFault(*text.second);
        if (!fault.empty()) {
            reason = prefix + "program " + std::to_string(number) + ": attribute \"" + text.first + "\" " + fault;
            return false;
        }
    }
    return true;
}

bool ReadProgram(const pugi::xml_node& node, std::unique_ptr<CApplicationInfo>& app, std::string& reason)
{
    // a program holds nothing, as nearly every one does: no walk to check that
    if (node.first_child() && !CheckChildren(node, nullptr, reason))
        return false;
    // One walk finds the four, the first of a repeated one counting; names
    // compared inline cost less than four lookups through strcmp. Every
    // accessor of pugixml is a call into its library: the walk makes as few
    // as it can (a parsed attribute's name is never empty: "" is the end).
    pugi::xml_attribute name = kNoAttribute, path = kNoAttribute, icon = kNoAttribute, enable = kNoAttribute;
    bool hasName = false, hasPath = false, hasIcon = false, hasEnable = false;
    for (pugi::xml_attribute attr = node.first_attribute();; attr = attr.next_attribute()) {
        const char* n = attr.name();
        if (*n == '\0')
            break;
        switch (n[0]) {
        case 'n':
            if (!hasName && IsNamed(n + 1, "ame")) {
                name = attr;
                hasName = true;
            }
            break;
        case 'p':
            if (!hasPath && IsNamed(n + 1, "ath")) {
                path = attr;
                hasPath = true;
            }
            break;
        case 'i':
            if (!hasIcon && IsNamed(n + 1, "con")) {
                icon = attr;
                hasIcon = true;
            }
            break;
        case 'e':
            if (!hasEnable && IsNamed(n + 1, "nable")) {
                enable = attr;
                hasEnable = true;
            }
            break;
        default:
            break;
        }
    }
    std::unique_ptr<CApplicationInfo> fresh(new CApplicationInfo);
    // Plain text (the usual file) needs neither decoding nor checking: the
    // values go straight into the object's texts, copied once. Anything else
    // takes the reading below, which also words the faults.
    int enableValue = 1;
    if (t_PlainValues && hasName && hasPath && (!hasEnable || ParseInt(enable.value(), enableValue))) {
        // made and moved in: the empty members' assign would take the
        // longer way of replacing their contents
        ProgramFields::Name(*fresh) = std::string(name.value());
        ProgramFields::Path(*fresh) = std::string(path.value());
        if (hasIcon)
            ProgramFields::Icon(*fresh) = std::string(icon.value());
        ProgramFields::Enable(*fresh) = enableValue;
        app = std::move(fresh);
        return true;
    }
    static const std::string none;
    if (!TextOf(node, name, "name", true, none, ProgramFields::Name(*fresh), reason) ||
        !TextOf(node, path, "path", true, none, ProgramFields::Path(*fresh), reason) ||
        !TextOf(node, icon, "icon", false, none, ProgramFields::Icon(*fresh), reason) ||
        !IntOf(node, enable, "enable", false, 1, ProgramFields::Enable(*fresh), reason))
        return false;
    app = std::move(fresh);
    return true;
}

void AppendProgram(pugi::xml_node& parent, const CApplicationInfo& app, const char* element)
{
    pugi::xml_node node = parent.append_child(element);
    node.append_attribute("name") = ProgramFields::Name(app).c_str();
    node.append_attribute("path") = ProgramFields::Path(app).c_str();
    node.append_attribute("icon") = ProgramFields::Icon(app).c_str();
    node.append_attribute("enable") = app.GetEnable();
}

bool ReadText(const pugi::xml_node& node, const char* name, bool required, const std::string& fallback,
              std::string& out, std::string& reason)
{
    // attribute() gives an empty handle for a name that is not there, which CheckPresent turns
    // into the fallback or the error.
    return TextOf(node, node.attribute(name), name, required, fallback, out, reason);
}

bool ReadInt(const pugi::xml_node& node, const char* name, bool required, int fallback, int& out, std::string& reason)
{
    return IntOf(node, node.attribute(name), name, required, fallback, out, reason);
}

bool ReadOptionalInts(const pugi::xml_node& node, std::initializer_list<OptionalInt> attributes, std::string& reason)
{
    // The current value serves as fallback and as target, so a missing attribute leaves it alone.
    // Those read before a failing one have already changed, so a caller that wants all or nothing
    // should pass locals, as CVEKSystemSettingData::LoadFromNode does.
    for (const OptionalInt& attribute : attributes)
        if (!ReadInt(node, attribute.name, false, attribute.value, attribute.value, reason))
            return false;
    return true;
}

bool CheckChildren(const pugi::xml_node& node, const char* allowed, std::string& reason)
{
    // Looks at direct children only; deeper levels need their own call. Indentation between
    // elements is no text content here, since the default parse options drop whitespace-only text.
    for (pugi::xml_node child = node.first_child(); child; child = child.next_sibling()) {
        if (child.type() == pugi::node_element) {
            if (allowed == nullptr || !IsNamed(child.name(), allowed)) {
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
    // g_utf8_normalize needs valid UTF-8. Text with a NUL also comes back unchanged, because the
    // prefix ends there.
    if (Utf8ValidPrefix(name.data(), name.size()) != name.size())
        return name;
    std::string result = name;
    // Decomposing first makes both spellings of an accented letter equal: U+00C9 and "E" followed
    // by U+0301 both fold to "e" followed by U+0301. The second pass is needed because folding can
    // leave text that is no longer normalised. GLib returns a new string at each step, and the
    // previous one is freed as soon as it has been used.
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
    // Equal bytes need no folding, which saves the allocations of two FoldName calls.
    if (a == b)
        return true;
    return FoldName(a) == FoldName(b);
}

// A line break is not blank here: "\n" gives false.
bool IsBlank(const std::string& text) { return text.find_first_not_of(" \t") == std::string::npos; }

} // namespace detail
} // namespace LibVEKData
