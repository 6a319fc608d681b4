// The benchmark's summary: the best MB/s per stream of our decoder and of the two libraries, the
// ratios and targets, and a plain file that carries them from the 64-bit run to the 32-bit one.
#pragma once

#include <cstdio>
#include <string>
#include <vector>

namespace tindra::bench {

struct StreamFigures {
    std::string name;
    std::string shape;
    double ours = 0;  // MB of output per second, 0 when not measured
    double liblhasa = 0;
    double libarchive = 0;
};

// The targets, on every stream: at least TargetRatio times the faster library, and the 32-bit
// build within TargetWidthRatio of the 64-bit one. A margin, not a race: the program decodes
// one 2 MiB section per drive.
inline constexpr double TargetRatio = 1.5;
inline constexpr double TargetWidthRatio = 2;

// One line per stream: MB/s of each decoder, ratios to each library and whether ours reaches
// the target.
void printFigures(const std::vector<StreamFigures>& figures, std::FILE* out);

// The 32-bit figures beside a 64-bit reference run: the libraries' MB/s and ratios come from it,
// with the 64-bit over 32-bit ratio of ours.
void printFiguresAgainst(const std::vector<StreamFigures>& figures, const std::vector<StreamFigures>& reference,
                         std::FILE* out);

bool writeFigures(const std::vector<StreamFigures>& figures, const std::string& path);
std::vector<StreamFigures> readFigures(const std::string& path);

}  // namespace tindra::bench
