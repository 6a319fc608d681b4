#!/usr/bin/env bash
# Fuzzes our -lh4- decoder against liblhasa's for SECONDS (default 60), seeded with a few streams
# of our own encoder. Fails when the decoders disagree or anything crashes
# (build/fuzz/decoder-diff-findings).
set -euo pipefail
cd "$(dirname "$0")/.."
source scripts/fuzz-common.sh
fuzz_build_targets decoder_diff_fuzzer tindra-pack

seeds="$fuzz_build/decoder-diff-seeds"
mkdir -p "$seeds"
# Seeds: encoder input (first byte odd) and the streams it makes as they come (first byte even,
# then the decoded size).
text="$fuzz_build/decoder-diff-text"
printf 'The drive answers UNIT ATTENTION after it reloads. %.0s' $(seq 1 40) > "$text"
{ printf '\001\001\000'; cat "$text"; } > "$seeds/encode-small-blocks"
{ printf '\001\377\377'; cat "$text"; } > "$seeds/encode-large-blocks"
"$fuzz_build/tindra-pack" encode-lh4 --block-symbols 64 "$text" "$fuzz_build/decoder-diff-stream" >/dev/null
{ printf '\000\100\000'; cat "$fuzz_build/decoder-diff-stream"; } > "$seeds/stream"

fuzz_run decoder-diff decoder_diff_fuzzer "$seeds" "${1:-60}" 16384 10
