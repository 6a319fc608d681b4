// The section decoder over every stream of the corpus, and in the same run two existing LHA
// decoders on the same streams, memory to memory: liblhasa (method -lh4-) and libarchive (which
// refuses the name -lh4- but decodes the same bits as -lh5-, whose position alphabet is a superset).
// Each case reports MB of output per second ("MB=.../s"); ours also the allocations of one decode.
// After the cases a table gives, per stream, the best MB/s of each decoder over the repetitions
// and our ratio to each library. --reference-out=FILE writes those figures for the 32-bit build,
// which cannot link the libraries, to compare against.
#include <archive.h>
#include <archive_entry.h>
#include <benchmark/benchmark.h>
#include <lha_decoder.h>

#include <algorithm>
#include <atomic>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <map>
#include <new>
#include <ostream>
#include <string>
#include <vector>

#include "DecoderCorpus.h"
#include "DecoderFigures.h"
#include "LhaArchive.h"
#include "MemoryStreamSource.h"
#include "package/SectionDecoder.h"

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
using bench::CorpusStream;

void reportOutput(benchmark::State& state, const CorpusStream& s) {
    state.counters["MB"] = benchmark::Counter(static_cast<double>(s.original.size()) / 1e6,
                                                benchmark::Counter::kIsIterationInvariantRate);
    state.counters["ratio"] = static_cast<double>(s.stream.size()) / static_cast<double>(s.original.size());
}

void oursCase(benchmark::State& state, const CorpusStream& s) {
    Bytes out(s.original.size());
    std::ostream discard(nullptr);  // the dots and failure texts go nowhere
    std::uint64_t allocationsInDecodes = 0;
    bool failed = false;
    for (auto _ : state) {
        const std::uint64_t before = allocations.load();
        const lh4::DecodeReport report =
            lh4::decodeLh4(s.stream, out, static_cast<std::uint32_t>(out.size()), discard, discard);
        allocationsInDecodes += allocations.load() - before;
        failed |= report.failed;
        benchmark::DoNotOptimize(out.data());
        benchmark::ClobberMemory();
    }
    if (failed) state.SkipWithError("our decoder reported a failure");
    if (out != s.original) state.SkipWithError("our decoder gave other bytes");
    reportOutput(state, s);
    state.counters["allocations"] = static_cast<double>(allocationsInDecodes) / static_cast<double>(state.iterations());
}

void liblhasaCase(benchmark::State& state, const CorpusStream& s) {
    char method[] = "-lh4-";
    LHADecoderType* type = lha_decoder_for_name(method);
    const std::size_t size = s.original.size();
    Bytes out(size);
    for (auto _ : state) {
        tindra::packtools::MemoryStreamSource source{s.stream.data(), s.stream.size()};
        LHADecoder* decoder = lha_decoder_new(type, tindra::packtools::readFromMemoryStream, &source, size);
        std::size_t produced = 0;
        while (produced < size) {
            const std::size_t n = lha_decoder_read(decoder, out.data() + produced, size - produced);
            if (n == 0) break;
            produced += n;
        }
        lha_decoder_free(decoder);
        if (produced != size) state.SkipWithError("liblhasa stopped early");
        benchmark::DoNotOptimize(out.data());
        benchmark::ClobberMemory();
    }
    if (out != s.original) state.SkipWithError("liblhasa gave other bytes");
    reportOutput(state, s);
}

void libarchiveCase(benchmark::State& state, const CorpusStream& s) {
    const Bytes archiveBytes = packtools::lhaArchive("-lh5-", "section.bin", s.stream, s.original);
    const std::size_t size = s.original.size();
    Bytes out(size);
    for (auto _ : state) {
        archive* reader = archive_read_new();
        archive_read_support_format_lha(reader);
        archive_entry* entry = nullptr;
        std::size_t produced = 0;
        if (archive_read_open_memory(reader, archiveBytes.data(), archiveBytes.size()) == ARCHIVE_OK &&
            archive_read_next_header(reader, &entry) == ARCHIVE_OK) {
            while (produced < size) {
                const la_ssize_t n = archive_read_data(reader, out.data() + produced, size - produced);
                if (n <= 0) break;
                produced += static_cast<std::size_t>(n);
            }
        }
        archive_read_free(reader);
        if (produced != size) state.SkipWithError("libarchive stopped early");
        benchmark::DoNotOptimize(out.data());
        benchmark::ClobberMemory();
    }
    if (out != s.original) state.SkipWithError("libarchive gave other bytes");
    reportOutput(state, s);
}

// Shows each run as usual and keeps the best MB/s of every case, named decoder/stream.
class BestRateReporter : public benchmark::ConsoleReporter {
public:
    void ReportRuns(const std::vector<Run>& runs) override {
        ConsoleReporter::ReportRuns(runs);
        for (const Run& run : runs) {
            if (run.run_type != Run::RT_Iteration || run.error_occurred) continue;
            const auto counter = run.counters.find("MB");
            if (counter == run.counters.end()) continue;
            double& best = best_[run.run_name.function_name];
            best = std::max(best, counter->second.value);
        }
    }
    double best(const std::string& name) const {
        const auto it = best_.find(name);
        return it == best_.end() ? 0.0 : it->second;
    }

private:
    std::map<std::string, double> best_;
};

}  // namespace

int main(int argc, char** argv) {
    std::string referenceOut;
    std::vector<char*> args;
    for (int i = 0; i < argc; ++i) {
        const std::string arg = argv[i];
        if (arg.rfind("--reference-out=", 0) == 0) {
            referenceOut = arg.substr(16);
        } else {
            args.push_back(argv[i]);
        }
    }
    int count = static_cast<int>(args.size());
    benchmark::Initialize(&count, args.data());
    if (benchmark::ReportUnrecognizedArguments(count, args.data())) return 1;

    const std::vector<CorpusStream> corpus = bench::decoderCorpus();
    for (const CorpusStream& s : corpus) {
        benchmark::RegisterBenchmark(("ours/" + s.name).c_str(), oursCase, s)->Unit(benchmark::kMillisecond);
        benchmark::RegisterBenchmark(("liblhasa/" + s.name).c_str(), liblhasaCase, s)->Unit(benchmark::kMillisecond);
        benchmark::RegisterBenchmark(("libarchive/" + s.name).c_str(), libarchiveCase, s)
            ->Unit(benchmark::kMillisecond);
    }
    BestRateReporter reporter;
    benchmark::RunSpecifiedBenchmarks(&reporter);
    benchmark::Shutdown();

    std::vector<bench::StreamFigures> figures;
    for (const CorpusStream& s : corpus) {
        if (reporter.best("ours/" + s.name) == 0 && reporter.best("liblhasa/" + s.name) == 0) continue;  // filtered out
        figures.push_back({s.name, s.shape, reporter.best("ours/" + s.name),
                           reporter.best("liblhasa/" + s.name), reporter.best("libarchive/" + s.name)});
    }
    bench::printFigures(figures, stdout);
    if (!referenceOut.empty() && !bench::writeFigures(figures, referenceOut)) {
        std::fprintf(stderr, "cannot write %s\n", referenceOut.c_str());
        return 1;
    }
    return 0;
}
