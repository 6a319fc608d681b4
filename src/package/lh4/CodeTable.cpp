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
    // The symbols in canonical order: by length, then by symbol.
    unsigned count[MaxCodeLength + 1] = {};
    for (const unsigned length : lengths) {
        if (length <= MaxCodeLength) ++count[length];
    }
    unsigned start[MaxCodeLength + 1] = {};
    for (unsigned length = 1; length < MaxCodeLength; ++length) start[length + 1] = start[length] + count[length];
    std::uint16_t ordered[NC];
    unsigned symbols = 0;
    for (unsigned s = 0; s < n && s < NC; ++s) {
        const unsigned length = lengths[s];
        if (length == 0 || length > MaxCodeLength) continue;
        ordered[start[length]++] = static_cast<std::uint16_t>(s);
        ++symbols;
    }
    // Codes are handed out until the space is full. A code starts where the shorter ones end, so
    // it always fits.
    std::uint32_t used = 0;
    unsigned coded = 0;
    while (coded < symbols && used < CodeSpace) used += CodeSpace >> lengths[ordered[coded++]];
    if (used < CodeSpace) return incompleteCodeFailures(n, count, tableBits);

    const unsigned longest = lengths[ordered[coded - 1]];
    indexBits = std::min(longest, tableBits);
    subBits = longest - indexBits;
    std::uint32_t code = 0;
    unsigned nextSubTable = 1u << indexBits;
    unsigned subTable = 0;
    unsigned linkedPrefix = ~0u;
    for (unsigned k = 0; k < coded; ++k) {
        const unsigned symbol = ordered[k];
        const unsigned length = lengths[symbol];
        const unsigned prefix = code >> (MaxCodeLength - indexBits);
        if (length <= indexBits) {
            std::fill_n(entries.begin() + prefix, 1u << (indexBits - length), CodeEntry::symbol(symbol, length));
        } else {
            if (prefix != linkedPrefix) {
                if (nextSubTable + (1u << subBits) > entries.size()) return {{3}, 1};  // see CodeTable::Capacity
                entries[prefix] = CodeEntry::link(nextSubTable);
                subTable = nextSubTable;
                nextSubTable += 1u << subBits;
                linkedPrefix = prefix;
            }
            const unsigned at = subTable + ((code >> (MaxCodeLength - longest)) & ((1u << subBits) - 1));
            std::fill_n(entries.begin() + at, 1u << (longest - length), CodeEntry::symbol(symbol, length));
        }
        code += CodeSpace >> length;
    }
    return {};
}

}  // namespace tindra::lh4
