#ifndef VEKD_FIRSTSTART_H
#define VEKD_FIRSTSTART_H

#include <string>

namespace vekd {

// On a fresh machine the launcher's file is not there yet: it is written once
// from the factory categories, so that the tools show them instead of empty
// lists. An existing file, readable or not, is left alone. Returns true when
// it wrote the file.
bool SeedTabNavigation(const std::string& configDir);

} // namespace vekd

#endif
