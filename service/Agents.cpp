#include "Agents.h"

#ifdef VEKD_HAVE_CLASSROOM
#include "VekdClassroom.h"
#endif

namespace vekd {

const std::vector<Agent>& OptionalAgents()
{
    // Add an agent here (and link its library in service/CMakeLists.txt).
    static const std::vector<Agent> agents = {
#ifdef VEKD_HAVE_CLASSROOM
        ClassroomVekdAgent(),
#endif
    };
    return agents;
}

} // namespace vekd
