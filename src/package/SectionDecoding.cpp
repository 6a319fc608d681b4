// decodeSection: the section at the cursor into DecodedImage, with the program's report streams.
#include <algorithm>
#include <iostream>

#include "package/SectionDecoder.h"
#include "package/Zipunzip.h"

namespace tindra {

bool decodeSection(PackageState& state) {
    PackageCursor& cursor = state.cursor;
    // The reader stops at the end of the image whatever the section header claims.
    const std::uint32_t dataPosition = std::min<std::uint32_t>(cursor.dataPosition, FirmwareImageSize);
    const std::uint32_t available = std::min<std::uint32_t>(cursor.remaining, FirmwareImageSize - dataPosition);
    std::ostream& messages = state.decoderMessages ? *state.decoderMessages : std::cout;
    std::ostream& progress = state.decoderProgress ? *state.decoderProgress : std::cerr;

    const lh4::DecodeReport report =
        lh4::decodeLh4({state.slot->FirmwareImage + dataPosition, available}, state.DecodedImage,
                       cursor.decodedSize, messages, progress);
    messages.flush();
    progress.flush();

    const auto taken = static_cast<std::uint32_t>(std::min<std::uint64_t>(report.consumedBytes, available));
    cursor.dataPosition = dataPosition + taken;
    cursor.remaining -= taken;
    return !report.failed && report.produced >= cursor.decodedSize;
}

}  // namespace tindra
