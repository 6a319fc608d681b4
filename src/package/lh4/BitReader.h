// Reads a -lh4- stream most significant bit first, in a buffer of the machine word. Past the last
// compressed byte the stream goes on with zero bits; no byte outside the input is ever read.
#pragma once

#include <bit>
#include <climits>
#include <cstddef>
#include <cstdint>
#include <cstring>

namespace tindra::lh4 {

using BitWord = std::uintptr_t;
inline constexpr unsigned WordBits = sizeof(BitWord) * CHAR_BIT;
inline constexpr unsigned WordBytes = sizeof(BitWord);
// Bits a refill leaves buffered at least: whole bytes only, so up to 7 bits of the word stay free.
inline constexpr unsigned RefilledBits = WordBits - 8;

class BitReader {
public:
    BitReader(const std::uint8_t* data, std::size_t size) : begin_(data), next_(data), end_(data + size) {}

    // The next n bits (1..16) as a number, not consumed; they must be buffered.
    unsigned peek(unsigned n) const { return static_cast<unsigned>(buffer_ >> (WordBits - n)); }
    void skip(unsigned n) {
        buffer_ <<= n;
        count_ -= n;
    }
    // Consumes n bits (0..16) and returns them.
    unsigned getBits(unsigned n) {
        if (n == 0) return 0;
        refill();
        const unsigned value = peek(n);
        skip(n);
        return value;
    }

    // Tops the buffer up to RefilledBits at least.
    void refill() {
        if (canRefillWhole()) {
            refillWhole();
            return;
        }
        while (count_ < RefilledBits) {
            BitWord byte = 0;
            if (next_ < end_) {
                byte = *next_++;
            } else {
                ++zeroBytes_;
            }
            buffer_ |= byte << (RefilledBits - count_);
            count_ += 8;
        }
    }
    bool canRefillWhole() const { return bytesLeft() >= WordBytes; }
    std::size_t bytesLeft() const { return static_cast<std::size_t>(end_ - next_); }
    // One load of a whole word at next, which must lie inside the input: the bytes that fit are
    // counted. The bits of the next byte that also land in the buffer below the count are the
    // stream's own, so a later refill ORs the same bits over them.
    void refillWhole() {
        BitWord word;
        std::memcpy(&word, next_, WordBytes);
        if constexpr (std::endian::native == std::endian::little) word = byteSwap(word);
        buffer_ |= word >> count_;
        next_ += (WordBits - 1 - count_) / 8;
        count_ |= RefilledBits;
    }

    const std::uint8_t* next() const { return next_; }
    // Bits taken from the stream so far, zero bits past its end included.
    std::uint64_t consumedBits() const {
        return (static_cast<std::uint64_t>(next_ - begin_) + zeroBytes_) * 8 - count_;
    }

private:
    static BitWord byteSwap(BitWord word) {
        if constexpr (WordBytes == 8) {
            return static_cast<BitWord>(__builtin_bswap64(word));
        } else {
            return static_cast<BitWord>(__builtin_bswap32(static_cast<std::uint32_t>(word)));
        }
    }

    BitWord buffer_ = 0;  // left-aligned; below count_ zero or the stream's next bits
    unsigned count_ = 0;  // bits buffered
    std::uint64_t zeroBytes_ = 0;  // zero bytes supplied past the end
    const std::uint8_t* begin_;
    const std::uint8_t* next_;
    const std::uint8_t* end_;
};

}  // namespace tindra::lh4
