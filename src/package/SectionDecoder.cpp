#include "package/SectionDecoder.h"

#include <algorithm>
#include <cstring>
#include <memory>
#include <new>
#include <ostream>

#include "package/BitReader.h"
#include "package/HuffmanTable.h"
#include "package/Lh4Format.h"

namespace tindra::lh4 {

namespace {

constexpr std::uint8_t WindowFill = 0x20;

// The code tables of the current block. The tree arrays are shared by the three alphabets, and
// ptLength/ptTable by NT and NP, since the NT code is needed only while the NC lengths are read.
struct BlockTables {
    std::uint8_t cLength[NC];
    std::uint8_t ptLength[NT];
    std::uint16_t cTable[1u << CTableBits];
    std::uint16_t ptTable[1u << PTTableBits];
    std::uint16_t left[TreeNodes];
    std::uint16_t right[TreeNodes];
};

// A table entry for the symbol loop: the symbol (or tree node) in the low 16 bits and, for a
// symbol, its code length above them, so one load gives both.
constexpr unsigned EntryShift = 16;
constexpr std::uint32_t EntrySymbolMask = 0xFFFF;

class Decoder {
public:
    Decoder(std::span<const std::uint8_t> input, std::ostream& messages)
        : bits_(input.data(), input.size()), messages_(messages) {}

    // Reads a block header; false when the decode must stop.
    bool readBlockHeader(std::uint32_t& blockRemaining) {
        blockRemaining = bits_.getBits(16);
        if (blockRemaining == 0) blockRemaining = 65536;
        if (!(readPtLengths(NT, TBIT, NTSpecialPosition) && readCLengths() && readPtLengths(NP, PBIT, -1))) return false;
        packEntries(t_.cTable, 1u << CTableBits, t_.cLength, NC, cEntries_);
        packEntries(t_.ptTable, 1u << PTTableBits, t_.ptLength, NP, pEntries_);
        return true;
    }

    BitReader& bits() { return bits_; }
    const std::uint32_t* cEntries() const { return cEntries_; }
    const std::uint32_t* pEntries() const { return pEntries_; }
    const std::uint16_t* left() const { return t_.left; }
    const std::uint16_t* right() const { return t_.right; }
    const std::uint8_t* cLength() const { return t_.cLength; }
    const std::uint8_t* ptLength() const { return t_.ptLength; }
    std::uint64_t consumedBits() const { return bits_.consumedBits(); }

private:
    static void packEntries(const std::uint16_t* table, unsigned size, const std::uint8_t* lengths, unsigned n,
                            std::uint32_t* entries) {
        for (unsigned i = 0; i < size; ++i) {
            const std::uint32_t v = table[i];
            entries[i] = v < n ? v | (std::uint32_t{lengths[v]} << EntryShift) : v;
        }
    }

    // Walks the tree below table entry j with the bits after the first tableBits; the 16-bit
    // window of the format bounds the walk.
    unsigned walkTree(unsigned j, unsigned n, unsigned tableBits) {
        const std::uint32_t code = bits_.peek(MaxCodeLength);
        std::uint32_t mask = 1u << (MaxCodeLength - 1 - tableBits);
        while (j >= n) {
            if (mask == 0 || j >= TreeNodes) return n;
            j = (code & mask) ? t_.right[j] : t_.left[j];
            mask >>= 1;
        }
        return j;
    }

    // The builder reports its failures itself; any of them ends the decode.
    bool buildTable(unsigned n, const std::uint8_t* lengths, unsigned tableBits, std::uint16_t* table) {
        return buildHuffmanTable(n, lengths, tableBits, table, t_.left, t_.right, TreeNodes, messages_) == 0;
    }

    // Code lengths of NT or NP; an alphabet sent with a count of 0 is one symbol of 0 bits.
    bool readPtLengths(unsigned nn, unsigned width, int specialPosition) {
        const unsigned n = bits_.getBits(width);
        if (n == 0) {
            const unsigned c = bits_.getBits(width);
            if (c >= nn) return false;
            std::fill_n(t_.ptLength, nn, std::uint8_t{0});
            std::fill_n(t_.ptTable, 1u << PTTableBits, static_cast<std::uint16_t>(c));
            return true;
        }
        if (n > nn) return false;
        unsigned i = 0;
        while (i < n) {
            bits_.refill();
            unsigned c = bits_.peek(3);
            if (c == 7) {
                // 111 then one more for each 1-bit, up to the end of the format's 16-bit window.
                std::uint32_t mask = 1u << 12;
                const std::uint32_t window = bits_.peek(16);
                while (mask & window) {
                    mask >>= 1;
                    ++c;
                }
            }
            bits_.skip(c < 7 ? 3 : c - 3);
            t_.ptLength[i++] = static_cast<std::uint8_t>(c);
            if (static_cast<int>(i) == specialPosition) {
                const unsigned zeros = bits_.getBits(2);
                if (i + zeros > nn) return false;
                for (unsigned k = 0; k < zeros; ++k) t_.ptLength[i++] = 0;
            }
        }
        std::fill(t_.ptLength + i, t_.ptLength + nn, std::uint8_t{0});
        return buildTable(nn, t_.ptLength, PTTableBits, t_.ptTable);
    }

