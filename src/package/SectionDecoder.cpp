#include "package/SectionDecoder.h"

#include <algorithm>
#include <bit>
#include <cstring>
#include <memory>
#include <new>
#include <ostream>
#include <type_traits>

#include "package/BitReader.h"
#include "package/HuffmanTable.h"
#include "package/Lh4Format.h"
#include "package/NarrowBits.h"
#include "package/SymbolEntries.h"

namespace tindra::lh4 {

namespace {

constexpr std::uint8_t WindowFill = 0x20;

// x86 processors with BMI2 (Intel's since 2013, AMD's since 2015) shift by a register count with
// one instruction that leaves the flags alone (SHLX, SHRX). The decoder's loops are chains of such
// shifts and table loads, so each has a copy compiled for those processors, chosen at run time.
#if defined(__x86_64__) || defined(__i386__)
#define TINDRA_BMI2_FORM gnu::target("bmi,bmi2")
bool processorHasBmi2() {
    static const bool has = [] {
        __builtin_cpu_init();
        return __builtin_cpu_supports("bmi2") != 0;
    }();
    return has;
}
#else
#define TINDRA_BMI2_FORM
bool processorHasBmi2() { return false; }
#endif

// The code tables of the current block. The tree arrays are shared by the NT and NP alphabets
// (and by the NC builder that reports a malformed code), and ptLength/ptTable by NT and NP, since
// the NT code is needed only while the NC lengths are read.
struct BlockTables {
    std::uint8_t cLength[NC];
    std::uint8_t ptLength[NT];
    std::uint16_t cTable[1u << CTableBits];
    std::uint16_t ptTable[1u << PTTableBits];
    std::uint16_t left[TreeNodes];
    std::uint16_t right[TreeNodes];
};

// Walks the tree below table entry j with the bits of code (the next 16 bits of the stream) after
// the first tableBits; n when the walk leaves the tree or the format's 16-bit code window.
inline unsigned walkTree(const BlockTables& t, std::uint32_t code, unsigned j, unsigned n, unsigned tableBits) {
    std::uint32_t mask = 1u << (MaxCodeLength - 1 - tableBits);
    while (j >= n) {
        if (mask == 0 || j >= TreeNodes) return n;
        j = (code & mask) ? t.right[j] : t.left[j];
        mask >>= 1;
    }
    return j;
}

// The number of the tree node that a code-length or position entry leads to, in its low bits.
constexpr std::uint32_t TreeNodeMask = 0xFFFF;

// The NT and NP codes nearly always have no code longer than PTTableBits and fill the code space.
// Their lookup is then indexed by as many bits as the longest code takes (a few: the codes have 19
// and 13 symbols), so that it is quick to fill, and each symbol's code takes the next
// 2^(indexBits - length) entries, shorter codes first and equal lengths in symbol order, as the
// format's builder hands them out. The symbols are sorted by length first, so that the fills of one
// length repeat alike. Symbols whose code would start past a full space get none (the builder
// ignores them too). Returns the index bits; 0, with the table untouched, for the other codes:
// the format's builder makes their tree nodes or reports them.
template <typename Entry, typename MakeEntry>
unsigned fillShortCodes(unsigned n, const std::uint8_t* lengths, Entry* table, MakeEntry makeEntry) {
    const unsigned indexBits = std::max(1u, unsigned{*std::max_element(lengths, lengths + n)});
    if (indexBits > PTTableBits) return 0;
    const unsigned space = 1u << indexBits;
    unsigned perLength[PTTableBits + 1] = {};
    for (unsigned j = 0; j < n; ++j) ++perLength[lengths[j]];
    unsigned filled = 0;
    unsigned groupStart[PTTableBits + 1] = {};
    for (unsigned l = 1; l <= indexBits; ++l) {
        filled += perLength[l] << (indexBits - l);
        if (l < indexBits) groupStart[l + 1] = groupStart[l] + perLength[l];
    }
    if (filled < space) return 0;
    static_assert(NP <= NT);
    std::uint8_t byLength[NT];
    for (unsigned j = 0; j < n; ++j) {
        if (lengths[j] != 0) byLength[groupStart[lengths[j]]++] = static_cast<std::uint8_t>(j);
    }
    unsigned at = 0;
    unsigned k = 0;
    for (unsigned l = 1; l <= indexBits; ++l) {
        const unsigned span = space >> l;
        const unsigned groupEnd = k + perLength[l];
        for (; k < groupEnd && at < space; ++k, at += span) std::fill_n(table + at, span, makeEntry(byLength[k]));
        k = groupEnd;
    }
    return indexBits;
}

// What a code of the code-length alphabet stands for: 0 one zero length, 1 a run of 3..18 zeros
// (4 more bits), 2 a run of 20..531 zeros (CBIT more bits), and c >= 3 one length of c - 2. Its
// entry in the lookup by the next bits holds all of that with the code's own length, so each code
// costs one load before the next can be found:
//   bits 0..5    bits the code takes with its run bits (16 + CBIT at most, so bit 5 is 0: as with
//                the symbol entries, the loop shifts by the entry and the shift masks the count)
//   bits 6..14   the mask of the run bits (they are the last of the bits taken)
//   bits 15..24  lengths given, without the run bits
//   bits 25..29  the length given, 0 for a run of zeros
//   bit  31      a tree node instead (node number in bits 0..15): the code is longer than the index
struct CLengthEntry {
    static constexpr unsigned RunMaskShift = 6;
    static constexpr std::uint32_t RunMaskMask = (1u << CBIT) - 1;
    static constexpr unsigned RunBaseShift = 15;
    static constexpr std::uint32_t RunBaseMask = 1023;
    static constexpr unsigned LengthShift = 25;
    static constexpr std::uint32_t TreeNode = 1u << 31;
};
static_assert(MaxCodeLength + CBIT < 32);  // bit 5 of the bits taken stays 0
constexpr std::uint32_t cLengthEntry(unsigned c, unsigned codeLength) {
    // c is below NT, so the length is 1..MaxCodeLength.
    static_assert(NT - 1 - 2 == MaxCodeLength);
    const unsigned runBits = c == 1 ? 4 : c == 2 ? CBIT : 0;
    const unsigned runBase = c == 0 ? 1 : c == 1 ? 3 : c == 2 ? 20 : 1;
    const unsigned length = c >= 3 ? c - 2 : 0;
    return (codeLength + runBits) | (((1u << runBits) - 1) << CLengthEntry::RunMaskShift) |
           (runBase << CLengthEntry::RunBaseShift) | (length << CLengthEntry::LengthShift);
}

class Decoder {
public:
    Decoder(std::span<const std::uint8_t> input, std::ostream& messages, bool bmi2)
        : bits_(input.data(), input.size()), messages_(messages), bmi2_(bmi2) {}

