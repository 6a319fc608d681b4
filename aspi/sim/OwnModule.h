// What the loadable layer needs from the system it runs on, one file per platform.
#pragma once

#include <optional>
#include <string>

namespace tindra::sim {

// The full path of the library this code is in; empty when it cannot be found.
std::string ownModulePath();
// Keeps the library loaded until the process ends, so its completion thread never loses its code.
void pinOwnModule();
// An environment variable of the process.
std::optional<std::string> environmentValue(const char* name);

}  // namespace tindra::sim
