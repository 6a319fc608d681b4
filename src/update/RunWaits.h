// The run's own waits: the front-end keeps its window alive meanwhile.
#pragma once

#include <cstdint>

namespace tindra {

struct Program;

// Waits in slices of at most 1000 ms, letting the front-end take its events after each full slice.
void sleepWithMessages(Program& program, std::int32_t milliseconds);

}  // namespace tindra
