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

class Decoder {
public:
    Decoder(std::span<const std::uint8_t> input, std::ostream& messages)
        : bits_(input.data(), input.size()), messages_(messages) {}

    // Reads a block header; false when the decode must stop.
    bool readBlockHeader(std::uint32_t& blockRemaining) {
        blockRemaining = bits_.getBits(16);
        if (blockRemaining == 0) blockRemaining = 65536;
        return readPtLengths(NT, TBIT, NTSpecialPosition) && readCLengths() && readPtLengths(NP, PBIT, -1);
    }

    // The next character/length symbol, or NC when the tree is malformed.
    unsigned decodeC() {
        bits_.refill();
        unsigned j = t_.cTable[bits_.peek(CTableBits)];
        if (j < NC) {
            bits_.skip(t_.cLength[j]);
            return j;
        }
        j = walkTree(j, NC, CTableBits);
        if (j < NC) bits_.skip(t_.cLength[j]);
        return j;
    }

    // The next position (0..4095), or -1 when the tree is malformed.
    int decodePosition() {
        bits_.refill();
        unsigned j = t_.ptTable[bits_.peek(PTTableBits)];
        if (j >= NP) {
            j = walkTree(j, NP, PTTableBits);
            if (j >= NP) return -1;
        }
        bits_.skip(t_.ptLength[j]);
        if (j <= 1) return static_cast<int>(j);
        return static_cast<int>((1u << (j - 1)) + takeBits(j - 1));
    }

    std::uint64_t consumedBits() const { return bits_.consumedBits(); }

private:
    std::uint32_t takeBits(unsigned n) {
        const std::uint32_t value = bits_.peek(n);
        bits_.skip(n);
        return value;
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
    std::size_t produced = 0;
    std::uint32_t blockRemaining = 0;
    std::uint64_t nextPieceEnd = pieces.nextPieceEnd();

    while (produced < decodedSize) {
        if (blockRemaining == 0 && !decoder.readBlockHeader(blockRemaining)) {
            report.failed = true;
            break;
        }
        --blockRemaining;
        const unsigned symbol = decoder.decodeC();
        if (symbol < 256) {
            if (produced >= capacity) {
                report.failed = true;
                break;
            }
            out[produced++] = static_cast<std::uint8_t>(symbol);
        } else {
            if (symbol >= NC) {
                report.failed = true;
                break;
            }
            const std::size_t count = symbol - (256 - Threshold);
            const int position = decoder.decodePosition();
            if (position < 0 || count > capacity - std::min(produced, capacity)) {
                report.failed = true;
                break;
            }
            const std::size_t distance = static_cast<std::size_t>(position) + 1;
            std::uint8_t* dest = out + produced;
            if (distance <= produced) {
                const std::uint8_t* src = dest - distance;
                if (distance >= count) {
                    std::memcpy(dest, src, count);
                } else if (distance == 1) {
                    std::memset(dest, *src, count);
                } else {
                    for (std::size_t k = 0; k < count; ++k) dest[k] = src[k];
                }
            } else {
                // The match starts before the first byte, in the space-filled window.
                for (std::size_t k = 0; k < count; ++k) {
                    const std::ptrdiff_t from = static_cast<std::ptrdiff_t>(produced + k) -
                                                static_cast<std::ptrdiff_t>(distance);
                    dest[k] = from < 0 ? history[from] : out[from];
                }
            }
            produced += count;
        }
        if (produced >= nextPieceEnd) {
            pieces.advanceTo(produced);
            nextPieceEnd = pieces.nextPieceEnd();
        }
    }
    pieces.finish(produced);
    report.produced = produced;
    // The byte-wise reader of the format keeps 16 bits ahead of the bits it has used.
    report.consumedBytes = (decoder.consumedBits() + 16 + 7) / 8;
    return report;
}

}  // namespace tindra::lh4
