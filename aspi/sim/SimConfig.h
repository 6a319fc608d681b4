// What the emulated ASPI layer and its drives are: adapters, drives, timings and faults.
// Built in code by scenario tests, or parsed from the configuration file (ConfigParser.h).
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "ImageChecks.h"

namespace tindra::sim {

inline constexpr std::size_t FlashSize = 2 * 1024 * 1024;
inline constexpr std::size_t PageSize = 128;

// Fixed-format sense: key (byte 2), additional sense code (byte 12) and qualifier (byte 13).
struct SenseCode {
    std::uint8_t key = 0;
    std::uint8_t asc = 0;
    std::uint8_t ascq = 0;
    friend bool operator==(const SenseCode&, const SenseCode&) = default;
};

inline constexpr SenseCode SenseNotReady{0x02, 0x04, 0x01};          // becoming ready
inline constexpr SenseCode SenseUnitAttention{0x06, 0x29, 0x00};     // reset occurred
inline constexpr SenseCode SenseInvalidOpcode{0x05, 0x20, 0x00};     // unknown command block
inline constexpr SenseCode SenseInvalidField{0x05, 0x24, 0x00};      // bad field, length or direction
inline constexpr SenseCode SenseWriteError{0x03, 0x0C, 0x00};        // block write rejected
inline constexpr SenseCode SenseInternalFailure{0x04, 0x44, 0x00};   // commit failed
inline constexpr SenseCode SenseReadError{0x03, 0x11, 0x00};         // page read failed
inline constexpr SenseCode SenseNoSense{0x00, 0x00, 0x00};           // REQUEST SENSE with nothing pending
inline constexpr SenseCode SenseMediumNotPresent{0x02, 0x3A, 0x00};  // an empty drive, ready
inline constexpr SenseCode SenseInvalidParameterList{0x05, 0x26, 0x00};  // an incomplete image refused

// A fault fires at the Nth occurrence (counted per drive from 1) of what its kind names.
enum class FaultKind {
    FailCommand,           // a command whose block starts with `cdbPrefix` fails with `sense`
    RejectBlock,           // a block write (F3 0F 82, or WRITE BUFFER mode 6) fails
    CommitFails,           // a commit (F3 0F 80, or WRITE BUFFER mode 7) fails; no reload follows
    CommitSlow,            // a commit takes `durationMs` instead of the drive's commit time
    NeverBack,             // after the Nth good commit the drive never answers again
    UnitAttentionForever,  // after the Nth good commit every command but INQUIRY gets UNIT ATTENTION
    PageReadFails,         // a page read (F3 0F 02) fails
    RefuseVendor,          // from the Nth vendor command (F3) on, the drive refuses them all
    InquiryStops,          // from the Nth INQUIRY on, the drive does not answer INQUIRY
    LoseBlock,             // a block write is answered GOOD but nothing is written
    Vanishes,              // `durationMs` after the end of the Nth good commit the drive is gone (unplugged)
};

struct Fault {
    FaultKind kind = FaultKind::FailCommand;
    std::uint32_t at = 1;     // first occurrence affected, counted from 1
    std::uint32_t times = 1;  // occurrences affected from there on; 0 means every one after it
    std::vector<std::uint8_t> cdbPrefix;  // FailCommand only
    std::optional<SenseCode> sense;       // overrides the kind's own sense
    std::uint64_t durationMs = 0;         // CommitSlow only
};

enum class FirmwareState { Normal, Boot, Safe };
// What the drive answers while it reloads. NotReady and UnitAttention answer every command so,
// INQUIRY included; Real is what a drive does: UNIT ATTENTION once, then NOT READY (becoming
// ready) to everything but INQUIRY and REQUEST SENSE until it is up.
enum class ReloadAnswer { NotReady, UnitAttention, Real };
enum class Medium { Present, None };
// A commit or saving WRITE BUFFER over an image that is not complete: the drive reloads on its
// old firmware, or refuses the command.
enum class IncompleteCommit { OldFirmware, Refuse };

// Bytes of the flash from `start`, `length` long.
struct FlashRange {
    std::uint32_t start = 0;
    std::uint32_t length = 0;
};

struct DriveConfig {
    std::uint8_t adapter = 0;
    std::uint8_t target = 0;
    std::uint8_t deviceType = 5;  // DTYPE_CDROM; anything else is listed but is no CD/DVD drive

    // INQUIRY identity, padded with blanks: vendor at bytes 8..15, product 16..31, revision 32..35.
    std::string vendor = "NORLO";
    std::string product = "DVD-RW LHM-610";
    std::string revision = "LH10";
    // Boot puts "BOOT" at bytes 32..35, Safe puts "SAFE" at bytes 20..23, until a good commit.
    FirmwareState firmwareState = FirmwareState::Normal;

