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
    bool targeted = false;
    double ours = 0;  // MB of output per second, 0 when not measured
    double liblhasa = 0;
    double libarchive = 0;
};

// One line per stream: MB/s of each decoder, ratios to each library and whether a targeted stream
// reaches 500 MB/s and 3 times libarchive ("target") and 3 times the faster library ("goal").
void printFigures(const std::vector<StreamFigures>& figures, std::FILE* out);

// The 32-bit figures beside a 64-bit reference run: the libraries' MB/s and ratios come from it,
// and the 64-bit over 32-bit ratio of ours, which should stay within 1.5.
void printFiguresAgainst(const std::vector<StreamFigures>& figures, const std::vector<StreamFigures>& reference,
                         std::FILE* out);

bool writeFigures(const std::vector<StreamFigures>& figures, const std::string& path);
std::vector<StreamFigures> readFigures(const std::string& path);

}  // namespace tindra::bench
