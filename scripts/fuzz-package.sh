#!/usr/bin/env bash
# Fuzzes the package reader and decoder for SECONDS (default 60), seeded with small packages from
# our own builder. Fails when the fuzzer finds anything (build/fuzz/package-findings).
set -euo pipefail
cd "$(dirname "$0")/.."
source scripts/fuzz-common.sh
fuzz_build_targets package_fuzzer package_fuzz_seeds
"$fuzz_build/package_fuzz_seeds" "$fuzz_build/package-seeds"
fuzz_run package package_fuzzer "$fuzz_build/package-seeds" "${1:-60}" 65536 10
