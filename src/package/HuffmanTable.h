// Builds the lookup table and tree of a canonical code from its code lengths.
#pragma once

#include <cstdint>
#include <iosfwd>

namespace tindra::lh4 {

// Codes up to tableBits long fill 2^(tableBits - length) table entries with their symbol; longer
// codes start at a table entry holding a tree node (numbered from n up) and walk left (0) and
// right (1). Failures are reported on messages as "\nBad table (n)\n" when met, the build going on
// as long as it writes only inside table, left and right (right has room for treeNodes entries).
// Returns 0 when the lengths form a complete code, else the number of the first failure.
int buildHuffmanTable(unsigned n, const std::uint8_t* lengths, unsigned tableBits, std::uint16_t* table,
                      std::uint16_t* left, std::uint16_t* right, unsigned treeNodes, std::ostream& messages);

}  // namespace tindra::lh4
