/*
 * Reads and writes the tool's files, and loads or saves a firmware set folder. Input reads first
 * go through regularFile, which checks the file's type and size without opening it. They then go
 * through boundedRead, which caps the bytes actually read. loadFirmwareSet reads profile.txt,
 * image.bin and recipe.txt this way. Writes go through writeFileAtomically, and saveFirmwareSet
 * pairs it with an OutputCleanup that deletes what the call created unless it is released at the
 * end. readFile and writeFile skip all of these checks.
 */
#include "FileIo.h"

#include <fstream>
#include <iterator>
#include <sstream>

#include "PackageReader.h"

namespace tindra::packtools {

namespace fs = std::filesystem;

namespace {

// The kind of file at `path`, checked before anything opens it: opening a FIFO would block.
bool regularFile(const std::string& path, std::uint64_t limit, std::string& error) {
    // The not_found test comes before the ec test so that a missing path gets its own message
    // instead of the generic one.
    std::error_code ec;
    const fs::file_status status = fs::status(path, ec);
    if (status.type() == fs::file_type::not_found) {
        error = path + ": no such file";
        return false;
    }
    if (ec) {
        error = path + ": cannot be read (" + ec.message() + ")";
        return false;
    }
    if (status.type() == fs::file_type::directory) {
        error = path + ": is a folder, not a file";
        return false;
    }
    if (status.type() != fs::file_type::regular) {
        error = path + ": is not a regular file (a FIFO, device or socket)";
        return false;
    }
    // The size is tested here only as an early refusal. boundedRead checks the limit again on the
    // bytes it actually reads, since the file can change between the two steps.
    const std::uintmax_t size = fs::file_size(path, ec);
    if (ec) {
        error = path + ": cannot be read (" + ec.message() + ")";
        return false;
    }
    if (size == 0) {
        error = path + ": is empty";
        return false;
    }
    if (size > limit) {
        error = path + ": is larger than " + std::to_string(limit) + " bytes";
        return false;
    }
    return true;
}

// Reads at most limit + 1 bytes, so a file that grows meanwhile is still caught.
std::optional<std::vector<std::uint8_t>> boundedRead(const std::string& path, std::uint64_t limit, std::string& error) {
    std::ifstream in(path, std::ios::binary);
    if (!in) {
        error = path + ": cannot be opened";
        return std::nullopt;
    }
    std::vector<std::uint8_t> bytes;
    // The buffer is 64 KiB on the stack. Each pass appends only gcount bytes, so the last short
    // read at end of file adds exactly what was there.
    char chunk[65536];
    // The loop stops at end of file or once more than limit bytes are held, so at most limit plus
    // one chunk is read. For example, with limit 100 a large file stops after its first 65536-byte
    // chunk.
    while (in && bytes.size() <= limit) {
        in.read(chunk, sizeof chunk);
        bytes.insert(bytes.end(), chunk, chunk + in.gcount());
    }
    // This tests bad() rather than fail(), because reaching end of file sets failbit and that is
    // the normal way out of the loop.
    if (in.bad()) {
        error = path + ": read error";
        return std::nullopt;
    }
    if (bytes.size() > limit) {
        error = path + ": is larger than " + std::to_string(limit) + " bytes";
        return std::nullopt;
    }
    if (bytes.empty()) {
        error = path + ": is empty";
        return std::nullopt;
    }
    return bytes;
}

}  // namespace

std::optional<std::vector<std::uint8_t>> readInputFile(const std::string& path, std::uint64_t limit,
                                                       std::string& error) {
    if (!regularFile(path, limit, error)) return std::nullopt;
    return boundedRead(path, limit, error);
}

std::optional<std::string> readTextInputFile(const std::string& path, std::uint64_t limit, std::string& error) {
    const auto bytes = readInputFile(path, limit, error);
    if (!bytes) return std::nullopt;
    // The bytes become the string unchanged, with no encoding or line-ending check.
    return std::string(bytes->begin(), bytes->end());
}

// Nothing is checked here: an empty file gives an empty vector, and only a failed open gives
// nullopt.
std::optional<std::vector<std::uint8_t>> readFile(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    if (!in) return std::nullopt;
    return std::vector<std::uint8_t>((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
}

bool writeFile(const std::string& path, std::span<const std::uint8_t> bytes) {
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    out.write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
    return static_cast<bool>(out);
}

bool writeFileAtomically(const std::string& path, std::span<const std::uint8_t> bytes, std::string& error,
                         const std::string& permissionsOf) {
    std::error_code ec;
    const fs::path target(path);
    if (fs::is_directory(target, ec)) {
        error = path + ": is a folder, not a file";
        return false;
    }
    // A bare file name has an empty parent path, which stands for the current folder.
    const fs::path folder = target.parent_path().empty() ? fs::path(".") : target.parent_path();
    if (!fs::is_directory(folder, ec)) {
        error = path + ": the folder " + folder.string() + " does not exist";
        return false;
    }
    fs::path temporary = target;
    // The temporary sits in the same folder as the target, so the final step is a rename within
    // one file system.
    temporary += ".tindra-pack-partial";
    {
        std::ofstream out(temporary, std::ios::binary | std::ios::trunc);
        out.write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
        // Closing before the check lets an error from the final flush count as a failed write. The
        // temporary is then removed so no partial file stays.
        out.close();
        if (!out) {
            fs::remove(temporary, ec);
            error = path + ": cannot be written";
            return false;
        }
    }
    if (!permissionsOf.empty()) {
        // The permissions of permissionsOf are copied onto the temporary before the rename. A
        // failure to read or set them is not reported, because ec is reused by the rename.
        fs::permissions(temporary, fs::status(permissionsOf, ec).permissions(), ec);
    }
    // Where the platform allows it, rename replaces an existing target in one step, so a reader
    // sees either the old file or the new one.
    fs::rename(temporary, target, ec);
#ifdef _WIN32
    // Renaming over an existing file is not possible everywhere there.
    if (ec && fs::is_regular_file(target)) {
        ec.clear();
        // On this path the old file is removed first, so for a moment no file exists at path.
        fs::remove(target, ec);
        if (!ec) fs::rename(temporary, target, ec);
    }
#endif
    if (ec) {
        // On a remaining failure the temporary is removed so that nothing with the partial suffix
        // stays.
        fs::remove(temporary, ec);
        error = path + ": cannot be written";
        return false;
    }
    return true;
}

OutputCleanup::~OutputCleanup() {
    // Newest first: the files inside a folder go before the folder.
    for (auto it = paths_.rbegin(); it != paths_.rend(); ++it) {
        std::error_code ec;
        // Errors are ignored, so removing a folder that still holds files fails quietly and leaves
        // the folder in place.
        fs::remove(*it, ec);
    }
}

std::optional<FirmwareSet> loadFirmwareSet(const std::string& directory, std::string& error) {
    const fs::path dir(directory);
    std::error_code ec;
    if (!fs::is_directory(dir, ec)) {
        error = directory + ": is not a folder holding a firmware set";
        return std::nullopt;
    }
    const std::string profilePath = (dir / "profile.txt").string();
    // profile.txt is read with a 64 KiB cap, parsed, then checked by profileProblem. Each failure
    // puts the file's path in front of the error.
    const auto profileText = readTextInputFile(profilePath, 64 * 1024, error);
    if (!profileText) return std::nullopt;
    auto profile = parseBuildProfile(*profileText, error);
    if (!profile) {
        error = profilePath + ": " + error;
        return std::nullopt;
    }
    if (const std::string problem = profileProblem(*profile); !problem.empty()) {
        error = profilePath + ": the profile is not usable: " + problem;
        return std::nullopt;
    }
    const fs::path imagePath = dir / "image.bin";
    // symlink_status does not follow links, so even a dangling image.bin counts as present. It
    // then fails inside readInputFile with that function's message instead of falling through to
    // recipe.txt.
    if (fs::exists(fs::symlink_status(imagePath, ec))) {
        auto image = readInputFile(imagePath.string(), FirmwareImageSize, error);
        if (!image) return std::nullopt;
        const std::size_t given = image->size();
        // A shorter image is padded with zeros to the full image size. The size actually given is
        // passed on separately as given to firmwareSetProblem.
        image->resize(FirmwareImageSize, 0);
        FirmwareSet set{*profile, std::move(*image)};
        if (const std::string problem = firmwareSetProblem(set, given); !problem.empty()) {
            error = imagePath.string() + ": " + problem;
            return std::nullopt;
        }
        return set;
    }
    const std::string recipePath = (dir / "recipe.txt").string();
    if (!fs::exists(fs::symlink_status(recipePath, ec))) {
        error = directory + ": the set has neither image.bin nor recipe.txt";
        return std::nullopt;
    }
    const auto recipe = readTextInputFile(recipePath, 64 * 1024, error);
    if (!recipe) return std::nullopt;
    auto set = firmwareSetFromRecipe(*profile, *recipe, error);
    if (!set) {
        error = recipePath + ": " + error;
        return std::nullopt;
    }
    // A generated image is passed with its full size as the given size.
    if (const std::string problem = firmwareSetProblem(*set, set->image.size()); !problem.empty()) {
        error = recipePath + ": " + problem;
        return std::nullopt;
    }
    return set;
}

bool saveFirmwareSet(const std::string& directory, const FirmwareSet& set, std::string& error) {
    const fs::path dir(directory);
    std::error_code ec;
    // The cleanup runs on every early return, and only what this call creates is registered with
    // it.
    OutputCleanup cleanup;
    const fs::file_status status = fs::status(dir, ec);
    if (status.type() == fs::file_type::not_found) {
        const fs::path parent = dir.parent_path().empty() ? fs::path(".") : dir.parent_path();
        if (!fs::is_directory(parent, ec)) {
            error = directory + ": the folder " + parent.string() + " does not exist";
            return false;
        }
        // create_directory returns false when the folder already exists, for example if it
        // appeared after the status check. That case is refused too.
        if (!fs::create_directory(dir, ec) || ec) {
            error = directory + ": cannot make the folder";
            return false;
        }
        // The folder is registered first, so the destructor, working newest first, removes
        // profile.txt before the folder.
        cleanup.add(dir);
    } else if (status.type() != fs::file_type::directory) {
        error = directory + ": exists and is not a folder";
        return false;
    }
    const std::string profile = formatBuildProfile(set.profile);
    const fs::path profilePath = dir / "profile.txt";
    const fs::path imagePath = dir / "image.bin";
    // Only a profile.txt that did not exist before is registered for removal.
    const bool hadProfile = fs::exists(profilePath, ec);
    if (!writeFileAtomically(profilePath.string(),
                             {reinterpret_cast<const std::uint8_t*>(profile.data()), profile.size()}, error)) {
        return false;
    }
    if (!hadProfile) cleanup.add(profilePath);
    if (!writeFileAtomically(imagePath.string(), set.image, error)) return false;
    // Both files are written, so the cleanup is emptied and removes nothing.
    cleanup.release();
    return true;
}

}  // namespace tindra::packtools
