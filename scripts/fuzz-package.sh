#!/usr/bin/env bash
# Fuzzes the package reader and decoder for SECONDS (default 60): builds the libFuzzer target with
# clang, AddressSanitizer and UndefinedBehaviorSanitizer in build/fuzz, seeds its corpus with small
# packages from our own builder, and runs it. Fails when the fuzzer finds anything.
set -euo pipefail
cd "$(dirname "$0")/.."
seconds="${1:-60}"
build=build/fuzz
export CCACHE_BASEDIR="$PWD"

cmake -S tests/fuzz -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo \
  -DCMAKE_CXX_COMPILER=clang++ >/dev/null
cmake --build "$build" -j 2

corpus="$build/corpus"
mkdir -p "$corpus" "$build/findings"
"$build/package_fuzz_seeds" "$build/seeds"

# Crashes, leaks and time-outs are written to build/fuzz/findings; libFuzzer exits non-zero on any.
"$build/package_fuzzer" "$corpus" "$build/seeds" \
  -max_total_time="$seconds" -max_len=65536 -timeout=10 -rss_limit_mb=2048 \
  -artifact_prefix="$build/findings/" -print_final_stats=1