    // Reads a block header and returns the block's symbol count (1..65536), or 0 when the decode
    // must stop.
    std::uint32_t readBlockHeader() {
        std::uint32_t symbols = bits_.getBits(16);
        if (symbols == 0) symbols = 65536;
        if (!(readCodeLengthCode() && readCLengths() && readPositionCode())) return 0;
        if (singleCharacter_ < NC) {
            buildSingleCharacterEntries(singleCharacter_, positions_, characters_);
        } else {
            buildCharacterEntries(cCounts_, positions_, characters_);
        }
        return symbols;
    }

    BitReader& bits() { return bits_; }
    const std::uint32_t* longCodes() const { return characters_.longCodes; }
    const PositionEntries& positions() const { return positions_; }
    const std::uint32_t* symbolEntries() const { return characters_.symbol; }
    unsigned usualSymbolBits() const { return singleCharacter_ < NC ? 0 : characters_.usualBits; }
    bool usualNearlyAll() const { return characters_.usualNearlyAll; }
    // The character/length lookups take the buffer's first indexBits bits: a shift of a 64-bit
    // buffer by this much.
    unsigned indexShift() const { return 64 - characters_.indexBits; }
    unsigned indexBits() const { return characters_.indexBits; }
    const BlockTables& tables() const { return t_; }
    const std::uint8_t* ptLength() const { return t_.ptLength; }
    std::uint64_t consumedBits() const { return bits_.consumedBits(); }

private:
    // Position entries hold everything a position needs: the distance without its extra bits,
    // the code length, the number of extra bits and the two together; or a tree node, flagged.
    // Each of the NP symbols is packed once, then spread over the table's entries.
    void packPositionEntries() {
        std::uint32_t bySymbol[NP];
        for (unsigned j = 0; j < NP; ++j) bySymbol[j] = positionEntry(j, t_.ptLength[j]);
        for (unsigned i = 0; i < (1u << PTTableBits); ++i) {
            const std::uint32_t j = t_.ptTable[i];
            positions_.entry[i] = j < NP ? bySymbol[j] : (j | PositionTreeFlag);
        }
    }

    // The code of the code lengths, into cLengthEntries_; its lookup is indexed by PTTableBits when
    // a code is longer than that, with tree nodes for the longer ones.
    bool readCodeLengthCode() {
        unsigned single = 0;
        if (!readPtLengths(NT, TBIT, NTSpecialPosition, single)) return false;
        if (single < NT) {
            cLengthIndexBits_ = 1;
            std::fill_n(cLengthEntries_, 2, cLengthEntry(single, 0));
            return true;
        }
        const std::uint8_t* const lengths = t_.ptLength;
        cLengthIndexBits_ =
            fillShortCodes(NT, lengths, cLengthEntries_, [lengths](unsigned c) { return cLengthEntry(c, lengths[c]); });
        if (cLengthIndexBits_ != 0) return true;
        cLengthIndexBits_ = PTTableBits;
        if (!buildTable(NT, lengths, PTTableBits, t_.ptTable)) return false;
        for (unsigned i = 0; i < (1u << PTTableBits); ++i) {
            const unsigned c = t_.ptTable[i];
            cLengthEntries_[i] = c < NT ? cLengthEntry(c, lengths[c]) : (c | CLengthEntry::TreeNode);
        }
        return true;
    }

    // The position code, into positions_, indexed as the code of the code lengths.
    bool readPositionCode() {
        unsigned single = 0;
        if (!readPtLengths(NP, PBIT, -1, single)) return false;
        if (single < NP) {
            positions_.indexBits = 1;
            std::fill_n(positions_.entry, 2, positionEntry(single, 0));
            return true;
        }
        const std::uint8_t* const lengths = t_.ptLength;
        positions_.indexBits =
            fillShortCodes(NP, lengths, positions_.entry, [lengths](unsigned j) { return positionEntry(j, lengths[j]); });
        if (positions_.indexBits != 0) return true;
        positions_.indexBits = PTTableBits;
        if (!buildTable(NP, t_.ptLength, PTTableBits, t_.ptTable)) return false;
        packPositionEntries();
        return true;
    }

    // The builder reports its failures itself; any of them ends the decode.
    bool buildTable(unsigned n, const std::uint8_t* lengths, unsigned tableBits, std::uint16_t* table) {
        return buildHuffmanTable(n, lengths, tableBits, table, t_.left, t_.right, TreeNodes, messages_) == 0;
    }

    // Code lengths of NT or NP into ptLength; an alphabet sent with a count of 0 is one symbol of
    // 0 bits, returned in single (else single is nn).
    bool readPtLengths(unsigned nn, unsigned width, int specialPosition, unsigned& single) {
        single = nn;
        const unsigned n = bits_.getBits(width);
        if (n == 0) {
            const unsigned c = bits_.getBits(width);
            if (c >= nn) return false;
            std::fill_n(t_.ptLength, nn, std::uint8_t{0});
            single = c;
            return true;
        }
        if (n > nn) return false;
        // On a copy of the reader in locals, as the character code lengths.
        BitReader bits = bits_;
        const bool read = readPtLengthValues(bits, n, nn, specialPosition);
        bits_ = bits;
        return read;
    }
    bool readPtLengthValues(BitReader& bits, unsigned n, unsigned nn, int specialPosition) {
        unsigned i = 0;
        while (i < n) {
            bits.refill();
            unsigned c = bits.peek(3);
            if (c == 7) {
                // 111 then one more for each 1-bit, up to the end of the format's 16-bit window.
                std::uint32_t mask = 1u << 12;
                const std::uint32_t window = bits.peek(16);
                while (mask & window) {
                    mask >>= 1;
                    ++c;
                }
            }
            bits.skip(c < 7 ? 3 : c - 3);
            t_.ptLength[i++] = static_cast<std::uint8_t>(c);
            if (static_cast<int>(i) == specialPosition) {
                const unsigned zeros = bits.getBits(2);
                if (i + zeros > nn) return false;
                for (unsigned k = 0; k < zeros; ++k) t_.ptLength[i++] = 0;
            }
        }
        std::fill(t_.ptLength + i, t_.ptLength + nn, std::uint8_t{0});
        return true;
    }