    char variantDigit = '0';  // vendor information page byte 79

    // Configuration page 7: bytes 5, 6, 7 and the key field at 122..127.
    std::array<std::uint8_t, PageSize> page7 = defaultPage7();

    bool vendorCommands = true;  // accepts the F3h group (probe, pages, blocks, commit)
    bool writeBuffer = true;     // accepts WRITE BUFFER (3Bh)
    std::vector<std::uint8_t> commitFlags;  // accepted commit parameter bytes; empty: any

    std::uint64_t commitMs = 20000;  // a commit or WRITE BUFFER mode 7 keeps the drive this long
    std::uint64_t reloadMs = 6000;   // then it answers `reloadAnswer` to everything for this long
    ReloadAnswer reloadAnswer = ReloadAnswer::UnitAttention;
    // None: a ready drive answers TEST UNIT READY with MEDIUM NOT PRESENT (02/3A/00).
    Medium medium = Medium::Present;
    // A commit activates the new firmware only over a complete image: every byte of these ranges
    // written since the last reload. Else `incompleteCommit`. With none given, every commit activates.
    std::vector<FlashRange> imageRanges;
    IncompleteCommit incompleteCommit = IncompleteCommit::OldFirmware;
    // A complete image activates only when it also passes these checks (ImageChecks.h): its
    // checksum word, and the key field at `bootArea` + 1018. Off unless configured.
    bool checkImageChecksum = false;
    bool checkImageKey = false;
    std::uint32_t bootArea = DefaultBootArea;
    // The revision after a good commit: `newRevision` when set, else the four bytes of the flash at
    // `revisionOffset` when set, else the revision stays.
    std::string newRevision;
    std::optional<std::uint32_t> revisionOffset;
    // A drive with two flash regions, the upper one starting here. A commit whose parameter has
    // bit 0 set (both regions) after blocks that all lie in the upper region stores them and keeps
    // the drive up for the main region: no reload, revision and state unchanged until the commit
    // that follows the main region.
    std::optional<std::uint32_t> upperRegion;

    std::vector<Fault> faults;

    // Page 7 bytes 5, 6 and 7.
    void setPageBytes(std::uint8_t byte5, std::uint8_t byte6, std::uint8_t byte7) {
        page7[5] = byte5;
        page7[6] = byte6;
        page7[7] = byte7;
    }
    // An intact key field: each key byte followed by its complement.
    void setKey(std::uint8_t k0, std::uint8_t k1, std::uint8_t k2) {
        const std::uint8_t key[3] = {k0, k1, k2};
        for (std::size_t i = 0; i < 3; ++i) {
            page7[122 + 2 * i] = key[i];
            page7[123 + 2 * i] = static_cast<std::uint8_t>(~key[i]);
        }
    }
    // The six bytes at 122..127 as they are (a damaged key field, for instance).
    void setKeyField(const std::array<std::uint8_t, 6>& field) {
        for (std::size_t i = 0; i < 6; ++i) page7[122 + i] = field[i];
    }

    static std::array<std::uint8_t, PageSize> defaultPage7() {
        std::array<std::uint8_t, PageSize> page{};
        page[0] = 0x07;
        page[7] = 'O';
        for (std::size_t i = 0; i < 3; ++i) page[123 + 2 * i] = 0xFF;  // key 00 00 00, intact
        return page;
    }
};

struct AdapterConfig {
    std::uint8_t maxTargets = 8;  // HA_Unique byte 3; 0 is allowed and means "the default"
    std::uint8_t scsiId = 7;
    bool answers = true;          // false: SC_HA_INQUIRY for it fails with SS_INVALID_HA
};

struct SimConfig {
    std::vector<AdapterConfig> adapters;
    std::optional<std::uint8_t> supportStatus;  // default SS_COMP, or SS_NO_ADAPTERS without adapters
    std::optional<std::uint8_t> supportCount;   // default: the number of adapters
    std::uint64_t latencyMs = 1;                // every command takes this long, at least
    std::uint32_t defaultTimeoutSeconds = 30;   // ends a request the drive never answers
    double timeScale = 1.0;                     // shared library: virtual ms per real ms
    std::string tracePath;                      // JSON lines; empty: memory only
    std::string statePath;                      // state file; empty: none
    std::vector<DriveConfig> drives;

    // Adds an adapter with default settings and returns it.
    AdapterConfig& addAdapter() { return adapters.emplace_back(); }
    // Adds a CD/DVD drive at adapter:target (adapters are added up to `adapter`) and returns it.
    DriveConfig& addDrive(std::uint8_t adapter, std::uint8_t target) {
        while (adapters.size() <= adapter) adapters.emplace_back();
        DriveConfig& drive = drives.emplace_back();
        drive.adapter = adapter;
        drive.target = target;
        return drive;
    }
};

}  // namespace tindra::sim
