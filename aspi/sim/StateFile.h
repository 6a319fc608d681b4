// The state file: per drive its revision, firmware state, page 7, counts and a SHA-256 of the flash.
// It is written on every change and read at the next start, so a second run meets the updated
// drive. The flash bytes themselves go into a binary file beside it, one per drive.
#pragma once

#include <cstdint>
#include <map>
#include <string>
#include <utility>

#include "EmulatedDrive.h"

namespace tindra::sim {

using DriveAddress = std::pair<std::uint8_t, std::uint8_t>;  // adapter, target

// The text of the state file for these drives (the flash hash given per drive).
std::string formatStateFile(const std::map<DriveAddress, std::pair<const DriveState*, std::string>>& drives);

// Applies what a state file says to the drives it names; the flash bytes are not in it.
// False with `error` set when the text is not a state file.
bool applyStateFile(const std::string& text, std::map<DriveAddress, DriveState*>& drives, std::string& error);

// "state.ini" -> "state.ini.0-1.flash"
std::string flashFilePath(const std::string& statePath, const DriveAddress& address);

}  // namespace tindra::sim