    bool readCLengths() {
        const unsigned n = bits_.getBits(CBIT);
        if (n == 0) {
            const unsigned c = bits_.getBits(CBIT);
            if (c >= NC) return false;
            std::fill_n(t_.cLength, NC, std::uint8_t{0});
            std::fill_n(t_.cTable, 1u << CTableBits, static_cast<std::uint16_t>(c));
            return true;
        }
        if (n > NC) return false;
        unsigned i = 0;
        while (i < n) {
            bits_.refill();
            unsigned c = t_.ptTable[bits_.peek(PTTableBits)];
            if (c >= NT) {
                c = walkTree(c, NT, PTTableBits);
                if (c >= NT) return false;
            }
            bits_.skip(t_.ptLength[c]);
            if (c <= 2) {
                unsigned zeros = 1;
                if (c == 1) zeros = bits_.getBits(4) + 3;
                if (c == 2) zeros = bits_.getBits(CBIT) + 20;
                if (i + zeros > NC) return false;
                std::fill_n(t_.cLength + i, zeros, std::uint8_t{0});
                i += zeros;
            } else {
                t_.cLength[i++] = static_cast<std::uint8_t>(c - 2);
            }
        }
        std::fill(t_.cLength + i, t_.cLength + NC, std::uint8_t{0});
        return buildTable(NC, t_.cLength, CTableBits, t_.cTable);
    }

