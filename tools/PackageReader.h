// Strict reading of a package file for info, unpack and embed: a package is the signature, one or
// two well-formed sections, and zeros behind them. Anything else (a plain image, noise, a cut-off
// package, sizes beyond the image) is refused with the reason.
#pragma once

#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "FirmwareGenerator.h"
#include "PackageBuilder.h"

namespace tindra::packtools {

// A section name as the builder takes it: at most 16 characters of text, ending in a backslash
// followed by the four-character revision (and possibly more), e.g. FW\VKM310\KV23.
bool isSectionNameText(std::string_view name);

// The sections of a package of at most 2 MiB, or nothing and the problem.
std::optional<std::vector<SectionInfo>> readPackageSections(std::span<const std::uint8_t> package,
                                                            std::string& error);

// The section's decodedSize bytes, or nothing when the decoder reports a failure.
std::optional<std::vector<std::uint8_t>> decodePackageSection(std::span<const std::uint8_t> package,
                                                              const SectionInfo& section, std::string& error);

// What makes a set unusable beyond its profile: an image (of `givenSize` bytes before padding)
// shorter than the range the profile uploads, a package for a family that does not decode
// packages, a package that does not read, or a section that does not decode, decodes to less than
// that range or fails the checksum test.
std::string firmwareSetProblem(const FirmwareSet& set, std::size_t givenSize);

}  // namespace tindra::packtools
