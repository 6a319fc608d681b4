#!/usr/bin/env bash
# Fuzzes the whole update for SECONDS (default 60): the program runs in-process against an emulated
# drive with the embedded package taken from the fuzzer's input, and every input must keep the
# update's promise (the flash untouched, or holding exactly a section that decoded in full and
# passed the checksum; "Update Successful" only then). Seeded with small packages from our own
# builder. Fails when the fuzzer finds anything (build/fuzz/update-findings).
set -euo pipefail
cd "$(dirname "$0")/.."
source scripts/fuzz-common.sh
fuzz_build_targets update_fuzzer update_fuzz_seeds
"$fuzz_build/update_fuzz_seeds" "$fuzz_build/update-seeds"
fuzz_run update update_fuzzer "$fuzz_build/update-seeds" "${1:-60}" 1048576 20