    bool readCLengths() {
        const unsigned n = bits_.getBits(CBIT);
        if (n == 0) {
            const unsigned c = bits_.getBits(CBIT);
            if (c >= NC) return false;
            singleCharacter_ = c;
            return true;
        }
        singleCharacter_ = NC;
        if (n > NC) return false;
        if (!readCLengthCodes(n)) return false;
        // The entries are built once the position code is known. Lengths that leave part of the
        // code space empty go through the format's table builder, for its failure reports.
        if (fillsCodeSpace(cCounts_)) return true;
        buildTable(NC, t_.cLength, CTableBits, t_.cTable);
        return false;
    }

    // The n lengths of the NC alphabet, counted in cCounts_; on a 32-bit target on the reader's
    // 32-bit form, while the lengths cannot reach the end of the input (each code takes 16 + CBIT
    // bits at most, and the form reads 8 bytes ahead).
    bool readCLengthCodes(unsigned n) {
        if constexpr (sizeof(std::uintptr_t) < 8) {
            const BitReader::Registers wide = bits_.save();
            const std::size_t mostBytes = (n * (MaxCodeLength + CBIT) + 7) / 8 + 8;
            if (static_cast<std::size_t>(bits_.end() - wide.next) >= mostBytes) {
                NarrowBits narrow(wide);
                const bool read = readCLengthCodesIn(narrow, n);
                bits_.restore(narrow.wide());
                return read;
            }
        }
        return readCLengthCodesIn(bits_, n);
    }
    // The loop in the form the processor runs best.
    template <typename Reader>
    bool readCLengthCodesIn(Reader& reader, unsigned n) {
        return bmi2_ ? readCLengthCodesBmi2(reader, n) : readCLengthCodesPortable(reader, n);
    }
    template <typename Reader>
    [[gnu::noinline]] bool readCLengthCodesPortable(Reader& reader, unsigned n) {
        return readCLengthCodes(reader, n);
    }
    template <typename Reader>
    [[gnu::noinline, TINDRA_BMI2_FORM]] bool readCLengthCodesBmi2(Reader& reader, unsigned n) {
        return readCLengthCodes(reader, n);
    }
    // The loop works on a copy of the reader in locals, which the stores of the lengths cannot
    // change, so that it stays in registers.
    template <typename Reader>
    [[gnu::always_inline]] bool readCLengthCodes(Reader& reader, unsigned n) {
        Reader bits = reader;
        const bool read = readCLengthCodeLoop(bits, n);
        reader = bits;
        return read;
    }
    template <typename Reader>
    [[gnu::always_inline]] bool readCLengthCodeLoop(Reader& bits, unsigned n) {
        // A run of zeros only moves on: every length starts at 0.
        std::fill_n(t_.cLength, NC, std::uint8_t{0});
        cCounts_.clear();
        unsigned i = 0;
        // A code of the lookup takes PTTableBits at most, one found in the tree MaxCodeLength; the
        // run bits after it CBIT at most. A reader that holds fewer refills after a deep code.
        constexpr bool RefillAfterDeepCode = Reader::RefilledBits < MaxCodeLength + CBIT;
        static_assert(PTTableBits + CBIT <= Reader::RefilledBits);
        const unsigned indexBits = cLengthIndexBits_;
        auto lookUp = [&] { return cLengthEntries_[bits.peek(indexBits)]; };
        // Takes the code whose entry was looked up; the buffer holds the code and its run bits.
        auto readCode = [&](std::uint32_t entry) {
            if (entry & CLengthEntry::TreeNode) [[unlikely]] {
                const unsigned c = walkTree(t_, bits.peek(MaxCodeLength), entry & TreeNodeMask, NT, indexBits);
                if (c >= NT) return false;
                bits.skip(t_.ptLength[c]);
                if constexpr (RefillAfterDeepCode) bits.refill();
                entry = cLengthEntry(c, 0);
            }
            // Lengths and runs come in no order a predictor could learn, so both take the same
            // steps: the run bits are the last ones taken, and a length takes none.
            const unsigned taken = bits.takeUnmasked(entry & Reader::ShiftCountMask);
            const unsigned runMask = (entry >> CLengthEntry::RunMaskShift) & CLengthEntry::RunMaskMask;
            const unsigned zeros = ((entry >> CLengthEntry::RunBaseShift) & CLengthEntry::RunBaseMask) + (taken & runMask);
            const unsigned length = entry >> CLengthEntry::LengthShift;
            // i < n <= NC here; a run past NC ends the loop and fails below.
            t_.cLength[i] = static_cast<std::uint8_t>(length);
            // A zero or a run of zeros goes on list 0, which nothing reads.
            cCounts_.add(i, length);
            i += zeros;
            return true;
        };
        if constexpr (Reader::RefilledBits >= MaxCodeLength + CBIT + PTTableBits) {
            // After any code and its run bits a refilled buffer still holds the next index, so
            // each code is looked up before the refill: the lookup waits only for the shift that
            // took the last code, not for the refill's load and shift by the count.
            bits.refill();
            while (i < n) {
                const std::uint32_t entry = lookUp();
                bits.refill();
                if (!readCode(entry)) return false;
            }
        } else {
            while (i < n) {
                bits.refill();
                if (!readCode(lookUp())) return false;
            }
        }
        if (i > NC) return false;
        return true;
    }

