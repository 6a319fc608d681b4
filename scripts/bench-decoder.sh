#!/usr/bin/env bash
# Measures the section decoder against liblhasa and libarchive on every stream of the generated
# corpus: a Release build in build/bench, then the benchmark, which ends with a table of MB/s and
# ratios per stream. Extra arguments go to it (e.g. --benchmark_repetitions=5).
#   scripts/bench-decoder.sh [--windows] [benchmark arguments]
# With --windows the 32-bit MinGW build of the plain benchmark (build/bench-windows, Release) then
# runs under Wine, in turn with the 64-bit plain benchmark for three rounds, each build's best per
# stream kept (a shared machine's speed drifts more between runs than the two builds differ); the
# table compares the best of each, with the libraries' figures of the 64-bit run. Both builds run
# pinned to one processor: unpinned, the Wine process and wineserver move between the processors
# and the 32-bit build measured about 10 % slower than the same code built for 32-bit Linux.
set -euo pipefail
cd "$(dirname "$0")/.."
export CCACHE_BASEDIR="$PWD"
windows=0
if [ "${1:-}" = "--windows" ]; then
  windows=1
  shift
fi

cmake -S . -B build/bench -G Ninja -DCMAKE_BUILD_TYPE=Release >/dev/null
cmake --build build/bench --target decoder_bench -j 2
build/bench/bench/decoder_bench --reference-out=build/bench/figures.txt "$@"

if [ "$windows" = 1 ]; then
  cmake -S . -B build/bench-windows -G Ninja -DCMAKE_BUILD_TYPE=Release \
    -DCMAKE_TOOLCHAIN_FILE="$PWD/cmake/toolchain-i686-w64-mingw32.cmake" >/dev/null
  cmake --build build/bench-windows --target decoder_bench_plain -j 2
  cmake --build build/bench --target decoder_bench_plain -j 2
  pin=()
  if command -v taskset >/dev/null; then pin=(taskset -c 0); fi
  cp build/bench/figures.txt build/bench/best64.txt
  rm -f build/bench-windows/best32.txt
  for round in 1 2 3; do
    echo "=== round $round: 64-bit, then the 32-bit Windows build under Wine"
    "${pin[@]}" build/bench/bench/decoder_bench_plain --best=build/bench/best64.txt >/dev/null
    if [ "$round" -lt 3 ]; then
      WINEDEBUG=-all "${pin[@]}" wine build/bench-windows/bench/decoder_bench_plain.exe \
        --best=build/bench-windows/best32.txt >/dev/null
    else
      WINEDEBUG=-all "${pin[@]}" wine build/bench-windows/bench/decoder_bench_plain.exe \
        --best=build/bench-windows/best32.txt --reference=build/bench/best64.txt
    fi
  done
fi
