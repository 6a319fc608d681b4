#!/usr/bin/env bash
# An emulated layer that imports a helper DLL, with the helper only in the current folder (as
# someone who can write there would plant it): the program's library search is the system folder,
# so the helper is never loaded, the layer is not loadable, and the program reports no device.
# Arguments: TINDRA_EXE E2E_ROOT LAYER_WITH_HELPER HELPER_DLL.
source "$(dirname "$0")/lib.sh"
e2e_begin planted-helper "$1" "$2"
e2e_emulated_drives "$3"
cp "$4" "$RUN_DIR/"
e2e_one_older_drive

e2e_start /lfo
e2e_expect_message 1 "You don't have administrator right to process.\\n or No device is recognized!"
e2e_answer '^Tindra$' Return
window=$(e2e_wait_window '^ TindraXL v7\.60$')
e2e_click_close "$window"
e2e_wait_exit
[ "$EXIT_STATUS" -eq 0 ] || e2e_fail "exit status $EXIT_STATUS"
[ ! -e "$RUN_DIR/helper-marker" ] || e2e_fail "the planted helper was loaded"
# The layer itself was tried, and stopped at its import.
grep -q 'tindrahelper.dll (which is needed by' "$WORK/program.log" || e2e_fail "the layer was never tried"
grep -Eiq 'Loaded L".*tindrahelper\.dll"' "$WORK/program.log" && e2e_fail "the helper was loaded: $(grep -Ei 'tindrahelper' "$WORK/program.log" | head -3)"
grep -Eq '^ErrorLevel:0 [^ ].*$' "$RUN_DIR/outfile" || e2e_fail "outfile reads '$(cat "$RUN_DIR/outfile")'"
e2e_log "passed"
