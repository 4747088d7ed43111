#include "wire/SearchEnd.h"

#include <cstdlib>

namespace IPCAPI {
namespace detail {

namespace {

const char kId[] = "id=";
const char kFound[] = " found=";
const char kError[] = " error=";

// Reads the digits at text[at...]; false when there are none or too many.
bool ReadDigits(const std::string& text, std::string::size_type& at, unsigned long long& value)
{
    const std::string::size_type start = at;
    value = 0;
    while (at < text.size() && text[at] >= '0' && text[at] <= '9') {
        if (at - start >= 18)
            return false;
        value = value * 10 + static_cast<unsigned>(text[at] - '0');
        ++at;
    }
    return at > start;
}

bool StartsAt(const std::string& text, std::string::size_type at, const char* what, std::size_t length)
{
    return text.compare(at, length, what) == 0;
}

} // namespace

SearchEnd SearchEnd::Done(int id, std::size_t found)
{
    SearchEnd end;
    end.id = id;
    end.kind = Found;
    end.found = found;
    return end;
}

SearchEnd SearchEnd::Failure(int id, const std::string& reason)
{
    SearchEnd end;
    end.id = id;
    end.kind = Failed;
    end.reason = reason;
    return end;
}

std::string SearchEnd::Format() const
{
    std::string text = kId + std::to_string(id);
    if (kind == Found)
        return text + kFound + std::to_string(found);
    return text + kError + reason;
}

bool SearchEnd::Parse(const std::string& text, SearchEnd& end)
{
    if (!StartsAt(text, 0, kId, sizeof kId - 1))
        return false;
    std::string::size_type at = sizeof kId - 1;
    unsigned long long id = 0;
    if (!ReadDigits(text, at, id) || id > 0x7fffffffULL)
        return false;
    SearchEnd parsed;
    parsed.id = static_cast<int>(id);
    if (StartsAt(text, at, kError, sizeof kError - 1)) {
        parsed.kind = Failed;
        parsed.reason = text.substr(at + sizeof kError - 1);
        if (parsed.reason.empty())
            return false;
    } else if (StartsAt(text, at, kFound, sizeof kFound - 1)) {
        at += sizeof kFound - 1;
        unsigned long long found = 0;
        if (!ReadDigits(text, at, found) || at != text.size())
            return false;
        parsed.kind = Found;
        parsed.found = static_cast<std::size_t>(found);
    } else {
        return false;
    }
    end = parsed;
    return true;
}

int SearchEnd::IdOf(const std::string& text)
{
    if (!StartsAt(text, 0, kId, sizeof kId - 1))
        return 0;
    return std::atoi(text.c_str() + sizeof kId - 1);
}

} // namespace detail
} // namespace IPCAPI
