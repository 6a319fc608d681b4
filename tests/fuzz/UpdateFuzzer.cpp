// libFuzzer target: the whole program in-process (start-up, drive scan, a click on Update, the
// package procedure, the reload wait, completion) against one emulated VKM-310 drive, with the
// embedded package taken from the input (the signature in front, zeros behind). It checks the
// update's promise, not only memory safety:
//  - the drive's flash is untouched, or holds exactly the section of the drive's key as it decodes
//    without failure, in full, to an image that passes the checksum and is not all zeros;
//  - "Update Successful" is shown only when the drive holds that image.
// A broken promise aborts, and libFuzzer keeps the input as a finding.
#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <sstream>
#include <vector>

#include "EmulatorListener.h"
#include "FirmwareGenerator.h"
#include "Program.h"
#include "fakes/ScriptedUi.h"
#include "fakes/VirtualSystem.h"
#include "package/ImageChecksum.h"
#include "package/SectionFormat.h"
#include "package/SectionDecoder.h"
#include "package/Zipunzip.h"
#include "shell/Main.h"
#include "text/Messages.h"
#include "shell/Routines.h"

namespace {

using namespace tindra;

constexpr char LayerPath[] = "C:\\Tindra\\wnaspi32.dll";
constexpr std::uint8_t Target = 1;
constexpr std::uint8_t ErasedByte = 0xFF;

[[noreturn]] void broken(const char* promise) {
    std::fprintf(stderr, "update fuzzer: %s\n", promise);
    std::abort();
}

// The image the drive is meant to get: the section of its key decoded on its own, with the verdict
// of the decoder and of the checks. Empty when no section fits the key.
struct Meant {
    bool sectionFound = false;
    bool verified = false;
    std::vector<std::uint8_t> image;
};

Meant meantImage(const FirmwareSlot& slot, const std::array<std::uint8_t, 3>& key) {
    PackageState state;
    useSlot(state, slot);
    state.SectionKey = key;
    Meant meant;
    meant.sectionFound = findSection(state, 1) || findSection(state, 2);
    if (!meant.sectionFound) return meant;
    const PackageCursor& cursor = state.cursor;
    const std::uint32_t position = std::min<std::uint32_t>(cursor.dataPosition, FirmwareImageSize);
    const std::uint32_t available = std::min<std::uint32_t>(cursor.remaining, FirmwareImageSize - position);
    std::ostringstream quiet;
    const lh4::DecodeReport report = lh4::decodeLh4({slot.FirmwareImage + position, available}, state.DecodedImage,
                                                    cursor.decodedSize, quiet, quiet);
    meant.image = state.DecodedImage;
    const bool balanced = imageWordSum(meant.image) == 0;
    const bool holdsData = std::any_of(meant.image.begin(), meant.image.begin() + ChecksumRangeEnd,
                                       [](std::uint8_t b) { return b != 0; });
    meant.verified = !report.failed && report.produced >= cursor.decodedSize && balanced && holdsData;
    return meant;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    static const packtools::FirmwareSet set = [] {
        std::string error;
        auto generated = packtools::generateFamilySet("B-package", error);
        if (!generated) broken("no VKM-310 set");
        return *generated;
    }();
    static auto slot = packtools::makeSlot(set);

    // The input is the package; its first 14 bytes are the signature whatever the input holds.
    std::memset(slot->FirmwareImage, 0, FirmwareImageSize);
    std::memcpy(slot->FirmwareImage, data, std::min(size, FirmwareImageSize));
    std::memcpy(slot->FirmwareImage, set.profile.PackageSignature.data(), PackageSignatureSize);

    sim::SimConfig config;
    sim::DriveConfig& drive = config.addDrive(0, Target);
    drive.product = "DVD-RW VKM-310";
    drive.revision = "KV00";
    drive.newRevision = set.profile.revision;
    drive.setKey(0x12, 0x34, 0x56);
    drive.reloadMs = 0;
    sim::Emulator emulator(config);
    sim::EmulatorListener listener(emulator);

    fakes::ScriptedUi ui;
    fakes::VirtualSystem system;
    system.addListener(&listener);
    system.libraries[LayerPath] = [&emulator] { return std::make_unique<sim::EmulatorAspi>(emulator); };
    ui.defaultAnswer = MessageAnswer::Yes;
    ui.inLoop([](TForm1& form) { form.bbFlashClick(); });

    Program program{ui, system};
    useSlot(program.package, *slot);
    std::ostringstream decoderOutput;
    program.package.decoderMessages = &decoderOutput;
    program.package.decoderProgress = &decoderOutput;
    startProgram(program, {"tindra.exe"});

    const std::vector<std::uint8_t> flash = emulator.driveState(0, Target)->flash;
    const bool flashTouched = std::any_of(flash.begin(), flash.end(), [](std::uint8_t b) { return b != ErasedByte; });
    const bool successShown = std::any_of(ui.messages.begin(), ui.messages.end(),
                                          [](const MessageBoxRequest& m) { return m.text == MessageUpdateSuccessful; });
    if (!flashTouched && !successShown) return 0;

    const Meant meant = meantImage(*slot, {0x12, 0x34, 0x56});
    if (!meant.verified) broken(flashTouched ? "an unverified image reached the flash" : "success without an image");
    if (!flashTouched) broken("success shown, flash untouched");

    // The header's range, whole blocks only, holds the meant image; the rest stays erased.
    const std::uint32_t start = set.profile.startOffset;
    const std::uint32_t end = start + set.profile.length / set.profile.blockSize * set.profile.blockSize;
    for (std::uint32_t i = 0; i < flash.size(); ++i) {
        const bool inRange = i >= start && i < end;
        if (flash[i] != (inRange ? meant.image[i] : ErasedByte)) broken("the flash differs from the meant image");
    }
    return 0;
}
