// A 32-bit form of the bit reader's state, for loops that would otherwise keep a 64-bit buffer in
// a register pair on a 32-bit target. A refill loads 4 bytes and leaves all 32 bits the stream's,
// 24 to 31 of them counted. Both forms read only bytes before the position's byte + 8, which the
// callers keep inside the input.
#pragma once

#include <bit>
#include <cstdint>

#include "package/BigEndian.h"
#include "package/BitReader.h"

namespace tindra::lh4 {

// Needs count <= 31; leaves 24 <= count <= 31.
inline void refillNarrow(std::uint32_t& buffer, unsigned& count, const std::uint8_t*& next) {
    buffer |= readBigEndian32(next) >> count;
    next += (31 - count) >> 3;
    count |= 24;
}

// The byte that holds the next unread bit of a buffer that has count bits read ahead of next, and
// how many of that byte's bits are already taken.
struct UnreadBit {
    const std::uint8_t* byte;
    unsigned taken;
};
inline UnreadBit unreadBit(unsigned count, const std::uint8_t* next) {
    const unsigned bytesBack = (count + 7) / 8;
    return {next - bytesBack, bytesBack * 8 - count};
}

// The same stream position in the other form: back to the byte that holds the next unread bit,
// then one load.
inline void toNarrow(unsigned wideCount, const std::uint8_t* wideNext, std::uint32_t& buffer, unsigned& count,
                     const std::uint8_t*& next) {
    const UnreadBit at = unreadBit(wideCount, wideNext);
    buffer = readBigEndian32(at.byte) << at.taken;
    count = 24 - at.taken;
    next = at.byte + 3;
}
inline void toWide(unsigned narrowCount, const std::uint8_t* narrowNext, std::uint64_t& buffer, unsigned& count,
                   const std::uint8_t*& next) {
    const UnreadBit at = unreadBit(narrowCount, narrowNext);
    next = at.byte;
    buffer = 0;
    count = 0;
    BitReader::refillWide(buffer, count, next);
    buffer <<= at.taken;
    count -= at.taken;
}

// The reader's operations on the 32-bit form, for code that reads at most RefilledBits after
// each refill and stays 8 bytes or more before the end of the input.
class NarrowBits {
public:
    static constexpr unsigned RefilledBits = 24;
    // The bits of a count that a shift of the buffer uses: on x86 a shift by a register count
    // masks the count so itself, so a count masked to this width costs no instruction.
    static constexpr unsigned ShiftCountMask = 31;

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
