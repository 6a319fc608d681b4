#include "package/ImageChecksum.h"

#include <algorithm>
#include <cstddef>

#include "package/PackageState.h"
#include "package/Zipunzip.h"

namespace tindra {

std::uint16_t imageWordSum(std::span<const std::uint8_t> image) {
    if (image.size() < ChecksumRangeEnd) return 1;  // no whole range: never balanced
    // High and low halves summed apart, so the loop vectorises; each sum stays far below 2^32.
    std::uint32_t high = 0;
    std::uint32_t low = 0;
    for (std::uint32_t k = 0; k < ChecksumRangeEnd; k += 2) {
        high += image[k];
        low += image[k + 1];
    }
    return static_cast<std::uint16_t>((high << 8) + low);
}

bool imageChecksumOk(const PackageState& state) {
    return imageWordSum(state.DecodedImage) == 0;
}

bool checkedRangeHoldsData(const PackageState& state) {
    const auto& image = state.DecodedImage;
    const auto end = image.begin() + static_cast<std::ptrdiff_t>(std::min<std::size_t>(image.size(), ChecksumRangeEnd));
    return std::any_of(image.begin(), end, [](std::uint8_t byte) { return byte != 0; });
}

}  // namespace tindra
