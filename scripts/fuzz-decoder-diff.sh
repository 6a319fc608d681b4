#!/usr/bin/env bash
# Fuzzes our -lh4- decoder against liblhasa's for SECONDS (default 60): builds the libFuzzer target
# with clang, AddressSanitizer and UndefinedBehaviorSanitizer in build/fuzz, seeds it with a few
# streams of our own encoder, and runs it. Fails when the decoders disagree or anything crashes.
set -euo pipefail
cd "$(dirname "$0")/.."
seconds="${1:-60}"
build=build/fuzz
export CCACHE_BASEDIR="$PWD"

cmake -S tests/fuzz -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo \
  -DCMAKE_CXX_COMPILER=clang++ >/dev/null
cmake --build "$build" -j 2 --target decoder_diff_fuzzer tindra-pack

corpus="$build/decoder-diff-corpus"
seeds="$build/decoder-diff-seeds"
mkdir -p "$corpus" "$seeds" "$build/findings"
# Seeds: encoder input (first byte odd) and the streams it makes as they come (first byte even,
# then the decoded size).
text="$build/decoder-diff-text"
printf 'The drive answers UNIT ATTENTION after it reloads. %.0s' $(seq 1 40) > "$text"
{ printf '\001\001\000'; cat "$text"; } > "$seeds/encode-small-blocks"
{ printf '\001\377\377'; cat "$text"; } > "$seeds/encode-large-blocks"
"$build/tindra-pack" encode-lh4 --block-symbols 64 "$text" "$build/decoder-diff-stream" >/dev/null
{ printf '\000\100\000'; cat "$build/decoder-diff-stream"; } > "$seeds/stream"

"$build/decoder_diff_fuzzer" "$corpus" "$seeds" \
  -max_total_time="$seconds" -max_len=16384 -timeout=10 -rss_limit_mb=2048 \
  -artifact_prefix="$build/findings/decoder-diff-" -print_final_stats=1
