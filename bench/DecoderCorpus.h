// The streams the decoder benchmarks run over: one per shape that real and hostile data take,
// each about 1.7 to 2 MB decoded, generated deterministically at start-up (nothing is stored).
#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace tindra::bench {

struct CorpusStream {
    std::string name;
    std::string shape;  // how it was made, for the table
    std::vector<std::uint8_t> original;
    std::vector<std::uint8_t> stream;  // -lh4-, no block count of 0, no match reaching before the start
};

// The shapes of the corpus whose names contain filter (all for ""), in a fixed order.
std::vector<CorpusStream> decoderCorpus(const std::string& filter = {});

}  // namespace tindra::bench
