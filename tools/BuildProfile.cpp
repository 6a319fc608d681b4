#include "BuildProfile.h"

#include <algorithm>
#include <cstring>
#include <sstream>

#include "package/BigEndian.h"
#include "package/ImageHeaderFormat.h"

namespace tindra::packtools {

namespace {

std::string trim(const std::string& s) {
    const auto first = s.find_first_not_of(" \t\r");
    if (first == std::string::npos) return {};
    return s.substr(first, s.find_last_not_of(" \t\r") - first + 1);
}

bool parseNumber(const std::string& text, std::uint32_t max, std::uint32_t& value) {
    if (text.empty()) return false;
    std::size_t used = 0;
    unsigned long long parsed = 0;
    try {
        parsed = std::stoull(text, &used, 0);
    } catch (...) {
        return false;
    }
    if (used != text.size() || parsed > max) return false;
    value = static_cast<std::uint32_t>(parsed);
    return true;
}

std::string unquote(const std::string& text) {
    if (text.size() >= 2 && text.front() == '"' && text.back() == '"') return text.substr(1, text.size() - 2);
    return text;
}

std::string hex(std::uint32_t value) {
    std::ostringstream out;
    out << "0x" << std::hex << std::uppercase << value;
    return out.str();
}

}  // namespace

std::optional<BuildProfile> parseBuildProfile(const std::string& text, std::string& error) {
    BuildProfile p;
    std::istringstream lines(text);
    std::string line;
    int number = 0;
    while (std::getline(lines, line)) {
        ++number;
        if (const auto hash = line.find('#'); hash != std::string::npos && line.find('"') > hash) line.erase(hash);
        line = trim(line);
        if (line.empty()) continue;
        const auto space = line.find_first_of(" \t");
        const std::string name = line.substr(0, space);
        const std::string value = space == std::string::npos ? std::string() : unquote(trim(line.substr(space)));
        auto bad = [&](const char* what) {
            error = "line " + std::to_string(number) + ": " + what + " (" + name + ")";
            return std::nullopt;
        };
        std::uint32_t n = 0;
        auto number8 = [&](std::uint8_t& field) {
            if (!parseNumber(value, 0xFF, n)) return false;
            field = static_cast<std::uint8_t>(n);
            return true;
        };
        if (name == "TargetModel") {
            p.TargetModel = value;
        } else if (name == "PackageSignature") {
            p.PackageSignature = value;
        } else if (name == "revision") {
            p.revision = value;
        } else if (name == "startOffset" || name == "length" || name == "blockSize" || name == "bootAreaOffset" ||
                   name == "timeoutSeconds") {
            if (!parseNumber(value, 0xFFFFFFFFu, n)) return bad("not a number");
            (name == "startOffset" ? p.startOffset
             : name == "length"    ? p.length
             : name == "blockSize" ? p.blockSize
             : name == "bootAreaOffset" ? p.bootAreaOffset
                                        : p.timeoutSeconds) = n;
        } else if (name == "reserved") {
            if (!number8(p.reserved)) return bad("not a byte");
        } else if (name == "pageLetter") {
            if (!number8(p.pageLetter)) return bad("not a byte");
        } else if (name == "commitFlags") {
            if (!number8(p.commitFlags)) return bad("not a byte");
        } else if (name == "pageByte6") {
            if (!number8(p.pageByte6)) return bad("not a byte");
        } else if (name == "pageByte5") {
            if (!number8(p.pageByte5)) return bad("not a byte");
        } else {
            return bad("unknown field");
        }
    }
    return p;
}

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

std::string profileProblem(const BuildProfile& p) {
    if (p.TargetModel.size() != 7) return "TargetModel must have 7 characters";
    if (p.PackageSignature.size() != 14) return "PackageSignature must have 14 characters";
    if (p.revision.size() > 4) return "revision has more than 4 characters";
    if (p.startOffset > 0xFFFF) return "startOffset does not fit 16 bits";
    if (p.blockSize > 0xFFFF) return "blockSize does not fit 16 bits";
    if (p.timeoutSeconds > 0xFFFF) return "timeoutSeconds does not fit 16 bits";
    if (!headerFieldsUsable(p.startOffset, p.length, p.blockSize)) {
        return p.blockSize == 0 ? "blockSize is 0" : "startOffset + length reaches beyond the 2 MiB image";
    }
    return {};
}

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
    std::memcpy(slot.PackageSignature, p.PackageSignature.data(), std::min<std::size_t>(p.PackageSignature.size(), 14));
}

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
