/*
 * Formats the per-stream throughput figures as tables and carries them between runs in a plain
 * text file. printFigures judges each stream against the libraries measured in the same run.
 * printFiguresAgainst looks up each stream by name in a reference set, normally one read back with
 * readFigures, and takes the libraries' rates from it. writeFigures and readFigures share one line
 * format: the name, then ours, liblhasa and libarchive, separated by spaces; the shape is not
 * stored.
 */
#include "DecoderFigures.h"

#include <algorithm>
#include <fstream>
#include <sstream>

namespace tindra::bench {

namespace {

// A denominator of zero or below gives 0 instead of dividing, so an unmeasured library prints as
// 0.00; ratio(300, 200) gives 1.50.
double ratio(double ours, double theirs) { return theirs > 0 ? ours / theirs : 0; }

// Judged against the faster library: with liblhasa 200, libarchive 150 and ours 300, 300 / 200 =
// 1.5 reaches TargetRatio; with both libraries at 0 the ratio is 0 and the stream is MISSED.
const char* verdict(const StreamFigures& libraries, double ours) {
    return ratio(ours, std::max(libraries.liblhasa, libraries.libarchive)) >= TargetRatio ? "met" : "MISSED";
}

// Linear search returning the first stream with that name, or nullptr when none has it.
const StreamFigures* find(const std::vector<StreamFigures>& figures, const std::string& name) {
    for (const StreamFigures& f : figures) {
        if (f.name == name) return &f;
    }
    return nullptr;
}

}  // namespace

void printFigures(const std::vector<StreamFigures>& figures, std::FILE* out) {
    std::fprintf(out, "\n%-16s %9s %9s %10s %9s %10s %7s  %s\n", "stream", "ours MB/s", "liblhasa", "libarchive",
                 "x lhasa", "x archive", "target", "shape");
    for (const StreamFigures& f : figures) {
        std::fprintf(out, "%-16s %9.0f %9.0f %10.0f %9.2f %10.2f %7s  %s\n", f.name.c_str(), f.ours, f.liblhasa,
                     f.libarchive, ratio(f.ours, f.liblhasa), ratio(f.ours, f.libarchive), verdict(f, f.ours),
                     f.shape.c_str());
    }
}

void printFiguresAgainst(const std::vector<StreamFigures>& figures, const std::vector<StreamFigures>& reference,
                         std::FILE* out) {
    std::fprintf(out, "\n%-16s %9s %9s %8s %9s %10s %9s %10s %7s %7s\n", "stream", "ours MB/s", "64-bit", "64/this",
                 "liblhasa", "libarchive", "x lhasa", "x archive", "target", "width");
    for (const StreamFigures& f : figures) {
        const StreamFigures* r = find(reference, f.name);
        // A stream absent from the reference gets zero rates, so its library ratios print 0 and
        // its verdict is MISSED.
        const StreamFigures ref = r ? *r : StreamFigures{f.name, f.shape, 0, 0, 0};
        // Reference rate over this run's: 400 MB/s in the reference and 250 here give 1.6, within
        // TargetWidthRatio of 2.
        const double widthRatio = ratio(ref.ours, f.ours);
        // ratio returns 0 when ours is 0, which would pass the bound, so an unmeasured stream is
        // made a miss explicitly.
        const bool widthMet = f.ours > 0 && widthRatio <= TargetWidthRatio;
        std::fprintf(out, "%-16s %9.0f %9.0f %8.2f %9.0f %10.0f %9.2f %10.2f %7s %7s\n", f.name.c_str(), f.ours,
                     ref.ours, widthRatio, ref.liblhasa, ref.libarchive, ratio(f.ours, ref.liblhasa),
                     ratio(f.ours, ref.libarchive), verdict(ref, f.ours), widthMet ? "met" : "MISSED");
    }
}

// Names are read back by splitting on whitespace, so they must contain none; false when the file
// could not be opened or a write failed.
bool writeFigures(const std::vector<StreamFigures>& figures, const std::string& path) {
    std::ofstream file(path);
    for (const StreamFigures& f : figures) {
        file << f.name << ' ' << f.ours << ' ' << f.liblhasa << ' ' << f.libarchive << '\n';
    }
    return static_cast<bool>(file);
}

std::vector<StreamFigures> readFigures(const std::string& path) {
    std::vector<StreamFigures> figures;
    std::ifstream file(path);
    std::string line;
    // A missing file yields an empty vector; lines that do not parse as a name and three numbers
    // are skipped, and every stream read back has an empty shape.
    while (std::getline(file, line)) {
        std::istringstream fields(line);
        StreamFigures f;
        if (fields >> f.name >> f.ours >> f.liblhasa >> f.libarchive) figures.push_back(f);
    }
    return figures;
}

}  // namespace tindra::bench
