// Constants of the -lh4- stream: static-Huffman LZSS blocks over a 4096-byte dictionary.
#pragma once

#include <cstdint>

namespace tindra::lh4 {

inline constexpr unsigned DictionaryBits = 12;
inline constexpr unsigned DictionarySize = 1u << DictionaryBits;
inline constexpr unsigned Threshold = 3;        // shortest match
inline constexpr unsigned MaxMatch = 256;       // longest match
inline constexpr unsigned NC = 256 + MaxMatch - Threshold + 1;  // literals and match lengths: 510
inline constexpr unsigned NT = 16 + 3;          // code lengths 0..16 plus the two zero-run codes
inline constexpr unsigned NP = DictionaryBits + 1;  // position alphabet: 13
inline constexpr unsigned CBIT = 9;
inline constexpr unsigned TBIT = 5;
inline constexpr unsigned PBIT = 4;
inline constexpr unsigned CTableBits = 12;
inline constexpr unsigned PTTableBits = 8;
inline constexpr unsigned MaxCodeLength = 16;
inline constexpr unsigned TreeNodes = 2 * NC - 1;  // shared by the three alphabets
inline constexpr unsigned NTSpecialPosition = 3;

}  // namespace tindra::lh4
