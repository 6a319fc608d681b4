// The section decoder on a 1.7 MB firmware-like section, and in the same run two existing LHA
// decoders on the same stream, memory to memory: liblhasa (method -lh4-) and libarchive (which
// refuses the name -lh4- but decodes the same bits as -lh5-, whose position alphabet is a superset).
// Each reports MB of output per second ("MB=.../s"); ours also the allocations of one decode.
#include <archive.h>
#include <archive_entry.h>
#include <benchmark/benchmark.h>
#include <lha_decoder.h>

#include <atomic>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <new>
#include <ostream>
#include <vector>

#include "FirmwareGenerator.h"
#include "LhaArchive.h"
#include "PackageBuilder.h"
#include "package/Zipunzip.h"

// Every allocation of the process is counted, so a run shows what one decode allocates.
namespace {
std::atomic<std::uint64_t> allocations{0};
}  // namespace

void* operator new(std::size_t size) {
    ++allocations;
    if (void* p = std::malloc(size ? size : 1)) return p;
    throw std::bad_alloc();
}
void* operator new[](std::size_t size) { return operator new(size); }
void* operator new(std::size_t size, const std::nothrow_t&) noexcept {
    ++allocations;
    return std::malloc(size ? size : 1);
}
void* operator new[](std::size_t size, const std::nothrow_t& tag) noexcept { return operator new(size, tag); }
void operator delete(void* p) noexcept { std::free(p); }
void operator delete[](void* p) noexcept { std::free(p); }
void operator delete(void* p, std::size_t) noexcept { std::free(p); }
void operator delete[](void* p, std::size_t) noexcept { std::free(p); }

namespace {

using namespace tindra;
using Bytes = std::vector<std::uint8_t>;

constexpr std::size_t SectionSize = 0x1A0000;

struct Workload {
    Bytes original;
    Bytes stream;
    std::unique_ptr<FirmwareSlot> slot;

    Workload() : original(packtools::firmwareLikeBytes(SectionSize, 2026)), slot(std::make_unique<FirmwareSlot>()) {
        std::memset(slot.get(), 0, sizeof(FirmwareSlot));
        const std::string signature = "NRL VKM310 KV ";
        std::memcpy(slot->PackageSignature, signature.data(), signature.size());
        const packtools::SectionSource section{original, {0x12, 0x34, 0x56}, "FW\\VKM310\\KV23"};
        std::string error;
        const auto package = packtools::buildPackage(signature, std::span(&section, 1), error);
        if (!package) std::abort();
        std::memcpy(slot->FirmwareImage, package->data(), FirmwareImageSize);
        const auto sections = packtools::listSections(*package);
        const std::uint8_t* data = package->data() + sections.front().start + 48;
        stream.assign(data, data + sections.front().compressedSize);
    }
};

const Workload& workload() {
    static const Workload w;
    return w;
}

void reportOutput(benchmark::State& state, std::size_t bytesPerDecode) {
    state.counters["MB"] = benchmark::Counter(static_cast<double>(bytesPerDecode) / 1e6,
                                                benchmark::Counter::kIsIterationInvariantRate);
    state.counters["ratio"] = static_cast<double>(workload().stream.size()) / static_cast<double>(bytesPerDecode);
}

void BM_decodeSection(benchmark::State& state) {
    const Workload& w = workload();
    PackageState package;
    useSlot(package, *w.slot);
    std::ostream discard(nullptr);  // the dots and failure texts go nowhere
    package.decoderMessages = &discard;
    package.decoderProgress = &discard;
    package.SectionKey = {0x12, 0x34, 0x56};
    std::uint64_t allocationsInDecodes = 0;
    for (auto _ : state) {
        findSection(package, 1);
        const std::uint64_t before = allocations.load();
        decodeSection(package);
        allocationsInDecodes += allocations.load() - before;
        benchmark::DoNotOptimize(package.DecodedImage.data());
        benchmark::ClobberMemory();
    }
    if (!std::equal(w.original.begin(), w.original.end(), package.DecodedImage.begin())) {
        state.SkipWithError("decodeSection gave other bytes");
    }
    reportOutput(state, SectionSize);
    state.counters["allocations"] = static_cast<double>(allocationsInDecodes) / static_cast<double>(state.iterations());
}

struct MemorySource {
    const std::uint8_t* next;
    std::size_t left;
};

std::size_t readFromMemory(void* buffer, std::size_t length, void* data) {
    auto* source = static_cast<MemorySource*>(data);
    const std::size_t n = std::min(length, source->left);
    std::memcpy(buffer, source->next, n);
    source->next += n;
    source->left -= n;
    return n;
}

void BM_liblhasa(benchmark::State& state) {
    const Workload& w = workload();
    char method[] = "-lh4-";
    LHADecoderType* type = lha_decoder_for_name(method);
    Bytes out(SectionSize);
    for (auto _ : state) {
        MemorySource source{w.stream.data(), w.stream.size()};
        LHADecoder* decoder = lha_decoder_new(type, readFromMemory, &source, SectionSize);
        std::size_t produced = 0;
        while (produced < SectionSize) {
            const std::size_t n = lha_decoder_read(decoder, out.data() + produced, SectionSize - produced);
            if (n == 0) break;
            produced += n;
        }
        lha_decoder_free(decoder);
        if (produced != SectionSize) state.SkipWithError("liblhasa stopped early");
        benchmark::DoNotOptimize(out.data());
        benchmark::ClobberMemory();
    }
    if (out != w.original) state.SkipWithError("liblhasa gave other bytes");
    reportOutput(state, SectionSize);
}

void BM_libarchive(benchmark::State& state) {
    const Workload& w = workload();
    const Bytes archiveBytes = packtools::lhaArchive("-lh5-", "section.bin", w.stream, w.original);
    Bytes out(SectionSize);
    for (auto _ : state) {
        archive* reader = archive_read_new();
        archive_read_support_format_lha(reader);
        archive_entry* entry = nullptr;
        std::size_t produced = 0;
        if (archive_read_open_memory(reader, archiveBytes.data(), archiveBytes.size()) == ARCHIVE_OK &&
            archive_read_next_header(reader, &entry) == ARCHIVE_OK) {
            while (produced < SectionSize) {
                const la_ssize_t n = archive_read_data(reader, out.data() + produced, SectionSize - produced);
                if (n <= 0) break;
                produced += static_cast<std::size_t>(n);
            }
        }
        archive_read_free(reader);
        if (produced != SectionSize) state.SkipWithError("libarchive stopped early");
        benchmark::DoNotOptimize(out.data());
        benchmark::ClobberMemory();
    }
    if (out != w.original) state.SkipWithError("libarchive gave other bytes");
    reportOutput(state, SectionSize);
}

}  // namespace

BENCHMARK(BM_decodeSection)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_liblhasa)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_libarchive)->Unit(benchmark::kMillisecond);

BENCHMARK_MAIN();
