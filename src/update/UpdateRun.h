// The piece of the update run that the upload procedures share: the reload wait.
#pragma once

#include <cstdint>

#include "update/RunStop.h"

namespace tindra {

struct Program;

// How long the TEST UNIT READY loop of the reload wait may go on, by the System clock. A drive that
// keeps answering UNIT ATTENTION (or keeps the sense bytes of one) would otherwise hold the run,
// with the close box gone, for ever.
inline constexpr std::uint64_t ReloadWaitLimitMs = 120000;

// Waits for the drive to come back after an upload. A stop ("Flash may error, ...") when it did not
// within the limit.
StepStop waitForReload(Program& program);

}  // namespace tindra
