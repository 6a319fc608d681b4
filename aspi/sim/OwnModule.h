// What the loadable layer needs from the system it runs on, one file per platform.
#pragma once

#include <functional>
#include <optional>
#include <string>

namespace tindra::sim {

// The full path of the library this code is in; empty when it cannot be found.
std::string ownModulePath();
// Runs body on a thread of its own, during which the library stays loaded. On Windows the thread
// lets go of the library when body returns, so a program that frees the layer unloads it once the
// thread has ended (and can then delete its file); elsewhere the library stays loaded until the
// process ends.
void startLayerThread(std::function<void()> body);
// An environment variable of the process.
std::optional<std::string> environmentValue(const char* name);

}  // namespace tindra::sim
