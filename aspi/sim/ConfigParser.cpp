/*
 * Turns the simulator's INI text into a SimConfig. Sections named "layer" or with an empty name
 * set layer-wide values, an "adapter N" section sets one adapter, and each "drive A:T" section
 * adds a drive and feeds its keys to driveKey, which hands some keys on to readinessKey and
 * imageCheckKey. Every checker throws Failure with a "line N: " prefix, and parseSimConfig catches
 * it into the error text. The whole file is built into a separate SimConfig first, so the caller's
 * config changes only when every section and key is accepted.
 */
#include "ConfigParser.h"

#include <cctype>
#include <cstdio>
#include <cstdlib>
#include <sstream>

#include "IniText.h"

namespace tindra::sim {
namespace {

// Thrown by any checker below with the finished message, so that parsing stops at the first bad
// entry and reports only that one.
struct Failure {
    std::string message;
};

std::string at(const IniEntry& entry) { return "line " + std::to_string(entry.line) + ": "; }

// Decimal, or hex after 0x or 0X; strtoull must consume the whole text, so "12k" fails, and "0x"
// alone is read as decimal and fails at the x.
bool parseNumber(const std::string& text, std::uint64_t& value) {
    if (text.empty()) return false;
    char* end = nullptr;
    const bool hex = text.size() > 2 && text[0] == '0' && (text[1] == 'x' || text[1] == 'X');
    value = std::strtoull(text.c_str(), &end, hex ? 16 : 10);
    return end != nullptr && *end == '\0' && std::isxdigit(static_cast<unsigned char>(text.back()));
}

// The limit is inclusive: number(entry, 255) accepts 255 and rejects 256, with a message that
// names the key and the limit.
std::uint64_t number(const IniEntry& entry, std::uint64_t limit) {
    std::uint64_t value = 0;
    if (!parseNumber(entry.value, value) || value > limit) {
        throw Failure{at(entry) + entry.key + " takes a number up to " + std::to_string(limit)};
    }
    return value;
}

// A byte: a number, or one letter standing for its character code.
std::uint8_t byteOrLetter(const IniEntry& entry) {
    // A single letter wins over a number, so "A" gives 65 and "7" gives 7; a lone hex letter such
    // as "a" is therefore the letter code 97, not 10.
    if (entry.value.size() == 1 && std::isalpha(static_cast<unsigned char>(entry.value[0]))) {
        return static_cast<std::uint8_t>(entry.value[0]);
    }
    return static_cast<std::uint8_t>(number(entry, 255));
}

// Only these six exact spellings are accepted, so "Yes" or "on" fails.
bool yesNo(const IniEntry& entry) {
    if (entry.value == "yes" || entry.value == "true" || entry.value == "1") return true;
    if (entry.value == "no" || entry.value == "false" || entry.value == "0") return false;
    throw Failure{at(entry) + entry.key + " takes yes or no"};
}

std::string text(const IniEntry& entry) {
    const std::string& value = entry.value;
    // Only one pair of enclosing double quotes is removed; quotes inside stay, and a single quote
    // character on its own is kept as it is.
    if (value.size() >= 2 && value.front() == '"' && value.back() == '"') return value.substr(1, value.size() - 2);
    return value;
}

// Whitespace anywhere is skipped, so "0A 1b" and "0A1B" both give {0x0A, 0x1B}; an odd number of
// digits fails instead of being padded, and an empty source gives no bytes.
std::vector<std::uint8_t> hexBytes(const IniEntry& entry, const std::string& source) {
    std::string digits;
    for (char c : source) {
        if (std::isspace(static_cast<unsigned char>(c))) continue;
        if (!std::isxdigit(static_cast<unsigned char>(c))) throw Failure{at(entry) + entry.key + " takes hex bytes"};
        digits += c;
    }
    if (digits.size() % 2 != 0) throw Failure{at(entry) + entry.key + " takes whole hex bytes"};
    std::vector<std::uint8_t> bytes;
    for (std::size_t i = 0; i < digits.size(); i += 2) {
        bytes.push_back(static_cast<std::uint8_t>(std::strtoul(digits.substr(i, 2).c_str(), nullptr, 16)));
    }
    return bytes;
}

// Exactly three fields must convert: any text after the third is caught by %c, which makes the
// count 4 and fails. Each field takes at most two hex digits and the key at most 0x0F, so
// "02/04/01" gives key 2, ASC 4 and ASCQ 1.
SenseCode senseCode(const IniEntry& entry, const std::string& source) {
    unsigned key = 0;
    unsigned asc = 0;
    unsigned ascq = 0;
    char end = 0;
    if (std::sscanf(source.c_str(), "%2x/%2x/%2x%c", &key, &asc, &ascq, &end) != 3 || key > 0x0F) {
        throw Failure{at(entry) + "sense takes KK/AA/QQ in hex, e.g. 02/04/01"};
    }
    return {static_cast<std::uint8_t>(key), static_cast<std::uint8_t>(asc), static_cast<std::uint8_t>(ascq)};
}

Fault fault(const IniEntry& entry) {
    static const std::pair<const char*, FaultKind> Kinds[] = {
        {"fail_command", FaultKind::FailCommand},
        {"reject_block", FaultKind::RejectBlock},
        {"commit_fails", FaultKind::CommitFails},
        {"commit_slow", FaultKind::CommitSlow},
        {"never_back", FaultKind::NeverBack},
        {"unit_attention_forever", FaultKind::UnitAttentionForever},
        {"page_read_fails", FaultKind::PageReadFails},
        {"refuse_vendor", FaultKind::RefuseVendor},
        {"inquiry_stops", FaultKind::InquiryStops},
        {"lose_block", FaultKind::LoseBlock},
        {"vanishes", FaultKind::Vanishes},
    };
    // The first word names the fault, and every further word is a name=value option; a repeated
    // option overwrites the earlier one.
    std::istringstream words(entry.value);
    std::string kind;
    words >> kind;
    Fault result;
    bool known = false;
    for (const auto& [name, value] : Kinds) {
        if (kind == name) {
            result.kind = value;
            known = true;
        }
    }
    if (!known) throw Failure{at(entry) + "unknown fault \"" + kind + "\""};
    std::string word;
    while (words >> word) {
        const std::size_t equals = word.find('=');
        if (equals == std::string::npos) throw Failure{at(entry) + "fault options are name=value, not \"" + word + "\""};
        const std::string name = word.substr(0, equals);
        const std::string value = word.substr(equals + 1);
        std::uint64_t n = 0;
        // at and a counted times must lie between 1 and 0xFFFFFFFF; times=all is stored as 0, a
        // value a counted times can never take.
        if (name == "at" && parseNumber(value, n) && n >= 1 && n <= 0xFFFFFFFF) {
            result.at = static_cast<std::uint32_t>(n);
        } else if (name == "times" && value == "all") {
            result.times = 0;
        } else if (name == "times" && parseNumber(value, n) && n >= 1 && n <= 0xFFFFFFFF) {
            result.times = static_cast<std::uint32_t>(n);
        } else if (name == "ms" && parseNumber(value, n)) {
            result.durationMs = n;
        } else if (name == "sense") {
            result.sense = senseCode(entry, value);
        } else if (name == "cdb") {
            result.cdbPrefix = hexBytes(entry, value);
        } else {
            throw Failure{at(entry) + "bad fault option \"" + word + "\""};
        }
    }
    // The checks that depend on the kind run after all options are read, so options may come in
    // any order.
    if (result.kind == FaultKind::FailCommand && result.cdbPrefix.empty()) {
        throw Failure{at(entry) + "fail_command needs cdb=<first bytes in hex>"};
    }
    // An explicit ms=0 fails here just as a missing ms does.
    if (result.kind == FaultKind::CommitSlow && result.durationMs == 0) {
        throw Failure{at(entry) + "commit_slow needs ms=<duration>"};
    }
    return result;
}

// The checks a complete image must pass to be activated. False for any other key.
bool imageCheckKey(DriveConfig& drive, const IniEntry& entry) {
    // Both flags are cleared before the words are read, so a later image_checks line replaces an
    // earlier one, and an empty value fails.
    if (entry.key == "image_checks") {
        std::istringstream words(entry.value);
        std::string word;
        drive.checkImageChecksum = false;
        drive.checkImageKey = false;
        while (words >> word) {
            if (word == "checksum") drive.checkImageChecksum = true;
            else if (word == "key") drive.checkImageKey = true;
            else throw Failure{at(entry) + "image_checks takes checksum, key or both"};
        }
        if (!drive.checkImageChecksum && !drive.checkImageKey) {
            throw Failure{at(entry) + "image_checks takes checksum, key or both"};
        }
    } else if (entry.key == "boot_area") {
        // The largest value accepted is FlashSize - KeyFieldOffset - KeyFieldLength.
        drive.bootArea = static_cast<std::uint32_t>(number(entry, FlashSize - KeyFieldOffset - KeyFieldLength));
    } else {
        return false;
    }
    return true;
}

// The keys of how a drive comes back and what it activates. False for any other key.
bool readinessKey(DriveConfig& drive, const IniEntry& entry) {
    const std::string& key = entry.key;
    const std::string& value = entry.value;
    if (key == "reload_answer") {
        if (value == "unit_attention") drive.reloadAnswer = ReloadAnswer::UnitAttention;
        else if (value == "not_ready") drive.reloadAnswer = ReloadAnswer::NotReady;
        else if (value == "real") drive.reloadAnswer = ReloadAnswer::Real;
        else throw Failure{at(entry) + "reload_answer takes unit_attention, not_ready or real"};
    } else if (key == "medium") {
        if (value == "present") drive.medium = Medium::Present;
        else if (value == "none") drive.medium = Medium::None;
        else throw Failure{at(entry) + "medium takes present or none"};
    } else if (key == "incomplete_commit") {
        if (value == "old_firmware") drive.incompleteCommit = IncompleteCommit::OldFirmware;
        else if (value == "refuse") drive.incompleteCommit = IncompleteCommit::Refuse;
        else throw Failure{at(entry) + "incomplete_commit takes old_firmware or refuse"};
    } else if (key == "image_range") {
        std::istringstream words(value);
        std::string start;
        std::string length;
        std::string extra;
        std::uint64_t first = 0;
        std::uint64_t count = 0;
        // Exactly two numbers are taken, and a third word fails. Testing first > FlashSize before
        // count > FlashSize - first keeps the subtraction from wrapping and the sum from
        // overflowing; with first = FlashSize - 16, the longest accepted length is 16. Each
        // image_range line adds one more range.
        if (!(words >> start >> length) || (words >> extra) || !parseNumber(start, first) ||
            !parseNumber(length, count) || count == 0 || first > FlashSize || count > FlashSize - first) {
            throw Failure{at(entry) + "image_range takes a start and a length inside the flash"};
        }
        drive.imageRanges.push_back({static_cast<std::uint32_t>(first), static_cast<std::uint32_t>(count)});
    } else {
        return false;
    }
    return true;
}

void driveKey(DriveConfig& drive, const IniEntry& entry) {
    const std::string& key = entry.key;
    if (key == "type") {
        // The named types map to 5, 0 and 1; any other value must be a number up to 0x1F.
        if (entry.value == "cdrom") drive.deviceType = 5;
        else if (entry.value == "disk") drive.deviceType = 0;
        else if (entry.value == "tape") drive.deviceType = 1;
        else drive.deviceType = static_cast<std::uint8_t>(number(entry, 0x1F));
    } else if (key == "vendor") {
        drive.vendor = text(entry);
    } else if (key == "product") {
        drive.product = text(entry);
    } else if (key == "revision") {
        drive.revision = text(entry);
    } else if (key == "firmware_state") {
        if (entry.value == "normal") drive.firmwareState = FirmwareState::Normal;
        else if (entry.value == "boot") drive.firmwareState = FirmwareState::Boot;
        else if (entry.value == "safe") drive.firmwareState = FirmwareState::Safe;
        else throw Failure{at(entry) + "firmware_state takes normal, boot or safe"};
    } else if (key == "variant_digit") {
        if (entry.value.size() != 1) throw Failure{at(entry) + "variant_digit takes one character"};
        drive.variantDigit = entry.value[0];
    } else if (key == "page5") {
        // page5, page6 and page7 each set the byte of that index in the page7 array.
        drive.page7[5] = byteOrLetter(entry);
    } else if (key == "page6") {
        drive.page7[6] = byteOrLetter(entry);
    } else if (key == "page7") {
        drive.page7[7] = byteOrLetter(entry);
    } else if (key == "key") {
        // Both key and key_field must be whole hex bytes of the exact count, or the entry fails
        // before the drive is touched.
        const auto bytes = hexBytes(entry, entry.value);
        if (bytes.size() != 3) throw Failure{at(entry) + "key takes three hex bytes"};
        drive.setKey(bytes[0], bytes[1], bytes[2]);
    } else if (key == "key_field") {
        const auto bytes = hexBytes(entry, entry.value);
        if (bytes.size() != 6) throw Failure{at(entry) + "key_field takes six hex bytes"};
        drive.setKeyField({bytes[0], bytes[1], bytes[2], bytes[3], bytes[4], bytes[5]});
    } else if (key == "vendor_commands") {
        drive.vendorCommands = yesNo(entry);
    } else if (key == "write_buffer") {
        drive.writeBuffer = yesNo(entry);
    } else if (key == "commit_flags") {
        // The list is replaced rather than extended, and an empty value leaves it empty.
        drive.commitFlags.clear();
        std::istringstream words(entry.value);
        std::string word;
        while (words >> word) {
            std::uint64_t value = 0;
            if (!parseNumber(word, value) || value > 255) throw Failure{at(entry) + "commit_flags takes bytes"};
            drive.commitFlags.push_back(static_cast<std::uint8_t>(value));
        }
    } else if (key == "commit_ms") {
        // The limit is one day in milliseconds, 86,400,000.
        drive.commitMs = number(entry, 24ull * 3600 * 1000);
    } else if (key == "reload_ms") {
        drive.reloadMs = number(entry, 24ull * 3600 * 1000);
    } else if (readinessKey(drive, entry) || imageCheckKey(drive, entry)) {
    } else if (key == "new_revision") {
        drive.newRevision = text(entry);
    } else if (key == "revision_offset") {
        // The largest accepted value is FlashSize - 4.
        drive.revisionOffset = static_cast<std::uint32_t>(number(entry, FlashSize - 4));
    } else if (key == "upper_region") {
        drive.upperRegion = static_cast<std::uint32_t>(number(entry, FlashSize));
    } else if (key == "fault") {
        drive.faults.push_back(fault(entry));
    } else {
        throw Failure{at(entry) + "unknown drive setting \"" + key + "\""};
    }
}

// A value that starts with / or \, or has a colon as its second character such as C:, is kept as
// written; anything else is joined to base, so "trace.log" with base "/cfg" becomes
// "/cfg/trace.log". An empty base leaves every path as written.
void layerKey(SimConfig& config, const IniEntry& entry, const std::string& base) {
    const auto path = [&](const std::string& value) {
        const bool absolute = !value.empty() && (value[0] == '/' || value[0] == '\\' ||
                                                 (value.size() > 1 && value[1] == ':'));
        return absolute || base.empty() ? value : base + "/" + value;
    };
    if (entry.key == "latency_ms") config.latencyMs = number(entry, 60000);
    else if (entry.key == "timeout_s") config.defaultTimeoutSeconds = static_cast<std::uint32_t>(number(entry, 86400));
    else if (entry.key == "time_scale") {
        char* end = nullptr;
        // strtod must consume the whole value and give a result above 0; writing !(x > 0) also
        // rejects NaN.
        config.timeScale = std::strtod(entry.value.c_str(), &end);
        if (end == nullptr || *end != '\0' || !(config.timeScale > 0)) {
            throw Failure{at(entry) + "time_scale takes a number above 0"};
        }
    } else if (entry.key == "trace") config.tracePath = path(text(entry));
    else if (entry.key == "state") config.statePath = path(text(entry));
    else if (entry.key == "support_status") config.supportStatus = static_cast<std::uint8_t>(number(entry, 255));
    else if (entry.key == "support_count") config.supportCount = static_cast<std::uint8_t>(number(entry, 255));
    else if (entry.key == "adapters") {
        // The list only grows to count and never shrinks, so an adapter section that comes before
        // or after may already have made it longer.
        const auto count = number(entry, 255);
        while (config.adapters.size() < count) config.adapters.emplace_back();
    } else throw Failure{at(entry) + "unknown layer setting \"" + entry.key + "\""};
}

}  // namespace

bool parseSimConfig(const std::string& source, const std::string& baseDirectory, SimConfig& config,
                    std::string& error) {
    // Syntax errors from the INI reader are passed on unchanged, before any section is looked at.
    const IniText ini = parseIni(source);
    if (!ini.error.empty()) {
        error = ini.error;
        return false;
    }
    SimConfig result;
    try {
        for (const IniSection& section : ini.sections) {
            unsigned first = 0;
            unsigned second = 0;
            char end = 0;
            const std::string where = "line " + std::to_string(section.line) + ": ";
            // A section with an empty name is read like [layer].
            if (section.name.empty() || section.name == "layer") {
                for (const IniEntry& entry : section.entries) layerKey(result, entry, baseDirectory);
            } else if (std::sscanf(section.name.c_str(), "adapter %u%c", &first, &end) == 1) {
                // Missing adapters below the named one are filled with defaults, so [adapter 2] on
                // an empty list makes three adapters.
                if (first > 7) throw Failure{where + "adapters are numbered 0 to 7"};
                while (result.adapters.size() <= first) result.adapters.emplace_back();
                AdapterConfig& adapter = result.adapters[first];
                for (const IniEntry& entry : section.entries) {
                    if (entry.key == "max_targets") adapter.maxTargets = static_cast<std::uint8_t>(number(entry, 255));
                    else if (entry.key == "scsi_id") adapter.scsiId = static_cast<std::uint8_t>(number(entry, 255));
                    else if (entry.key == "answers") adapter.answers = yesNo(entry);
                    else throw Failure{at(entry) + "unknown adapter setting \"" + entry.key + "\""};
                }
            } else if (std::sscanf(section.name.c_str(), "drive %u:%u%c", &first, &second, &end) == 2) {
                // A second section for the same adapter and target is refused rather than merged;
                // substr(6) drops "drive " so the message quotes only the address.
                if (first > 7 || second > 255) throw Failure{where + "a drive is [drive ADAPTER:TARGET]"};
                for (const DriveConfig& other : result.drives) {
                    if (other.adapter == first && other.target == second) {
                        throw Failure{where + "a second drive at " + section.name.substr(6)};
                    }
                }
                DriveConfig& drive = result.addDrive(static_cast<std::uint8_t>(first), static_cast<std::uint8_t>(second));
                for (const IniEntry& entry : section.entries) driveKey(drive, entry);
            } else {
                throw Failure{where + "unknown section [" + section.name + "]"};
            }
        }
    } catch (const Failure& failure) {
        error = failure.message;
        return false;
    }
    config = std::move(result);
    return true;
}

}  // namespace tindra::sim
