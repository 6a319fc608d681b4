/*
 * Turns per-symbol code lengths into a lookup table for short codes and a tree for longer ones, by
 * walking the code space depth first in canonical order. At each length, symbols are handed out in
 * ascending order. A code no longer than tableBits fills a run of table entries. Past that depth
 * the walk allocates tree nodes, and only the node at depth tableBits+1 is written into the table.
 */
#include "package/HuffmanTable.h"

#include <ostream>

#include "package/Lh4Format.h"

namespace tindra::lh4 {

namespace {

// Walks the code space depth first, in canonical order, handing out symbols and tree nodes.
class TableBuilder {
public:
    TableBuilder(unsigned n, const std::uint8_t* lengths, unsigned tableBits, std::uint16_t* table,
                 std::uint16_t* left, std::uint16_t* right, unsigned treeNodes, std::ostream& messages)
        : n_(n), lengths_(lengths), table_(table), left_(left), right_(right), treeNodes_(treeNodes),
          messages_(messages), maxDepth_(tableBits + 1), tableSize_(1u << tableBits), step_(tableSize_ / 2),
          avail_(n) {}

    // The root's 0 and 1 subtrees are walked in turn. With lengths {1,2,2} and tableBits 2, symbol
    // 0 fills entries 0 and 1, and symbols 1 and 2 fill entries 2 and 3. codeword_ then ends at 4
    // and the build returns 0.
    int build() {
        makeNode();
        makeNode();
        if (!stopped_ && codeword_ != tableSize_) report(5);
        return firstFailure_;
    }

private:
    void report(int failure) {
        messages_ << "\nBad table (" << failure << ")\n";
        if (firstFailure_ == 0) firstFailure_ = failure;
    }

    // Returns the symbol or node that the code space below the current depth resolves to, or
    // 0xFFFF where no caller uses the result.
    std::uint16_t makeNode() {
        if (stopped_) return NoResult;
        // The search runs only while len_ equals depth_; after a deeper subtree returns, len_
        // stays ahead and the walk just descends until it reaches that depth.
        if (len_ == depth_) {
            for (unsigned s = static_cast<unsigned>(last_ + 1); s < n_; ++s) {
                if (lengths_[s] != len_) continue;
                last_ = static_cast<int>(s);
                const unsigned first = codeword_;
                codeword_ += step_;
                if (codeword_ > tableSize_) {
                    report(1);
                    stopped_ = true;  // the fill would run past the table
                    return NoResult;
                }
                for (unsigned i = first; i < codeword_; ++i) table_[i] = static_cast<std::uint16_t>(s);
                return static_cast<std::uint16_t>(s);
            }
            last_ = -1;
            ++len_;
            step_ /= 2;
        }
        ++depth_;
        std::uint16_t result = NoResult;
        if (depth_ < maxDepth_) {
            makeNode();
            makeNode();
        } else if (depth_ > MaxCodeLength) {
            report(2);
        } else {
            const unsigned node = avail_++;
            // Tree nodes are numbered from n, so a complete code keeps them below 2n-1; the walk
            // stops only when the node lies past treeNodes and has no room.
            if (node >= 2 * n_ - 1) {
                report(3);
                if (node >= treeNodes_) stopped_ = true;  // no room for the node
            }
            if (!stopped_) {
                const std::uint16_t zero = makeNode();
                const std::uint16_t one = makeNode();
                if (!stopped_) {
                    left_[node] = zero;
                    right_[node] = one;
                    if (codeword_ >= tableSize_) {
                        report(4);
                        if (depth_ == maxDepth_) stopped_ = true;  // the entry lies past the table
                    }
                    // Deeper nodes are reached only through left and right.
                    if (!stopped_ && depth_ == maxDepth_) table_[codeword_++] = static_cast<std::uint16_t>(node);
                    result = static_cast<std::uint16_t>(node);
                }
            }
        }
        --depth_;
        return result;
    }

    static constexpr std::uint16_t NoResult = 0xFFFF;
    unsigned n_;
    const std::uint8_t* lengths_;
    std::uint16_t* table_;
    std::uint16_t* left_;
    std::uint16_t* right_;
    unsigned treeNodes_;
    std::ostream& messages_;
    unsigned maxDepth_;
    unsigned tableSize_;
    // The number of table entries a code of length len_ fills; past tableBits it becomes 0, so
    // longer codes end up only as tree leaves.
    unsigned step_;
    unsigned avail_;
    int last_ = -1;
    unsigned len_ = 1;
    unsigned depth_ = 1;
    unsigned codeword_ = 0;
    int firstFailure_ = 0;
    bool stopped_ = false;
};

}  // namespace

int buildHuffmanTable(unsigned n, const std::uint8_t* lengths, unsigned tableBits, std::uint16_t* table,
                      std::uint16_t* left, std::uint16_t* right, unsigned treeNodes, std::ostream& messages) {
    return TableBuilder(n, lengths, tableBits, table, left, right, treeNodes, messages).build();
}

}  // namespace tindra::lh4
