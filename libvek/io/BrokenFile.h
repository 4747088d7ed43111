#ifndef LIBVEK_IO_BROKENFILE_H
#define LIBVEK_IO_BROKENFILE_H

// A policy file that exists but does not load is the only copy of what the
// administrator had: before a save replaces it, its bytes are kept beside it.
// Private to the libraries: libVEKGUI links it in, hidden, as it does the
// atomic replace; the Shell Settings windows and vekd save policy files.

#include <string>

namespace LibVEKData {
namespace detail {

// Where the bytes of a broken path are kept: one generation, mode 0600.
inline std::string BrokenCopyPathFor(const std::string& path) { return path + ".broken"; }

// Copies the bytes of path to BrokenCopyPathFor(path), replacing an older
// copy. True with keptAt set when it was copied; false with reason set when
// it could not be (path is never touched).
bool KeepBrokenCopy(const std::string& path, std::string& keptAt, std::string& reason);

// Keeps the bytes of path when it exists and does not load as a Data. True
// when nothing needed keeping or the copy was made; false with reason set when
// a broken file could not be copied, so that the caller does not replace it.
template <typename Data> bool KeepIfBroken(const std::string& path, std::string& keptAt, std::string& reason)
{
    keptAt.clear();
    Data current;
    std::string why;
    const int loaded = current.LoadFromFile(path, why);
    if (loaded == 0 || loaded == Data::LOAD_MISSING)
        return true;
    return KeepBrokenCopy(path, keptAt, reason);
}

} // namespace detail
} // namespace LibVEKData

#endif
