// Staging a block of the image (or of an INQUIRY answer) for the drive.
#pragma once

#include <cstdint>
#include <span>

namespace tindra {

// Copies `length` bytes from `source` at `offset` to the start of `destination` and writes a zero
// byte behind them. A copy that would read outside the source or not fit (with its zero byte) in
// the destination is refused: false, nothing written.
bool copyBlock(std::span<const std::uint8_t> source, std::int32_t offset, std::uint32_t length,
               std::span<std::uint8_t> destination);

}  // namespace tindra
