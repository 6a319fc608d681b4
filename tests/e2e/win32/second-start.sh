#!/usr/bin/env bash
# A second start while the first copy runs: it restores the minimised first copy, brings it to the
# foreground and exits with 0 without reading its command line (an existing outfile stays as it was).
source "$(dirname "$0")/lib.sh"
e2e_begin second-start "$1" "$2"

e2e_start /lfo
e2e_expect_message 1 "You don't have administrator right to process.\\n or No device is recognized!"
e2e_answer '^Tindra$' Return
window=$(e2e_wait_window '^ TindraXL v7\.60$')
e2e_settled "$window"
e2e_geometry "$window"
shown="$WX,$WY ${WW}x$WH"

e2e_click_minimise "$window"
e2e_wait_for "the window to be minimised" eval '! e2e_window_at "$window" "$shown"'

mkdir -p "$WORK/second"
printf 'left alone\n' >"$WORK/second/outfile"
touch -d '2001-01-01 00:00:00' "$WORK/second/outfile"
second_status=0
( cd "$WORK/second" && WINEDEBUG=+relay timeout "$WAIT_SECONDS" wine "$TINDRA_EXE" /lfo ) >"$WORK/second.log" 2>&1 \
    || second_status=$?
[ "$second_status" -eq 0 ] || e2e_fail "the second start ended with $second_status"
[ "$(cat "$WORK/second/outfile")" = "left alone" ] || e2e_fail "the second start wrote its outfile"
[ "$(stat -c %Y "$WORK/second/outfile")" = "$(date -d '2001-01-01 00:00:00' +%s)" ] || e2e_fail "outfile touched"

# The second copy found the first by its title, took its pop-up, restored it, brought it forward.
calls() { grep -E "Ret  user32\.$1\(" "$WORK/second.log" | head -n1 | sed 's/.*retval=\([0-9a-f]*\).*/\1/'; }
found=$(calls FindWindowA)
popup=$(calls GetLastActivePopup)
[ -n "$found" ] && [ "$found" != 00000000 ] || e2e_fail "the second start did not find the first"
[ -n "$popup" ] && [ "$popup" != "$found" ] || e2e_fail "no pop-up of the application window was taken"
[ "$(calls IsIconic)" = 00000001 ] || e2e_fail "the minimised first copy was not seen as minimised"
grep -q "Call user32.ShowWindow($found,00000009)" "$WORK/second.log" || e2e_fail "no restore"
grep -q "Call user32.SetForegroundWindow($popup)" "$WORK/second.log" || e2e_fail "not brought forward"

e2e_wait_for "the first copy to be restored" e2e_window_at "$window" "$shown"
e2e_screenshot "$window" restored

e2e_click_close "$window"
e2e_wait_exit
[ "$EXIT_STATUS" -eq 0 ] || e2e_fail "exit status $EXIT_STATUS"
grep -Eq '^ErrorLevel:0 ' "$RUN_DIR/outfile" || e2e_fail "the first copy's outfile reads '$(cat "$RUN_DIR/outfile")'"
e2e_log "passed"
