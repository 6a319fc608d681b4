/*
 * Runs the tindra-pack command line. runPackCommand answers --help and --version, finds the
 * command by name in the Commands table, and passes the remaining arguments to that command's
 * function with a Command holding its help entry and the two streams. Each command checks its
 * arguments, reads its inputs, calls the packing, decoding or firmware-set code and writes results
 * with writeFileAtomically. Faulty arguments return through usage() and faulty inputs or failed
 * operations through refuse(); both name the command on the error stream. Commands that can create
 * several outputs register what they create with an OutputCleanup and release it only after the
 * last write succeeds.
 */
#include "PackCommands.h"

#include <algorithm>
#include <cstdio>
#include <filesystem>
#include <ostream>
#include <sstream>

#include "BuildProfile.h"
#include "FileIo.h"
#include "FirmwareGenerator.h"
#include "KeyText.h"
#include "Lh4Encoder.h"
#include "NumberText.h"
#include "PackageBuilder.h"
#include "PackageReader.h"
#include "package/FirmwareSlot.h"
#include "package/ImageChecksum.h"
#include "package/SectionDecoder.h"
#include "package/SectionFormat.h"

namespace tindra::packtools {

namespace {

namespace fs = std::filesystem;

// name is matched against the first argument, synopsis goes into usage lines, and text is printed
// as help, one line per newline.
struct CommandHelp {
    const char* name;
    const char* synopsis;
    const char* text;  // what it does and what it refuses
};

// printUsage lists commands in this order. A new command needs an entry here and a branch in
// runPackCommand, which finds commands here by name.
const CommandHelp Commands[] = {
    {"encode-lh4", "encode-lh4 [--block-symbols N] IN OUT",
     "Compresses IN into a bare -lh4- stream, in blocks of at most N symbols (1..65536, default\n"
     "65535; 65536 is sent as 0).\n"
     "Refuses: IN missing, not a regular file, empty or over 2 MiB; N not a whole number in range.\n"},
    {"decode-lh4", "decode-lh4 STREAM SIZE OUT",
     "Decodes a bare -lh4- stream to SIZE bytes with the program's own decoder.\n"
     "Refuses: STREAM missing, not a regular file, empty or over 2 MiB and a little; SIZE not a\n"
     "whole number from 1 to 2097152; a stream the decoder reports as broken.\n"},
    {"build", "build IMAGE [IMAGE] --key K [--key K] --name N [--name N] [--signature S] OUT",
     "Makes a package of one or two sections, the Nth --key and --name for the Nth IMAGE.\n"
     "Keys are three hexadecimal bytes (12,34,56); a name is at most 16 characters and ends in a\n"
     "backslash and the four-character revision (FW\\VKM310\\KV23); S has 14 characters.\n"
     "Refuses: an IMAGE missing, not a regular file, empty or over 2 MiB; a key, name or signature\n"
     "of another form; not one key and one name per image; sections that outgrow 2 MiB.\n"},
    {"fix-checksum", "fix-checksum IMAGE",
     "Sets the word at 0x19FFFA of IMAGE so that the decoded-image checksum test passes.\n"
     "Refuses: IMAGE missing, not a regular file, shorter than 0x19FFFC bytes or over 2 MiB.\n"},
    {"info", "info PACKAGE",
     "Shows the signature and each section: key, sizes, name and version.\n"
     "Refuses: PACKAGE missing, not a regular file, empty or over 2 MiB; anything that is not a\n"
     "package (a plain image, noise, a cut-off package): a signature that is not text, a section\n"
     "whose key complements, sizes or name are wrong or which reaches beyond the file, bytes other\n"
     "than zero after the last section.\n"},
    {"unpack", "unpack PACKAGE DIR",
     "Decodes the sections into DIR/section-1.bin and DIR/section-2.bin; DIR is made when\n"
     "missing, its parent must exist.\n"
     "Refuses: what info refuses; a section that does not decode (named in the message). After a\n"
     "failure no output file is left behind.\n"},
    {"embed", "embed PROGRAM SET",
     "Writes a firmware set into a built program at its image slot marker.\n"
     "Refuses: PROGRAM missing, not a regular file or with no single marker; a set whose\n"
     "profile.txt does not give every field once or breaks a rule (TargetModel in no model family,\n"
     "a signature or revision of another form, a block size of 0 or over the transfer buffer, an\n"
     "upload range or boot area beyond 2 MiB, a time-out of 0); an image.bin shorter than the range\n"
     "the profile uploads or over 2 MiB; a package for a model outside the package family, or one\n"
     "whose section does not decode, is too short or fails the checksum test.\n"},
    {"generate", "generate FAMILY OUT",
     "Writes a synthetic firmware set (profile.txt, image.bin) into the folder OUT, made when\n"
     "missing. FAMILY: A B B-package B-package-1 C C-upper writebuffer.\n"
     "Refuses: an unknown FAMILY; an OUT whose parent folder does not exist (no parent folder is\n"
     "made) or that is a file.\n"},
    {"slot", "slot SET OUT [--header H]",
     "Writes the slot bytes of a set (marker, image, profile) for the build, and with --header a\n"
     "header naming them.\n"
     "Refuses: what embed refuses in a set.\n"},
};

// TINDRA_PACK_VERSION is joined by string-literal concatenation, so it must be defined as a string
// literal when this file compiles.
const char* const Version = "tindra-pack " TINDRA_PACK_VERSION "\n";

void printUsage(std::ostream& out) {
    out << "Usage: tindra-pack COMMAND ARGUMENTS\n"
           "       tindra-pack COMMAND --help\n"
           "       tindra-pack --version\n\n";
    for (const CommandHelp& c : Commands) {
        out << "  " << c.synopsis << "\n";
        // Each help text is split at its newlines, and every line is indented six spaces under its
        // synopsis.
        std::istringstream lines(c.text);
        for (std::string line; std::getline(lines, line);) out << "      " << line << "\n";
        out << "\n";
    }
    out << "A firmware set is a folder with profile.txt and either image.bin or recipe.txt.\n"
           "Every refusal names the file and the problem on the error stream and leaves no output\n"
           "file behind. Exit status: 0 done, 1 an input refused or an operation failed, 2 a wrong\n"
           "command line.\n";
}

class Command {
public:
    Command(const CommandHelp& help, std::ostream& output, std::ostream& err) : help_(help), out(output), err_(err) {}

