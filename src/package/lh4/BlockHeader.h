// A block header: the block's symbol count and the codes of its literals, match lengths and
// positions.
#pragma once

#include <cstdint>

#include "package/Lh4Format.h"
#include "package/lh4/BitReader.h"
#include "package/lh4/CodeTable.h"

namespace tindra::lh4 {

struct BlockCodes {
    CodeTable<NC, CTableBits> characters;  // literals 0..255 and match lengths 256..509
    CodeTable<NP, PTTableBits> positions;
};

// Reads the header at the reader's position into codes and returns the block's symbol count
// (1..65536; a count of 0 stands for 65536). 0 when the header is malformed: a count beyond its
// alphabet, a run of zero lengths past it, or lengths that give no code (failures then says what
// the format's table builder reports for them).
std::uint32_t readBlockHeader(BitReader& bits, BlockCodes& codes, TableFailures& failures);

}  // namespace tindra::lh4
