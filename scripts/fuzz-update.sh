#!/usr/bin/env bash
# Fuzzes the whole update for SECONDS (default 60): the program runs in-process against an emulated
# drive with the embedded package taken from the fuzzer's input, and every input must keep the
# update's promise (the flash untouched, or holding exactly a section that decoded in full and
# passed the checksum; "Update Successful" only then). Builds the libFuzzer target with clang,
# AddressSanitizer and UndefinedBehaviorSanitizer in build/fuzz, seeds its corpus with small
# packages from our own builder, and runs it. Fails when the fuzzer finds anything.
set -euo pipefail
cd "$(dirname "$0")/.."
seconds="${1:-60}"
build=build/fuzz
export CCACHE_BASEDIR="$PWD"

cmake -S tests/fuzz -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo \
  -DCMAKE_CXX_COMPILER=clang++ >/dev/null
cmake --build "$build" -j 2 --target update_fuzzer update_fuzz_seeds

corpus="$build/update-corpus"
mkdir -p "$corpus" "$build/update-findings"
"$build/update_fuzz_seeds" "$build/update-seeds"

# Broken promises (they abort), crashes, leaks and time-outs are written to build/fuzz/update-findings.
"$build/update_fuzzer" "$corpus" "$build/update-seeds" \
  -max_total_time="$seconds" -max_len=1048576 -timeout=20 -rss_limit_mb=2048 \
  -artifact_prefix="$build/update-findings/" -print_final_stats=1
