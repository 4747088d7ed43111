// Settings and wire format of the classroom, shared by the teacher backend
// and the student agent.

#include "wire/Classroom.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <climits>
#include <cmath>
#include <cstring>
#include <sstream>

#include <glib.h>
#include <pugixml.hpp>

#include <vekdata/VEKLog.h>

#include "data/XmlSupport.h"
#include "wire/CodecSupport.h"
#include "search/ProgramSearch.h"

#ifndef VEK_CONFIG_DIR
// Must be a string literal ending in "/", because the path functions below join it to a file name
// by literal concatenation.
#define VEK_CONFIG_DIR "/etc/VEK/"
#endif

namespace IPCAPI {

namespace {

const char* const kGroup = "Classroom";
const char* const kTopicRoot = "vek/";

// The presence record is small; anything bigger is not one.
const size_t kMaxPresenceBytes = 4096;

// An absent key and an empty value both come back as "", so a caller that must tell them apart has
// to ask g_key_file_has_key first, as KeyNumber does.
std::string KeyString(GKeyFile* file, const char* key)
{
    gchar* value = g_key_file_get_string(file, kGroup, key, nullptr);
    std::string result = value ? value : "";
    g_free(value);
    // GKeyFile keeps trailing blanks of a value; a path never ends in one
    while (!result.empty() && (result.back() == ' ' || result.back() == '\t'))
        result.pop_back();
    return result;
}

// Reads an optional number. An absent key succeeds and leaves value alone, so the caller puts the
// default there beforehand; a key that is present but empty or malformed fails with error set.
bool KeyNumber(GKeyFile* file, const char* key, double low, double high, double& value, std::string& error)
{
    if (!g_key_file_has_key(file, kGroup, key, nullptr))
        return true;
    std::string text = KeyString(file, key);
    char* end = nullptr;
    // The conversion sets errno only on a range error, so an old value has to be cleared first.
    // g_ascii_strtod takes "." as the decimal point in any locale, so "0.5" means the same on
    // every machine.
    errno = 0;
    double number = g_ascii_strtod(text.c_str(), &end);
    // Empty text needs its own test: it converts to 0 with end at the terminator, which would pass
    // for a range that starts at 0, such as ConnectWait. NaN is caught by isfinite, since it
    // compares false with both low and high.
    if (text.empty() || errno != 0 || *end != '\0' || !std::isfinite(number) || number < low || number > high) {
        error = std::string(key) + " must be a number from " + std::to_string((long)low) + " to " +
            std::to_string((long)high) + ", not \"" + text + "\"";
        return false;
    }
    value = number;
    return true;
}

// A text we can put into an attribute and store.
using LibVEKData::detail::IsOneLineText;

using codec::AppendRunAndOp;
using codec::ParseRoot;
using codec::ReadRunAndOp;
using codec::TextAttribute;
using codec::ToXml;

// An int attribute from low to high, required; a leading '-' is read.
bool IntAttribute(const pugi::xml_node& node, const char* name, long low, long high, int& value)
{
    // The number is read in a wider type and narrowed only after the range check, so low and high
    // must themselves fit an int. value is left alone on failure.
    long long number = 0;
    if (!codec::NumberAttribute(node, name, low, high, number, true, true))
        return false;
    value = static_cast<int>(number);
    return true;
}

} // namespace

std::string ClassroomTeacherConfigPath() { return VEK_CONFIG_DIR "ClassroomTeacher.conf"; }

std::string ClassroomStudentConfigPath() { return VEK_CONFIG_DIR "ClassroomStudent.conf"; }

// Rooms and student names become single levels of an MQTT topic, so "/", "+" and "#" must stay
// out; the allowed set does that. The ASCII test does not depend on the locale, and since other
// bytes are refused, 64 bytes are also 64 characters.
bool IsClassroomName(const std::string& name)
{
    if (name.empty() || name.size() > 64 || name[0] == '.')
        return false;
    for (char c : name)
        if (!g_ascii_isalnum(c) && c != '.' && c != '_' && c != '-')
            return false;
    return true;
}

// Type, owner and mode are all taken from one fstat of the opened descriptor, so they describe the
// same file even if the path is changed meanwhile. O_NOFOLLOW makes the open fail when the last
// part of the path is a symbolic link.
bool CheckPrivateKeyFile(const std::string& path, std::string& error)
{
    struct stat st;
    int fd = open(path.c_str(), O_RDONLY | O_NOFOLLOW | O_CLOEXEC);
    if (fd < 0) {
        error = "cannot open the key " + path + ": " + std::strerror(errno);
        return false;
    }
    bool ok = fstat(fd, &st) == 0;
    close(fd);
    if (!ok || !S_ISREG(st.st_mode)) {
        error = "the key " + path + " is not a regular file";
        return false;
    }
    if (st.st_uid != geteuid()) {
        error = "the key " + path + " belongs to another user";
        return false;
    }
    // Any permission bit for group or others refuses the key: 0640 & 077 is 040, while 0600 & 077
    // is 0. The owner's own bits are not tested. The wider mask in the message drops the file type
    // but keeps the special bits, so the mode prints as "0640".
    if ((st.st_mode & 077) != 0) {
        char mode[8];
        snprintf(mode, sizeof mode, "%04o", (unsigned)(st.st_mode & 07777));
        error = "the key " + path + " is readable by others (mode " + mode + "; it must be 0600 or 0400)";
        return false;
    }
    return true;
}

// Collects the settings in a local that starts with the defaults of ClassroomConfig, and copies it
// to config only when every check has passed. On failure config keeps its old content and error
// says why.
bool LoadClassroomConfig(const std::string& path, ClassroomConfig& config, std::string& error)
{
    GKeyFile* file = g_key_file_new();
    GError* gerror = nullptr;
    if (!g_key_file_load_from_file(file, path.c_str(), G_KEY_FILE_NONE, &gerror)) {
        error = "cannot read " + path + ": " + (gerror ? gerror->message : "unknown error");
        g_clear_error(&gerror);
        g_key_file_free(file);
        return false;
    }
    ClassroomConfig result;
    bool ok = false;
    // Runs once; break leaves it on any failed check, so the key file is freed in one place below.
    do {
        if (!g_key_file_has_group(file, kGroup)) {
            error = path + " has no [Classroom] group";
            break;
        }
        result.brokerHost = KeyString(file, "BrokerHost");
        result.room = KeyString(file, "Room");
        result.name = KeyString(file, "Name");
        result.caFile = KeyString(file, "CAFile");
        result.certFile = KeyString(file, "CertFile");
        result.keyFile = KeyString(file, "KeyFile");
        result.group = KeyString(file, "Group");
        result.loginName = KeyString(file, "LoginName");
        // Names the first missing key in this order. Group and LoginName are not in the chain
        // because they are optional.
        const char* missing = result.brokerHost.empty() ? "BrokerHost"
            : result.room.empty()                       ? "Room"
            : result.name.empty()                       ? "Name"
            : result.caFile.empty()                     ? "CAFile"
            : result.certFile.empty()                   ? "CertFile"
            : result.keyFile.empty()                    ? "KeyFile"
                                                        : nullptr;
        if (missing) {
            error = path + ": " + missing + " is missing";
            break;
        }
        if (!IsClassroomName(result.room) || !IsClassroomName(result.name)) {
            error = path + ": Room and Name may hold only letters, digits, '.', '_' and '-'";
            break;
        }
        if (!IsOneLineText(result.group) || !IsOneLineText(result.loginName)) {
            error = path + ": Group and LoginName must be plain text";
            break;
        }
        // The doubles start from the defaults, with milliseconds turned into the seconds the file
        // uses: a searchTimeoutMs of 30000 becomes 30.0. If SearchTimeout is absent, KeyNumber
        // leaves 30.0 there and it is turned back into 30000 below.
        double port = result.brokerPort, keepAlive = result.keepAliveSeconds;
        double timeout = result.searchTimeoutMs / 1000.0, wait = result.connectWaitMs / 1000.0;
        double maxAnswer = static_cast<double>(result.maxAnswerBytes);
        double connectTimeout = result.connectTimeoutMs / 1000.0;
        double maxRecords = static_cast<double>(result.maxAnswerRecords);
        double maxResult = static_cast<double>(result.maxResultBytes);
        // The chain stops at the first bad key, so error describes that one, and the path is then
        // put in front of it.
        if (!KeyNumber(file, "BrokerPort", 1, 65535, port, error) ||
            !KeyNumber(file, "KeepAlive", 5, 60, keepAlive, error) ||
            !KeyNumber(file, "ConnectTimeout", 0.5, 120, connectTimeout, error) ||
            !KeyNumber(file, "SearchTimeout", 0.05, 3600, timeout, error) ||
            !KeyNumber(file, "ConnectWait", 0, 60, wait, error) ||
            !KeyNumber(file, "MaxAnswerBytes", 1024, 256 << 20, maxAnswer, error) ||
            !KeyNumber(file, "MaxAnswerRecords", 1, 1000000, maxRecords, error) ||
            !KeyNumber(file, "MaxResultBytes", 4096, 64 << 20, maxResult, error)) {
            error = path + ": " + error;
            break;
        }
        // KeyNumber accepts fractions, so a port of 8883.5 gets this far; it is refused here
        // rather than cut to 8883 by the casts below.
        if (port != std::floor(port) || keepAlive != std::floor(keepAlive) || maxAnswer != std::floor(maxAnswer) ||
            maxRecords != std::floor(maxRecords) || maxResult != std::floor(maxResult)) {
            error = path +
                ": BrokerPort, KeepAlive, MaxAnswerBytes, MaxAnswerRecords and MaxResultBytes are whole "
                "numbers";
            break;
        }
        result.brokerPort = static_cast<int>(port);
        result.keepAliveSeconds = static_cast<int>(keepAlive);
        // lround keeps a product that lands just under a whole number from losing a millisecond;
        // 0.05 seconds gives 50. The range checks keep the results small: 3600 seconds is 3600000
        // ms, well within an int.
        result.searchTimeoutMs = static_cast<int>(std::lround(timeout * 1000));
        result.connectWaitMs = static_cast<int>(std::lround(wait * 1000));
        result.maxAnswerBytes = static_cast<long>(maxAnswer);
        result.connectTimeoutMs = static_cast<int>(std::lround(connectTimeout * 1000));
        result.maxAnswerRecords = static_cast<long>(maxRecords);
        result.maxResultBytes = static_cast<long>(maxResult);
        ok = true;
    } while (false);
    g_key_file_free(file);
    if (ok)
        config = result;
    return ok;
}

// Room "r1" and rest "teacher/search" give "vek/r1/teacher/search". The parts are joined as they
// are, so room should be a name that IsClassroomName accepts.
std::string ClassroomTopic(const std::string& room, const std::string& rest) { return kTopicRoot + room + "/" + rest; }

// Room "r1", student "pc07" and kind "answer" give "vek/r1/student/pc07/answer".
std::string StudentTopic(const std::string& room, const std::string& student, const char* kind)
{
    return ClassroomTopic(room, "student/" + student + "/" + kind);
}

// Writes all six attributes, empty ones too. The name is not checked here, but DecodePresence
// refuses a record whose name fails IsClassroomName.
std::string EncodePresence(const tagStudent_t& student)
{
    pugi::xml_document doc;
    pugi::xml_node node = doc.append_child("presence");
    node.append_attribute("name") = student.strName.c_str();
    node.append_attribute("ip") = student.strIP.c_str();
    node.append_attribute("mac") = student.strMAC.c_str();
    node.append_attribute("login") = student.strLoginName.c_str();
    node.append_attribute("group") = student.strGroup.c_str();
    node.append_attribute("status") = student.strStatus.c_str();
    return ToXml(doc);
}

bool DecodePresence(const std::string& payload, tagStudent_t& student)
{
    // Size is tested before parsing, so an oversized payload costs no parsing; 4096 bytes still
    // pass.
    if (payload.size() > kMaxPresenceBytes)
        return false;
    pugi::xml_document doc;
    pugi::xml_node node;
    if (!ParseRoot(payload, "presence", doc, node))
        return false;
    // Filled apart from student, which therefore changes only when the whole record is good.
    tagStudent_t result;
    if (!TextAttribute(node, "name", result.strName, true) || !IsClassroomName(result.strName) ||
        !TextAttribute(node, "ip", result.strIP, false) || !TextAttribute(node, "mac", result.strMAC, false) ||
        !TextAttribute(node, "login", result.strLoginName, false) ||
        !TextAttribute(node, "group", result.strGroup, false) ||
        !TextAttribute(node, "status", result.strStatus, false))
        return false;
    student = result;
    return true;
}

std::string EncodeSearchRequest(const ClassroomRequest& request)
{
    pugi::xml_document doc;
    pugi::xml_node node = AppendRunAndOp(doc, "search", request.run, request.op);
    node.append_attribute("path") = request.path.c_str();
    // Any nonzero value is sent as 1, because DecodeSearchRequest takes only 0 or 1.
    node.append_attribute("clear") = request.clear ? 1 : 0;
    // The names are joined with ":", which IsLanguageName does not allow inside a name, so the
    // split on the other side is unambiguous: "de_DE" and "de" travel as "de_DE:de". With no
    // languages the attribute is left out, since an empty one would be refused.
    if (!request.languages.empty()) {
        std::string lang;
        for (const std::string& language : request.languages)
            lang += (lang.empty() ? "" : ":") + language;
        node.append_attribute("lang") = lang.c_str();
    }
    return ToXml(doc);
}

bool DecodeSearchRequest(const std::string& payload, ClassroomRequest& request)
{
    pugi::xml_document doc;
    pugi::xml_node node;
    if (!ParseRoot(payload, "search", doc, node))
        return false;
    ClassroomRequest result;
    if (!ReadRunAndOp(node, result.run, result.op) || !TextAttribute(node, "path", result.path, true) ||
        result.path.empty() || !IntAttribute(node, "clear", 0, 1, result.clear))
        return false;
    // optional, so a request of an older teacher is served as before
    if (pugi::xml_attribute lang = node.attribute("lang")) {
        // An empty attribute splits into no names at all and is refused below, unlike an absent
        // one. "de::en" yields an empty middle name, which AreLanguageNames refuses, as it does a
        // list longer than kMaxSearchLanguages.
        gchar** names = g_strsplit(lang.value(), ":", -1);
        for (gchar** name = names; *name != nullptr; ++name)
            result.languages.push_back(*name);
        // Freed before the check, so that the refusal below has nothing left to release.
        g_strfreev(names);
        if (result.languages.empty() || !detail::AreLanguageNames(result.languages))
            return false;
    }
    request = result;
    return true;
}

// Carries the same run and op pair as a search request, which is what identifies the operation to
// cancel.
std::string EncodeCancel(const std::string& run, int op)
{
    pugi::xml_document doc;
    AppendRunAndOp(doc, "cancel", run, op);
    return ToXml(doc);
}

bool DecodeCancel(const std::string& payload, std::string& run, int& op)
{
    pugi::xml_document doc;
    pugi::xml_node node;
    if (!ParseRoot(payload, "cancel", doc, node))
        return false;
    // Both values are read into locals first, so run and op change together or not at all.
    std::string r;
    int o = 0;
    if (!ReadRunAndOp(node, r, o))
        return false;
    run = r;
    op = o;
    return true;
}

std::string EncodeAnswer(const ClassroomAnswer& answer)
{
    pugi::xml_document doc;
    pugi::xml_node node = AppendRunAndOp(doc, "answer", answer.run, answer.op);
    // DecodeAnswer accepts results from 0 to 99 only; a code outside that range would make the
    // whole answer unreadable to the receiver.
    node.append_attribute("result") = answer.result;
    // the data files' own program record, under the wire's element name
    for (const LibVEKData::CApplicationInfo& program : answer.programs) {
        if (program.GetEnable() == 0 || program.GetEnable() == 1) {
            LibVEKData::detail::AppendProgram(node, program, "program");
        } else {
            // The receiver takes only 0 or 1 for enable and refuses the entire answer otherwise,
            // so another value such as 5 is sent as 1. The change is made on a copy because the
            // answer is const; ordinary records are written without copying.
            LibVEKData::CApplicationInfo flag(program);
            flag.SetEnable(1);
            LibVEKData::detail::AppendProgram(node, flag, "program");
        }
    }
    return ToXml(doc);
}

// All or nothing: one bad record refuses the whole answer, and answer is assigned only at the end.
// Error is set on each failure.
bool DecodeAnswer(const std::string& payload, ClassroomAnswer& answer, std::string& error)
{
    pugi::xml_document doc;
    pugi::xml_node node;
    if (!ParseRoot(payload, "answer", doc, node, SIZE_MAX, LibVEKData::detail::ParseOptions())) {
        error = "not an answer document";
        return false;
    }
    ClassroomAnswer result;
    if (!ReadRunAndOp(node, result.run, result.op) || !IntAttribute(node, "result", 0, 99, result.result)) {
        error = "bad run, op or result";
        return false;
    }
    // Counts every child node, comments included, because the loop step also runs after continue.
    // With a comment first and a good program second, a bad third node is reported as record 2.
    int index = 0;
    for (pugi::xml_node item = node.first_child(); item; item = item.next_sibling(), ++index) {
        if (item.type() == pugi::node_comment)
            continue;
        // the data files' program reader, and what the wire asks beyond it:
        // texts of one line, a name, an absolute path, enable 0 or 1
        std::unique_ptr<LibVEKData::CApplicationInfo> program;
        std::string why;
        int enable = 1;
        // The order matters: ReadProgram has to succeed before program is dereferenced, and ||
        // stops at the first failure. The local enable only serves the range check; the value kept
        // is the one in the record that ReadProgram made.
        if (item.type() != pugi::node_element || std::strcmp(item.name(), "program") != 0 ||
            !LibVEKData::detail::ReadProgram(item, program, why) || program->GetName().empty() ||
            !IsOneLineText(program->GetName()) || program->GetPath().empty() || program->GetPath()[0] != '/' ||
            !IsOneLineText(program->GetPath()) || !IsOneLineText(program->GetCustomIcon()) ||
            (item.attribute("enable") && !IntAttribute(item, "enable", 0, 1, enable))) {
            error = "record " + std::to_string(index) + " is not a program";
            return false;
        }
        // The record is moved out of its holder, which is dropped at the end of this pass.
        result.programs.push_back(std::move(*program));
    }
    answer = std::move(result);
    return true;
}

} // namespace IPCAPI
