#ifndef LIBVEK_WIRE_SEARCHEND_H
#define LIBVEK_WIRE_SEARCHEND_H

// The text that ends a local search, as every side reads and writes it: the
// backend that made it, vekd's SearchLocalProgramDone signal, the API's
// SearchLocalProgramCallBack and IsFailedSearchEnd. docs/service.md gives it:
//   "id=<operation id> found=<records>"   the results are stored
//   "id=<operation id> error=<reason>"    they are not (reason never empty)

#include <cstddef>
#include <string>

namespace IPCAPI {
namespace detail {

struct SearchEnd {
    enum Kind { Found, Failed };
    int id = 0;
    Kind kind = Found;
    std::size_t found = 0; // Found only
    std::string reason; // Failed only

    static SearchEnd Done(int id, std::size_t found);
    static SearchEnd Failure(int id, const std::string& reason);

    std::string Format() const;
    // Strict: false for anything but the two forms above.
    static bool Parse(const std::string& text, SearchEnd& end);
    // The operation id a completion text names (0 for none), for texts that
    // need not be well formed otherwise.
    static int IdOf(const std::string& text);
};

// The two end texts of a local search.
inline std::string SearchEndFound(int id, std::size_t found) { return SearchEnd::Done(id, found).Format(); }
inline std::string SearchEndFailed(int id, const std::string& reason)
{
    return SearchEnd::Failure(id, reason).Format();
}

} // namespace detail
} // namespace IPCAPI

#endif
