// Code lengths of a Huffman code limited to a longest code, and the canonical codes they give.
#pragma once

#include <cstdint>
#include <vector>

namespace tindra::packtools {

// Lengths (0 for an unused symbol) of an optimal-or-close prefix code no longer than maxLength.
// With fewer than two used symbols the lengths are all 0: the format sends such an alphabet as a
// single symbol instead.
std::vector<std::uint8_t> huffmanCodeLengths(const std::vector<std::uint32_t>& frequencies, unsigned maxLength);

// Canonical codes: shorter codes first, equal lengths in increasing symbol order.
std::vector<std::uint16_t> canonicalCodes(const std::vector<std::uint8_t>& lengths);

}  // namespace tindra::packtools
