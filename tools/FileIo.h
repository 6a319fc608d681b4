// Whole-file reads and writes for the command line tool.
#pragma once

#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <vector>

#include "FirmwareGenerator.h"

namespace tindra::packtools {

std::optional<std::vector<std::uint8_t>> readFile(const std::string& path);
bool writeFile(const std::string& path, std::span<const std::uint8_t> bytes);
std::optional<std::string> readTextFile(const std::string& path);

// A firmware set directory: profile.txt and either image.bin or recipe.txt.
std::optional<FirmwareSet> loadFirmwareSet(const std::string& directory, std::string& error);
bool saveFirmwareSet(const std::string& directory, const FirmwareSet& set, std::string& error);

}  // namespace tindra::packtools
