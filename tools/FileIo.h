// File reads and writes for the command line tool. Every read is bounded and takes only a regular
// file (a folder, FIFO or device is refused before it is opened, so nothing blocks); every write
// goes to a temporary file beside the target and is renamed over it only when complete, so a
// failure leaves no partial file behind. Errors name the file and the problem.
#pragma once

#include <cstdint>
#include <filesystem>
#include <optional>
#include <span>
#include <string>
#include <vector>

#include "FirmwareGenerator.h"

namespace tindra::packtools {

// Nothing the tool reads is larger than a 2 MiB image and a little: a longer input is refused.
inline constexpr std::uint64_t InputSizeLimit = 2 * 1024 * 1024 + 64 * 1024;
// A built program carries the 2 MiB slot and its own code.
inline constexpr std::uint64_t ProgramSizeLimit = 512ull * 1024 * 1024;

// The bytes of a regular, non-empty file of at most `limit` bytes.
std::optional<std::vector<std::uint8_t>> readInputFile(const std::string& path, std::uint64_t limit,
                                                       std::string& error);
std::optional<std::string> readTextInputFile(const std::string& path, std::uint64_t limit, std::string& error);

// Unchecked whole-file access for tests and helpers that read and write their own files.
std::optional<std::vector<std::uint8_t>> readFile(const std::string& path);
bool writeFile(const std::string& path, std::span<const std::uint8_t> bytes);

// Writes the bytes to `path` through a temporary file beside it. The folder must exist already;
// a folder at `path` is refused. With `permissionsOf`, the new file takes that file's permissions.
bool writeFileAtomically(const std::string& path, std::span<const std::uint8_t> bytes, std::string& error,
                         const std::string& permissionsOf = {});

// Removes, unless released, the files and folders registered with it: what a command made before
// it failed.
class OutputCleanup {
public:
    OutputCleanup() = default;
    OutputCleanup(const OutputCleanup&) = delete;
    OutputCleanup& operator=(const OutputCleanup&) = delete;
    ~OutputCleanup();
    void add(const std::filesystem::path& path) { paths_.push_back(path); }
    void release() { paths_.clear(); }

private:
    std::vector<std::filesystem::path> paths_;
};

// A firmware set directory: profile.txt and either image.bin or recipe.txt. The profile must give
// every field and pass every rule; image.bin must cover the range the profile uploads.
std::optional<FirmwareSet> loadFirmwareSet(const std::string& directory, std::string& error);
// Writes profile.txt and image.bin into `directory`, which is made when missing; its parent must
// exist. On a failure nothing new is left behind.
bool saveFirmwareSet(const std::string& directory, const FirmwareSet& set, std::string& error);

}  // namespace tindra::packtools
