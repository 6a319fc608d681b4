// The subcommands of tindra-pack, callable in-process: the arguments after the program name, the
// output and error streams. Returns the exit status: 0 done, 1 an input refused or an operation
// failed, 2 the command line is wrong.
#pragma once

#include <iosfwd>
#include <string>
#include <vector>

namespace tindra::packtools {

inline constexpr int ExitRefused = 1;
inline constexpr int ExitUsage = 2;

int runPackCommand(const std::vector<std::string>& args, std::ostream& out, std::ostream& err);

}  // namespace tindra::packtools
