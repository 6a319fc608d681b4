// tindra-pack: makes, inspects and embeds firmware packages and firmware sets.
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <iostream>
#include <sstream>
#include <string>
#include <vector>

#include "FileIo.h"
#include "FirmwareGenerator.h"
#include "KeyText.h"
#include "Lh4Encoder.h"
#include "PackageBuilder.h"
#include "package/SectionDecoder.h"
#include "package/SectionFormat.h"

using namespace tindra;
using namespace tindra::packtools;

namespace {

const char* const Usage =
    "Usage: tindra-pack COMMAND ARGUMENTS\n"
    "\n"
    "  encode-lh4 [--block-symbols N] IN OUT\n"
    "                               compress IN into a bare -lh4- stream; blocks of at most N\n"
    "                               symbols (1..65536, default 65535; 65536 is sent as 0)\n"
    "  decode-lh4 STREAM SIZE OUT   decode a bare -lh4- stream to SIZE bytes with the program's\n"
    "                               decoder; fails when the decoder reports a failure\n"
    "  build IMAGE [IMAGE] --key K [--key K] --name N [--name N] [--signature S] OUT\n"
    "                               a package of one or two sections; keys as 12,34,56 (hex),\n"
    "                               names up to 16 characters; S has 14 characters\n"
    "  fix-checksum IMAGE           set the word at 0x19FFFA so the checksum test passes\n"
    "  info PACKAGE                 show the sections: keys, sizes, names, version\n"
    "  unpack PACKAGE DIR           decode the sections into DIR/section-1.bin, section-2.bin\n"
    "  embed PROGRAM SET            write a firmware set into a built program at its marker\n"
    "  generate FAMILY OUT          write a synthetic firmware set (profile.txt, image.bin) to OUT;\n"
    "                               FAMILY: A B B-package B-package-1 C C-upper writebuffer safe\n"
    "  slot SET OUT [--header H]    the slot bytes of a set (marker, image, profile), for the build\n"
    "\n"
    "A firmware set is a folder with profile.txt and either image.bin or recipe.txt.\n";

int fail(const std::string& message) {
    std::cerr << "tindra-pack: " << message << "\n";
    return 1;
}

std::string keyText(const std::array<std::uint8_t, 6>& field) {
    char text[64];
    std::snprintf(text, sizeof text, "%02X,%02X,%02X (complements %02X,%02X,%02X)", field[0], field[2], field[4],
                  field[1], field[3], field[5]);
    return text;
}

int encodeCommand(std::vector<std::string> args) {
    Lh4EncoderOptions options;
    if (args.size() == 4 && args[0] == "--block-symbols") {
        unsigned long symbols = 0;
        try {
            symbols = std::stoul(args[1], nullptr, 0);
        } catch (...) {
        }
        if (symbols < 1 || symbols > 65536) return fail("bad --block-symbols " + args[1]);
        options.maxBlockSymbols = static_cast<unsigned>(symbols);
        args.erase(args.begin(), args.begin() + 2);
    }
    if (args.size() != 2) return fail("encode-lh4 [--block-symbols N] IN OUT");
    const auto input = readFile(args[0]);
    if (!input) return fail("cannot read " + args[0]);
    const auto stream = encodeLh4(*input, options);
    if (!writeFile(args[1], stream)) return fail("cannot write " + args[1]);
    return 0;
}

int decodeCommand(const std::vector<std::string>& args) {
    if (args.size() != 3) return fail("decode-lh4 STREAM SIZE OUT");
    const auto stream = readFile(args[0]);
    if (!stream) return fail("cannot read " + args[0]);
    std::uint32_t size = 0;
    try {
        size = static_cast<std::uint32_t>(std::stoul(args[1], nullptr, 0));
    } catch (...) {
        return fail("bad SIZE " + args[1]);
    }
    // Room for the last match beyond SIZE.
    std::vector<std::uint8_t> output(std::uint64_t{size} + 256, 0);
    std::ostringstream progress;
    const auto report = lh4::decodeLh4(*stream, output, size, std::cout, progress);
    if (report.failed) return fail("the stream does not decode");
    output.resize(size);
    if (!writeFile(args[2], output)) return fail("cannot write " + args[2]);
    return 0;
}

int buildCommand(const std::vector<std::string>& args) {
    std::vector<std::string> images, keys, names;
    std::string signature = BuildProfile{}.PackageSignature;
    for (std::size_t i = 0; i < args.size(); ++i) {
        if ((args[i] == "--key" || args[i] == "--name" || args[i] == "--signature") && i + 1 < args.size()) {
            (args[i] == "--key" ? keys : args[i] == "--name" ? names : images).push_back(args[i + 1]);
            if (args[i] == "--signature") {
                signature = images.back();
                images.pop_back();
            }
            ++i;
        } else {
            images.push_back(args[i]);
        }
    }
    if (images.size() < 2) return fail("build IMAGE... --key K --name N OUT");
    const std::string out = images.back();
    images.pop_back();
    if (keys.size() != images.size() || names.size() != images.size()) {
        return fail("give one --key and one --name for each image");
    }
    std::vector<SectionSource> sections;
    for (std::size_t i = 0; i < images.size(); ++i) {
        SectionSource section;
        const auto image = readFile(images[i]);
        if (!image) return fail("cannot read " + images[i]);
        section.image = *image;
        if (!parseKeyText(keys[i], section.key)) return fail("bad key " + keys[i]);
        section.name = names[i];
        sections.push_back(std::move(section));
    }
    std::string error;
    const auto package = buildPackage(signature, sections, error);
    if (!package) return fail(error);
    if (!writeFile(out, *package)) return fail("cannot write " + out);
    return 0;
}

int fixChecksumCommand(const std::vector<std::string>& args) {
    if (args.size() != 1) return fail("fix-checksum IMAGE");
    auto image = readFile(args[0]);
    if (!image) return fail("cannot read " + args[0]);
    if (image->size() < 0x19FFFC) return fail("the image is shorter than the checksum range");
    fixChecksumWord(*image);
    if (!writeFile(args[0], *image)) return fail("cannot write " + args[0]);
    return 0;
}

int infoCommand(const std::vector<std::string>& args) {
    if (args.size() != 1) return fail("info PACKAGE");
    const auto package = readFile(args[0]);
    if (!package) return fail("cannot read " + args[0]);
    const std::string signature(package->begin(), package->begin() + std::min<std::size_t>(package->size(), 14));
    std::cout << "signature \"" << signature << "\"\n";
    int index = 0;
    for (const SectionInfo& s : listSections(*package)) {
        std::cout << "section " << ++index << " at " << s.start << ": key " << keyText(s.keyField) << ", decoded "
                  << s.decodedSize << ", compressed " << s.compressedSize << ", name \"" << s.name << "\", version "
                  << s.version << (s.inBounds ? "" : " (beyond the image)") << "\n";
    }
    return 0;
}

int unpackCommand(const std::vector<std::string>& args) {
    if (args.size() != 2) return fail("unpack PACKAGE DIR");
    const auto package = readFile(args[0]);
    if (!package) return fail("cannot read " + args[0]);
    std::error_code ec;
    std::filesystem::create_directories(args[1], ec);
    int index = 0;
    bool allGood = true;
    for (const SectionInfo& s : listSections(*package)) {
        ++index;
        if (!s.inBounds || s.decodedSize == 0 || s.compressedSize == 0) continue;
        std::vector<std::uint8_t> output(std::uint64_t{s.decodedSize} + 256, 0);
        std::ostringstream progress;
        const auto report = lh4::decodeLh4({package->data() + s.start + SectionHeaderSize, s.compressedSize}, output,
                                           s.decodedSize, std::cout, progress);
        allGood = allGood && !report.failed;
        output.resize(s.decodedSize);
        const std::string path = (std::filesystem::path(args[1]) / ("section-" + std::to_string(index) + ".bin")).string();
        if (!writeFile(path, output)) return fail("cannot write " + path);
        std::cout << path << "\n";
    }
    return allGood ? 0 : fail("a section does not decode");
}

int embedCommand(const std::vector<std::string>& args) {
    if (args.size() != 2) return fail("embed PROGRAM SET");
    auto program = readFile(args[0]);
    if (!program) return fail("cannot read " + args[0]);
    std::string error;
    const auto set = loadFirmwareSet(args[1], error);
    if (!set) return fail(error);
    if (!embedFirmwareSet(*program, *set, error)) return fail(error);
    if (!writeFile(args[0], *program)) return fail("cannot write " + args[0]);
    return 0;
}

int generateCommand(const std::vector<std::string>& args) {
    if (args.size() != 2) return fail("generate FAMILY OUT");
    std::string error;
    const auto set = generateFamilySet(args[0], error);
    if (!set || !saveFirmwareSet(args[1], *set, error)) return fail(error);
    return 0;
}

std::uint64_t digest(std::span<const std::uint8_t> bytes) {
    std::uint64_t h = 1469598103934665603ull;
    for (const std::uint8_t b : bytes) h = (h ^ b) * 1099511628211ull;
    return h;
}

int slotCommand(const std::vector<std::string>& args) {
    if (args.size() != 2 && !(args.size() == 4 && args[2] == "--header")) return fail("slot SET OUT [--header H]");
    std::string error;
    const auto set = loadFirmwareSet(args[0], error);
    if (!set) return fail(error);
    const auto slot = makeSlot(*set);
    const std::span<const std::uint8_t> bytes(reinterpret_cast<const std::uint8_t*>(slot.get()), sizeof(FirmwareSlot));
    if (!writeFile(args[1], bytes)) return fail("cannot write " + args[1]);
    if (args.size() == 4) {
        std::ostringstream header;
        header << "// Generated by tindra-pack slot: the firmware set the build embeds.\n#pragma once\n"
               << "#define TINDRA_SLOT_FILE \"" << std::filesystem::absolute(args[1]).generic_string() << "\"\n"
               << "#define TINDRA_SLOT_DIGEST 0x" << std::hex << digest(bytes) << "ull\n";
        std::error_code ec;
        std::filesystem::create_directories(std::filesystem::path(args[3]).parent_path(), ec);
        const std::string text = header.str();
        if (!writeFile(args[3], {reinterpret_cast<const std::uint8_t*>(text.data()), text.size()})) {
            return fail("cannot write " + args[3]);
        }
    }
    return 0;
}

}  // namespace

int main(int argc, char** argv) {
    if (argc < 2 || std::strcmp(argv[1], "--help") == 0 || std::strcmp(argv[1], "-h") == 0) {
        std::cout << Usage;
        return argc < 2 ? 1 : 0;
    }
    const std::string command = argv[1];
    const std::vector<std::string> args(argv + 2, argv + argc);
    if (command == "encode-lh4") return encodeCommand(args);
    if (command == "decode-lh4") return decodeCommand(args);
    if (command == "build") return buildCommand(args);
    if (command == "fix-checksum") return fixChecksumCommand(args);
    if (command == "info") return infoCommand(args);
    if (command == "unpack") return unpackCommand(args);
    if (command == "embed") return embedCommand(args);
    if (command == "generate") return generateCommand(args);
    if (command == "slot") return slotCommand(args);
    std::cerr << Usage;
    return fail("unknown command " + command);
}
