// A firmware set's build profile: the text format of firmware/*/profile.txt, and the profile bytes
// of the image slot.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "package/FirmwareSlot.h"

namespace tindra::packtools {

struct BuildProfile {
    std::string TargetModel = "VKM-310";         // seven characters
    std::string PackageSignature = "NRL VKM310 KV ";  // fourteen characters
    std::string revision = "KV23";               // up to four characters
    std::uint32_t startOffset = 0;               // 16 bits in the header
    std::uint32_t length = 0x1A0000;
    std::uint32_t blockSize = 0x8000;            // 16 bits in the header
    std::uint32_t bootAreaOffset = 0x190000;
    std::uint8_t reserved = 0x51;
    std::uint32_t timeoutSeconds = 60;           // 16 bits in the header
    std::uint8_t pageLetter = 0;
    std::uint8_t commitFlags = 0;
    std::uint8_t pageByte6 = 0xF1;
    std::uint8_t pageByte5 = 0xF1;
};

// "name value" lines; '#' starts a comment; numbers decimal or 0x-hexadecimal; a text may be
// quoted ("NRL VKM310 KV "). Every field must be given, once; unknown names, repeated names and
// bad values are errors.
std::optional<BuildProfile> parseBuildProfile(const std::string& text, std::string& error);
std::string formatBuildProfile(const BuildProfile& profile);

// Two letters or digits naming the firmware line, then two version digits: "KV23".
bool isRevisionText(std::string_view text);

// A package signature: 14 characters of printable ASCII.
bool isPackageSignatureText(std::string_view text);

// What makes the profile unusable (empty when it is fine): a model in none of the program's family
// lists, a signature or revision of the wrong form, a block that with its zero byte would not fit
// TransferBuffer, a block size of 0, a length under one block, an upload range or boot area beyond
// the image, a time-out of 0, fields too wide.
std::string profileProblem(const BuildProfile& profile);

// Where the last byte that the profile's family uploads ends (offset + 1); 0 for no family.
std::uint32_t uploadedRangeEnd(const BuildProfile& profile);

// The profile bytes of a slot (everything after FirmwareImage).
void writeProfileBytes(const BuildProfile& profile, FirmwareSlot& slot);
BuildProfile readProfileBytes(const FirmwareSlot& slot);

}  // namespace tindra::packtools
