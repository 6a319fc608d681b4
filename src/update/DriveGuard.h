// The drive under update is kept to this program from before its first write until it is back from
// its reload and has told its new identity: the drive layer, where it offers the hold entry point, keeps mounts, other exclusive
// openers and the system's media polling off it. A layer without the entry point (the emulated
// ones, a layer of others) or a drive it does not know lets the update go on as before.
#pragma once

#include "update/RunStop.h"

namespace tindra {

struct Program;

// Asks the layer to hold the current drive. A stop (exit status 1) when the layer refused because
// someone else has the drive, with the reason; nothing was written then.
StepStop holdCurrentDrive(Program& program);

// Gives the held drive back; nothing when none is held. Every stop calls it before its message.
void releaseHeldDrive(Program& program);

}  // namespace tindra
