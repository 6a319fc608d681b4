// The upload procedures of the model families: the image goes into the current drive.
#pragma once

namespace tindra {

struct Program;

// Runs the procedure of the family of the build's TargetModel on CurrentDrive. False when the
// procedure stopped the run (the program is ending; the caller returns at once).
bool uploadFirmware(Program& program);

}  // namespace tindra
