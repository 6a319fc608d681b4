// The section decoder over the corpus where Google Benchmark and the two libraries are not built:
// the 32-bit MinGW build, run under Wine. Each stream is decoded for at least MinSeconds of CPU time
// per repetition and the best repetition counts, as in the Google Benchmark run; with
// --reference=FILE (written by that run's --reference-out) the libraries' figures and our 64-bit
// figures stand beside ours. With --best=FILE (same format) each stream's figure is the best of this
// run and the one in FILE, which then holds it: on a shared machine runs of the two builds taken in
// turn, best of each, compare them under like conditions.
//   decoder_bench_plain [--reference=FILE] [--best=FILE] [--repetitions=N] [--filter=TEXT]
#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <ostream>
#include <string>
#include <vector>

#ifdef _WIN32
#include <windows.h>
#else
#include <time.h>
#endif

#include "DecoderCorpus.h"
#include "DecoderFigures.h"
#include "package/SectionDecoder.h"

namespace {

using namespace tindra;
constexpr double MinSeconds = 0.3;

// Seconds of CPU time of this thread: the machine may be shared, and the Google Benchmark run
// reports CPU time too.
double threadSeconds() {
#ifdef _WIN32
    FILETIME created, exited, kernel, user;
    GetThreadTimes(GetCurrentThread(), &created, &exited, &kernel, &user);
    const auto ticks = [](const FILETIME& t) { return (std::uint64_t{t.dwHighDateTime} << 32) | t.dwLowDateTime; };
    return static_cast<double>(ticks(kernel) + ticks(user)) * 100e-9;
#else
    timespec now{};
    clock_gettime(CLOCK_THREAD_CPUTIME_ID, &now);
    return static_cast<double>(now.tv_sec) + static_cast<double>(now.tv_nsec) * 1e-9;
#endif
}

// Decodes once, untimed, and compares with the original; false (with a note on stderr) when the
// decode fails or gives other bytes.
bool decodesCorrectly(const bench::CorpusStream& s, std::vector<std::uint8_t>& out) {
    std::ostream discard(nullptr);
    const lh4::DecodeReport report =
        lh4::decodeLh4(s.stream, out, static_cast<std::uint32_t>(out.size()), discard, discard);
    if (!report.failed && out == s.original) return true;
    const auto at = std::mismatch(out.begin(), out.end(), s.original.begin());
    std::fprintf(stderr, "%s: %s after %llu bytes, first wrong byte at %td\n", s.name.c_str(),
                 report.failed ? "failed" : "done", static_cast<unsigned long long>(report.produced),
                 at.first - out.begin());
    return false;
}

// Best MB/s of repetitions; 0 when the decode fails or gives other bytes. The bytes are compared
// once before the timing, so the timed loop holds the decode alone, as in the Google Benchmark twin.
double measure(const bench::CorpusStream& s, int repetitions) {
    std::vector<std::uint8_t> out(s.original.size());
    if (!decodesCorrectly(s, out)) return 0;
    std::ostream discard(nullptr);
    double best = 0;
    for (int r = 0; r < repetitions; ++r) {
        std::uint64_t decodes = 0;
        const double start = threadSeconds();
        double seconds = 0;
        do {
            if (lh4::decodeLh4(s.stream, out, static_cast<std::uint32_t>(out.size()), discard, discard).failed) {
                return 0;
            }
            ++decodes;
            seconds = threadSeconds() - start;
        } while (seconds < MinSeconds);
        const double rate = static_cast<double>(decodes) * static_cast<double>(s.original.size()) / 1e6 / seconds;
        if (rate > best) best = rate;
    }
    return best;
}

// Each stream's figure becomes the better of this run's and the earlier one; the libraries' figures,
// which this build does not measure, are kept.
void keepBest(std::vector<bench::StreamFigures>& figures, const std::vector<bench::StreamFigures>& earlier) {
    for (bench::StreamFigures& f : figures) {
        for (const bench::StreamFigures& e : earlier) {
            if (e.name != f.name) continue;
            if (f.ours > 0) f.ours = std::max(f.ours, e.ours);
            f.liblhasa = e.liblhasa;
            f.libarchive = e.libarchive;
        }
    }
}

}  // namespace

int main(int argc, char** argv) {
    std::string reference;
    std::string best;
    std::string filter;
    int repetitions = 5;
    for (int i = 1; i < argc; ++i) {
        const std::string arg = argv[i];
        if (arg.rfind("--reference=", 0) == 0) {
            reference = arg.substr(12);
        } else if (arg.rfind("--repetitions=", 0) == 0) {
            repetitions = std::max(1, std::atoi(arg.c_str() + 14));
        } else if (arg.rfind("--best=", 0) == 0) {
            best = arg.substr(7);
        } else if (arg.rfind("--filter=", 0) == 0) {
            filter = arg.substr(9);
        } else {
            std::fprintf(stderr, "usage: %s [--reference=FILE] [--best=FILE] [--repetitions=N] [--filter=TEXT]\n",
                         argv[0]);
            return 2;
        }
    }
    std::vector<bench::StreamFigures> figures;
    bool allDecoded = true;
    for (const bench::CorpusStream& s : bench::decoderCorpus(filter)) {
        const double rate = measure(s, repetitions);
        if (rate == 0) {
            std::fprintf(stderr, "%s: our decoder failed or gave other bytes\n", s.name.c_str());
            allDecoded = false;
        }
        std::printf("%-16s %9.0f MB/s\n", s.name.c_str(), rate);
        std::fflush(stdout);
        figures.push_back({s.name, s.shape, rate, 0, 0});
    }
    if (!best.empty()) {
        keepBest(figures, bench::readFigures(best));
        if (!bench::writeFigures(figures, best)) {
            std::fprintf(stderr, "cannot write %s\n", best.c_str());
            return 1;
        }
    }
    if (reference.empty()) {
        bench::printFigures(figures, stdout);
    } else {
        bench::printFiguresAgainst(figures, bench::readFigures(reference), stdout);
    }
    return allDecoded ? 0 : 1;
}
