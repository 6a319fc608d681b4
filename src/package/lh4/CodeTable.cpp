#include "package/lh4/CodeTable.h"

#include <algorithm>

namespace tindra::lh4 {

namespace {

// Positions in the code space of 16-bit codes: a code of length L takes 2^(16 - L) of them.
constexpr std::uint32_t CodeSpace = 1u << MaxCodeLength;

// The format's table builder walks the code space depth first. Past the last code it meets the
// empty part: it reports (2) for each empty prefix of 16 bits, and on the way it makes a tree node
// for each prefix from tableBits to 15 bits long that no code covers, reporting (3) from the n-th
// node on and stopping when its arrays (TreeNodes) are full. Its other reports need a table filled
// past its end, which lengths in canonical order never give.
TableFailures incompleteCodeFailures(unsigned n, const unsigned (&count)[MaxCodeLength + 1], unsigned tableBits) {
    std::uint32_t used = 0;
    for (unsigned length = 1; length <= MaxCodeLength; ++length) used += count[length] << (MaxCodeLength - length);
    std::uint64_t nodesBeforeGap = 0;  // made before the first empty 16-bit prefix
    std::uint64_t nodes = 0;
    std::uint32_t shorter = 0;  // the space of the codes up to the current length
    for (unsigned length = 1; length < MaxCodeLength; ++length) {
        shorter += count[length] << (MaxCodeLength - length);
        if (length < tableBits) continue;
        const unsigned prefixShift = MaxCodeLength - length;
        nodesBeforeGap += ((used - shorter) >> prefixShift) + 1;
        nodes += (1u << length) - (shorter >> prefixShift);
    }
    TableFailures failures;
    if (nodesBeforeGap >= n) {
        failures.add(3);
        if (nodesBeforeGap <= TreeNodes - n) failures.add(2);
    } else {
        failures.add(2);
        if (nodes >= n) failures.add(3);
    }
    return failures;
}

}  // namespace

TableFailures buildCodeTable(std::span<const std::uint8_t> lengths, unsigned tableBits, std::span<std::uint32_t> entries,
                             unsigned& indexBits, unsigned& subBits) {
    const auto n = static_cast<unsigned>(lengths.size());
    // The symbols that may get a code, gathered without a branch: most lengths are 0, and a
    // branch on each would be mispredicted wherever they alternate with others.
    std::uint16_t coded[NC];
    unsigned codedCount = 0;
    for (unsigned symbol = 0; symbol < n && symbol < NC; ++symbol) {
        coded[codedCount] = static_cast<std::uint16_t>(symbol);
        codedCount += lengths[symbol] - 1u < MaxCodeLength;
    }
    unsigned count[MaxCodeLength + 1] = {};
    for (unsigned k = 0; k < codedCount; ++k) ++count[lengths[coded[k]]];
    // Where the codes of each length start: codes go to lengths in turn, and within a length to
    // symbols in order. Those that would start past a full space get none.
    std::uint32_t next[MaxCodeLength + 2] = {};
    unsigned longest = 0;
    for (unsigned length = 1; length <= MaxCodeLength; ++length) {
        next[length + 1] = next[length] + (count[length] << (MaxCodeLength - length));
        if (count[length] != 0 && next[length] < CodeSpace) longest = length;
    }
    if (next[MaxCodeLength + 1] < CodeSpace) return incompleteCodeFailures(n, count, tableBits);

    // Each prefix of indexBits that longer codes share links to its own sub-table.
    indexBits = std::min(longest, tableBits);
    subBits = longest - indexBits;
    const unsigned prefixShift = MaxCodeLength - indexBits;
    const unsigned firstLinked = next[indexBits + 1] >> prefixShift;
    const unsigned subTables = (1u << indexBits) - firstLinked;
    if ((1u << indexBits) + (subTables << subBits) > entries.size()) return {{3}, 1};  // see CodeTable::Capacity
    for (unsigned prefix = firstLinked; prefix < (1u << indexBits); ++prefix) {
        entries[prefix] = CodeEntry::link((1u << indexBits) + ((prefix - firstLinked) << subBits));
    }
    for (unsigned k = 0; k < codedCount; ++k) {
        const unsigned symbol = coded[k];
        const unsigned length = lengths[symbol];
        if (next[length] >= CodeSpace) continue;
        const std::uint32_t code = next[length];
        next[length] += CodeSpace >> length;
        const std::uint32_t entry = CodeEntry::symbol(symbol, length);
        if (length <= indexBits) {
            std::fill_n(entries.begin() + (code >> prefixShift), 1u << (indexBits - length), entry);
        } else {
            const unsigned subTable = entries[code >> prefixShift] >> CodeEntry::ValueShift;
            const unsigned at = subTable + ((code >> (MaxCodeLength - longest)) & ((1u << subBits) - 1));
            std::fill_n(entries.begin() + at, 1u << (longest - length), entry);
        }
    }
    return {};
}

}  // namespace tindra::lh4