    // Writes "tindra-pack NAME: message" and returns ExitRefused; used for inputs that are refused
    // and operations that fail.
    int refuse(const std::string& message) const {
        err_ << "tindra-pack " << help_.name << ": " << message << "\n";
        return ExitRefused;
    }
    // With an empty message only the synopsis line is written; the return value is ExitUsage.
    int usage(const std::string& message = {}) const {
        if (!message.empty()) err_ << "tindra-pack " << help_.name << ": " << message << "\n";
        err_ << "usage: tindra-pack " << help_.synopsis << "\n";
        return ExitUsage;
    }

    // help_ and out are public so command functions can read the entry and print results; errors
    // go only through refuse and usage.
    const CommandHelp& help_;
    std::ostream& out;

private:
    std::ostream& err_;
};

// Views the string's own bytes without copying, so text must outlive the returned span.
std::span<const std::uint8_t> bytesOf(const std::string& text) {
    return {reinterpret_cast<const std::uint8_t*>(text.data()), text.size()};
}

// args is taken by value so the option pair can be erased, leaving IN and OUT at indices 0 and 1.
int encodeCommand(const Command& cmd, std::vector<std::string> args) {
    Lh4EncoderOptions options;
    // The option is recognised only as the first argument; anywhere else it counts toward the
    // argument total and gives a usage error.
    if (!args.empty() && args[0] == "--block-symbols") {
        if (args.size() < 2) return cmd.usage("--block-symbols needs a number");
        std::uint64_t symbols = 0;
        // parseNumberText already refuses values above 65536 and 0 is refused here, so N ends up
        // in 1..65536.
        if (!parseNumberText(args[1], 65536, symbols) || symbols == 0) {
            return cmd.usage("--block-symbols " + args[1] + ": not a whole number from 1 to 65536");
        }
        options.maxBlockSymbols = static_cast<unsigned>(symbols);
        args.erase(args.begin(), args.begin() + 2);
    }
    if (args.size() != 2) return cmd.usage();
    std::string error;
    const auto input = readInputFile(args[0], FirmwareImageSize, error);
    if (!input) return cmd.refuse(error);
    if (!writeFileAtomically(args[1], encodeLh4(*input, options), error)) return cmd.refuse(error);
    return 0;
}

int decodeCommand(const Command& cmd, const std::vector<std::string>& args) {
    if (args.size() != 3) return cmd.usage();
    std::uint64_t size = 0;
    if (!parseNumberText(args[1], FirmwareImageSize, size) || size == 0) {
        return cmd.usage("SIZE " + args[1] + ": not a whole number from 1 to " + std::to_string(FirmwareImageSize));
    }
    std::string error;
    // The stream is read with the input limit InputSizeLimit, while SIZE above is bounded by
    // FirmwareImageSize.
    const auto stream = readInputFile(args[0], InputSizeLimit, error);
    if (!stream) return cmd.refuse(error);
    SectionInfo whole;
    whole.decodedSize = static_cast<std::uint32_t>(size);
    whole.compressedSize = static_cast<std::uint32_t>(stream->size());
    // The stream alone, read as a section whose header lies before it.
    std::vector<std::uint8_t> framed(SectionHeaderSize, 0);
    framed.insert(framed.end(), stream->begin(), stream->end());
    const auto output = decodePackageSection(framed, whole, error);
    if (!output) return cmd.refuse(args[0] + ": " + error);
    if (!writeFileAtomically(args[2], *output, error)) return cmd.refuse(error);
    return 0;
}

int buildCommand(const Command& cmd, const std::vector<std::string>& args) {
    std::vector<std::string> files, keys, names;
    // The signature defaults to that of a default-constructed BuildProfile, and --signature
    // replaces it; the last one given wins.
    std::string signature = BuildProfile{}.PackageSignature;
    for (std::size_t i = 0; i < args.size(); ++i) {
        const std::string& a = args[i];
        // An option takes the next argument as its value even when that argument starts with '-'.
        if (a == "--key" || a == "--name" || a == "--signature") {
            if (i + 1 >= args.size()) return cmd.usage(a + " needs a value");
            const std::string& value = args[++i];
            if (a == "--key") keys.push_back(value);
            else if (a == "--name") names.push_back(value);
            else signature = value;
        } else if (a.size() > 1 && a[0] == '-') {
            return cmd.usage("unknown option " + a);
        } else {
            files.push_back(a);
        }
    }
    // The output is the last positional argument, so two or three positionals mean one or two
    // images.
    if (files.size() < 2 || files.size() > 3) return cmd.usage("give one or two images and the output file");
    const std::string out = files.back();
    files.pop_back();
    if (keys.size() != files.size() || names.size() != files.size()) {
        return cmd.usage("give one --key and one --name for each image");
    }
    // The signature is checked before any file is read, and each key and name just before its own
    // image. A bad second key is therefore found after the first image was read.
    if (!isPackageSignatureText(signature)) {
        return cmd.usage("--signature \"" + signature + "\": not 14 printable characters");
    }
    std::vector<SectionSource> sections;
    std::string error;
    for (std::size_t i = 0; i < files.size(); ++i) {
        SectionSource section;
        if (!parseKeyText(keys[i], section.key)) {
            return cmd.usage("--key " + keys[i] + ": not three hexadecimal bytes such as 12,34,56");
        }
        if (!isSectionNameText(names[i])) {
            return cmd.usage("--name " + names[i] +
                             ": not a name of at most 16 characters ending in \\ and a revision such as KV23");
        }
        section.name = names[i];
        auto image = readInputFile(files[i], FirmwareImageSize, error);
        if (!image) return cmd.refuse(error);
        section.image = std::move(*image);
        sections.push_back(std::move(section));
    }
    // Nothing is written until buildPackage succeeds, so a refusal leaves no output file.
    const auto package = buildPackage(signature, sections, error);
    if (!package) return cmd.refuse(error);
    if (!writeFileAtomically(out, *package, error)) return cmd.refuse(error);
    return 0;
}

int fixChecksumCommand(const Command& cmd, const std::vector<std::string>& args) {
    if (args.size() != 1) return cmd.usage();
    std::string error;
    auto image = readInputFile(args[0], FirmwareImageSize, error);
    if (!image) return cmd.refuse(error);
    // The checksum word lies inside the range, so an image must reach ChecksumRangeEnd before
    // fixChecksumWord changes it in place.
    if (image->size() < ChecksumRangeEnd) {
        return cmd.refuse(args[0] + ": has " + std::to_string(image->size()) + " bytes, fewer than the " +
                          std::to_string(ChecksumRangeEnd) + " of the checksum range");
    }
    fixChecksumWord(*image);
    // IMAGE itself is replaced by the fixed copy.
    if (!writeFileAtomically(args[0], *image, error, args[0])) return cmd.refuse(error);
    return 0;
}

// The key bytes sit at even indices and their complements at odd ones. For example,
// {12,AA,34,BB,56,CC} prints "12,34,56 (complements AA,BB,CC)", 31 characters, which fits the
// buffer.
std::string keyText(const std::array<std::uint8_t, 6>& field) {
    char text[64];
    std::snprintf(text, sizeof text, "%02X,%02X,%02X (complements %02X,%02X,%02X)", field[0], field[2], field[4],
                  field[1], field[3], field[5]);
    return text;
}

// A package file read and checked, or the refusal already reported.
std::optional<std::vector<std::uint8_t>> readPackageFile(const Command& cmd, const std::string& path,
                                                         std::vector<SectionInfo>& sections) {
    std::string error;
    auto package = readInputFile(path, FirmwareImageSize, error);
    if (!package) {
        // The refusal is reported here, so callers return ExitRefused without a message of their
        // own.
        cmd.refuse(error);
        return std::nullopt;
    }
    auto read = readPackageSections(*package, error);
    if (!read) {
        cmd.refuse(path + ": " + error);
        return std::nullopt;
    }
    sections = std::move(*read);
    return package;
}

int infoCommand(const Command& cmd, const std::vector<std::string>& args) {
    if (args.size() != 1) return cmd.usage();
    std::vector<SectionInfo> sections;
    const auto package = readPackageFile(cmd, args[0], sections);
    if (!package) return ExitRefused;
    // The first PackageSignatureSize bytes are printed as they stand.
    cmd.out << "signature \"" << std::string(package->begin(), package->begin() + PackageSignatureSize) << "\"\n";
    int index = 0;
    for (const SectionInfo& s : sections) {
        // Sections are numbered from 1 in file order; start is the section's offset in the
        // package.
        cmd.out << "section " << ++index << " at " << s.start << ": key " << keyText(s.keyField) << ", decoded "
                << s.decodedSize << ", compressed " << s.compressedSize << ", name \"" << s.name << "\", version "
                << s.version << "\n";
    }
    return 0;
}

int unpackCommand(const Command& cmd, const std::vector<std::string>& args) {
    if (args.size() != 2) return cmd.usage();
    std::vector<SectionInfo> sections;
    const auto package = readPackageFile(cmd, args[0], sections);
    if (!package) return ExitRefused;
    // Every section decodes before anything is written.
    std::vector<std::vector<std::uint8_t>> decoded;
    std::string error;
    for (std::size_t i = 0; i < sections.size(); ++i) {
        auto bytes = decodePackageSection(*package, sections[i], error);
        // The message names the failing section by its 1-based number.
        if (!bytes) return cmd.refuse(args[0] + ": section " + std::to_string(i + 1) + " " + error);
        decoded.push_back(std::move(*bytes));
    }
    // Only paths this run creates are added. release() at the end runs only after every write
    // succeeded, so an early return leaves them registered with cleanup.
    OutputCleanup cleanup;
    const fs::path dir(args[1]);
    std::error_code ec;
    // Because the overload takes ec, status does not throw. A lookup that fails for a reason other
    // than a missing path yields a type that is neither not_found nor directory, and is refused
    // below as not a folder.
    const fs::file_status status = fs::status(dir, ec);
    if (status.type() == fs::file_type::not_found) {
        // A bare name such as "out" has an empty parent and is checked against the current folder.
        // Only DIR itself is made, never its parents.
        const fs::path parent = dir.parent_path().empty() ? fs::path(".") : dir.parent_path();
        if (!fs::is_directory(parent, ec)) return cmd.refuse(args[1] + ": the folder " + parent.string() + " does not exist");
        if (!fs::create_directory(dir, ec) || ec) return cmd.refuse(args[1] + ": cannot make the folder");
        cleanup.add(dir);
    } else if (status.type() != fs::file_type::directory) {
        return cmd.refuse(args[1] + ": is not a folder");
    }
    std::vector<std::string> written;
    for (std::size_t i = 0; i < decoded.size(); ++i) {
        const fs::path path = dir / ("section-" + std::to_string(i + 1) + ".bin");
        // symlink_status also counts a dangling link as existing, and a path that existed before
        // is never added to cleanup.
        const bool existed = fs::exists(fs::symlink_status(path, ec));
        if (!writeFileAtomically(path.string(), decoded[i], error)) return cmd.refuse(error);
        if (!existed) cleanup.add(path);
        written.push_back(path.string());
    }
    cleanup.release();
    // Paths are printed only once every section has been written.
    for (const std::string& path : written) cmd.out << path << "\n";
    return 0;
}

int embedCommand(const Command& cmd, const std::vector<std::string>& args) {
    if (args.size() != 2) return cmd.usage();
    std::string error;
    // The program is read under ProgramSizeLimit rather than the firmware image limit.
    auto program = readInputFile(args[0], ProgramSizeLimit, error);
    if (!program) return cmd.refuse(error);
    const auto set = loadFirmwareSet(args[1], error);
    if (!set) return cmd.refuse(error);
    // embedFirmwareSet changes the program bytes in memory; the file is replaced only after it
    // succeeds.
    if (!embedFirmwareSet(*program, *set, error)) return cmd.refuse(args[0] + ": " + error);
    if (!writeFileAtomically(args[0], *program, error, args[0])) return cmd.refuse(error);
    return 0;
}

int generateCommand(const Command& cmd, const std::vector<std::string>& args) {
    if (args.size() != 2) return cmd.usage();
    std::string error;
    const auto set = generateFamilySet(args[0], error);
    // An unknown family counts as a command-line error, so it returns through usage, not refuse.
    if (!set) return cmd.usage(error);
    // A set for a model without upload procedure serves the program's own tests, never a build.
    if (const std::string problem = profileProblem(set->profile); !problem.empty()) {
        return cmd.usage("family " + args[0] + " cannot be embedded: " + problem);
    }
    if (!saveFirmwareSet(args[1], *set, error)) return cmd.refuse(error);
    return 0;
}

// Folds each byte into a 64-bit value by xor and then multiplication with a fixed constant. The
// header carries the result as TINDRA_SLOT_DIGEST.
std::uint64_t digest(std::span<const std::uint8_t> bytes) {
    std::uint64_t h = 1469598103934665603ull;
    for (const std::uint8_t b : bytes) h = (h ^ b) * 1099511628211ull;
    return h;
}

int slotCommand(const Command& cmd, const std::vector<std::string>& args) {
    // Accepts SET OUT, or SET OUT --header H with the option only in third place.
    if (args.size() != 2 && !(args.size() == 4 && args[2] == "--header")) return cmd.usage();
    std::string error;
    const auto set = loadFirmwareSet(args[0], error);
    if (!set) return cmd.refuse(error);
    const auto slot = makeSlot(*set);
    // The slot object's sizeof(FirmwareSlot) bytes are written as they lie in memory.
    const std::span<const std::uint8_t> bytes(reinterpret_cast<const std::uint8_t*>(slot.get()), sizeof(FirmwareSlot));
    OutputCleanup cleanup;
    std::error_code ec;
    const bool existed = fs::exists(fs::symlink_status(args[1], ec));
    if (!writeFileAtomically(args[1], bytes, error)) return cmd.refuse(error);
    // If writing the header then fails, the slot file made by this run is still registered with
    // cleanup.
    if (!existed) cleanup.add(args[1]);
    if (args.size() == 4) {
        // The path is made absolute and written with generic separators, so the define does not
        // depend on the folder the build runs in.
        std::ostringstream header;
        header << "// Generated by tindra-pack slot: the firmware set the build embeds.\n#pragma once\n"
               << "#define TINDRA_SLOT_FILE \"" << fs::absolute(args[1]).generic_string() << "\"\n"
               << "#define TINDRA_SLOT_DIGEST 0x" << std::hex << digest(bytes) << "ull\n";
        // The build's own output folder: made here, as the build tree is.
        fs::create_directories(fs::path(args[3]).parent_path(), ec);
        // A failure of create_directories is only recorded in ec; a missing folder then shows up
        // as a failed write here.
        if (!writeFileAtomically(args[3], bytesOf(header.str()), error)) return cmd.refuse(error);
    }
    cleanup.release();
    return 0;
}

}  // namespace

int runPackCommand(const std::vector<std::string>& args, std::ostream& out, std::ostream& err) {
    if (args.empty()) {
        // With no arguments, usage goes to the error stream with ExitUsage, while --help prints it
        // to out and returns 0.
        printUsage(err);
        return ExitUsage;
    }
    if (args[0] == "--help" || args[0] == "-h") {
        printUsage(out);
        return 0;
    }
    if (args[0] == "--version") {
        out << Version;
        return 0;
    }
    const auto help = std::find_if(std::begin(Commands), std::end(Commands),
                                   [&](const CommandHelp& c) { return args[0] == c.name; });
    if (help == std::end(Commands)) {
        err << "tindra-pack: unknown command " << args[0] << " (tindra-pack --help lists them)\n";
        return ExitUsage;
    }
    const std::vector<std::string> rest(args.begin() + 1, args.end());
    // A help flag anywhere after the command wins over every other argument, even malformed ones,
    // and so does --version below. This includes "--help" given as a file name or option value.
    if (std::find(rest.begin(), rest.end(), "--help") != rest.end() ||
        std::find(rest.begin(), rest.end(), "-h") != rest.end()) {
        out << "Usage: tindra-pack " << help->synopsis << "\n\n" << help->text;
        return 0;
    }
    if (std::find(rest.begin(), rest.end(), "--version") != rest.end()) {
        out << Version;
        return 0;
    }
    const Command cmd(*help, out, err);
    const std::string name = help->name;
    if (name == "encode-lh4") return encodeCommand(cmd, rest);
    if (name == "decode-lh4") return decodeCommand(cmd, rest);
    if (name == "build") return buildCommand(cmd, rest);
    if (name == "fix-checksum") return fixChecksumCommand(cmd, rest);
    if (name == "info") return infoCommand(cmd, rest);
    if (name == "unpack") return unpackCommand(cmd, rest);
    if (name == "embed") return embedCommand(cmd, rest);
    if (name == "generate") return generateCommand(cmd, rest);
    // Every other name in Commands has a branch above, so slot is the only command left.
    return slotCommand(cmd, rest);
}

}  // namespace tindra::packtools
