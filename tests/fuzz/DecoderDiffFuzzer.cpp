// libFuzzer target: our -lh4- decoder against liblhasa's. The first byte chooses what the rest is:
//   even  a stream as it comes: two bytes of decoded size (little-endian), then the stream
//   odd   data for our encoder: one byte for the block size, one for the longest match, then the
//         data; the stream it makes must decode to the data in both decoders
// Where neither decoder reports a failure, both outputs must be equal byte for byte. Known
// differences are kept out of the comparison:
// - A block count of 0 stands for 65536 symbols with us and not with liblhasa, so a stream as it
//   comes is decoded within its first block only (our encoder never writes a count of 0).
// - Code lengths that over-fill the code space: we hand out codes in canonical order until the
//   space is full and ignore the rest, as the format's own table builder does; liblhasa builds
//   other codes from them. Such a block is not compared.
// Both windows start as spaces, so a match reaching before the first byte gives the same bytes.
#include <lha_decoder.h>

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <optional>
#include <sstream>
#include <string>
#include <vector>

#include "Lh4Encoder.h"
#include "MemoryStreamSource.h"
#include "package/Lh4Format.h"
#include "package/SectionDecoder.h"

namespace {

using Bytes = std::vector<std::uint8_t>;

struct Decoded {
    Bytes bytes;
    bool failed;
};

Decoded decodeOurs(const Bytes& stream, std::size_t size) {
    Decoded d{Bytes(size), false};
    std::ostringstream messages;
    std::ostringstream progress;
    d.failed = tindra::lh4::decodeLh4(stream, d.bytes, static_cast<std::uint32_t>(size), messages, progress).failed;
    return d;
}

[[noreturn]] void finding(const char* what, const Bytes& a, const Bytes& b);

// liblhasa has failed when it gives fewer bytes than asked for.
Decoded decodeLhasa(const Bytes& stream, std::size_t size) {
    static char method[] = "-lh4-";
    static LHADecoderType* const type = lha_decoder_for_name(method);
    Decoded d{Bytes(size), false};
    tindra::packtools::MemoryStreamSource source{stream.data(), stream.size()};
    LHADecoder* decoder = lha_decoder_new(type, tindra::packtools::readFromMemoryStream, &source, size);
    std::size_t produced = 0;
    while (produced < size) {
        const std::size_t n = lha_decoder_read(decoder, d.bytes.data() + produced, size - produced);
        if (n == 0) break;
        produced += n;
    }
    lha_decoder_free(decoder);
    d.failed = produced < size;
    return d;
}

// The stream read most significant bit first, zero bits past its end.
class BitSource {
public:
    explicit BitSource(const Bytes& bytes) : bytes_(bytes) {}
    unsigned peek(unsigned n) const {
        unsigned value = 0;
        for (unsigned i = 0; i < n; ++i) value = (value << 1) | bit(position_ + i);
        return value;
    }
    unsigned get(unsigned n) {
        const unsigned value = peek(n);
        position_ += n;
        return value;
    }

private:
    unsigned bit(std::size_t at) const {
        return at / 8 < bytes_.size() ? (bytes_[at / 8] >> (7 - at % 8)) & 1u : 0u;
    }
    const Bytes& bytes_;
    std::size_t position_ = 0;
};

// Whether lengths give every 16-bit pattern exactly one code of at most 16 bits.
bool completeCode(const std::vector<unsigned>& lengths) {
    std::uint32_t filled = 0;
    for (const unsigned l : lengths) {
        if (l > tindra::lh4::MaxCodeLength) return false;
        if (l != 0) filled += 1u << (tindra::lh4::MaxCodeLength - l);
    }
    return filled == 1u << tindra::lh4::MaxCodeLength;
}

// The symbol of the canonical code of lengths that starts here, or -1.
int readSymbol(BitSource& bits, const std::vector<unsigned>& lengths) {
    unsigned code = 0;
    unsigned first = 0;  // first code of the current length
    for (unsigned length = 1; length <= tindra::lh4::MaxCodeLength; ++length) {
        code |= bits.get(1);
        unsigned index = 0;
        for (unsigned s = 0; s < lengths.size(); ++s) {
            if (lengths[s] != length) continue;
            if (code - first == index) return static_cast<int>(s);
            ++index;
        }
        first = (first + index) << 1;
        code <<= 1;
    }
    return -1;
}

// Code lengths of NT or NP; empty for an alphabet sent as one symbol, nullopt for nonsense.
std::optional<std::vector<unsigned>> readPtLengths(BitSource& bits, unsigned nn, unsigned width, unsigned special) {
    const unsigned n = bits.get(width);
    if (n == 0) {
        bits.get(width);
        return std::vector<unsigned>{};
    }
    if (n > nn) return std::nullopt;
    std::vector<unsigned> lengths;
    while (lengths.size() < n) {
        unsigned c = bits.peek(3);
        if (c == 7) {
            const unsigned window = bits.peek(16);
            for (unsigned mask = 1u << 12; mask & window; mask >>= 1) ++c;
        }
        bits.get(c < 7 ? 3 : c - 3);
        lengths.push_back(c);
        if (lengths.size() == special) lengths.insert(lengths.end(), bits.get(2), 0u);
    }
    if (lengths.size() > nn) return std::nullopt;
    lengths.resize(nn, 0);
    return lengths;
}

// Whether the first block's three codes are each one symbol or complete: then both decoders
// build the same codes from them.
bool firstBlockComparable(const Bytes& stream) {
    using namespace tindra::lh4;
    BitSource bits(stream);
    bits.get(16);
    const auto nt = readPtLengths(bits, NT, TBIT, NTSpecialPosition);
    if (!nt || (!nt->empty() && !completeCode(*nt))) return false;
    const unsigned n = bits.get(CBIT);
    if (n == 0) {
        bits.get(CBIT);
    } else {
        if (nt->empty() || n > NC) return false;  // a C code is read with a real NT code only
        std::vector<unsigned> c;
        while (c.size() < n) {
            const int t = readSymbol(bits, *nt);
            if (t < 0) return false;
            if (t == 0) c.push_back(0);
            if (t == 1) c.insert(c.end(), bits.get(4) + 3, 0u);
            if (t == 2) c.insert(c.end(), bits.get(CBIT) + 20, 0u);
            if (t > 2) c.push_back(static_cast<unsigned>(t) - 2);
        }
        if (c.size() > NC) return false;
        c.resize(NC, 0);
        if (!completeCode(c)) return false;
    }
    const auto np = readPtLengths(bits, NP, PBIT, ~0u);
    return np && (np->empty() || completeCode(*np));
}

[[noreturn]] void finding(const char* what, const Bytes& a, const Bytes& b) {
    const auto at = std::mismatch(a.begin(), a.end(), b.begin(), b.end());
    std::fprintf(stderr, "%s: %zu and %zu bytes, first difference at %td\n", what, a.size(), b.size(),
                 at.first - a.begin());
    std::abort();
}

void compareStream(const Bytes& stream, std::size_t size) {
    const Decoded ours = decodeOurs(stream, size);
    if (ours.failed) return;
    const Decoded lhasa = decodeLhasa(stream, size);
    if (lhasa.failed || !firstBlockComparable(stream)) return;
    const auto at = std::mismatch(ours.bytes.begin(), ours.bytes.end(), lhasa.bytes.begin());
    if (at.first == ours.bytes.end()) return;
    finding("the decoders disagree on a stream", ours.bytes, lhasa.bytes);
}

void compareEncoded(const std::uint8_t* data, std::size_t size) {
    if (size < 2) return;
    tindra::packtools::Lh4EncoderOptions options;
    options.maxBlockSymbols = 1u + data[0] * 64u;  // never 65536, which is written as a count of 0
    options.maxMatch = tindra::lh4::Threshold + data[1];
    options.maxChain = 16;
    const Bytes original(data + 2, data + size);
    const Bytes stream = tindra::packtools::encodeLh4(original, options);
    const Decoded ours = decodeOurs(stream, original.size());
    if (ours.failed || ours.bytes != original) finding("our decoder lost our encoder's data", ours.bytes, original);
    const Decoded lhasa = decodeLhasa(stream, original.size());
    if (lhasa.failed || lhasa.bytes != original) finding("liblhasa lost our encoder's data", lhasa.bytes, original);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    if (size < 1) return 0;
    if (data[0] & 1) {
        compareEncoded(data + 1, size - 1);
        return 0;
    }
    if (size < 5) return 0;
    const std::size_t decodedSize = data[1] | (std::size_t{data[2]} << 8);
    const Bytes stream(data + 3, data + size);
    // Only the first block is decoded: each symbol gives at least one byte, so a decoded size up
    // to the block count never reaches the second header, whose count might be 0.
    const std::size_t firstCount = (std::size_t{stream[0]} << 8) | stream[1];
    if (firstCount == 0) return 0;
    compareStream(stream, std::min(decodedSize, firstCount));
    return 0;
}