    BitReader bits_;
    std::ostream& messages_;
    BlockTables t_;
    std::uint32_t cEntries_[1u << CTableBits];
    std::uint32_t pEntries_[1u << PTTableBits];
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
// that dest + count + 7 is still inside it, so whole 8-byte words may be copied.
inline void copyMatchWide(std::uint8_t* dest, std::size_t distance, std::size_t count) {
    const std::uint8_t* src = dest - distance;
    if (distance >= 8) {
        // Each word reads only bytes written before it; a match has at least 3 bytes.
        std::size_t k = 0;
        do {
            std::memcpy(dest + k, src + k, 8);
            k += 8;
        } while (k < count);
    } else if (distance == 1) {
        std::memset(dest, *src, count);
    } else {
        for (std::size_t k = 0; k < count; ++k) dest[k] = src[k];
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
// A refill leaves at least this many bits buffered.
constexpr unsigned RefilledBits = 56;
static_assert(MaxSymbolBits <= RefilledBits);

}  // namespace

DecodeReport decodeLh4(std::span<const std::uint8_t> input, std::span<std::uint8_t> output,
                       std::uint32_t decodedSize, std::ostream& messages, std::ostream& progress) {
    DecodeReport report;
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

    Decoder decoder(input, messages);
    PieceCounter pieces(progress);
    std::uint8_t* const out = output.data();
    const std::size_t capacity = output.size();
    // Symbols are decoded while fewer than decodedSize bytes are produced and the output has room.
    const std::size_t limit = std::min<std::size_t>(decodedSize, capacity);
    std::uint32_t blockRemaining = 0;
    const std::uint64_t nextPieceEnd = pieces.nextPieceEnd();

    // The bit reader's state lives in locals here, so that stores to the output (which may alias
    // anything) do not force it back to memory on every symbol. The tables sit in the decoder, at
    // fixed places in this frame.
    BitReader& reader = decoder.bits();
    BitReader::Registers r = reader.save();
    const std::uint8_t* const wideEnd = input.size() >= 8 ? reader.end() - 8 : nullptr;

    // The bits after the first tableBits of the buffer walk the tree from node j; n when the walk
    // leaves the tree or the 16-bit code window.
    auto walkTree = [&](unsigned j, unsigned n, unsigned tableBits) {
        const std::uint32_t code = static_cast<std::uint32_t>(r.buffer >> (64 - MaxCodeLength));
        std::uint32_t mask = 1u << (MaxCodeLength - 1 - tableBits);
        while (j >= n) {
            if (mask == 0 || j >= TreeNodes) return n;
            j = (code & mask) ? decoder.right()[j] : decoder.left()[j];
            mask >>= 1;
        }
        return j;
    };
    auto skipBits = [&](unsigned n) {
        r.buffer <<= n;
        r.count -= n;
    };

    // Keeps at least 56 bits buffered: one wide load while 8 input bytes are left, then byte-wise
    // with zero bits past the end.
    auto refill = [&] {
        if (r.next <= wideEnd) [[likely]] {
            BitReader::refillWide(r.buffer, r.count, r.next);
        } else {
            reader.restore(r);
            reader.refill();
            r = reader.save();
        }
    };
    auto cEntry = [&] { return decoder.cEntries()[r.buffer >> (64 - CTableBits)]; };

    std::uint8_t* dest = out;
    std::uint8_t* const stop = out + limit;
    std::uint8_t* const outEnd = out + capacity;
    std::uint8_t* pieceEnd = out + std::min<std::uint64_t>(nextPieceEnd, capacity);
    // Each turn starts with at least RefilledBits buffered (a symbol takes at most MaxSymbolBits) and with the
    // table entry of the next character/length code already loaded, so the lookup of the next
    // symbol overlaps the copy of this one. The entry is used only within the block it came from.
    std::uint32_t entry = 0;
    while (dest < stop) {
        if (blockRemaining == 0) {
            reader.restore(r);
            const bool ok = decoder.readBlockHeader(blockRemaining);
            r = reader.save();
            if (!ok) {
                report.failed = true;
                break;
            }
            refill();
            entry = cEntry();
        }
        --blockRemaining;
        if (r.count < MaxSymbolBits) refill();

        unsigned symbol = entry & EntrySymbolMask;
        // Both things that can follow this code are looked up before we know which one does: the
        // next code if this is a literal, the position if it is a length. That keeps the loads off
        // the path that waits for the literal-or-match decision.
        unsigned codeLength = entry >> EntryShift;
        std::uint64_t afterCode = r.buffer << codeLength;
        if (symbol >= NC) [[unlikely]] {
            // A code longer than the table: the entry is a tree node and carries no length.
            symbol = walkTree(symbol, NC, CTableBits);
            if (symbol >= NC) {
                report.failed = true;
                break;
            }
            codeLength = decoder.cLength()[symbol];
            afterCode = r.buffer << codeLength;
        }
        const std::uint32_t entryAfterLiteral = decoder.cEntries()[afterCode >> (64 - CTableBits)];
        const std::uint32_t pEntry = decoder.pEntries()[afterCode >> (64 - PTTableBits)];
        r.buffer = afterCode;
        r.count -= codeLength;
        if (symbol < 256) {
            *dest++ = static_cast<std::uint8_t>(symbol);
            entry = entryAfterLiteral;
        } else {
            const std::size_t count = symbol - (256 - Threshold);
            unsigned j = pEntry & EntrySymbolMask;
            if (j < NP) [[likely]] {
                skipBits(pEntry >> EntryShift);
            } else {
                j = walkTree(j, NP, PTTableBits);
                if (j >= NP) {
                    report.failed = true;
                    break;
                }
                skipBits(decoder.ptLength()[j]);
            }
            std::size_t distance = j + 1;
            if (j > 1) {
                const unsigned extra = j - 1;
                distance = (std::size_t{1} << extra) + static_cast<std::size_t>(r.buffer >> (64 - extra)) + 1;
                skipBits(extra);
            }
            refill();
            entry = cEntry();

            const std::size_t room = static_cast<std::size_t>(outEnd - dest);
            if (count > room) {
                report.failed = true;
                break;
            }
            const std::size_t produced = static_cast<std::size_t>(dest - out);
            if (distance <= produced && count + 7 <= room) [[likely]] {
                copyMatchWide(dest, distance, count);
            } else if (distance <= produced) {
                for (std::size_t k = 0; k < count; ++k) dest[k] = dest[k - distance];
            } else {
                copyMatchNarrow(out, produced, history, distance, count);
            }
            dest += count;
        }
        if (dest >= pieceEnd) {
            pieces.advanceTo(static_cast<std::size_t>(dest - out));
            pieceEnd = out + std::min<std::uint64_t>(pieces.nextPieceEnd(), capacity);
        }
    }
    const std::size_t produced = static_cast<std::size_t>(dest - out);
    // A decodedSize beyond the output cannot be reached.
    if (produced < decodedSize && !report.failed) report.failed = true;
    reader.restore(r);
    pieces.finish(produced);
    report.produced = produced;
    // The byte-wise reader of the format keeps 16 bits ahead of the bits it has used.
    report.consumedBytes = (decoder.consumedBits() + 16 + 7) / 8;
    return report;
}

}  // namespace tindra::lh4
