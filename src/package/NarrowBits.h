// A 32-bit form of the bit reader's state, for loops that would otherwise keep a 64-bit buffer in
// a register pair on a 32-bit target. A refill loads 4 bytes and leaves all 32 bits the stream's,
// 24 to 31 of them counted. Both forms read only bytes before the position's byte + 8, which the
// callers keep inside the input.
#pragma once

#include <bit>
#include <cstdint>
#include <cstring>

#include "package/BitReader.h"

namespace tindra::lh4 {

inline std::uint32_t loadBigEndian32(const std::uint8_t* at) {
    std::uint32_t word;
    std::memcpy(&word, at, 4);
    if constexpr (std::endian::native == std::endian::little) word = __builtin_bswap32(word);
    return word;
}

// Needs count <= 31; leaves 24 <= count <= 31.
inline void refillNarrow(std::uint32_t& buffer, unsigned& count, const std::uint8_t*& next) {
    buffer |= loadBigEndian32(next) >> count;
    next += (31 - count) >> 3;
    count |= 24;
}

// The same stream position in the other form: back to the byte that holds the next unread bit,
// then one load.
inline void toNarrow(unsigned wideCount, const std::uint8_t* wideNext, std::uint32_t& buffer, unsigned& count,
                     const std::uint8_t*& next) {
    const unsigned bytesBack = (wideCount + 7) / 8;
    const unsigned skip = bytesBack * 8 - wideCount;
    next = wideNext - bytesBack;
    buffer = loadBigEndian32(next) << skip;
    count = 24 - skip;
    next += 3;
}
inline void toWide(unsigned narrowCount, const std::uint8_t* narrowNext, std::uint64_t& buffer, unsigned& count,
                   const std::uint8_t*& next) {
    const unsigned bytesBack = (narrowCount + 7) / 8;
    const unsigned skip = bytesBack * 8 - narrowCount;
    next = narrowNext - bytesBack;
    buffer = 0;
    count = 0;
    BitReader::refillWide(buffer, count, next);
    buffer <<= skip;
    count -= skip;
}

// The reader's operations on the 32-bit form, for code that reads at most RefilledBits after
// each refill and stays 8 bytes or more before the end of the input.
class NarrowBits {
public:
    static constexpr unsigned RefilledBits = 24;

    explicit NarrowBits(const BitReader::Registers& wide) { toNarrow(wide.count, wide.next, buffer_, count_, next_); }
    BitReader::Registers wide() const {
        BitReader::Registers r{};
        toWide(count_, next_, r.buffer, r.count, r.next);
        return r;
    }

    void refill() { refillNarrow(buffer_, count_, next_); }
    // The next n bits (0 < n <= 16), not consumed.
    std::uint32_t peek(unsigned n) const { return buffer_ >> (32 - n); }
    void skip(unsigned n) {
        buffer_ <<= n;
        count_ -= n;
    }
    // Consumes n bits (0..31) without a branch on n and returns a number whose lowest n bits are
    // them; the bits above them are not cleared.
    std::uint32_t takeUnmasked(unsigned n) {
        const std::uint32_t value = std::rotl(buffer_, static_cast<int>(n));
        skip(n);
        return value;
    }

private:
    std::uint32_t buffer_;
    unsigned count_;
    const std::uint8_t* next_;
};

}  // namespace tindra::lh4
