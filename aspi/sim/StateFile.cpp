/*
 * Turns drive state into the text of an INI-style state file and reads such text back into live
 * drive states, and names the binary flash file that goes beside it. formatStateFile writes one
 * "[drive a:t]" section per drive with the keys that applyStateFile recognises, in the spellings
 * it expects. applyStateFile parses the whole text first and only then changes drives. The flash
 * hash is passed in by the caller and written out, but is never read back.
 */
#include "StateFile.h"

#include <cstdio>
#include <cstdlib>

#include "IniText.h"

namespace tindra::sim {
namespace {

// Gives the same names that applyStateFile matches; Normal, and any other value, is written as
// "normal".
const char* firmwareStateName(FirmwareState state) {
    switch (state) {
    case FirmwareState::Boot: return "boot";
    case FirmwareState::Safe: return "safe";
    default: return "normal";
    }
}

// Takes exactly two hex digits per byte, so text of any other length is refused before anything is
// parsed.
bool parseHexBytes(const std::string& text, std::uint8_t* out, std::size_t count) {
    if (text.size() != 2 * count) return false;
    for (std::size_t i = 0; i < count; ++i) {
        unsigned value = 0;
        if (std::sscanf(text.c_str() + 2 * i, "%2x", &value) != 1) return false;
        out[i] = static_cast<std::uint8_t>(value);
    }
    return true;
}

}  // namespace

std::string flashFilePath(const std::string& statePath, const DriveAddress& address) {
    // Uses std::to_string so the uint8_t numbers come out as decimal digits and not as characters,
    // e.g. adapter 0, target 1 gives ".0-1.flash".
    return statePath + "." + std::to_string(address.first) + "-" + std::to_string(address.second) + ".flash";
}

std::string formatStateFile(const std::map<DriveAddress, std::pair<const DriveState*, std::string>>& drives) {
    std::string text = "; Emulated drives, written by the emulated ASPI layer on every change.\n";
    // Sections come out in map order, so they are sorted by adapter, then by target.
    for (const auto& [address, entry] : drives) {
        const DriveState& state = *entry.first;
        text += "\n[drive " + std::to_string(address.first) + ":" + std::to_string(address.second) + "]\n";
        text += "revision = " + state.revision + "\n";
        text += std::string("firmware_state = ") + firmwareStateName(state.firmwareState) + "\n";
        text += "page7 = ";
        // Writes the 128 page bytes as 256 upper-case hex digits, the form parseHexBytes reads
        // back.
        for (std::uint8_t byte : state.page7) {
            char hex[3];
            std::snprintf(hex, sizeof hex, "%02X", byte);
            text += hex;
        }
        text += "\n";
        text += "flash_sha256 = " + entry.second + "\n";
        text += "blocks_written = " + std::to_string(state.blocksWritten) + "\n";
        text += "blocks_committed = " + std::to_string(state.blocksCommitted) + "\n";
        text += "commits = " + std::to_string(state.commits) + "\n";
        text += "failed_commits = " + std::to_string(state.failedCommits) + "\n";
    }
    return text;
}

bool applyStateFile(const std::string& text, std::map<DriveAddress, DriveState*>& drives, std::string& error) {
    const IniText ini = parseIni(text);
    if (!ini.error.empty()) {
        error = ini.error;
        return false;
    }
    for (const IniSection& section : ini.sections) {
        unsigned adapter = 0;
        unsigned target = 0;
        char end = 0;
        // Counts of 2 only: a name with anything after the target (conversion 3) or a section that
        // is not a drive is skipped.
        if (std::sscanf(section.name.c_str(), "drive %u:%u%c", &adapter, &target, &end) != 2) continue;
        const auto found = drives.find({static_cast<std::uint8_t>(adapter), static_cast<std::uint8_t>(target)});
        // Drives the caller did not pass are skipped, as are numbers above 255, which the uint8_t
        // cast would otherwise wrap.
        if (found == drives.end() || adapter > 255 || target > 255) continue;
        DriveState& state = *found->second;
        for (const IniEntry& entry : section.entries) {
            const std::string& value = entry.value;
            if (entry.key == "revision") {
                state.revision = value;
                // Forces four characters: "LH1" becomes "LH1 " and "LH100" becomes "LH10".
                state.revision.resize(4, ' ');
            } else if (entry.key == "firmware_state") {
                // Any value other than "boot" or "safe" restores Normal.
                state.firmwareState = value == "boot"   ? FirmwareState::Boot
                                      : value == "safe" ? FirmwareState::Safe
                                                        : FirmwareState::Normal;
            } else if (entry.key == "page7") {
                if (!parseHexBytes(value, state.page7.data(), state.page7.size())) {
                    error = "line " + std::to_string(entry.line) + ": page7 needs 128 hex bytes";
                    // Drives and entries handled before this line keep what was applied to them.
                    return false;
                }
            } else if (entry.key == "blocks_written") {
                // strtoul gives 0 for text that is not a number; keys not listed here,
                // flash_sha256 among them, are ignored.
                state.blocksWritten = static_cast<std::uint32_t>(std::strtoul(value.c_str(), nullptr, 10));
            } else if (entry.key == "blocks_committed") {
                state.blocksCommitted = static_cast<std::uint32_t>(std::strtoul(value.c_str(), nullptr, 10));
            } else if (entry.key == "commits") {
                state.commits = static_cast<std::uint32_t>(std::strtoul(value.c_str(), nullptr, 10));
            } else if (entry.key == "failed_commits") {
                state.failedCommits = static_cast<std::uint32_t>(std::strtoul(value.c_str(), nullptr, 10));
            }
        }
    }
    return true;
}

}  // namespace tindra::sim
