// Writes the starting corpus of the pack tool fuzzer into the folder given: small packages of one
// and two sections made by our own builder, and profiles of every model family.
#include <cstdio>
#include <filesystem>
#include <string>
#include <vector>

#include "BuildProfile.h"
#include "FileIo.h"
#include "FirmwareGenerator.h"
#include "PackageBuilder.h"

using namespace tindra::packtools;

int main(int argc, char** argv) {
    if (argc != 2) {
        std::fprintf(stderr, "usage: pack_tool_fuzz_seeds DIR\n");
        return 2;
    }
    const std::filesystem::path dir(argv[1]);
    std::filesystem::create_directories(dir);
    int written = 0;
    auto seed = [&](const std::string& name, char reader, std::span<const std::uint8_t> bytes) {
        std::vector<std::uint8_t> file{static_cast<std::uint8_t>(reader)};
        file.insert(file.end(), bytes.begin(), bytes.end());
        if (writeFile((dir / name).string(), file)) ++written;
    };
    std::vector<SectionSource> sections{{firmwareLikeBytes(3000, 1), {0x12, 0x34, 0x56}, "FW\\VKM310\\KV23"},
                                        {firmwareLikeBytes(2000, 2), {0x21, 0x43, 0x65}, "KV\\KV24"}};
    std::string error;
    for (std::size_t count = 1; count <= 2; ++count) {
        auto package = buildPackage("NRL VKM310 KV ", std::span(sections).first(count), error);
        if (!package) continue;
        // Only the sections and a few zeros behind them: the fuzzer's inputs stay short.
        std::size_t end = package->size();
        while (end > 0 && (*package)[end - 1] == 0) --end;
        package->resize(end + 16);
        seed("package-" + std::to_string(count), 0, *package);
    }
    for (const std::string& family : familyNames()) {
        const BuildProfile profile = generateFamilySet(family, error)->profile;
        const std::string text = formatBuildProfile(profile);
        seed("profile-" + family, 1, {reinterpret_cast<const std::uint8_t*>(text.data()), text.size()});
    }
    std::printf("%d seeds in %s\n", written, dir.string().c_str());
    return written > 0 ? 0 : 1;
}
