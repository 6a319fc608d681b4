#!/usr/bin/env bash
# No wnaspi32.dll in the current directory: the program loads no ASPI layer at all (Wine brings one
# in its system folder, which is not looked at), reports that no device is recognised, shows the
# window without list and buttons, and the close box ends it with exit status 0 and the result log.
source "$(dirname "$0")/lib.sh"
e2e_begin no-device "$1" "$2"

e2e_start /lfo
e2e_expect_message 1 "You don't have administrator right to process.\\n or No device is recognized!"
e2e_answer '^Tindra$' Return
grep -Eiq 'Loaded L".*wnaspi32\.dll"' "$WORK/program.log" && e2e_fail "an ASPI layer was loaded from elsewhere: $(grep -Ei 'Loaded L".*wnaspi32' "$WORK/program.log")"

window=$(e2e_wait_window '^ TindraXL v7\.60$')
e2e_settled "$window" no-drive
# No drive: the list and the buttons are hidden, the message area shows.
e2e_uniform no-drive 8 8 369 21 || e2e_fail "the drive list is shown"
e2e_uniform no-drive 16 72 361 40 && e2e_fail "the message area is empty"
e2e_uniform no-drive 24 80 96 24 || e2e_fail "the Update button is shown"

e2e_click_close "$window"
e2e_wait_exit
[ "$EXIT_STATUS" -eq 0 ] || e2e_fail "exit status $EXIT_STATUS"
[ "$(e2e_messages | wc -l)" -eq 1 ] || e2e_fail "more message boxes than one: $(e2e_messages)"
grep -Eq '^ErrorLevel:0 [^ ].*$' "$RUN_DIR/outfile" || e2e_fail "outfile reads '$(cat "$RUN_DIR/outfile")'"
[ "$(wc -l <"$RUN_DIR/outfile")" -eq 1 ] || e2e_fail "outfile holds more than one line"
e2e_log "passed"
