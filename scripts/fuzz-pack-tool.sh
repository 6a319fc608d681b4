#!/usr/bin/env bash
# Fuzzes tindra-pack's readers of user files (packages as info and unpack read them, profile.txt)
# for SECONDS (default 60), seeded with small packages and profiles from our own tools. Fails when
# the fuzzer finds anything (build/fuzz/pack-tool-findings).
set -euo pipefail
cd "$(dirname "$0")/.."
source scripts/fuzz-common.sh
fuzz_build_targets pack_tool_fuzzer pack_tool_fuzz_seeds
"$fuzz_build/pack_tool_fuzz_seeds" "$fuzz_build/pack-tool-seeds"
fuzz_run pack-tool pack_tool_fuzzer "$fuzz_build/pack-tool-seeds" "${1:-60}" 65536 10
