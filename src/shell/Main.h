// The application shell's start-up: single-instance check, command line, window, message loop,
// result log and exit status.
#pragma once

#include <string>
#include <vector>

namespace tindra {

struct Program;

// Creates the main window (its construction is the drive scan) and runs its message loop; a
// toolkit exception is shown with the toolkit's display.
void runMainWindow(Program& program);

// The entry point's body. Returns the exit status.
int startProgram(Program& program, const std::vector<std::string>& arguments);

}  // namespace tindra
