// libFuzzer target: the input is the start of a 2 MiB firmware image (zeros behind it). Every
// input runs the signature test, findSection in mode 1 and mode 2, decodeSection of each section
// examined and imageChecksumOk, as the package procedure does, but decodes whether or not the key
// matches so that every section reaches the decoder.
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <memory>
#include <sstream>

#include "package/FirmwareSlot.h"
#include "package/SectionFormat.h"
#include "package/Zipunzip.h"

namespace {

using namespace tindra;

void examine(PackageState& state, int mode) {
    findSection(state, mode);
    volatile std::uint8_t sink = sectionVersionCharacters(state)[0];
    if (const auto key = packageKeyField(state, state.cursor.keyPosition)) sink = (*key)[0];
    (void)sink;
    decodeSection(state);
    (void)imageChecksumOk(state);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    static auto slot = std::make_unique<FirmwareSlot>();
    static PackageState state;
    static std::ostringstream messages;
    static std::ostringstream progress;

    std::memset(slot.get(), 0, sizeof(FirmwareSlot));
    std::memcpy(slot->PackageSignature, "NRL VKM310 KV ", 14);
    std::memcpy(slot->FirmwareImage, data, std::min(size, FirmwareImageSize));
    useSlot(state, *slot);
    state.decoderMessages = &messages;
    state.decoderProgress = &progress;
    state.DecodedImage.assign(FirmwareImageSize, 0);
    messages.str({});
    progress.str({});

    signatureTest(state);
    // The drive's key is the first section's, so mode 1 matches; mode 2 then reads what follows.
    const std::uint8_t* header = slot->FirmwareImage;
    state.SectionKey = {header[SectionKeyOffset], header[SectionKeyOffset + 2], header[SectionKeyOffset + 4]};
    examine(state, 1);
    examine(state, 2);
    return 0;
}
