/*
 * Turns a build profile between three forms: line-based "name value" text, checked values, and the
 * bytes of a FirmwareSlot. parseBuildProfile fills a BuildProfile and requires every field exactly
 * once. profileProblem then checks the values against the header's field widths and the 2 MiB
 * image, and uploadedRangeEnd works out from the model family where the upload stops.
 * writeProfileBytes and readProfileBytes copy the fields into and out of the slot's marker, page
 * bytes, model, image header and signature. formatBuildProfile writes the fields as text in the
 * order of the parse table.
 */
#include "BuildProfile.h"

#include <algorithm>
#include <cstring>
#include <sstream>

#include "package/BigEndian.h"
#include "NumberText.h"
#include "package/ImageHeaderFormat.h"
#include "package/SectionFormat.h"
#include "update/ModelLists.h"

namespace tindra::packtools {

namespace {

// Strips spaces, tabs and CR from both ends; CR matters because getline splits only on '\n', so
// CRLF lines keep it. A blank line becomes empty.
std::string trim(const std::string& s) {
    const auto first = s.find_first_not_of(" \t\r");
    if (first == std::string::npos) return {};
    return s.substr(first, s.find_last_not_of(" \t\r") - first + 1);
}

// For example, 255 becomes "0xFF".
std::string hex(std::uint32_t value) {
    std::ostringstream out;
    out << "0x" << std::hex << std::uppercase << value;
    return out.str();
}

}  // namespace

// Stops at the first problem and sets `error` to "line N: what (name)", with N counting every line
// including blanks and comments. After all lines are read, any field never seen is reported.
std::optional<BuildProfile> parseBuildProfile(const std::string& text, std::string& error) {
    BuildProfile p;
    // Exactly one of the three pointers is set and picks how the value is parsed; `seen` catches
    // both duplicates and missing fields.
    struct Field {
        const char* name;
        std::string* text;
        std::uint32_t* number;
        std::uint8_t* byte;
        bool seen;
    };
    Field fields[] = {
        {"TargetModel", &p.TargetModel, nullptr, nullptr, false},
        {"PackageSignature", &p.PackageSignature, nullptr, nullptr, false},
        {"revision", &p.revision, nullptr, nullptr, false},
        {"startOffset", nullptr, &p.startOffset, nullptr, false},
        {"length", nullptr, &p.length, nullptr, false},
        {"blockSize", nullptr, &p.blockSize, nullptr, false},
        {"bootAreaOffset", nullptr, &p.bootAreaOffset, nullptr, false},
        {"reserved", nullptr, nullptr, &p.reserved, false},
        {"timeoutSeconds", nullptr, &p.timeoutSeconds, nullptr, false},
        {"pageLetter", nullptr, nullptr, &p.pageLetter, false},
        {"commitFlags", nullptr, nullptr, &p.commitFlags, false},
        {"pageByte6", nullptr, nullptr, &p.pageByte6, false},
        {"pageByte5", nullptr, nullptr, &p.pageByte5, false},
    };
    std::istringstream lines(text);
    std::string line;
    int number = 0;
    while (std::getline(lines, line)) {
        ++number;
        // A '#' starts a comment only when no '"' comes before it, and find returns npos when
        // there is no quote at all. So in `length 0x10 # note` the note is dropped, while in
        // `PackageSignature "A#B"` the hash is kept.
        if (const auto hash = line.find('#'); hash != std::string::npos && line.find('"') > hash) line.erase(hash);
        line = trim(line);
        if (line.empty()) continue;
        const auto space = line.find_first_of(" \t");
        const std::string name = line.substr(0, space);
        // The value is everything after the first space or tab, trimmed, so text values may
        // contain inner spaces.
        const std::string raw = space == std::string::npos ? std::string() : trim(line.substr(space));
        auto bad = [&](const std::string& what) {
            error = "line " + std::to_string(number) + ": " + what + " (" + name + ")";
            return std::nullopt;
        };
        Field* field = nullptr;
        for (Field& f : fields) {
            if (name == f.name) field = &f;
        }
        if (field == nullptr) return bad("unknown field");
        if (field->seen) return bad("given twice");
        field->seen = true;
        if (raw.empty()) return bad("no value");
        if (field->text != nullptr) {
            // Quotes are optional, but an opening quote needs a closing one: `"abc"` stores abc,
            // and a lone `"` fails the size test.
            const bool quoted = raw.front() == '"';
            if (quoted && (raw.size() < 2 || raw.back() != '"')) return bad("the quoted text has no closing quote");
            *field->text = quoted ? raw.substr(1, raw.size() - 2) : raw;
            continue;
        }
        std::uint64_t value = 0;
        // Byte fields accept 0 to 255 and the others 0 to 4294967295, so "300" for pageLetter is
        // refused with that range in the message.
        const std::uint64_t max = field->byte != nullptr ? 0xFF : 0xFFFFFFFFu;
        if (!parseNumberText(raw, max, value)) {
            return bad("\"" + raw + "\" is not a number from 0 to " + std::to_string(max));
        }
        if (field->byte != nullptr) *field->byte = static_cast<std::uint8_t>(value);
        else *field->number = static_cast<std::uint32_t>(value);
    }
    // Names are joined with ", " in table order, e.g. "fields missing: length, blockSize".
    std::string missing;
    for (const Field& f : fields) {
        if (!f.seen) missing += (missing.empty() ? "" : ", ") + std::string(f.name);
    }
    if (!missing.empty()) {
        error = "fields missing: " + missing;
        return std::nullopt;
    }
    return p;
}

// Names are padded to one column and the signature is quoted. Offsets, sizes and bytes are written
// in hex, while revision and timeoutSeconds are written as they are.
std::string formatBuildProfile(const BuildProfile& p) {
    std::ostringstream out;
    out << "TargetModel      " << p.TargetModel << "\n"
        << "PackageSignature \"" << p.PackageSignature << "\"\n"
        << "revision         " << p.revision << "\n"
        << "startOffset      " << hex(p.startOffset) << "\n"
        << "length           " << hex(p.length) << "\n"
        << "blockSize        " << hex(p.blockSize) << "\n"
        << "bootAreaOffset   " << hex(p.bootAreaOffset) << "\n"
        << "reserved         " << hex(p.reserved) << "\n"
        << "timeoutSeconds   " << p.timeoutSeconds << "\n"
        << "pageLetter       " << hex(p.pageLetter) << "\n"
        << "commitFlags      " << hex(p.commitFlags) << "\n"
        << "pageByte6        " << hex(p.pageByte6) << "\n"
        << "pageByte5        " << hex(p.pageByte5) << "\n";
    return out.str();
}

// Exactly four characters: two ASCII letters or digits, then two digits. "AB12" passes and "ABC1"
// does not.
bool isRevisionText(std::string_view text) {
    auto digit = [](char c) { return c >= '0' && c <= '9'; };
    auto alnum = [&](char c) { return digit(c) || (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z'); };
    return text.size() == 4 && alnum(text[0]) && alnum(text[1]) && digit(text[2]) && digit(text[3]);
}

// Only printable ASCII, 0x20 through 0x7E, at exactly PackageSignatureSize characters.
bool isPackageSignatureText(std::string_view text) {
    return text.size() == PackageSignatureSize &&
           std::all_of(text.begin(), text.end(), [](char c) { return c >= 0x20 && c < 0x7F; });
}

// Returns the first problem in a fixed order, or empty when there is none. The 16-bit checks come
// before headerFieldsUsable, and by the length check blockSize is known to be nonzero.
std::string profileProblem(const BuildProfile& p) {
    if (p.TargetModel.size() != 7) return "TargetModel must have 7 characters";
    if (uploadFamilyOf(p.TargetModel) == UploadFamily::None) {
        return "TargetModel " + p.TargetModel + " is in no model family, so nothing would be uploaded";
    }
    if (!isPackageSignatureText(p.PackageSignature)) {
        return "PackageSignature must have 14 printable characters";
    }
    if (!isRevisionText(p.revision)) return "revision must be two letters or digits and two version digits";
    if (p.startOffset > 0xFFFF) return "startOffset does not fit 16 bits";
    if (p.blockSize > 0xFFFF) return "blockSize does not fit 16 bits";
    // The timeout goes into a 16-bit header field, and zero is refused.
    if (p.timeoutSeconds == 0 || p.timeoutSeconds > 0xFFFF) return "timeoutSeconds must be 1 to 65535";
    if (!headerFieldsUsable(p.startOffset, p.length, p.blockSize)) {
        return p.blockSize == 0 ? "blockSize is 0" : "startOffset + length reaches beyond the 2 MiB image";
    }
    if (p.length < p.blockSize) return "length is shorter than one block, so nothing would be uploaded";
    // Adding in 64 bits stops a value such as 0xFFFFFF00 from wrapping past the check.
    if (std::uint64_t{p.bootAreaOffset} + 1024 > FirmwareImageSize) return "bootAreaOffset + 1024 reaches beyond the 2 MiB image";
    return {};
}

// blocks rounds length down to whole blocks: a length of 0x1500 with a blockSize of 0x1000 gives
// 0x1000.
std::uint32_t uploadedRangeEnd(const BuildProfile& p) {
    // This guard keeps the divisions below from dividing by zero.
    if (p.blockSize == 0) return 0;
    const std::uint32_t blocks = p.length / p.blockSize * p.blockSize;
    switch (uploadFamilyOf(p.TargetModel)) {
    case UploadFamily::None:
        return 0;
    case UploadFamily::VendorBlock:
    case UploadFamily::Package:
        return p.startOffset + blocks;
    case UploadFamily::WriteBuffer:
        // With commitFlags bit value 2 set, at least the first block is covered: start 0 and
        // length 0x800 with blockSize 0x1000 gives 0x1000.
        return std::max(p.startOffset + blocks, (p.commitFlags & 2) != 0 ? p.blockSize : 0u);
    case UploadFamily::TwoRegion: {
        // The upper region runs to the end of the image; the main region is always 0x180000 bytes.
        const bool upperOnly = p.length == 0x60000;
        // A length of exactly 0x60000 means only the upper region is uploaded. Otherwise a
        // commitFlags bit of value 1 or 4 adds the upper region, which moves the end to
        // FirmwareImageSize. With blockSize 0x10000 and start 0, the main region ends at 0x180000.
        const bool upper = upperOnly || (p.commitFlags & 5) != 0;
        const std::uint32_t main = upperOnly ? 0 : p.startOffset + 0x180000 / p.blockSize * p.blockSize;
        return std::max(upper ? static_cast<std::uint32_t>(FirmwareImageSize) : 0u, main);
    }
    }
    return 0;
}

// The caller should check the profile with profileProblem first, because the 16-bit casts below
// drop high bits. The model is zero-filled and then given at most 7 bytes, and the header is
// zeroed before its big-endian fields are set. Revision takes bytes 0-3, byte 4 stays zero,
// startOffset 5-6, length 7-10, blockSize 11-12, bootAreaOffset 13-16, reserved 17 and timeout
// 18-19.
void writeProfileBytes(const BuildProfile& p, FirmwareSlot& slot) {
    std::memcpy(slot.marker, FirmwareMarker, sizeof slot.marker);
    slot.pageLetter = p.pageLetter;
    slot.commitFlags = p.commitFlags;
    slot.pageByte6 = p.pageByte6;
    slot.pageByte5 = p.pageByte5;
    std::memset(slot.TargetModel, 0, sizeof slot.TargetModel);
    std::memcpy(slot.TargetModel, p.TargetModel.data(), std::min<std::size_t>(p.TargetModel.size(), 7));
    std::uint8_t* h = slot.ImageHeader;
    std::memset(h, 0, ImageHeaderSize);
    std::memcpy(h, p.revision.data(), std::min<std::size_t>(p.revision.size(), 4));
    writeBigEndian16(h + 5, static_cast<std::uint16_t>(p.startOffset));
    writeBigEndian32(h + 7, p.length);
    writeBigEndian16(h + 11, static_cast<std::uint16_t>(p.blockSize));
    writeBigEndian32(h + 13, p.bootAreaOffset);
    h[17] = p.reserved;
    writeBigEndian16(h + 18, static_cast<std::uint16_t>(p.timeoutSeconds));
    std::memset(slot.PackageSignature, 0, sizeof slot.PackageSignature);
    // Like the model, the signature is zero-filled before at most 14 bytes are copied, so a short
    // value stays NUL-padded.
    std::memcpy(slot.PackageSignature, p.PackageSignature.data(), std::min<std::size_t>(p.PackageSignature.size(), 14));
}

// Reverses writeProfileBytes. The model stops at the first NUL within its 7 bytes, header byte 17
// is read directly because decodeImageHeaderFields does not return it, and the marker is not read
// back.
BuildProfile readProfileBytes(const FirmwareSlot& slot) {
    BuildProfile p;
    p.pageLetter = slot.pageLetter;
    p.commitFlags = slot.commitFlags;
    p.pageByte6 = slot.pageByte6;
    p.pageByte5 = slot.pageByte5;
    p.TargetModel.assign(slot.TargetModel, std::find(slot.TargetModel, slot.TargetModel + 7, 0));
    const ImageHeaderFields fields = decodeImageHeaderFields(slot.ImageHeader);
    p.revision = fields.revision;
    p.startOffset = fields.startOffset;
    p.length = fields.length;
    p.blockSize = fields.blockSize;
    p.bootAreaOffset = fields.bootAreaOffset;
    p.reserved = slot.ImageHeader[17];
    p.timeoutSeconds = fields.timeoutSeconds;
    p.PackageSignature = packageSignatureOf(slot);
    return p;
}

}  // namespace tindra::packtools
