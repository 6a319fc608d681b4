// Writes bits most significant first, as the -lh4- reader takes them.
#pragma once

#include <cstdint>
#include <vector>

namespace tindra::packtools {

class BitWriter {
public:
    // Appends the low n bits (0..32) of value.
    void putBits(unsigned n, std::uint32_t value) {
        for (unsigned i = n; i-- > 0;) {
            current_ = static_cast<std::uint8_t>((current_ << 1) | ((value >> i) & 1u));
            if (++used_ == 8) {
                bytes_.push_back(current_);
                current_ = 0;
                used_ = 0;
            }
        }
    }
    // The bytes written, the last one padded with zero bits.
    std::vector<std::uint8_t> finish() {
        if (used_ > 0) bytes_.push_back(static_cast<std::uint8_t>(current_ << (8 - used_)));
        current_ = 0;
        used_ = 0;
        return std::move(bytes_);
    }
    std::size_t bitCount() const { return bytes_.size() * 8 + used_; }

private:
    std::vector<std::uint8_t> bytes_;
    std::uint8_t current_ = 0;
    unsigned used_ = 0;
};

}  // namespace tindra::packtools
