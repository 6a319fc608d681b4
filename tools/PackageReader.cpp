/*
 * Validates a package file strictly and decodes its sections. readPackageSections checks the
 * overall size and the signature text, reads the section at offset 0 with readSection, reads a
 * second section only when nonzero bytes follow the first, and then demands zeros to the end.
 * decodePackageSection decodes one of the SectionInfo records it returns. firmwareSetProblem
 * combines both with the profile's upload range and the image checksum to judge a firmware set. A
 * failing step returns nothing and leaves the reason in error, except firmwareSetProblem, which
 * returns the reason as its string.
 */
#include "PackageReader.h"

#include <algorithm>
#include <sstream>

#include "package/BigEndian.h"
#include "package/FirmwareSlot.h"
#include "package/ImageChecksum.h"
#include "package/SectionDecoder.h"
#include "package/SectionFormat.h"
#include "update/ModelLists.h"

namespace tindra::packtools {

namespace {

bool printable(std::uint8_t c) { return c >= 0x20 && c < 0x7F; }

bool allZero(std::span<const std::uint8_t> bytes) {
    return std::all_of(bytes.begin(), bytes.end(), [](std::uint8_t b) { return b == 0; });
}

std::string hex(std::uint64_t value) {
    std::ostringstream out;
    out << "0x" << std::hex << std::uppercase << value;
    return out.str();
}

// One section header at `start`; the section must lie within the package.
std::optional<SectionInfo> readSection(std::span<const std::uint8_t> package, std::uint64_t start, int index,
                                       std::string& error) {
    // Every message starts with the section number and its offset, so the caller can tell which
    // header failed.
    const std::string which = "section " + std::to_string(index) + " at " + std::to_string(start) + ": ";
    if (start + SectionHeaderSize > package.size()) {
        error = which + "the header is cut off";
        return std::nullopt;
    }
    const std::uint8_t* header = package.data() + start;
    SectionInfo info;
    info.start = static_cast<std::uint32_t>(start);
    std::copy_n(header + SectionKeyOffset, 6, info.keyField.begin());
    for (std::size_t k = 0; k < 3; ++k) {
        // The sum is taken in int, so 0x5A + 0xA5 = 255 passes, while a pair such as 0x5A 0x5A
        // does not.
        if (info.keyField[2 * k] + info.keyField[2 * k + 1] != 255) {
            error = which + "key byte " + std::to_string(k) + " and its complement do not sum to 255";
            return std::nullopt;
        }
    }
    info.decodedSize = readBigEndian32(header + SectionDecodedSizeOffset);
    info.compressedSize = readBigEndian32(header + SectionCompressedSizeOffset);
    if (info.decodedSize == 0 || info.decodedSize > FirmwareImageSize) {
        error = which + "decoded size " + hex(info.decodedSize) + " is not 1 to 2 MiB";
        return std::nullopt;
    }
    // start is 64-bit, so adding the header size and a compressed size read from the file cannot
    // wrap. Passing this test means the stream lies within the package, which decodePackageSection
    // and the caller's next offset rely on.
    if (info.compressedSize == 0 || start + SectionHeaderSize + info.compressedSize > package.size()) {
        error = which + "compressed size " + hex(info.compressedSize) + " reaches beyond the " +
                std::to_string(package.size()) + "-byte file";
        return std::nullopt;
    }
    // The name: complemented text up to a zero, only zeros after it.
    std::size_t separator = 0;
    std::size_t k = 0;
    // The loop stops at the first stored 0xFF, whose complement is zero. separator ends up one
    // past the last backslash.
    for (; k < SectionNameSize; ++k) {
        const auto c = static_cast<std::uint8_t>(~header[SectionNameOffset + k]);
        if (c == 0) break;
        if (!printable(c)) {
            error = which + "the name holds a byte that is not text";
            return std::nullopt;
        }
        if (c == '\\') separator = k + 1;
        info.name += static_cast<char>(c);
    }
    // The rest of the field must be complemented zeros, 0xFF, through to its end.
    for (; k < SectionNameSize; ++k) {
        if (header[SectionNameOffset + k] != 0xFF) {
            error = which + "the name field holds bytes after the name's end";
            return std::nullopt;
        }
    }
    // separator never exceeds the name's length, so this substr is valid even before the name is
    // checked.
    const std::string proper = info.name.substr(separator);
    if (!isSectionNameText(info.name)) {
        error = which + "the name \"" + info.name + "\" does not end in \\ and a revision such as KV23";
        return std::nullopt;
    }
    // isSectionNameText guarantees at least four characters after the last backslash, so the
    // version is the revision's last two, e.g. KV23 gives 23.
    info.version = proper.substr(2, 2);
    info.inBounds = true;
    return info;
}

// The first line of the decoder's messages that is not empty.
std::string firstReport(const std::string& messages) {
    // Blank lines are skipped. The result is empty when the messages hold no text.
    std::istringstream lines(messages);
    std::string line;
    while (std::getline(lines, line)) {
        if (!line.empty()) return line;
    }
    return {};
}

}  // namespace

bool isSectionNameText(std::string_view name) {
    // rfind takes the last backslash. For FW\VKM310\KV23 that is index 9, so the revision checked
    // is KV23, the four characters behind it, and 14 - 9 - 1 = 4 passes the length test.
    const std::size_t separator = name.rfind('\\');
    if (separator == std::string_view::npos || name.size() > SectionNameSize) return false;
    if (!std::all_of(name.begin(), name.end(), [](char c) { return printable(static_cast<std::uint8_t>(c)); })) {
        return false;
    }
    return isRevisionText(name.substr(separator + 1, 4)) && name.size() - separator - 1 >= 4;
}

std::optional<std::vector<SectionInfo>> readPackageSections(std::span<const std::uint8_t> package,
                                                            std::string& error) {
    if (package.size() > FirmwareImageSize) {
        error = "larger than the 2 MiB image";
        return std::nullopt;
    }
    if (package.size() < SectionHeaderSize) {
        error = "too short for a package (" + std::to_string(package.size()) + " bytes)";
        return std::nullopt;
    }
    // Only the first section's signature bytes are tested, and only for text. They are not
    // compared with any profile here.
    if (!std::all_of(package.begin(), package.begin() + PackageSignatureSize, printable)) {
        error = "not a package: the first 14 bytes are not a signature text";
        return std::nullopt;
    }
    std::vector<SectionInfo> sections;
    auto first = readSection(package, 0, 1, error);
    if (!first) return std::nullopt;
    sections.push_back(*first);
    // readSection has ensured this end lies within the package, so the subspan below is valid. The
    // 64-bit type keeps the second section's size from wrapping the sum.
    std::uint64_t end = std::uint64_t{SectionHeaderSize} + first->compressedSize;
    // A second section, unless all that follows the first is zero.
    const auto rest = package.subspan(static_cast<std::size_t>(end));
    // Only the next header's worth of bytes decides whether a second section exists, or fewer when
    // the file ends sooner. A nonzero byte further on, including anything that would be a third
    // section, is caught by the trailing-zero test below.
    if (!allZero(rest.first(std::min<std::size_t>(rest.size(), SectionHeaderSize)))) {
        auto second = readSection(package, end, 2, error);
        if (!second) return std::nullopt;
        sections.push_back(*second);
        end += std::uint64_t{SectionHeaderSize} + second->compressedSize;
    }
    if (!allZero(package.subspan(static_cast<std::size_t>(end)))) {
        error = "bytes after the last section at " + std::to_string(end) + " are not zero";
        return std::nullopt;
    }
    return sections;
}

std::optional<std::vector<std::uint8_t>> decodePackageSection(std::span<const std::uint8_t> package,
                                                              const SectionInfo& section, std::string& error) {
    // Room for a last match that runs past decodedSize.
    std::vector<std::uint8_t> output(std::size_t{section.decodedSize} + 256, 0);
    std::ostringstream messages, progress;
    // This subspan lies within the package for sections from readPackageSections, which checked
    // the stream's bounds.
    const auto report = lh4::decodeLh4(package.subspan(section.start + SectionHeaderSize, section.compressedSize),
                                       output, section.decodedSize, messages, progress);
    if (report.failed || report.produced < section.decodedSize) {
        // The decoder's first report names the failure; any further ones follow from it.
        const std::string why = firstReport(messages.str());
        error = "does not decode" + (why.empty() ? std::string() : " (" + why + ")");
        return std::nullopt;
    }
    // Resizing drops the margin, so the result has exactly decodedSize bytes.
    output.resize(section.decodedSize);
    return output;
}

std::string firmwareSetProblem(const FirmwareSet& set, std::size_t givenSize) {
    const BuildProfile& p = set.profile;
    const std::uint32_t needed = uploadedRangeEnd(p);
    // An image counts as a package only when it starts with this profile's signature. Any other
    // image is judged as a plain image by its length alone.
    const bool isPackage = set.image.size() >= PackageSignatureSize &&
                           std::equal(p.PackageSignature.begin(), p.PackageSignature.end(), set.image.begin());
    if (!isPackage) {
        // givenSize is the length before padding, so padding cannot make a short image pass.
        if (givenSize < needed) {
            return "the image has " + std::to_string(givenSize) + " bytes, fewer than the " + std::to_string(needed) +
                   " that the profile uploads";
        }
        return {};
    }
    if (uploadFamilyOf(p.TargetModel) != UploadFamily::Package) {
        return "the image is a package, but " + p.TargetModel + " is not in the package family";
    }
    std::string error;
    // At most givenSize bytes are read, and never more than the image holds.
    const auto sections = readPackageSections(std::span(set.image).first(std::min(givenSize, set.image.size())), error);
    if (!sections) return "the package does not read: " + error;
    for (std::size_t i = 0; i < sections->size(); ++i) {
        const SectionInfo& section = (*sections)[i];
        const std::string which = "section " + std::to_string(i + 1) + " ";
        if (section.decodedSize < needed) {
            return which + "decodes to " + std::to_string(section.decodedSize) + " bytes, fewer than the " +
                   std::to_string(needed) + " that the profile uploads";
        }
        auto decoded = decodePackageSection(set.image, section, error);
        if (!decoded) return which + error;
        // Each section is padded with zeros to the full image size, so the word sum always covers
        // an image of the same length.
        decoded->resize(FirmwareImageSize, 0);
        if (imageWordSum(*decoded) != 0) return which + "fails the checksum test of the decoded image";
        // An all-zero range also sums to zero, so the checksum test alone would accept it.
        if (allZero(std::span(*decoded).first(ChecksumRangeEnd))) return which + "decodes to nothing but zeros";
    }
    return {};
}

}  // namespace tindra::packtools
