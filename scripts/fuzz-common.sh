# Shared by the scripts/fuzz-*.sh scripts: every libFuzzer target builds with clang,
# AddressSanitizer and UndefinedBehaviorSanitizer in the one tree build/fuzz (tests/fuzz).
# Sourced from the repository's root folder.

fuzz_build=build/fuzz
export CCACHE_BASEDIR="$PWD"

# fuzz_build_targets TARGET...: configures build/fuzz and builds the named targets.
fuzz_build_targets() {
  cmake -S tests/fuzz -B "$fuzz_build" -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo \
    -DCMAKE_CXX_COMPILER=clang++ >/dev/null
  cmake --build "$fuzz_build" -j 2 --target "$@"
}

# fuzz_run NAME FUZZER SEEDS SECONDS MAX_LEN TIMEOUT: runs FUZZER for SECONDS on the corpus
# build/fuzz/NAME-corpus and the seed folder SEEDS. Crashes, leaks, time-outs and broken
# invariants (they abort) are written to build/fuzz/NAME-findings; libFuzzer exits non-zero on any.
fuzz_run() {
  local name="$1" fuzzer="$2" seeds="$3" seconds="$4" max_len="$5" timeout="$6"
  local corpus="$fuzz_build/$name-corpus" findings="$fuzz_build/$name-findings"
  mkdir -p "$corpus" "$findings"
  "$fuzz_build/$fuzzer" "$corpus" "$seeds" \
    -max_total_time="$seconds" -max_len="$max_len" -timeout="$timeout" -rss_limit_mb=2048 \
    -artifact_prefix="$findings/" -print_final_stats=1
}
