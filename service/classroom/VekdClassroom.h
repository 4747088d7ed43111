#ifndef VEKD_CLASSROOM_VEKDCLASSROOM_H
#define VEKD_CLASSROOM_VEKDCLASSROOM_H

#include "Agents.h"

namespace vekd {

// vekd's entry for the classroom agent: option --classroom-config; started
// when the student's classroom settings exist.
const Agent& ClassroomVekdAgent();

} // namespace vekd

#endif
