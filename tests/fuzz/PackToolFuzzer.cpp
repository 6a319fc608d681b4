// libFuzzer target over what tindra-pack reads from files a user hands it. The first byte picks
// the reader, the rest is the file:
//   even: a package, as info and unpack read it; every section it accepts must lie within the
//         file and decode to exactly its decodedSize bytes, or be refused with a reason;
//   odd:  a profile.txt; a profile that parses and passes the rules must read back the same
//         after it is written out again, as generate and embed rely on.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <span>
#include <string>

#include "BuildProfile.h"
#include "PackageReader.h"
#include "package/FirmwareSlot.h"
#include "package/SectionFormat.h"

namespace {

using namespace tindra;
using namespace tindra::packtools;

void check(bool condition) {
    if (!condition) std::abort();
}

void readPackage(std::span<const std::uint8_t> file) {
    std::string error;
    const auto sections = readPackageSections(file, error);
    if (!sections) {
        check(!error.empty());
        return;
    }
    check(!sections->empty() && sections->size() <= 2);
    for (const SectionInfo& s : *sections) {
        check(std::uint64_t{s.start} + SectionHeaderSize + s.compressedSize <= file.size());
        check(s.decodedSize >= 1 && s.decodedSize <= FirmwareImageSize);
        check(s.version.size() == 2);
        const auto decoded = decodePackageSection(file, s, error);
        check(decoded ? decoded->size() == s.decodedSize : !error.empty());
    }
}

void readProfile(std::span<const std::uint8_t> file) {
    const std::string text(file.begin(), file.end());
    std::string error;
    const auto profile = parseBuildProfile(text, error);
    if (!profile) {
        check(!error.empty());
        return;
    }
    const std::string problem = profileProblem(*profile);
    if (!problem.empty()) return;
    check(uploadedRangeEnd(*profile) <= FirmwareImageSize);
    const std::string written = formatBuildProfile(*profile);
    const auto again = parseBuildProfile(written, error);
    check(again.has_value());
    check(formatBuildProfile(*again) == written);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    if (size == 0) return 0;
    const std::span<const std::uint8_t> file(data + 1, size - 1);
    if (data[0] % 2 == 0) {
        readPackage(file);
    } else {
        readProfile(file);
    }
    return 0;
}
