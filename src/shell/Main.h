// The application shell's start-up: single-instance check, command line, window, message loop,
// result log and exit status.
#pragma once

#include <string>
#include <vector>

namespace tindra {

struct Program;

// The entry point's body. Returns the exit status.
int startProgram(Program& program, const std::vector<std::string>& arguments);

}  // namespace tindra
