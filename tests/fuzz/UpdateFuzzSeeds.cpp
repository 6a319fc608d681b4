// Writes the update fuzzer's starting corpus into a folder: packages made by our package builder
// whose first section fits the emulated drive's key (12 34 56), cut after their last section. The
// small ones decode to a few kilobytes whose words balance the checksum on their own, so an input
// runs the whole update quickly; one holds a full-size image.
#include <algorithm>
#include <filesystem>
#include <iostream>
#include <string>
#include <vector>

#include "FileIo.h"
#include "FirmwareGenerator.h"
#include "PackageBuilder.h"
#include "PackageTrim.h"
#include "package/ImageChecksum.h"
#include "package/SectionFormat.h"

using namespace tindra;
using namespace tindra::packtools;

namespace {

// n firmware-like bytes whose last word makes the big-endian word sum 0.
std::vector<std::uint8_t> balanced(std::size_t n, std::uint32_t seed) {
    auto bytes = firmwareLikeBytes(n, seed);
    bytes[n - 2] = bytes[n - 1] = 0;
    std::vector<std::uint8_t> range(ChecksumRangeEnd, 0);
    std::copy(bytes.begin(), bytes.end(), range.begin());
    const auto balance = static_cast<std::uint16_t>(0x10000 - imageWordSum(range));
    bytes[n - 2] = static_cast<std::uint8_t>(balance >> 8);
    bytes[n - 1] = static_cast<std::uint8_t>(balance);
    return bytes;
}

}  // namespace

int main(int argc, char** argv) {
    if (argc != 2) {
        std::cerr << "usage: update_fuzz_seeds DIR\n";
        return 2;
    }
    const std::filesystem::path dir = argv[1];
    std::filesystem::create_directories(dir);
    const std::string signature = "NRL VKM310 KV ";
    std::string error;
    int written = 0;
    auto save = [&](const std::string& name, const std::vector<SectionSource>& sections) {
        if (const auto p = buildPackage(signature, sections, error)) {
            if (writeFile((dir / name).string(), upToLastSection(*p))) ++written;
        }
    };

    const SectionSource small{balanced(8192, 5), {0x12, 0x34, 0x56}, "FW\\VKM310\\KV23"};
    const SectionSource other{balanced(6000, 6), {0x21, 0x43, 0x65}, "KV24"};
    save("small", {small});
    save("small-second-key-first", {other, small});
    save("small-unbalanced", {{firmwareLikeBytes(8192, 7), {0x12, 0x34, 0x56}, "KV23"}});
    SyntheticImageRecipe recipe;
    save("full-image", {{syntheticImage(recipe), recipe.key, "FW\\VKM310\\KV23"}});

    std::cout << written << " seeds in " << dir.string() << "\n";
    return written == 4 ? 0 : 1;
}
