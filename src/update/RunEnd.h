// The one place where the scan or the update run ends early: the drive goes back to the system,
// the update record is written, the drive's outcome is settled, and then the front-end shows the
// stop (whose box may wait for the user, who may switch the machine off meanwhile).
#pragma once

#include "update/RunStop.h"

namespace tindra {

struct Program;

void endRun(Program& program, const RunStop& stop);

}  // namespace tindra
