// SHA-256, for the flash contents in the state file and the data hashes in the trace.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>

namespace tindra::sim {

// Lower-case hex digest of `size` bytes at `data`.
std::string sha256Hex(const std::uint8_t* data, std::size_t size);

}  // namespace tindra::sim
