// Reads the configuration file of the emulated layer (its format: docs/emulated-drives.md).
#pragma once

#include <string>

#include "SimConfig.h"

namespace tindra::sim {

// Parses `text` into `config`. Relative trace and state paths are taken from `baseDirectory`
// (the configuration file's folder; empty keeps them as they are). False with a message naming the
// line when the text is not a valid configuration.
bool parseSimConfig(const std::string& text, const std::string& baseDirectory, SimConfig& config,
                    std::string& error);

}  // namespace tindra::sim
