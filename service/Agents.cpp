#include "Agents.h"

namespace vekd {

const std::vector<Agent>& OptionalAgents()
{
    // Add an agent here (and link its library in service/CMakeLists.txt).
    static const std::vector<Agent> agents = {};
    return agents;
}

} // namespace vekd
