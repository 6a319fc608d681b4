#!/usr/bin/env bash
# Fuzzes tindra-pack's readers of user files (packages as info and unpack read them, profile.txt)
# for SECONDS (default 60): builds the libFuzzer target with clang, AddressSanitizer and
# UndefinedBehaviorSanitizer in build/fuzz, seeds its corpus with small packages and profiles from
# our own tools, and runs it. Fails when the fuzzer finds anything.
set -euo pipefail
cd "$(dirname "$0")/.."
seconds="${1:-60}"
build=build/fuzz
export CCACHE_BASEDIR="$PWD"

cmake -S tests/fuzz -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo \
  -DCMAKE_CXX_COMPILER=clang++ >/dev/null
cmake --build "$build" -j 2 --target pack_tool_fuzzer pack_tool_fuzz_seeds

corpus="$build/pack-tool-corpus"
mkdir -p "$corpus" "$build/pack-tool-findings"
"$build/pack_tool_fuzz_seeds" "$build/pack-tool-seeds"

# Crashes, leaks and time-outs are written to build/fuzz/pack-tool-findings; libFuzzer exits
# non-zero on any.
"$build/pack_tool_fuzzer" "$corpus" "$build/pack-tool-seeds" \
  -max_total_time="$seconds" -max_len=65536 -timeout=10 -rss_limit_mb=2048 \
  -artifact_prefix="$build/pack-tool-findings/" -print_final_stats=1
