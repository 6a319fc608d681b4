#!/usr/bin/env bash
# Measures the section decoder against liblhasa and libarchive: a Release build in build/bench,
# then the benchmark; extra arguments go to it (e.g. --benchmark_repetitions=5).
set -euo pipefail
cd "$(dirname "$0")/.."
export CCACHE_BASEDIR="$PWD"
cmake -S . -B build/bench -G Ninja -DCMAKE_BUILD_TYPE=Release >/dev/null
cmake --build build/bench --target decoder_bench -j 2
build/bench/bench/decoder_bench "$@"
