// Reads a -lh4- stream most significant bit first. Once the compressed bytes are used up the
// stream continues with zero bits; the reader never touches a byte outside [data, data + size).
#pragma once

#include <bit>
#include <cstddef>
#include <cstdint>
#include <cstring>

namespace tindra::lh4 {

class BitReader {
public:
    // Bits refill() leaves buffered at least.
    static constexpr unsigned RefilledBits = 56;
    // The bits of a count that a shift of the buffer uses: on x86 a shift by a register count
    // masks the count so itself, so a count masked to this width costs no instruction.
    static constexpr unsigned ShiftCountMask = 63;

    BitReader(const std::uint8_t* data, std::size_t size) : begin_(data), next_(data), end_(data + size) { refill(); }

    // The next n bits (0 < n <= 32) as a number, not consumed. Call refill() first when fewer than
    // n bits may be buffered.
    std::uint32_t peek(unsigned n) const { return static_cast<std::uint32_t>(buffer_ >> (64 - n)); }
    void skip(unsigned n) {
        buffer_ <<= n;
        count_ -= n;
    }
    // Consumes n bits (0..16) and returns them.
    std::uint32_t getBits(unsigned n) {
        if (n == 0) return 0;
        refill();
        const std::uint32_t value = peek(n);
        skip(n);
        return value;
    }
    // Consumes n bits (0..32) from a buffer that holds them, without a branch on n, and returns a
    // number whose lowest n bits are them; the bits above them are not cleared.
    std::uint32_t takeUnmasked(unsigned n) {
        const auto value = static_cast<std::uint32_t>(std::rotl(buffer_, static_cast<int>(n)));
        skip(n);
        return value;
    }
    // Tops the buffer up to at least 56 bits. While 8 bytes are left a wide load does it whatever
    // the count, so the reader takes no branch that depends on how many bits the last codes took.
    void refill() {
        if (end_ - next_ >= 8) {
            refillWide(buffer_, count_, next_);
            return;
        }
        while (count_ <= 56) {
            std::uint64_t byte = 0;
            if (next_ < end_) {
                byte = *next_++;
            } else {
                ++zeroBytes_;
            }
            buffer_ |= byte << (56 - count_);
            count_ += 8;
        }
    }
    // Bits taken from the stream so far.
    std::uint64_t consumedBits() const { return (std::uint64_t(next_ - begin_) + zeroBytes_) * 8 - count_; }
    unsigned buffered() const { return count_; }

    // The reader's state, for a loop that keeps it in registers between block headers: it may
    // refill with refillWide while at least 8 bytes are left before end(), and hands the state back
    // before the reader is used again.
    struct Registers {
        std::uint64_t buffer;  // left-aligned; the bits below count are zero or the stream's next bits
        unsigned count;
        const std::uint8_t* next;
    };
    Registers save() const { return {buffer_, count_, next_}; }
    void restore(const Registers& r) {
        buffer_ = r.buffer;
        count_ = r.count;
        next_ = r.next;
    }
    const std::uint8_t* end() const { return end_; }

    // Loads 8 bytes at next (which must all lie inside the input) and keeps the whole bytes that
    // fit: afterwards 56 <= count <= 63. The bits it reads beyond those are the stream's own next
    // bits, so leaving them in the buffer changes nothing.
    static void refillWide(std::uint64_t& buffer, unsigned& count, const std::uint8_t*& next) {
        std::uint64_t word;
        std::memcpy(&word, next, 8);
        if constexpr (std::endian::native == std::endian::little) word = __builtin_bswap64(word);
        buffer |= word >> count;
        next += (63 - count) >> 3;
        count |= 56;
    }

private:
    std::uint64_t buffer_ = 0;  // left-aligned
    unsigned count_ = 0;        // valid bits in buffer_
    std::uint64_t zeroBytes_ = 0;  // zero bytes supplied past the end
    const std::uint8_t* begin_;
    const std::uint8_t* next_;
    const std::uint8_t* end_;
};

}  // namespace tindra::lh4
