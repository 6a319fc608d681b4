// Writes the fuzzer's starting corpus into a folder: small packages of one and two sections made
// by our package builder (cut after their last section), a stream of many short blocks, and a
// plain image's start.
#include <algorithm>
#include <filesystem>
#include <iostream>
#include <string>
#include <vector>

#include "FileIo.h"
#include "FirmwareGenerator.h"
#include "PackageBuilder.h"
#include "PackageTrim.h"
#include "package/SectionFormat.h"

using namespace tindra;
using namespace tindra::packtools;

// Takes exactly one folder argument and creates the folder, then hands each seed to save, which
// counts only the writes that succeed. Every package seed is built with the same signature and cut
// by upToLastSection; a build that fails is skipped and leaves no file. The exit status is 0 only
// when all five seeds were written, 1 otherwise, and 2 on wrong usage.
int main(int argc, char** argv) {
    if (argc != 2) {
        std::cerr << "usage: package_fuzz_seeds DIR\n";
        return 2;
    }
    const std::filesystem::path dir = argv[1];
    std::filesystem::create_directories(dir);
    const std::string signature = "NRL VKM310 KV ";
    std::string error;
    int written = 0;
    auto save = [&](const std::string& name, const std::vector<std::uint8_t>& bytes) {
        if (writeFile((dir / name).string(), bytes)) ++written;
    };

    const SectionSource first{firmwareLikeBytes(6000, 1), {0x12, 0x34, 0x56}, "FW\\VKM310\\KV23"};
    const SectionSource second{firmwareLikeBytes(9000, 2), {0x21, 0x43, 0x65}, "KV24"};
    const std::vector<SectionSource> two{first, second};
    // All builds share error, so a failed build's reason is overwritten by the next build and
    // never printed.
    if (const auto p = buildPackage(signature, two, error)) save("two-sections", upToLastSection(*p));
    if (const auto p = buildPackage(signature, std::span(&first, 1), error)) save("one-section", upToLastSection(*p));

    Lh4EncoderOptions shortBlocks;
    // Blocks of at most 200 symbols and matches of at most 20 bytes give the second section's 9000
    // bytes a stream of many short blocks.
    shortBlocks.maxBlockSymbols = 200;
    shortBlocks.maxMatch = 20;
    if (const auto p = buildPackage(signature, std::span(&second, 1), error, shortBlocks)) save("short-blocks", upToLastSection(*p));

    // 20000 copies of one byte value under a zero key give long repeated runs.
    const SectionSource runs{std::vector<std::uint8_t>(20000, 0xFF), {0, 0, 0}, "RUNS"};
    if (const auto p = buildPackage(signature, std::span(&runs, 1), error)) save("runs", upToLastSection(*p));

    SyntheticImageRecipe recipe;
    const auto plain = syntheticImage(recipe);
    // A plain image rather than a package, so it is saved as is and only its first 4096 bytes are
    // kept.
    save("plain", {plain.begin(), plain.begin() + 4096});

    std::cout << written << " seeds in " << dir.string() << "\n";
    return written == 5 ? 0 : 1;
}
