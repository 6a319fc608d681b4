// The check after every reload: the drive must report the revision its update installed.
#pragma once

#include <array>
#include <cstdint>
#include <span>
#include <string>

#include "update/RunStop.h"

namespace tindra {

struct Program;

// The image carries its revision text this far into its boot area; a drive takes its new revision
// from there.
inline constexpr std::uint32_t RevisionInBootArea = 0x20;

// The revision an upload installs: the header's two letters, upper-cased, and the version
// characters of what is sent (the matched section's when `sectionSent`, else the header's).
std::array<std::uint8_t, 4> installedRevision(const Program& program, bool sectionSent);
// Notes that the bytes [first, first + length) of `source` were sent: when they hold the revision
// text, the drive can be held to the new revision. A build whose header holds no revision then
// installs the revision text it sent.
void noteWrittenRange(Program& program, std::span<const std::uint8_t> source, std::uint32_t first,
                      std::uint64_t length);

// The revision in the INQUIRY data in TransferBuffer (bytes 32..35).
std::array<std::uint8_t, 4> reportedRevision(const Program& program);

// Compares the revision in the INQUIRY data in TransferBuffer with the installed one. The same
// (letters without regard to case): true. Otherwise the run stops with the drive's and the
// update's revisions named: exit status 1 when the drive still reports the revision it had, 5
// when it reports any other (its firmware is then in doubt). An upload that did not write the
// revision text passes unchecked.
StepStop checkInstalledRevision(Program& program);

// Four revision bytes as text; what is not printable ASCII shows as '?'.
std::string revisionText(const std::array<std::uint8_t, 4>& revision);

}  // namespace tindra
