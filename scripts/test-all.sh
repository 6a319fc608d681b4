#!/usr/bin/env bash
# Builds and runs every test: the native suite with AddressSanitizer and UndefinedBehaviorSanitizer,
# the 32-bit Windows suite under Wine, the demo, and a bounded fuzzing run of the package reader and
# decoder.
# Ends with one summary line of all suites.
set -uo pipefail
# What this creates may be loaded or written by a program running as root, which refuses files
# and folders others can write to: no group or other write, whatever the caller's umask.
umask 022
cd "$(dirname "$0")/.."
export CCACHE_BASEDIR="$PWD"
export CTEST_OUTPUT_ON_FAILURE=1

passed=0
failed=0
status=0
# What failed, repeated after the summary so that the end of a long log names it.
failures=()

# run_ctest NAME ARGS...: runs ctest and adds its counts to the totals.
run_ctest() {
  local name="$1"; shift
  local log="build/ctest-$name.log"
  echo "=== tests: $name"
  ctest "$@" 2>&1 | tee "$log"
  local rc=${PIPESTATUS[0]}
  local line
  line=$(grep -E 'tests passed, [0-9]+ tests failed out of [0-9]+' "$log" | tail -n 1)
  if [ -n "$line" ]; then
    local total fails
    total=$(sed -E 's/.* out of ([0-9]+).*/\1/' <<<"$line")
    fails=$(sed -E 's/.* ([0-9]+) tests failed.*/\1/' <<<"$line")
    passed=$((passed + total - fails))
    failed=$((failed + fails))
  elif [ "$rc" -ne 0 ]; then
    failed=$((failed + 1))
  fi
  if [ "$rc" -ne 0 ]; then
    status=1
    failures+=("ctest $name:$(sed -n '/The following tests FAILED:/,$p' "$log" | grep -E '^[[:space:]]+[0-9]+ - ' | sed -E 's/^[[:space:]]+[0-9]+ - / /' | tr '\n' ';')")
  fi
}

# failed_test_outputs LOG: the last lines each failed test printed, from a ctest log written with
# its output on failure.
failed_test_outputs() {
  awk '/^ *[0-9]+\/[0-9]+ Test +#[0-9]+: / { show = /\*\*\*|Failed|Timeout|Not Run/ }
       /^ +Start +[0-9]+: / { show = 0 }
       show' "$1" | tail -n 60
}

build() {
  local preset="$1"
  echo "=== build: $preset"
  cmake --preset "$preset" >/dev/null && cmake --build --preset "$preset" -j 2 || { status=1; failed=$((failed + 1)); failures+=("build $preset"); return 1; }
}

mkdir -p build
# The plain native build carries the host tools (tindra-pack) that the other builds use.
build linux
build linux-asan && run_ctest linux-asan --preset linux-asan -LE scsi-target-wine
build windows && run_ctest windows --preset windows
# The Windows program under Wine in the QEMU guest, over the kernel's SCSI target: needs both builds.
run_ctest scsi-target-wine --preset linux-asan -L scsi-target-wine

# The README's main job: the demo must keep working, answered as a script answers it.
echo "=== demo: two emulated drives updated through the terminal front-end"
if bash scripts/demo.sh </dev/null >build/demo.log 2>&1; then
  passed=$((passed + 1))
else
  tail -n 40 build/demo.log
  failed=$((failed + 1)); status=1; failures+=("demo")
fi

# Bounded fuzzing runs, 60 s each: script name and what it fuzzes.
fuzz_runs=(
  "package|package reader and decoder"
  "pack-tool|tindra-pack's package and profile readers"
  "decoder-diff|our decoder against liblhasa"
  "update|the whole update against an emulated drive"
)
for run in "${fuzz_runs[@]}"; do
  script="scripts/fuzz-${run%%|*}.sh"
  echo "=== fuzz: ${run#*|}, 60 s"
  if bash "$script" 60; then
    passed=$((passed + 1))
  else
    failed=$((failed + 1)); status=1
    failures+=("fuzz ${run%%|*}: $(ls build/fuzz/"${run%%|*}"-findings 2>/dev/null | tr '\n' ' ')")
  fi
done

echo
for log in build/ctest-*.log; do
  [ -e "$log" ] && grep -q 'The following tests FAILED:' "$log" && { echo "--- $log"; failed_test_outputs "$log"; }
done
for failure in "${failures[@]}"; do echo "failed: $failure"; done
echo "$passed passed, $failed failed"
exit $status
