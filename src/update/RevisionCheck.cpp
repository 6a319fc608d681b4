/*
 * Works out the revision an upload installs and notes whether the sent bytes covered the image's
 * revision text. After the reload, it compares the drive's INQUIRY revision with that installed
 * revision. noteWrittenRange has to see the sent ranges before checkInstalledRevision runs, which
 * passes unchecked unless RevisionWritten was set. The comparison uses InstalledRevision and
 * RevisionBefore held in the update state.
 */
#include "update/RevisionCheck.h"

#include <algorithm>

#include "Program.h"
#include "package/Zipunzip.h"
#include "text/AnsiText.h"
#include "text/PrintableText.h"
#include "text/MessageBoxes.h"
#include "text/Messages.h"
#include "update/DriveIdentity.h"

namespace tindra {

namespace {

bool sameRevision(const std::array<std::uint8_t, 4>& reported, const std::array<std::uint8_t, 4>& installed) {
    // The two letters are compared without case and the two version characters exactly: "ab12"
    // matches "AB12", while "AB13" does not.
    return asciiUpper(reported[0]) == asciiUpper(installed[0]) && asciiUpper(reported[1]) == asciiUpper(installed[1]) &&
           reported[2] == installed[2] && reported[3] == installed[3];
}

}  // namespace

std::string revisionText(const std::array<std::uint8_t, 4>& revision) {
    return printableAscii(std::string_view(reinterpret_cast<const char*>(revision.data()), revision.size()));
}

std::array<std::uint8_t, 4> installedRevision(const Program& program, bool sectionSent) {
    const std::uint8_t* header = program.package.slot->ImageHeader;
    std::array<std::uint8_t, 4> revision{asciiUpper(header[0]), asciiUpper(header[1]), header[2], header[3]};
    if (sectionSent) {
        const auto version = sectionVersionCharacters(program.package);
        revision[2] = version[0];
        revision[3] = version[1];
    }
    return revision;
}

void noteWrittenRange(Program& program, std::span<const std::uint8_t> source, std::uint32_t first,
                      std::uint64_t length) {
    // Widened to 64 bits so that the offset plus 0x20, and first plus length, cannot wrap. With
    // bootAreaOffset 0x1000 the text sits at 0x1020..0x1023: a range from 0x1000 of length 0x200
    // covers it, while one starting at 0x1022 does not.
    const std::uint64_t revisionAt = std::uint64_t{program.package.bootAreaOffset} + RevisionInBootArea;
    // All four characters lie in the range.
    if (revisionAt < first || revisionAt + 4 > std::uint64_t{first} + length) return;
    program.update.RevisionWritten = true;
    // A build without a revision of its own installs the revision text of the boot area it sends.
    if (!imageRevisionText(program.package).empty() || revisionAt + 4 > source.size()) return;
    std::copy_n(source.begin() + static_cast<std::ptrdiff_t>(revisionAt), 4, program.update.InstalledRevision.begin());
}

std::array<std::uint8_t, 4> reportedRevision(const Program& program) {
    std::array<std::uint8_t, 4> reported{};
    // Reads whatever the last command left in TransferBuffer, so the INQUIRY after the reload must
    // be the last thing put there.
    std::copy_n(program.drive.TransferBuffer.begin() + InquiryRevisionOffset, reported.size(), reported.begin());
    return reported;
}

StepStop checkInstalledRevision(Program& program) {
    UpdateState& update = program.update;
    if (!update.RevisionWritten) return std::nullopt;
    const std::array<std::uint8_t, 4> reported = reportedRevision(program);
    if (sameRevision(reported, update.InstalledRevision)) return std::nullopt;

    // This comparison is exact, unlike sameRevision. A drive still showing its old bytes counts as
    // not updated (exit 1); any other revision puts its firmware in doubt (exit 5).
    const bool unchanged = reported == update.RevisionBefore;
    const std::string text = fillIn(unchanged ? MessageRevisionUnchanged : MessageRevisionUnexpected,
                                    {revisionText(reported), revisionText(update.InstalledRevision)});
    // Any other revision leaves the drive's firmware in doubt, as a failed commit does.
    if (!unchanged) return inDoubtStop(notice(text), CloseBox::PutBack);
    return failureStop(notice(text), CloseBox::PutBack);
}

}  // namespace tindra
