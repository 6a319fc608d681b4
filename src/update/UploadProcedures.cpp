// The four upload procedures. Families A and B write the image in vendor blocks and commit it;
// family C writes an upper and a main region with a commit after each; the WRITE BUFFER family
// downloads with modes 1, 6 and 7. A failed commit is forgiven only when the drive then reports the
// image's revision.
#include "update/UploadProcedures.h"

#include <algorithm>
#include <cstdint>
#include <span>

#include "Program.h"
#include "drive/Command.h"
#include "package/Zipunzip.h"
#include "text/MessageBoxes.h"
#include "text/Messages.h"
#include "text/WindowTexts.h"
#include "update/BlockCopy.h"
#include "update/DriveIdentity.h"
#include "update/ModelLists.h"
#include "update/RevisionCheck.h"
#include "update/RunWaits.h"
#include "update/UpdateRecord.h"
#include "update/UpdateRun.h"

namespace tindra {

namespace {

// Family C: the upper region runs from UpperRegionStart to the end of the image; the main region
// is always MainRegionLength long, whatever length the header gives. A header length of
// UpperRegionLength selects the upper region alone (SecondRegionOnly).
constexpr std::uint32_t UpperRegionStart = 0x190000;
constexpr std::uint32_t UpperRegionEnd = 0x200000;
constexpr std::uint32_t UpperRegionLength = 0x60000;
constexpr std::uint32_t MainRegionLength = 0x180000;
constexpr std::uint32_t UpperRegionVariantOffset = 0x190017;
constexpr std::uint32_t MainRegionVariantOffset = 0x17FFEE;

// commitFlags is the commit command's parameter byte; its bits also choose how families C and
// WRITE BUFFER upload.
// Family C: the upper region is written when either bit is set; the upper region alone is
// committed with UpperRegionOnlyFlag.
constexpr std::uint8_t BothRegionsFlag = 0x01;
constexpr std::uint8_t UpperRegionOnlyFlag = 0x04;
// WRITE BUFFER: the first block goes alone before the full pass; the full pass carries control 80h.
constexpr std::uint8_t FirstBlockPassFlag = 0x02;
constexpr std::uint8_t FullPassControlFlag = 0x01;

// WRITE BUFFER modes and control bytes.
constexpr std::uint8_t WriteBufferVendorMode = 1;
constexpr std::uint8_t WriteBufferDownloadMode = 6;
constexpr std::uint8_t WriteBufferSaveMode = 7;
constexpr std::uint8_t FirstBlockControl = 0x40;
constexpr std::uint8_t FullPassControl = 0x80;

constexpr std::uint32_t RevisionCheckDelayMs = 3000;

enum class RevisionWait { WithMessages, PlainSleep };

std::span<const std::uint8_t> firmwareImage(const PackageState& package) { return uploadSource(package, false); }

void beginUpload(Program& program) { program.view().setStatusText(StatusUpload); }

// The bar counts the blocks of an upload pass as they go.
void showBlocksSent(Program& program, std::uint32_t sent, std::uint32_t count) {
    RunView& form = program.view();
    if (sent == 0) form.setProgressRange(0, static_cast<int>(count));
    form.setProgressPosition(static_cast<int>(sent));
}

// The drive takes the image over: from here the bar counts the command's seconds up to its time-out.
void showCommitSeconds(Program& program) {
    RunView& form = program.view();
    form.setProgressRange(0, static_cast<int>(program.package.timeoutSeconds));
    form.setProgressPosition(0);
}

// A header whose block size is 0, whose block does not fit TransferBuffer with its zero byte, or
// whose range reaches past the image cannot be uploaded: the run stops before anything is sent.
StepStop unusableProfile(const PackageState& package) {
    if (profileUsable(package)) return std::nullopt;
    return error911Stop();
}

// The blocks from `first` on are about to go: the record says so, with the revision they install.
void announceBlocks(Program& program, std::span<const std::uint8_t> source, std::uint32_t first,
                    std::uint32_t count) {
    noteWrittenRange(program, source, first, std::uint64_t{count} * program.package.blockSize);
    recordUpdateStep(program, RecordEvent::Blocks,
                     {{"first", std::to_string(first)},
                      {"count", std::to_string(count)},
                      {"installing", revisionText(program.update.InstalledRevision)}});
}

bool commitAnnounced(Program& program, std::uint8_t flags) {
    showCommitSeconds(program);
    recordUpdateStep(program, RecordEvent::Commit, {{"flags", std::to_string(flags)}});
    return commitFirmware(program, flags);
}

// Sends `count` blocks of blockSize bytes from `source`, each at the offset where it lies there.
StepStop uploadBlocks(Program& program, std::span<const std::uint8_t> source, std::uint32_t first, std::uint32_t count) {
    const std::uint32_t blockSize = program.package.blockSize;
    announceBlocks(program, source, first, count);
    showBlocksSent(program, 0, count);
    for (std::uint32_t i = 0; i < count; ++i) {
        const std::uint32_t offset = first + i * blockSize;
        if (!copyBlock(source, static_cast<std::int32_t>(offset), blockSize, program.drive.TransferBuffer) ||
            !writeFirmwareBlock(program, offset, blockSize)) {
            return error911Stop();
        }
        showBlocksSent(program, i + 1, count);
    }
    return std::nullopt;
}

// After a failed commit: the drive may still have taken the image. It passes when it reports the
// header's revision.
StepStop verifyNewRevision(Program& program, RevisionWait wait) {
    if (wait == RevisionWait::WithMessages) {
        sleepWithMessages(program, static_cast<std::int32_t>(RevisionCheckDelayMs));
    } else {
        program.system.sleep(RevisionCheckDelayMs);
    }
    const auto& buffer = program.drive.TransferBuffer;
    const std::uint8_t* revision = program.package.slot->ImageHeader;
    if (inquiry(program, InquiryLength) &&
        std::equal(revision, revision + 4, buffer.begin() + InquiryRevisionOffset)) {
        return std::nullopt;
    }
    return error972Stop();
}

StepStop commitAndVerify(Program& program, RevisionWait wait) {
    if (commitAnnounced(program, program.package.commitFlags)) return std::nullopt;
    return verifyNewRevision(program, wait);
}

StepStop vendorBlockProcedure(Program& program) {
    const PackageState& package = program.package;
    if (auto stop = unusableProfile(package)) return stop;
    if (auto stop = uploadBlocks(program, firmwareImage(package), package.startOffset, package.length / package.blockSize)) {
        return stop;
    }
    return commitAndVerify(program, RevisionWait::WithMessages);
}

StepStop packageProcedure(Program& program) {
    PackageState& package = program.package;
    if (auto stop = unusableProfile(package)) return stop;
    const bool decoded = package.ImageKind == ImageKindPackage;
    if (decoded) {
        // A failed read is no failure here: the key comes from what the buffer holds.
        readConfigPage(program, ConfigPageNumber);
        const KeyField page = pageKeyField(program.drive.TransferBuffer);
        package.SectionKey = {page[0], page[2], page[4]};
        if (!findSection(package, 1) && !findSection(package, 2)) {
            return refusalStop(plainMessage(MessageDeviceDoesNotMatch), CloseBox::StaysRemoved);
        }
        program.update.InstalledRevision = installedRevision(program, true);
        // A section that did not decode in full leaves DecodedImage partly or wholly as it was,
        // zeros at first, and zeros balance the checksum: such an image is refused like one whose
        // sum is off, before any block is sent.
        const bool decodedInFull = decodeSection(package);
        if (!decodedInFull || !imageChecksumOk(package) || !checkedRangeHoldsData(package)) {
            return failureStop(plainMessage(MessageChecksumError), CloseBox::StaysRemoved);
        }
    }
    if (auto stop = uploadBlocks(program, uploadSource(package, decoded), package.startOffset,
                                 package.length / package.blockSize)) {
        return stop;
    }
    return commitAndVerify(program, RevisionWait::WithMessages);
}

// The length, commitFlags and SecondRegionOnly that this procedure sets stay for the rest of the
// run, so every further drive takes the same path as the first.
StepStop twoRegionProcedure(Program& program) {
    PackageState& package = program.package;
    UpdateState& update = program.update;
    const auto image = firmwareImage(package);

    if (auto stop = unusableProfile(package)) return stop;

    // The digit the scan read belongs to the drive it examined last: this drive's own is read
    // now. A drive that does not give it cannot show that the image fits its variant.
    const bool variantKnown = readDriveVariantDigit(program);

    if (package.length == UpperRegionLength) {
        update.SecondRegionOnly = 1;
        package.commitFlags = UpperRegionOnlyFlag;
    }

    if ((package.commitFlags & (BothRegionsFlag | UpperRegionOnlyFlag)) != 0) {
        if (!variantKnown || update.DriveVariantDigit != image[UpperRegionVariantOffset]) {
            return failureStop(plainMessage(MessageError978), CloseBox::StaysRemoved);
        }
        package.length = UpperRegionEnd;
        if (auto stop = uploadBlocks(program, image, UpperRegionStart, (package.length - UpperRegionStart) / package.blockSize)) {
            return stop;
        }
        // The upper region gets no second chance.
        if (!commitAnnounced(program, package.commitFlags)) return error972Stop();
    }

    package.length = MainRegionLength;
    if (update.SecondRegionOnly != 0) return std::nullopt;

    if (!variantKnown || update.DriveVariantDigit != image[MainRegionVariantOffset]) {
        return failureStop(plainMessage(MessageError979), CloseBox::StaysRemoved);
    }
    if (auto stop = uploadBlocks(program, image, package.startOffset, MainRegionLength / package.blockSize)) return stop;
    return commitAndVerify(program, RevisionWait::PlainSleep);
}

StepStop writeBufferStep(Program& program, std::uint8_t mode, std::uint32_t offset, std::uint32_t length,
                         std::uint8_t control, const char* failure) {
    // Saving the downloaded image is this family's commit.
    if (mode == WriteBufferSaveMode) {
        showCommitSeconds(program);
        recordUpdateStep(program, RecordEvent::Commit, {{"control", std::to_string(control)}});
    }
    if (writeBuffer(program, mode, mode == WriteBufferVendorMode ? 1 : 0, offset, length, control)) return std::nullopt;
    // A failed save leaves the drive's firmware in doubt.
    if (mode == WriteBufferSaveMode) return inDoubtStop(plainMessage(failure), CloseBox::PutBack);
    return failureStop(plainMessage(failure), CloseBox::PutBack);
}

StepStop writeBufferProcedure(Program& program) {
    const PackageState& package = program.package;
    if (auto stop = unusableProfile(package)) return stop;
    const auto image = firmwareImage(package);
    const std::uint32_t blockSize = package.blockSize;
    auto& buffer = program.drive.TransferBuffer;

    if ((package.commitFlags & FirstBlockPassFlag) != 0) {
        // The image's first block, from offset 0 whatever startOffset says.
        announceBlocks(program, image, 0, 1);
        showBlocksSent(program, 0, 1);
        if (auto stop = writeBufferStep(program, WriteBufferVendorMode, 0, 0, 0, MessageWriteBuffer911)) return stop;
        copyBlock(image, 0, blockSize, buffer);
        if (auto stop = writeBufferStep(program, WriteBufferDownloadMode, 0, blockSize, FirstBlockControl,
                                        MessageWriteBuffer912)) {
            return stop;
        }
        showBlocksSent(program, 1, 1);
        if (auto stop = writeBufferStep(program, WriteBufferSaveMode, 0, 0, FirstBlockControl, MessageWriteBuffer913)) {
            return stop;
        }
        if (auto stop = waitForReload(program)) return stop;
    }

    const std::uint8_t control = (package.commitFlags & FullPassControlFlag) != 0 ? FullPassControl : 0;
    if (auto stop = writeBufferStep(program, WriteBufferVendorMode, 0, 0, 0, MessageWriteBuffer911)) return stop;
    const std::uint32_t blocks = package.length / blockSize;
    announceBlocks(program, image, package.startOffset, blocks);
    showBlocksSent(program, 0, blocks);
    for (std::uint32_t i = 0; i < blocks; ++i) {
        const std::uint32_t offset = package.startOffset + i * blockSize;
        copyBlock(image, static_cast<std::int32_t>(offset), blockSize, buffer);
        if (auto stop = writeBufferStep(program, WriteBufferDownloadMode, offset, blockSize, control,
                                        MessageWriteBuffer912)) {
            return stop;
        }
        showBlocksSent(program, i + 1, blocks);
    }
    return writeBufferStep(program, WriteBufferSaveMode, 0, 0, control, MessageWriteBuffer913);
}

}  // namespace

StepStop uploadFirmware(Program& program) {
    const UploadFamily family = uploadFamilyOf(targetModel(program.package));
    // A build for a model of no family has no way to upload: going on would report a success for
    // a drive that got nothing.
    if (family == UploadFamily::None) return error911Stop();
    beginUpload(program);
    program.update.InstalledRevision = installedRevision(program, false);
    switch (family) {
        case UploadFamily::VendorBlock: return vendorBlockProcedure(program);
        case UploadFamily::Package: return packageProcedure(program);
        case UploadFamily::TwoRegion: return twoRegionProcedure(program);
        case UploadFamily::WriteBuffer: return writeBufferProcedure(program);
        case UploadFamily::None: break;
    }
    return error911Stop();
}

}  // namespace tindra
