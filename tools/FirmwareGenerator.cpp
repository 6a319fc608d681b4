/*
 * Builds deterministic synthetic firmware images and whole firmware sets. firmwareLikeBytes makes
 * filler bytes from a seeded xorshift generator. syntheticImage lays that filler into a zeroed
 * image, writes the revision, key and variant bytes, then fixes the checksum.
 * firmwareSetFromRecipe parses recipe text into items and turns them into either one plain image
 * or a package built from several images. generateFamilySet supplies a profile and recipe for each
 * family name. makeSlot turns a set into slot bytes, and embedFirmwareSet copies those over the
 * single marker in a built program.
 */
#include "FirmwareGenerator.h"

#include <algorithm>
#include <cstring>
#include <map>
#include <sstream>

#include "KeyText.h"
#include "NumberText.h"
#include "PackageBuilder.h"

namespace tindra::packtools {

namespace {

// A small deterministic generator; the same seed gives the same image on every platform.
class Random {
public:
    // The seed passes through a multiply and an add before use. All of this is 32-bit unsigned
    // arithmetic, which wraps the same way on every platform.
    explicit Random(std::uint32_t seed) : state_(seed * 2654435761u + 0x9E3779B9u) {}
    std::uint32_t next() {
        // These are three xor-shifts of 13, 17 and 5 bits. A state of zero would stay zero.
        state_ ^= state_ << 13;
        state_ ^= state_ >> 17;
        state_ ^= state_ << 5;
        return state_;
    }
    // This takes a remainder, so n must not be zero; for example, below(3) gives 0, 1 or 2.
    std::uint32_t below(std::uint32_t n) { return next() % n; }

private:
    std::uint32_t state_;
};

const char* const Words[] = {"drive", "error", "sector", "laser", "focus", "tracking", "spindle", "servo",
                             "buffer", "eject", "tray", "disc", "write", "read", "speed", "calibrate",
                             "power", "retry", "table", "status", "media", "layer", "format", "boot"};

}  // namespace

std::vector<std::uint8_t> firmwareLikeBytes(std::size_t n, std::uint32_t seed) {
    Random random(seed);
    std::vector<std::uint8_t> out;
    // The last block written can overshoot n, so the result is cut back to exactly n at the end.
    out.reserve(n + 512);
    // A vocabulary of instruction shapes: opcode bytes with operands drawn from few registers.
    std::vector<std::vector<std::uint8_t>> shapes;
    // The 48 shapes have 2 to 4 random bytes each. They are drawn before any output, so the
    // vocabulary depends only on the seed.
    for (int i = 0; i < 48; ++i) {
        std::vector<std::uint8_t> shape(2 + random.below(3));
        for (auto& b : shape) b = static_cast<std::uint8_t>(random.next());
        shapes.push_back(shape);
    }
    while (out.size() < n) {
        // Out of 100 draws: 70 routines, 12 texts, 12 tables, 3 noise runs and 3 padding runs.
        const std::uint32_t kind = random.below(100);
        if (kind < 70) {  // a routine: instructions with small varying operands
            const std::uint32_t count = 8 + random.below(64);
            for (std::uint32_t i = 0; i < count; ++i) {
                // Three times in four the multiplier is zero, so the shape is one of the first
                // eight. Otherwise an offset of up to 39 is added, which reaches further into the
                // vocabulary.
                const auto& shape = shapes[random.below(8) + random.below(40) * (random.below(4) == 0)];
                out.insert(out.end(), shape.begin(), shape.end());
                // Operand bytes are optional: one time in three a small value from 0 to 15 is
                // added, and one time in five a full random byte.
                if (random.below(3) == 0) out.push_back(static_cast<std::uint8_t>(random.below(16)));
                if (random.below(5) == 0) out.push_back(static_cast<std::uint8_t>(random.next()));
            }
        } else if (kind < 82) {  // message texts
            const std::uint32_t words = 2 + random.below(6);
            for (std::uint32_t i = 0; i < words; ++i) {
                const char* word = Words[random.below(sizeof Words / sizeof *Words)];
                out.insert(out.end(), word, word + std::strlen(word));
                // Words are joined by spaces, and the last word ends with a zero byte.
                out.push_back(i + 1 < words ? ' ' : 0);
            }
        } else if (kind < 94) {  // a table of slowly growing 16-bit values
            std::uint32_t value = random.below(4096);
            const std::uint32_t count = 8 + random.below(48);
            for (std::uint32_t i = 0; i < count; ++i) {
                // Each step adds 0 to 39 to the value, which is stored high byte first. Only the
                // low 16 bits survive the casts.
                value += random.below(40);
                out.push_back(static_cast<std::uint8_t>(value >> 8));
                out.push_back(static_cast<std::uint8_t>(value));
            }
        } else if (kind < 97) {  // calibration data: noise
            const std::uint32_t count = 16 + random.below(96);
            for (std::uint32_t i = 0; i < count; ++i) out.push_back(static_cast<std::uint8_t>(random.next()));
        } else {  // padding of erased flash
            // Writes a run of 64 to 963 bytes of 0xFF.
            out.insert(out.end(), 64 + random.below(900), 0xFF);
        }
    }
    out.resize(n);
    return out;
}

std::vector<std::uint8_t> syntheticImage(const SyntheticImageRecipe& recipe) {
    // The image starts all zero, so every byte past length stays zero.
    std::vector<std::uint8_t> image(FirmwareImageSize, 0);
    // length is capped at the image size, so a larger recipe length cannot write outside the
    // image.
    const std::uint32_t length = std::min<std::uint32_t>(recipe.length, FirmwareImageSize);
    const auto filler = firmwareLikeBytes(length, recipe.seed);
    std::copy(filler.begin(), filler.end(), image.begin());
    // put drops writes beyond the image, so a field that falls past the end is skipped instead of
    // failing.
    auto put = [&](std::uint64_t offset, std::uint8_t value) {
        if (offset < image.size()) image[static_cast<std::size_t>(offset)] = value;
    };
    for (std::size_t i = 0; i < recipe.revision.size(); ++i) {
        // The revision text goes at boot area + 0x20, one byte per character.
        put(std::uint64_t{recipe.bootAreaOffset} + 0x20 + i, static_cast<std::uint8_t>(recipe.revision[i]));
    }
    for (std::size_t k = 0; k < 3; ++k) {
        // Each key byte is followed by its complement. With key bytes 0x12, 0x34, 0x56 and the
        // default boot area, this writes 12 ED 34 CB 56 A9 at 0x1903FA to 0x1903FF.
        put(std::uint64_t{recipe.bootAreaOffset} + KeyFieldBootOffset + 2 * k, recipe.key[k]);
        put(std::uint64_t{recipe.bootAreaOffset} + KeyFieldBootOffset + 2 * k + 1, static_cast<std::uint8_t>(~recipe.key[k]));
    }
    // The two variant bytes sit at fixed offsets, not relative to bootAreaOffset.
    put(UpperVariantOffset, recipe.upperVariant);
    put(MainVariantOffset, recipe.mainVariant);
    // The checksum word is fixed last so that it covers every byte written above.
    fixChecksumWord(image);
    return image;
}

namespace {

// Each word has the form name=value. A word without '=' maps its whole text to an empty value, and
// a repeated name keeps its last value.
std::map<std::string, std::string> fieldsOf(std::istringstream& words) {
    std::map<std::string, std::string> fields;
    std::string word;
    while (words >> word) {
        const auto eq = word.find('=');
        fields[word.substr(0, eq)] = eq == std::string::npos ? std::string() : word.substr(eq + 1);
    }
    return fields;
}

struct RecipeItem {
    // These defaults give an item the same key and variant as SyntheticImageRecipe. An empty
    // version means the profile's revision is used unchanged.
    std::array<std::uint8_t, 3> key{0x12, 0x34, 0x56};
    std::string name;
    std::uint8_t variant = 3;
    std::string version;
};

}  // namespace

std::optional<FirmwareSet> firmwareSetFromRecipe(const BuildProfile& profile, const std::string& recipe,
                                                 std::string& error) {
    std::string kind = "plain";
    std::uint32_t seed = 1;
    std::vector<RecipeItem> items;
    std::istringstream lines(recipe);
    std::string line;
    while (std::getline(lines, line)) {
        // Everything from '#' onward is dropped, and blank or comment-only lines are then skipped.
        if (const auto hash = line.find('#'); hash != std::string::npos) line.erase(hash);
        std::istringstream words(line);
        std::string first;
        if (!(words >> first)) continue;
        std::string value, extra;
        if (first == "kind") {
            // Exactly one word must follow kind. Its value is checked only after all lines have
            // been read.
            if (!(words >> kind) || words >> extra) {
                error = "bad kind line: " + line;
                return std::nullopt;
            }
        } else if (first == "seed") {
            std::uint64_t n = 0;
            // seed takes exactly one number up to 0xFFFFFFFF, in decimal or 0x-hexadecimal form as
            // parseNumberText reads it.
            if (!(words >> value) || words >> extra || !parseNumberText(value, 0xFFFFFFFFu, n)) {
                error = "bad seed line: " + line;
                return std::nullopt;
            }
            seed = static_cast<std::uint32_t>(n);
        } else if (first == "section" || first == "image") {
            auto fields = fieldsOf(words);
            for (const auto& [name, text] : fields) {
                if (name != "key" && name != "name" && name != "variant" && name != "version") {
                    error = "unknown recipe field: " + name;
                    return std::nullopt;
                }
            }
            RecipeItem item;
            // Each lookup is guarded by fields.count, because operator[] would otherwise insert an
            // empty entry.
            if (fields.count("key") && !parseKeyText(fields["key"], item.key)) {
                error = "bad key in recipe: " + fields["key"];
                return std::nullopt;
            }
            item.name = fields.count("name") ? fields["name"] : "FW\\" + profile.revision;
            std::uint64_t variant = 0;
            if (fields.count("variant")) {
                if (!parseNumberText(fields["variant"], 0xFF, variant)) {
                    error = "bad variant in recipe: " + fields["variant"];
                    return std::nullopt;
                }
                item.variant = static_cast<std::uint8_t>(variant);
            }
            if (fields.count("version")) {
                item.version = fields["version"];
                // The two version characters are checked by putting XX in front and applying the
                // four-character revision rule, so 24 passes as XX24.
                if (item.version.size() != 2 || !isRevisionText("XX" + item.version)) {
                    error = "bad version in recipe: " + item.version;
                    return std::nullopt;
                }
            }
            items.push_back(item);
        } else {
            error = "unknown recipe line: " + first;
            return std::nullopt;
        }
    }
    // A recipe with no item lines still yields one image built from the defaults.
    if (items.empty()) items.push_back({});
    FirmwareSet set;
    set.profile = profile;
    auto imageFor = [&](const RecipeItem& item, std::uint32_t itemSeed) {
        SyntheticImageRecipe imageRecipe;
        imageRecipe.seed = itemSeed;
        imageRecipe.revision = profile.revision;
        // version replaces the last two revision characters: profile KV23 with version=24 writes
        // KV24 into the boot area. A revision that is not four characters long is kept whole.
        if (!item.version.empty() && imageRecipe.revision.size() == 4) imageRecipe.revision = imageRecipe.revision.substr(0, 2) + item.version;
        // The filler length is at least 0x1A0000, even when the profile length is shorter, such as
        // C-upper's 0x60000.
        imageRecipe.length = std::max<std::uint32_t>(profile.length, 0x1A0000);
        imageRecipe.bootAreaOffset = profile.bootAreaOffset;
        imageRecipe.key = item.key;
        imageRecipe.upperVariant = item.variant;
        imageRecipe.mainVariant = item.variant;
        return syntheticImage(imageRecipe);
    };
    if (kind == "plain") {
        // A plain set uses only the first item. Any further item lines are parsed and checked but
        // not used.
        set.image = imageFor(items.front(), seed);
        return set;
    }
    if (kind != "package") {
        error = "unknown recipe kind: " + kind;
        return std::nullopt;
    }
    std::vector<SectionSource> sections;
    for (std::size_t i = 0; i < items.size(); ++i) {
        SectionSource source;
        // Section i gets seed + i, so B-package's seed 310 gives its two sections seeds 310 and
        // 311.
        source.image = imageFor(items[i], seed + static_cast<std::uint32_t>(i));
        // Each section's image is cut to the profile length or 0x1A0000, whichever is larger,
        // which drops the zero tail of the full image.
        source.image.resize(std::max<std::uint32_t>(profile.length, 0x1A0000));
        source.key = items[i].key;
        source.name = items[i].name;
        sections.push_back(std::move(source));
    }
    auto package = buildPackage(profile.PackageSignature, sections, error);
    if (!package) return std::nullopt;
    set.image = std::move(*package);
    return set;
}

std::vector<std::string> familyNames() {
    // Returns the eight names that generateFamilySet accepts, in the order it tests them.
    return {"A", "B", "B-package", "B-package-1", "C", "C-upper", "writebuffer", "safe"};
}

std::optional<FirmwareSet> generateFamilySet(const std::string& family, std::string& error) {
    BuildProfile profile;
    // Families that set no recipe of their own get a plain image with seed 7, key 12,34,56 and
    // variant 3.
    std::string recipe = "kind plain\nseed 7\nimage key=12,34,56 variant=3\n";
    if (family == "A") {
        profile.TargetModel = "LHM-610";
        profile.PackageSignature = "NRL LHM610 KA ";
        profile.revision = "KA31";
    } else if (family == "B") {
        // B keeps every default profile field. The package families also use the default profile
        // and change only the recipe.
        profile.revision = "KV23";
    } else if (family == "B-package") {
        recipe = "kind package\nseed 310\nsection key=12,34,56 name=FW\\VKM310\\KV23\n"
                 "section key=21,43,65 name=FW\\VKM310\\KV24 version=24\n";
    } else if (family == "B-package-1") {
        recipe = "kind package\nseed 311\nsection key=12,34,56 name=FW\\VKM310\\KV23\n";
    } else if (family == "C" || family == "C-upper") {
        profile.TargetModel = "LGM-740";
        profile.PackageSignature = "NRL LGM740 KG ";
        profile.revision = "KG12";
        profile.commitFlags = 1;
        // C-upper differs from C only in its shorter profile length.
        if (family == "C-upper") profile.length = 0x60000;
    } else if (family == "writebuffer") {
        profile.TargetModel = "PRV-550";
        profile.PackageSignature = "NRL PRV550 PR ";
        profile.revision = "PR05";
    } else if (family == "safe") {
        profile.TargetModel = "LKM-310";
        profile.PackageSignature = "NRL LKM310 KS ";
        profile.revision = "KS10";
    } else {
        error = "unknown family: " + family;
        return std::nullopt;
    }
    // The set is built here without being checked by profileProblem.
    return firmwareSetFromRecipe(profile, recipe, error);
}

std::unique_ptr<FirmwareSlot> makeSlot(const FirmwareSet& set) {
    auto slot = std::make_unique<FirmwareSlot>();
    // The whole slot is zeroed first, so any byte the copies below do not fill holds zero.
    std::memset(slot.get(), 0, sizeof(FirmwareSlot));
    // At most FirmwareImageSize bytes are copied, and a shorter image leaves the rest zero.
    std::copy_n(set.image.begin(), std::min(set.image.size(), FirmwareImageSize), slot->FirmwareImage);
    writeProfileBytes(set.profile, *slot);
    return slot;
}

bool embedFirmwareSet(std::vector<std::uint8_t>& program, const FirmwareSet& set, std::string& error) {
    // The profile and the image size are checked before the program is touched, so a refused set
    // leaves the program unchanged.
    if (const std::string problem = profileProblem(set.profile); !problem.empty()) {
        error = "the profile is not usable: " + problem;
        return false;
    }
    if (set.image.size() != FirmwareImageSize) {
        error = "the image is not 2 MiB";
        return false;
    }
    const std::size_t markerSize = sizeof(FirmwareSlot::marker);
    std::vector<std::size_t> found;
    for (auto it = program.begin();;) {
        it = std::search(it, program.end(), FirmwareMarker, FirmwareMarker + markerSize);
        if (it == program.end()) break;
        found.push_back(static_cast<std::size_t>(it - program.begin()));
        // Searching again from one past each hit also counts overlapping occurrences.
        ++it;
    }
    if (found.empty()) {
        error = "the program holds no image slot marker";
        return false;
    }
    if (found.size() > 1) {
        error = "the image slot marker occurs " + std::to_string(found.size()) + " times";
        return false;
    }
    // The whole slot must fit between the marker's offset and the end of the program.
    if (found.front() + sizeof(FirmwareSlot) > program.size()) {
        error = "the program ends inside the image slot";
        return false;
    }
    const auto slot = makeSlot(set);
    const auto* bytes = reinterpret_cast<const std::uint8_t*>(slot.get());
    // The slot's bytes overwrite the program starting at the marker's offset.
    std::copy_n(bytes, sizeof(FirmwareSlot), program.begin() + static_cast<std::ptrdiff_t>(found.front()));
    return true;
}

}  // namespace tindra::packtools
