#include "FileIo.h"

#include <filesystem>
#include <fstream>
#include <iterator>
#include <sstream>

namespace tindra::packtools {

std::optional<std::vector<std::uint8_t>> readFile(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    if (!in) return std::nullopt;
    std::vector<std::uint8_t> bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    return bytes;
}

bool writeFile(const std::string& path, std::span<const std::uint8_t> bytes) {
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    out.write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
    return static_cast<bool>(out);
}

std::optional<std::string> readTextFile(const std::string& path) {
    std::ifstream in(path);
    if (!in) return std::nullopt;
    std::ostringstream text;
    text << in.rdbuf();
    return text.str();
}

std::optional<FirmwareSet> loadFirmwareSet(const std::string& directory, std::string& error) {
    const std::filesystem::path dir(directory);
    const auto profileText = readTextFile((dir / "profile.txt").string());
    if (!profileText) {
        error = "cannot read " + (dir / "profile.txt").string();
        return std::nullopt;
    }
    auto profile = parseBuildProfile(*profileText, error);
    if (!profile) return std::nullopt;
    if (const std::string problem = profileProblem(*profile); !problem.empty()) {
        error = "the profile is not usable: " + problem;
        return std::nullopt;
    }
    if (auto image = readFile((dir / "image.bin").string())) {
        if (image->size() > FirmwareImageSize) {
            error = "image.bin is larger than 2 MiB";
            return std::nullopt;
        }
        image->resize(FirmwareImageSize, 0);
        return FirmwareSet{*profile, std::move(*image)};
    }
    const auto recipe = readTextFile((dir / "recipe.txt").string());
    if (!recipe) {
        error = "the set has neither image.bin nor recipe.txt: " + directory;
        return std::nullopt;
    }
    return firmwareSetFromRecipe(*profile, *recipe, error);
}

bool saveFirmwareSet(const std::string& directory, const FirmwareSet& set, std::string& error) {
    const std::filesystem::path dir(directory);
    std::error_code ec;
    std::filesystem::create_directories(dir, ec);
    const std::string profile = formatBuildProfile(set.profile);
    std::ofstream out(dir / "profile.txt", std::ios::trunc);
    out << profile;
    if (!out || !writeFile((dir / "image.bin").string(), set.image)) {
        error = "cannot write the set to " + directory;
        return false;
    }
    return true;
}

}  // namespace tindra::packtools