    BitReader bits_;
    std::ostream& messages_;
    const bool bmi2_;  // the loops run their BMI2 form
    BlockTables t_;
    unsigned singleCharacter_ = NC;  // the symbol of an NC alphabet sent as one symbol, else NC
    std::uint32_t cLengthEntries_[1u << PTTableBits];
    unsigned cLengthIndexBits_ = PTTableBits;
    CodeLengthCounts cCounts_;
    CharacterEntries characters_;
    PositionEntries positions_;
};

// Progress: one "." each time another 4096 bytes are complete.
class PieceCounter {
public:
    explicit PieceCounter(std::ostream& progress) : progress_(progress) {}
    void advanceTo(std::uint64_t produced) {
        while (produced >= nextPieceEnd_) {
            progress_.put('.');
            nextPieceEnd_ += DictionarySize;
        }
    }
    void finish(std::uint64_t produced) {
        advanceTo(produced);
        if (produced % DictionarySize != 0) progress_.put('.');
    }
    std::uint64_t nextPieceEnd() const { return nextPieceEnd_; }

private:
    std::ostream& progress_;
    std::uint64_t nextPieceEnd_ = DictionarySize;
};

}  // namespace

namespace {

// Copies a match of count bytes from distance bytes behind dest, byte by byte in effect (a match
// may overlap what it produces). The caller has checked that the source lies in the output and
// that dest + count + WideCopySlack is still before the end of the decoded bytes, so whole
// 16-byte words may be copied.
constexpr std::size_t WideCopySlack = 15;

// A match at a distance of 1..7 repeats its first distance bytes. They are read as one word
// (the bytes after them, not yet written, are masked off) and repeated across it by a multiply
// (the copies do not overlap, so nothing carries); each next word is the last one rotated by the
// bytes that 8 leaves over a whole number of periods. Writes count bytes rounded up to a
// word, one store per 8 bytes and no byte loop.
struct PeriodWords {
    std::uint64_t repeat[8];       // 1 at each byte that starts a copy of the period
    std::uint8_t rotateRight[8];   // bits: 8 * (8 mod distance)
    std::uint8_t rotateLeft[8];    // bits: 8 * (distance - 8 mod distance)
    constexpr PeriodWords() : repeat(), rotateRight(), rotateLeft() {
        for (unsigned d = 1; d < 8; ++d) {
            for (unsigned at = 0; at < 8; at += d) repeat[d] |= std::uint64_t{1} << (8 * at);
            rotateRight[d] = static_cast<std::uint8_t>(8 * (8 % d));
            rotateLeft[d] = static_cast<std::uint8_t>(8 * (d - 8 % d));
        }
    }
};
constexpr PeriodWords Periods;

inline std::uint64_t loadLittleEndian64(const std::uint8_t* at) {
    std::uint64_t word;
    std::memcpy(&word, at, 8);
    if constexpr (std::endian::native == std::endian::big) word = __builtin_bswap64(word);
    return word;
}
inline void storeLittleEndian64(std::uint8_t* at, std::uint64_t word) {
    if constexpr (std::endian::native == std::endian::big) word = __builtin_bswap64(word);
    std::memcpy(at, &word, 8);
}

inline void copyShortPeriod(std::uint8_t* dest, std::size_t distance, std::size_t count) {
    const std::uint64_t period = loadLittleEndian64(dest - distance) & ((std::uint64_t{1} << (8 * distance)) - 1);
    std::uint64_t word = period * Periods.repeat[distance];
    const unsigned right = Periods.rotateRight[distance];
    const unsigned left = Periods.rotateLeft[distance];
    for (std::size_t k = 0; k < count; k += 8) {
        storeLittleEndian64(dest + k, word);
        word = (word >> right) | (word << left);
    }
}

inline void copyMatchWide(std::uint8_t* dest, std::size_t distance, std::size_t count) {
    const std::uint8_t* src = dest - distance;
    // Each word reads only bytes written before it; a match has at least 3 bytes.
    std::size_t k = 0;
    if (distance >= 16) [[likely]] {
        do {
            std::memcpy(dest + k, src + k, 16);
            k += 16;
        } while (k < count);
    } else if (distance >= 8) {
        do {
            std::memcpy(dest + k, src + k, 8);
            k += 8;
        } while (k < count);
    } else if (distance == 1 && count > 32) {
        // Long runs of one byte are common in padding: the library's fill is faster on them.
        std::memset(dest, *src, count);
    } else {
        copyShortPeriod(dest, distance, count);
    }
}

// A match whose source starts before the first byte: those bytes come from the space-filled
// window, the rest from the output. Writes exactly count bytes.
inline void copyMatchNarrow(std::uint8_t* out, std::size_t produced, const std::uint8_t* history,
                            std::size_t distance, std::size_t count) {
    std::uint8_t* dest = out + produced;
    for (std::size_t k = 0; k < count; ++k) {
        const std::ptrdiff_t from = static_cast<std::ptrdiff_t>(produced + k) - static_cast<std::ptrdiff_t>(distance);
        dest[k] = from < 0 ? history[from] : out[from];
    }
}

// Bits one symbol can take at most: a 16-bit character/length code, a 16-bit position code and
// 11 extra position bits.
constexpr unsigned MaxSymbolBits = 16 + 16 + 11;
constexpr unsigned RefilledBits = BitReader::RefilledBits;
static_assert(MaxSymbolBits <= RefilledBits);

}  // namespace

namespace {

// The masks of 0..15 low bits, for a match's extra position bits: a load instead of a shift and
// a subtraction per symbol, 2 to 3.5 % fewer instructions on the firmware-like streams and 3 %
// more speed on the 32-bit build.
struct ExtraBitMaskTable {
    std::uint32_t masks[16];
    constexpr ExtraBitMaskTable() : masks() {
        for (unsigned n = 0; n < 16; ++n) masks[n] = (1u << n) - 1;
    }
};
constexpr ExtraBitMaskTable ExtraBitMasks;

// Consumes taken bits, the last extra of which are a number (a position's extra bits), and returns
// that number: rotated round by the bits taken, they are the lowest.
template <typename Word>
[[gnu::always_inline]] inline std::size_t takeWithExtraBits(Word& buffer, unsigned& count, unsigned taken,
                                                            unsigned extra) {
    const std::size_t extraBits =
        static_cast<std::size_t>(std::rotl(buffer, static_cast<int>(taken))) & ExtraBitMasks.masks[extra];
    buffer <<= taken;
    count -= taken;
    return extraBits;
}

// Consumes the position code of a position entry (not a tree node) and its extra bits, which the
// buffer holds, and returns the match distance (1..4096).
template <typename Word>
[[gnu::always_inline]] inline std::size_t takePosition(Word& buffer, unsigned& count, std::uint32_t position) {
    return (position & 0xFFF) + takeWithExtraBits(buffer, count, (position >> 21) & 31, (position >> 17) & 15);
}

// Consumes a position code and its extra bits and returns the match distance (1..4096), or 0
// when the code leads nowhere in the tree.
[[gnu::always_inline]] inline std::size_t takeDistance(const Decoder& decoder, std::uint64_t& buffer, unsigned& count,
                                                       std::uint32_t position) {
    if (position & PositionTreeFlag) [[unlikely]] {
        const unsigned j = walkTree(decoder.tables(), static_cast<std::uint32_t>(buffer >> (64 - MaxCodeLength)),
                                  position & TreeNodeMask, NP, PTTableBits);
        if (j >= NP) return 0;
        position = positionEntry(j, decoder.ptLength()[j]);
    }
    return takePosition(buffer, count, position);
}

// A symbol the general steps take: a literal (length 1, value its byte) or a match (length
// 3..256, value its distance; 0 when its position code leads nowhere in the tree).
struct TakenSymbol {
    std::size_t length;
    std::size_t value;
};

// Consumes the symbol that entry (the symbol entry of the buffer's first bits) begins. The buffer
// holds at least MaxSymbolBits.
[[gnu::always_inline]] inline TakenSymbol takeSymbol(const Decoder& decoder, std::uint64_t& buffer, unsigned& count,
                                                     std::uint32_t entry) {
    std::size_t length = ((entry >> SymbolEntry::LengthShift) & SymbolEntry::LengthMask) + 1;
    if (!(entry & SymbolEntry::Elsewhere)) {
        // Whole: with a match's position and extra bits, as in the fast loop.
        const unsigned extra = (entry >> SymbolEntry::ExtraShift) & SymbolEntry::ExtraMask;
        return {length, (entry >> SymbolEntry::ValueShift) +
                            takeWithExtraBits(buffer, count, entry & SymbolEntry::TakenMask, extra)};
    }
    unsigned codeLength = entry & SymbolEntry::TakenMask;
    if (length == 1) {
        // The prefix of codes longer than the index: its sub-table, indexed by the bits after it,
        // gives the symbol.
        const std::uint32_t longEntry =
            decoder.longCodes()[(entry >> SymbolEntry::ValueShift) * LongCodeEntries +
                                (static_cast<std::uint32_t>(buffer >> (64 - MaxCodeLength)) & (LongCodeEntries - 1))];
        const unsigned symbol = longEntry >> LongCodeSymbolShift;
        codeLength = longEntry & LongCodeLengthMask;
        buffer <<= codeLength;
        count -= codeLength;
        if (symbol < 256) return {1, symbol};
        length = symbol - (256 - Threshold);
    } else {
        buffer <<= codeLength;
        count -= codeLength;
    }
    const PositionEntries& positions = decoder.positions();
    return {length, takeDistance(decoder, buffer, count, positions.entry[buffer >> (64 - positions.indexBits)])};
}

// What the fast loop works on, handed back and forth with the general loop.
struct FastLoopState {
    std::uint64_t buffer;
    unsigned count;
    const std::uint8_t* next;
    std::uint8_t* dest;
    std::uint32_t blockRemaining;
    std::uint32_t entry;
};

static_assert(BlindCopyBytes <= MaxMatch + WideCopySlack);

// Copies BlindCopyBytes from src, which lies behind dest: all of them are loaded before any is
// stored, so the two may overlap (a literal copies from its byte value's distance, which may be
// short). On a target without vector registers the copy goes word by word through one register.
inline void copyBlind(std::uint8_t* dest, const std::uint8_t* src) {
    std::uint8_t word[BlindCopyBytes];
    std::memcpy(word, src, BlindCopyBytes);
    std::memcpy(dest, word, BlindCopyBytes);
}

// A symbol the entries of the fast loop leave to the general steps: a code longer than the index,
// or a match whose position code did not fit beside its length code. Refills first, since the
// symbol may take MaxSymbolBits, and again after it, so that the next symbol finds a full buffer;
// produced is 0 when the stream is malformed. Takes and gives the reader's state by value, so the
// loop keeps it in registers.
struct ElsewhereResult {
    std::uint64_t buffer;
    unsigned count;
    const std::uint8_t* next;
    std::size_t produced;
};
[[gnu::noinline]] ElsewhereResult decodeElsewhere(const Decoder& decoder, std::uint64_t buffer, unsigned count,
                                                  const std::uint8_t* next, std::uint8_t* dest) {
    BitReader::refillWide(buffer, count, next);
    const TakenSymbol symbol =
        takeSymbol(decoder, buffer, count, decoder.symbolEntries()[buffer >> decoder.indexShift()]);
    if (symbol.length == 1) {
        *dest = static_cast<std::uint8_t>(symbol.value);
    } else if (symbol.value == 0) {
        return {buffer, count, next, 0};
    } else {
        copyMatchWide(dest, symbol.value, symbol.length);
    }
    BitReader::refillWide(buffer, count, next);
    return {buffer, count, next, symbol.length};
}

// Bits a symbol of the fast entries takes at most: a 12-bit index and 11 extra position bits.
constexpr unsigned MaxEntryBits = CTableBits + 11;
static_assert(MaxEntryBits < 32);  // bit 5 of the bits taken stays 0
// A wide refill leaves all 64 bits of the buffer the stream's own (the count says at least
// RefilledBits; the bits below it are read ahead). Two symbols of the fast entries then leave
// enough for the next lookup, which is made before the next refill.
static_assert(2 * MaxEntryBits + CTableBits <= 64 && MaxSymbolBits <= RefilledBits);

// On a 32-bit target the fast loop keeps its bits in one 32-bit register instead of a 64-bit pair:
// a refill loads 4 bytes and leaves all 32 bits the stream's (24 to 31 counted), enough for one
// symbol of the fast entries, so each turn refills and takes one symbol. The loop converts the
// 64-bit state on entry and exit and around a symbol decoded elsewhere.
using FastWord = std::conditional_t<sizeof(std::uintptr_t) >= 8, std::uint64_t, std::uint32_t>;
constexpr unsigned FastWordBits = 8 * sizeof(FastWord);
static_assert(FastWordBits == 64 || MaxEntryBits <= 32);

// Decodes symbols as long as none of the general loop's cases can arise: the block goes on,
// dest is at least a dictionary past the start (every match source lies in the output) and before
// fastStop (decodedSize is not reached and a whole match of 256 bytes plus WideCopySlack fits the
// output), and 8 input bytes are left at next (so each refill is one wide load). Kept out of line,
// so that its few variables all live in registers. False when the stream is malformed.
//
// The turn's lookup is the only load the next symbol waits on: the entry gives the bits to drop
// for a whole literal or match, and the copy needs no branch on which it was: a literal copies
// like a match from as far back as its byte value, then puts its byte over the first one. Each
// turn takes two symbols with one refill; a symbol decoded elsewhere refills before and after
// itself.
//
// In a block whose symbols nearly all take the same number of bits (random data, where every
// literal has a code of 8 bits), the second symbol's entry is loaded while the first is decoded,
// at the place it starts if the first takes that number: the two lookups of a turn no longer wait
// for each other, and the guess is checked with a branch the predictor gets right.
template <bool GuessSecond, typename Word = FastWord>
[[gnu::always_inline]] inline bool decodeFastTurns(FastLoopState& state, const Decoder& decoder,
                                                   const std::uint8_t* fastStop, const std::uint8_t* wideEnd) {
    constexpr unsigned WordBits = 8 * sizeof(Word);
    // The bits taken, as the shifts of the buffer read them: bit 5 of an entry is 0, and a shift
    // by a register count masks the count to this width itself, so taking the bits from the entry
    // costs no instruction between one lookup and the next.
    constexpr std::uint32_t ShiftCountMask = WordBits - 1;
    static_assert(MaxEntryBits <= ShiftCountMask);
    Word buffer;
    unsigned count;
    const std::uint8_t* next;
    if constexpr (WordBits == 64) {
        buffer = state.buffer;
        count = state.count;
        next = state.next;
    } else {
        toNarrow(state.count, state.next, buffer, count, next);
    }
    std::uint8_t* dest = state.dest;
    const std::uint32_t* const entries = decoder.symbolEntries();
    const unsigned indexShift = WordBits - decoder.indexBits();
    [[maybe_unused]] const unsigned usualBits = decoder.usualSymbolBits();
    [[maybe_unused]] const bool literalQuads = decoder.usualNearlyAll();
    [[maybe_unused]] const bool literalTriples = literalQuads && 2 * usualBits + decoder.indexBits() <= WordBits;
    bool ok = true;

    // Each symbol takes one entry's bits, or is decoded elsewhere. False when the stream is
    // malformed.
    auto decodeSymbol = [&](std::uint32_t entry) {
        if (entry & SymbolEntry::Elsewhere) [[unlikely]] {
            // A match whose position code did not fit beside its length code: the position is
            // looked up after the length code, unless it is a tree node.
            const unsigned codeBits = entry & ShiftCountMask;
            const PositionEntries& positions = decoder.positions();
            const std::uint32_t position = positions.entry[(buffer << codeBits) >> (WordBits - positions.indexBits)];
            if (codeBits != 0 && !(position & PositionTreeFlag)) {
                buffer <<= codeBits;
                count -= codeBits;
                // The position code and its extra bits take PTTableBits + 11 at most.
                if constexpr (WordBits == 64) {
                    BitReader::refillWide(buffer, count, next);
                } else {
                    refillNarrow(buffer, count, next);
                }
                const std::size_t distance = takePosition(buffer, count, position);
                const std::size_t length = ((entry >> SymbolEntry::LengthShift) & SymbolEntry::LengthMask) + 1;
                copyMatchWide(dest, distance, length);
                dest += length;
                return true;
            }
            if constexpr (WordBits == 64) {
                const ElsewhereResult r = decodeElsewhere(decoder, buffer, count, next, dest);
                buffer = r.buffer;
                count = r.count;
                next = r.next;
                dest += r.produced;
                return r.produced != 0;
            } else {
                std::uint64_t wide;
                unsigned wideCount;
                const std::uint8_t* wideNext;
                toWide(count, next, wide, wideCount, wideNext);
                const ElsewhereResult r = decodeElsewhere(decoder, wide, wideCount, wideNext, dest);
                toNarrow(r.count, r.next, buffer, count, next);
                dest += r.produced;
                return r.produced != 0;
            }
        }
        const unsigned taken = entry & ShiftCountMask;
        if constexpr (GuessSecond) {
            // Such blocks are nearly all literals, so the branch is predicted and a literal costs
            // a few instructions.
            if (!(entry & SymbolEntry::NotLiteral)) [[likely]] {
                buffer <<= taken;
                count -= taken;
                *dest++ = static_cast<std::uint8_t>(entry >> SymbolEntry::ValueShift);
                return true;
            }
        }
        const unsigned extra = (entry >> SymbolEntry::ExtraShift) & SymbolEntry::ExtraMask;
        // The distance, or the byte of a literal (which has no extra bits).
        const std::size_t value = (entry >> SymbolEntry::ValueShift) + takeWithExtraBits(buffer, count, taken, extra);
        const std::size_t length = ((entry >> SymbolEntry::LengthShift) & SymbolEntry::LengthMask) + 1;
        if (entry & SymbolEntry::WideCopy) [[unlikely]] {
            // A longer match, or one that overlaps the bytes it writes within the word.
            copyMatchWide(dest, value, length);
        } else {
            // Literals and matches come in no order a predictor could learn, so both copy: a
            // literal from its byte value's distance (at most 255 bytes back, inside the output
            // here), and then its byte, chosen without a branch, goes over the first one copied.
            const std::uint8_t* const src = dest - value;
            const std::uint8_t matchFirst = *src;
            copyBlind(dest, src);
            *dest = (entry & SymbolEntry::NotLiteral) ? matchFirst : static_cast<std::uint8_t>(value);
        }
        dest += length;
        return true;
    };

    // The first symbol of a turn may produce a whole match before the next starts.
    const std::uint8_t* const turnStop = fastStop - MaxMatch;
    if constexpr (WordBits == 64) {
        BitReader::refillWide(buffer, count, next);
        // A refill advances next by the whole bytes taken since the last one: at most 7, and one right
        // after another not at all. So a turn advances it by 21 bytes at most (its own refill, then
        // the two around a symbol decoded elsewhere, or one each after two of them; the refill
        // between a length code and the position that follows it comes after 12 bits at most, and
        // so advances 2 bytes at most), and its last refill loads at most 14 bytes past where the
        // turn began. This many turns keep every refill at wideEnd or before. The general
        // loop takes the last few symbols of the input and of the block.
        constexpr std::size_t TurnAdvance = 21;
        constexpr std::size_t TurnReach = 14;
        const std::size_t ahead = next <= wideEnd ? static_cast<std::size_t>(wideEnd - next) : 0;
        const std::uint32_t inputTurns =
            ahead >= TurnReach
                ? static_cast<std::uint32_t>(std::min<std::size_t>((ahead - TurnReach) / TurnAdvance + 1, 65536))
                : 0;
        // A turn takes two symbols, or four literals; so a block's symbols take no more turns than
        // half their number.
        const std::uint32_t symbols = std::min(state.blockRemaining, 2 * inputTurns);
        std::uint32_t symbolsLeft = symbols;
        while (symbolsLeft >= 2 && dest < turnStop) {
            // The turn starts with at least the index bits buffered, so the lookup need not wait for the
            // refill.
            const std::uint32_t first = entries[buffer >> indexShift];
            BitReader::refillWide(buffer, count, next);
            // After a refill all 64 bits are the stream's, enough for the guess's index.
            std::uint32_t guess = 0;
            if constexpr (GuessSecond) {
                guess = entries[(buffer << usualBits) >> indexShift];
                if (literalQuads && symbolsLeft >= 4) {
                    // Where nearly every code has the usual length the next four symbols are
                    // looked up at once, at the places they start if the first three have it: four
                    // literals then take one turn. Four indexes fit the 64 bits, since the usual
                    // length is at most CTableBits.
                    const std::uint32_t third = entries[(buffer << (2 * usualBits)) >> indexShift];
                    const std::uint32_t fourth = entries[(buffer << (3 * usualBits)) >> indexShift];
                    const std::uint32_t otherLength =
                        ((first ^ usualBits) | (guess ^ usualBits) | (third ^ usualBits)) & SymbolEntry::TakenMask;
                    if (!((first | guess | third | fourth) & SymbolEntry::NotLiteral) && otherLength == 0) [[likely]] {
                        dest[0] = static_cast<std::uint8_t>(first >> SymbolEntry::ValueShift);
                        dest[1] = static_cast<std::uint8_t>(guess >> SymbolEntry::ValueShift);
                        dest[2] = static_cast<std::uint8_t>(third >> SymbolEntry::ValueShift);
                        dest[3] = static_cast<std::uint8_t>(fourth >> SymbolEntry::ValueShift);
                        dest += 4;
                        const unsigned taken = 3 * usualBits + (fourth & SymbolEntry::TakenMask);
                        buffer <<= taken;
                        count -= taken;
                        symbolsLeft -= 4;
                        continue;
                    }
                }
            }
            if (!decodeSymbol(first)) {
                ok = false;
                break;
            }
            std::uint32_t second;
            if (GuessSecond && __builtin_expect((first & SymbolEntry::TakenMask) == usualBits, 1)) {
                second = guess;
            } else {
                second = entries[buffer >> indexShift];
            }
            if (!decodeSymbol(second)) {
                ok = false;
                break;
            }
            symbolsLeft -= 2;
        }
        state.blockRemaining -= symbols - symbolsLeft;
        state.buffer = buffer;
        state.count = count;
        state.next = next;
    } else {
        // A turn takes one symbol, or two literals in a block of usual code lengths. It moves the
        // stream position by MaxSymbolBits at most, and no load reaches more than 16 bytes past
        // the position's byte (a symbol decoded elsewhere converts to the wide form and refills
        // it), so this many turns keep every load inside the input.
        const std::uint32_t inputTurns =
            next + 8 <= wideEnd ? static_cast<std::uint32_t>(std::min<std::size_t>((wideEnd - next - 8) / 6, 65536)) : 0;
        const std::uint32_t symbols = std::min(state.blockRemaining, inputTurns);
        std::uint32_t symbolsLeft = symbols;
        for (; symbolsLeft >= 2 && dest < turnStop;) {
            refillNarrow(buffer, count, next);
            const std::uint32_t first = entries[buffer >> indexShift];
            if constexpr (GuessSecond) {
                if (literalTriples && symbolsLeft >= 3) {
                    // As the wide loop's four literals: three lookups at once, where the refilled
                    // 32 bits hold three indexes and the three codes fit the counted bits.
                    const std::uint32_t second = entries[(buffer << usualBits) >> indexShift];
                    const std::uint32_t third = entries[(buffer << (2 * usualBits)) >> indexShift];
                    const std::uint32_t otherLength = ((first ^ usualBits) | (second ^ usualBits)) & SymbolEntry::TakenMask;
                    const unsigned taken = 2 * usualBits + (third & SymbolEntry::TakenMask);
                    if (!((first | second | third) & SymbolEntry::NotLiteral) && otherLength == 0 && taken <= count) [[likely]] {
                        dest[0] = static_cast<std::uint8_t>(first >> SymbolEntry::ValueShift);
                        dest[1] = static_cast<std::uint8_t>(second >> SymbolEntry::ValueShift);
                        dest[2] = static_cast<std::uint8_t>(third >> SymbolEntry::ValueShift);
                        dest += 3;
                        buffer <<= taken;
                        count -= taken;
                        symbolsLeft -= 3;
                        continue;
                    }
                }
            }
            if (!decodeSymbol(first)) {
                ok = false;
                break;
            }
            --symbolsLeft;
            if constexpr (GuessSecond) {
                // After a literal (12 bits at most) 20 of the refilled bits are left: enough for
                // the next lookup, and for the next symbol too if that is a literal.
                const std::uint32_t second = entries[buffer >> indexShift];
                if (!((first | second) & SymbolEntry::NotLiteral)) {
                    const unsigned taken = second & ShiftCountMask;
                    buffer <<= taken;
                    count -= taken;
                    *dest++ = static_cast<std::uint8_t>(second >> SymbolEntry::ValueShift);
                    --symbolsLeft;
                }
            }
        }
        state.blockRemaining -= symbols - symbolsLeft;
        toWide(count, next, state.buffer, state.count, state.next);
    }
    state.dest = dest;
    state.entry = decoder.symbolEntries()[state.buffer >> decoder.indexShift()];
    return ok;
}

// The fast loop as compiled for every processor of the target.
template <bool GuessSecond>
[[gnu::noinline]] bool decodeFast(FastLoopState& state, const Decoder& decoder, const std::uint8_t* fastStop,
                                  const std::uint8_t* wideEnd) {
    return decodeFastTurns<GuessSecond>(state, decoder, fastStop, wideEnd);
}

// The same loop for processors with BMI2: 5 to 10 % faster on every stream of the benchmark.
template <bool GuessSecond>
[[gnu::noinline, TINDRA_BMI2_FORM]] bool decodeFastBmi2(FastLoopState& state, const Decoder& decoder,
                                                        const std::uint8_t* fastStop, const std::uint8_t* wideEnd) {
    return decodeFastTurns<GuessSecond>(state, decoder, fastStop, wideEnd);
}

}  // namespace

DecodeReport decodeLh4(std::span<const std::uint8_t> input, std::span<std::uint8_t> output,
                       std::uint32_t decodedSize, std::ostream& messages, std::ostream& progress, DecoderForm form) {
    DecodeReport report;
    const bool bmi2 = form == DecoderForm::Fastest && processorHasBmi2();
    // The window is the history before the first byte: the output itself holds the rest, since
    // every byte produced lands in it at its position.
    std::unique_ptr<std::uint8_t[]> window(new (std::nothrow) std::uint8_t[DictionarySize]);
    if (!window) {
        messages << "\nOut of memory.\n";
        report.failed = true;
        return report;
    }
    std::memset(window.get(), WindowFill, DictionarySize);
    const std::uint8_t* history = window.get() + DictionarySize;  // history[-d] for d <= 4096

    Decoder decoder(input, messages, bmi2);
    PieceCounter pieces(progress);
    std::uint8_t* const out = output.data();
    const std::size_t capacity = output.size();
    // Symbols are decoded while fewer than decodedSize bytes are produced and the output has room.
    std::uint8_t* const stop = out + std::min<std::size_t>(decodedSize, capacity);
    std::uint8_t* const outEnd = out + capacity;
    // Up to here any match (256 bytes at most) may be copied in whole words: the bytes written
    // beyond it lie before stop, so later symbols write them again, and the bytes behind the
    // decoded ones keep what they held. (At 0 the source test below already fails, since every
    // distance is at least 1.)
    const std::size_t limit = static_cast<std::size_t>(stop - out);
    const std::size_t wideCopyLimit = limit >= MaxMatch + WideCopySlack ? limit - (MaxMatch + WideCopySlack) : 0;

    // The bit reader's state lives in locals here, so that stores to the output (which may alias
    // anything) do not force it back to memory on every symbol; the reader gets it back around a
    // block header and near the end of the input. The tables sit in the decoder, at fixed places
    // in this frame.
    BitReader& reader = decoder.bits();
    std::uint64_t buffer;
    unsigned count;
    const std::uint8_t* next;
    auto load = [&] {
        const BitReader::Registers r = reader.save();
        buffer = r.buffer;
        count = r.count;
        next = r.next;
    };
    auto store = [&] { reader.restore({buffer, count, next}); };
    load();
    const std::uint8_t* const wideEnd = input.size() >= 8 ? reader.end() - 8 : nullptr;

    // Keeps at least RefilledBits buffered: one wide load while 8 input bytes are left, then
    // byte-wise with zero bits past the end.
    auto refill = [&] {
        if (next <= wideEnd) [[likely]] {
            BitReader::refillWide(buffer, count, next);
        } else {
            store();
            reader.refill();
            load();
        }
    };
    auto symbolEntry = [&] { return decoder.symbolEntries()[buffer >> decoder.indexShift()]; };

    std::uint8_t* dest = out;
    std::uint32_t blockRemaining = 0;
    // The loop pauses at the end of each 4096-byte piece for its dot.
    std::uint8_t* pauseAt = std::min(stop, out + std::min<std::uint64_t>(pieces.nextPieceEnd(), capacity));
    // The fast loop stops before decodedSize is reached or where a whole match might not fit;
    // the dots of the pieces it completes follow when it returns.
    std::uint8_t* const fastStop = std::min(stop, out + wideCopyLimit);
    // From here on every match source lies in the output.
    std::uint8_t* const fastStart = out + std::min<std::size_t>(DictionarySize, capacity);
    // Each turn starts with at least MaxSymbolBits buffered and with the table entry of the next
    // character/length code already loaded, so the lookup of the next symbol overlaps the copy of
    // this one. The entry is used only within the block it came from.
    std::uint32_t entry = 0;
    for (;;) {
        if (dest >= pauseAt) {
            pieces.advanceTo(static_cast<std::size_t>(dest - out));
            if (dest >= stop) break;
            pauseAt = std::min(stop, out + std::min<std::uint64_t>(pieces.nextPieceEnd(), capacity));
        }
        // A turn of the fast loop takes two symbols at least.
        if (blockRemaining >= 2 && dest >= fastStart && dest < fastStop && next <= wideEnd) {
            FastLoopState state{buffer, count, next, dest, blockRemaining, entry};
            const std::uint8_t* const before = dest;
            const bool guessSecond = decoder.usualSymbolBits() != 0;
            bool ok;
            if (bmi2) {
                ok = guessSecond ? decodeFastBmi2<true>(state, decoder, fastStop, wideEnd)
                                 : decodeFastBmi2<false>(state, decoder, fastStop, wideEnd);
            } else {
                ok = guessSecond ? decodeFast<true>(state, decoder, fastStop, wideEnd)
                                 : decodeFast<false>(state, decoder, fastStop, wideEnd);
            }
            buffer = state.buffer;
            count = state.count;
            next = state.next;
            dest = state.dest;
            blockRemaining = state.blockRemaining;
            entry = state.entry;
            if (!ok) {
                report.failed = true;
                break;
            }
            // Near the end of a block, of the input or of the fast part of the output it may take
            // no whole turn: the symbol is then decoded here.
            if (dest != before) continue;
        }
        if (blockRemaining == 0) {
            store();
            blockRemaining = decoder.readBlockHeader();
            load();
            if (blockRemaining == 0) {
                report.failed = true;
                break;
            }
            refill();
            entry = symbolEntry();
            // The block's first symbols go to the fast loop where it can take them.
            continue;
        }
        --blockRemaining;
        if (count < MaxSymbolBits) refill();

        const TakenSymbol symbol = takeSymbol(decoder, buffer, count, entry);
        if (symbol.length == 1) {
            *dest++ = static_cast<std::uint8_t>(symbol.value);
            // A literal takes 16 bits at most, so the buffer still holds the next index.
            entry = symbolEntry();
            continue;
        }
        const std::size_t length = symbol.length;
        const std::size_t distance = symbol.value;
        if (distance == 0) {
            report.failed = true;
            break;
        }
        refill();
        entry = symbolEntry();

        const std::size_t room = static_cast<std::size_t>(outEnd - dest);
        if (length > room) {
            report.failed = true;
            break;
        }
        const std::size_t produced = static_cast<std::size_t>(dest - out);
        if (distance <= produced && produced <= wideCopyLimit) [[likely]] {
            copyMatchWide(dest, distance, length);
        } else if (distance <= produced) {
            const std::uint8_t* src = dest - distance;
            for (std::size_t k = 0; k < length; ++k) dest[k] = src[k];
        } else {
            copyMatchNarrow(out, produced, history, distance, length);
        }
        dest += length;
    }
    const std::size_t produced = static_cast<std::size_t>(dest - out);
    // A decodedSize beyond the output cannot be reached.
    if (produced < decodedSize && !report.failed) report.failed = true;
    store();
    pieces.finish(produced);
    report.produced = produced;
    // The byte-wise reader of the format keeps 16 bits ahead of the bits it has used.
    report.consumedBytes = (decoder.consumedBits() + 16 + 7) / 8;
    return report;
}

}  // namespace tindra::lh4
