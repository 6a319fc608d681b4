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
    BitReader(const std::uint8_t* data, std::size_t size) : next_(data), end_(data + size) { refill(); }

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
    // Tops the buffer up to at least 56 bits.
    void refill() {
        if (count_ > 56) return;
        if (end_ - next_ >= 8) {
            std::uint64_t word;
            std::memcpy(&word, next_, 8);
            word = toBigEndian(word);
            buffer_ |= word >> count_;
            const unsigned taken = (63 - count_) >> 3;
            next_ += taken;
            loadedBytes_ += taken;
            count_ += taken * 8;
            return;
        }
        while (count_ <= 56) {
            const std::uint64_t byte = next_ < end_ ? *next_++ : 0;
            buffer_ |= byte << (56 - count_);
            count_ += 8;
            ++loadedBytes_;
        }
    }
    // Bits taken from the stream so far.
    std::uint64_t consumedBits() const { return loadedBytes_ * 8 - count_; }
    unsigned buffered() const { return count_; }

private:
    static std::uint64_t toBigEndian(std::uint64_t word) {
        if constexpr (std::endian::native == std::endian::little) return __builtin_bswap64(word);
        return word;
    }
    std::uint64_t buffer_ = 0;  // left-aligned
    unsigned count_ = 0;        // valid bits in buffer_
    std::uint64_t loadedBytes_ = 0;
    const std::uint8_t* next_;
    const std::uint8_t* end_;
};

}  // namespace tindra::lh4
