// Seed packages are cut after their last section: the builder pads a package to its full slot,
// and a fuzzer mutates a short input far better than 2 MiB of zeros.
#pragma once

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <vector>

#include "PackageBuilder.h"
#include "package/SectionFormat.h"

namespace tindra::packtools {

// The package up to the end of its last section.
inline std::vector<std::uint8_t> upToLastSection(const std::vector<std::uint8_t>& package) {
    std::size_t end = 0;
    for (const SectionInfo& s : listSections(package)) {
        if (s.inBounds && s.compressedSize > 0) end = std::max<std::size_t>(end, s.start + SectionHeaderSize + s.compressedSize);
    }
    return {package.begin(), package.begin() + static_cast<std::ptrdiff_t>(std::min(end, package.size()))};
}

}  // namespace tindra::packtools
