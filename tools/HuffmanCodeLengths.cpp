/*
 * Computes Huffman code lengths within a maximum length and assigns canonical codes to them.
 * huffmanCodeLengths builds an unrestricted tree through unlimitedLengths. While the deepest leaf
 * exceeds the limit, it halves every nonzero weight and rebuilds. canonicalCodes then numbers the
 * symbols length by length.
 */
#include "HuffmanCodeLengths.h"

#include <algorithm>
#include <functional>
#include <queue>

namespace tindra::packtools {

namespace {

std::vector<std::uint8_t> unlimitedLengths(const std::vector<std::uint64_t>& frequencies) {
    struct Node {
        std::uint64_t weight;
        int left;
        int right;
    };
    std::vector<Node> nodes;
    using Entry = std::pair<std::uint64_t, int>;
    // The queue yields the smallest (weight, node index) pair first, so equal weights are merged
    // in node order and the result is deterministic.
    std::priority_queue<Entry, std::vector<Entry>, std::greater<Entry>> queue;
    for (std::size_t s = 0; s < frequencies.size(); ++s) {
        if (frequencies[s] == 0) continue;
        // A leaf is a node whose left is -1 and whose right holds the symbol index. Symbols with
        // weight 0 get no node and keep length 0.
        nodes.push_back({frequencies[s], -1, static_cast<int>(s)});
        queue.push({frequencies[s], static_cast<int>(nodes.size() - 1)});
    }
    std::vector<std::uint8_t> lengths(frequencies.size(), 0);
    // With fewer than two used symbols there is no tree, so a single used symbol gets length 0.
    if (nodes.size() < 2) return lengths;
    while (queue.size() > 1) {
        const Entry a = queue.top();
        queue.pop();
        const Entry b = queue.top();
        queue.pop();
        // The two lightest subtrees merge into a new node. With weights 5, 1, 1 the two 1s merge
        // into 2, then 2 and 5 merge, giving lengths 1, 2, 2.
        nodes.push_back({a.first + b.first, a.second, b.second});
        queue.push({a.first + b.first, static_cast<int>(nodes.size() - 1)});
    }
    // Depth of every leaf, walking down from the root.
    std::vector<std::pair<int, unsigned>> stack{{queue.top().second, 0}};
    while (!stack.empty()) {
        const auto [index, depth] = stack.back();
        stack.pop_back();
        const Node& node = nodes[static_cast<std::size_t>(index)];
        if (node.left < 0) {
            // The depth is the code length, clamped to 255 so that it fits in a byte.
            lengths[static_cast<std::size_t>(node.right)] = static_cast<std::uint8_t>(std::min(depth, 255u));
        } else {
            stack.push_back({node.left, depth + 1});
            stack.push_back({node.right, depth + 1});
        }
    }
    return lengths;
}

}  // namespace

std::vector<std::uint8_t> huffmanCodeLengths(const std::vector<std::uint32_t>& frequencies, unsigned maxLength) {
    std::vector<std::uint64_t> weights(frequencies.begin(), frequencies.end());
    for (;;) {
        std::vector<std::uint8_t> lengths = unlimitedLengths(weights);
        if (*std::max_element(lengths.begin(), lengths.end()) <= maxLength) return lengths;
        // Flatten the distribution until the deepest code fits; used symbols stay used.
        for (std::uint64_t& w : weights) {
            // Rounding up keeps a weight of 1 at 1, so no used symbol falls to 0 and drops out of
            // the tree.
            if (w != 0) w = (w + 1) / 2;
        }
    }
}

std::vector<std::uint16_t> canonicalCodes(const std::vector<std::uint8_t>& lengths) {
    std::vector<std::uint16_t> codes(lengths.size(), 0);
    std::uint32_t code = 0;
    // Codes are assigned shorter lengths first, and within one length by symbol index. With
    // lengths 1, 2, 2 the codes are 0, 10 and 11 in binary. A length of 0 or above 16 keeps code
    // 0.
    for (unsigned length = 1; length <= 16; ++length) {
        for (std::size_t s = 0; s < lengths.size(); ++s) {
            if (lengths[s] == length) codes[s] = static_cast<std::uint16_t>(code++);
        }
        // Shifting after each length appends a zero bit, so the next longer codes start just past
        // the last shorter one.
        code <<= 1;
    }
    return codes;
}

}  // namespace tindra::packtools
