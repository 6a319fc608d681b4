// A stream in memory read through the callback shape that C decoder libraries take
// (size_t read(void* buffer, size_t length, void* user)): the reference decoders that our own is
// measured and fuzzed against read our streams this way.
#pragma once

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstring>

namespace tindra::packtools {

struct MemoryStreamSource {
    const std::uint8_t* next;
    std::size_t left;
};

// Copies up to `length` bytes of the MemoryStreamSource `data` into `buffer`; 0 at the end.
inline std::size_t readFromMemoryStream(void* buffer, std::size_t length, void* data) {
    auto* source = static_cast<MemoryStreamSource*>(data);
    const std::size_t n = std::min(length, source->left);
    std::memcpy(buffer, source->next, n);
    source->next += n;
    source->left -= n;
    return n;
}

}  // namespace tindra::packtools
