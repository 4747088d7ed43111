// Payloads of the classroom's actions: policies, lock requests, answers to
// them, and the state a presence carries. Same rules as the search payloads:
// one XML element, strict decoders.

#include "wire/Classroom.h"

#include <cerrno>
#include <climits>
#include <cstdlib>
#include <cstring>
#include <sstream>

#include <glib.h>
#include <pugixml.hpp>

#include "data/XmlSupport.h"
#include "wire/CodecSupport.h"

namespace IPCAPI {

namespace {

// A policy is a file of the data library: at most its 64 MiB text limit,
// and the shipped broker refuses packets above 16 MiB anyway.
const size_t kMaxPolicyPayload = 24u << 20;
const size_t kMaxSmallPayload = 4096;

using codec::AppendRunAndOp;
using codec::NumberAttribute;
using codec::ReadRunAndOp;
using codec::TextAttribute;
using codec::ToXml;

bool IsDigest(const std::string& digest)
{
    if (digest.size() != 64)
        return false;
    for (char c : digest)
        if (!g_ascii_isxdigit(c) || g_ascii_isupper(c))
            return false;
    return true;
}

} // namespace

std::string PolicyDigest(const std::string& text)
{
    gchar* hex =
        g_compute_checksum_for_data(G_CHECKSUM_SHA256, reinterpret_cast<const guchar*>(text.data()), text.size());
    std::string digest = hex ? hex : "";
    g_free(hex);
    return digest;
}

const char* PolicyKindName(int kind)
{
    switch (kind) {
    case POLICY_TABNAV:
        return "tabnav";
    case POLICY_SCHEDULE:
        return "schedule";
    default:
        return nullptr;
    }
}

std::string PolicyTopic(const std::string& room, int kind)
{
    const char* name = PolicyKindName(kind);
    return ClassroomTopic(room, std::string("teacher/policy/") + (name ? name : "none"));
}

std::string EncodePolicy(const ClassroomPolicy& policy)
{
    pugi::xml_document doc;
    pugi::xml_node node = AppendRunAndOp(doc, "policy", policy.run, policy.op);
    node.append_attribute("kind") = PolicyKindName(policy.kind) ? PolicyKindName(policy.kind) : "";
    node.append_attribute("version") = policy.version;
    node.append_attribute("digest") = policy.digest.c_str();
    // base64 keeps the file's bytes exactly (line ends, blanks)
    gchar* text = g_base64_encode(reinterpret_cast<const guchar*>(policy.text.data()), policy.text.size());
    node.append_attribute("text") = text;
    g_free(text);
    return ToXml(doc);
}

bool DecodePolicy(const std::string& payload, ClassroomPolicy& policy, std::string& error)
{
    pugi::xml_document doc;
    pugi::xml_node node;
    if (!codec::ParseRoot(payload, "policy", doc, node, kMaxPolicyPayload)) {
        error = "not a policy message";
        return false;
    }
    ClassroomPolicy result;
    std::string kind, text;
    if (!ReadRunAndOp(node, result.run, result.op) || !TextAttribute(node, "kind", kind, true) ||
        !NumberAttribute(node, "version", 1, LLONG_MAX, result.version) || !TextAttribute(node, "digest", result.digest, true) ||
        !IsDigest(result.digest) || !TextAttribute(node, "text", text, true)) {
        error = "a required attribute is missing or malformed";
        return false;
    }
    if (kind == "tabnav")
        result.kind = POLICY_TABNAV;
    else if (kind == "schedule")
        result.kind = POLICY_SCHEDULE;
    else {
        error = "unknown kind \"" + kind + "\"";
        return false;
    }
    for (char c : text)
        if (!g_ascii_isalnum(c) && c != '+' && c != '/' && c != '=') {
            error = "text is not base64";
            return false;
        }
    gsize length = 0;
    guchar* bytes = g_base64_decode(text.c_str(), &length);
    result.text.assign(reinterpret_cast<const char*>(bytes), length);
    g_free(bytes);
    if (PolicyDigest(result.text) != result.digest) {
        error = "digest does not match the text";
        return false;
    }
    policy = std::move(result);
    return true;
}

std::string EncodeLockRequest(const ClassroomLockRequest& request)
{
    pugi::xml_document doc;
    pugi::xml_node node = AppendRunAndOp(doc, "lock", request.run, request.op);
    node.append_attribute("action") = request.lock ? "lock" : "unlock";
    node.append_attribute("student") = request.student.c_str();
    return ToXml(doc);
}

bool DecodeLockRequest(const std::string& payload, ClassroomLockRequest& request)
{
    pugi::xml_document doc;
    pugi::xml_node node;
    if (!codec::ParseRoot(payload, "lock", doc, node, kMaxSmallPayload))
        return false;
    ClassroomLockRequest result;
    std::string action;
    if (!ReadRunAndOp(node, result.run, result.op) || !TextAttribute(node, "action", action, true) ||
        !TextAttribute(node, "student", result.student, false) || (!result.student.empty() && !IsClassroomName(result.student)))
        return false;
    if (action != "lock" && action != "unlock")
        return false;
    result.lock = action == "lock";
    request = result;
    return true;
}

std::string EncodeAck(const ClassroomAck& ack)
{
    pugi::xml_document doc;
    pugi::xml_node node = AppendRunAndOp(doc, "ack", ack.run, ack.op);
    node.append_attribute("kind") = ack.kind.c_str();
    node.append_attribute("result") = ack.result;
    node.append_attribute("version") = ack.version;
    // a reason from a parser may hold anything: keep it to one line
    std::string reason = ack.reason.substr(0, 500);
    for (char& c : reason)
        if (static_cast<unsigned char>(c) < 0x20 || c == 0x7f)
            c = ' ';
    if (!g_utf8_validate(reason.data(), static_cast<gssize>(reason.size()), nullptr))
        reason = "(reason not UTF-8)";
    node.append_attribute("reason") = reason.c_str();
    return ToXml(doc);
}

bool DecodeAck(const std::string& payload, ClassroomAck& ack)
{
    pugi::xml_document doc;
    pugi::xml_node node;
    if (!codec::ParseRoot(payload, "ack", doc, node, kMaxSmallPayload))
        return false;
    ClassroomAck result;
    long long code = 0;
    if (!ReadRunAndOp(node, result.run, result.op) || !TextAttribute(node, "kind", result.kind, true) ||
        !NumberAttribute(node, "result", 0, 99, code) || !NumberAttribute(node, "version", 0, LLONG_MAX, result.version, false) ||
        !TextAttribute(node, "reason", result.reason, false))
        return false;
    if (result.kind != "tabnav" && result.kind != "schedule" && result.kind != "lock" && result.kind != "unlock")
        return false;
    result.result = static_cast<int>(code);
    ack = result;
    return true;
}

std::string EncodePresenceWithState(const tagStudent_t& student, const ClassroomPresenceState& state)
{
    pugi::xml_document doc;
    std::string base = EncodePresence(student);
    if (!doc.load_buffer(base.data(), base.size(), pugi::parse_default, pugi::encoding_utf8))
        return base;
    pugi::xml_node node = doc.document_element();
    node.append_attribute("lock") = state.lock.c_str();
    node.append_attribute("tabnavVersion") = state.tabnavVersion;
    node.append_attribute("tabnavDigest") = state.tabnavDigest.c_str();
    node.append_attribute("scheduleVersion") = state.scheduleVersion;
    node.append_attribute("scheduleDigest") = state.scheduleDigest.c_str();
    return ToXml(doc);
}

bool DecodePresenceState(const std::string& payload, ClassroomPresenceState& state)
{
    pugi::xml_document doc;
    pugi::xml_node node;
    if (!codec::ParseRoot(payload, "presence", doc, node, kMaxSmallPayload))
        return false;
    ClassroomPresenceState result;
    if (!TextAttribute(node, "lock", result.lock, false) ||
        !NumberAttribute(node, "tabnavVersion", 0, LLONG_MAX, result.tabnavVersion, false) ||
        !TextAttribute(node, "tabnavDigest", result.tabnavDigest, false) ||
        !NumberAttribute(node, "scheduleVersion", 0, LLONG_MAX, result.scheduleVersion, false) ||
        !TextAttribute(node, "scheduleDigest", result.scheduleDigest, false))
        return false;
    if (result.lock.empty())
        result.lock = "none";
    if (result.lock != "none" && result.lock != "manual" && result.lock != "schedule")
        return false;
    if ((!result.tabnavDigest.empty() && !IsDigest(result.tabnavDigest)) ||
        (!result.scheduleDigest.empty() && !IsDigest(result.scheduleDigest)))
        return false;
    state = result;
    return true;
}

} // namespace IPCAPI
