// The upload procedures of the model families: the image goes into the current drive.
#pragma once

#include "update/RunStop.h"

namespace tindra {

struct Program;

// Runs the procedure of the family of the build's TargetModel on CurrentDrive. A stop when the
// upload cannot go on; the run hands it to its stop handler.
StepStop uploadFirmware(Program& program);

}  // namespace tindra
