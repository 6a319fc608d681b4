#!/usr/bin/env bash
# The emulated VKM-310 drive takes the blocks but its commit fails, and afterwards it still reports
# its old revision: "Error 972!!!", exit status 5 and "ErrorLevel:5" in the result log.
source "$(dirname "$0")/lib.sh"
e2e_begin commit-fails "$1" "$2"
e2e_emulated_drives "$3"
e2e_one_older_drive "fault = commit_fails"

e2e_start /lfo
e2e_expect_message 1 "User is required to have Administrator rights in order to execute the firmware flash utility successfully."
BOX_SCREENSHOT=administrator e2e_answer '^Tindra$' y
window=$(e2e_wait_window '^ TindraXL v7\.60$')
e2e_settled "$window"
e2e_click "$window" 68 87
e2e_log "clicked Update"

# No caption of its own: Wine shows its default one.
e2e_expect_message 2 "Error 972!!!\\nPlease contact your vendor immediately!"
BOX_SCREENSHOT=error-972 e2e_answer '^Error$' Return
e2e_wait_exit
[ "$EXIT_STATUS" -eq 5 ] || e2e_fail "exit status $EXIT_STATUS"
# The question carries the information icon, the fatal message none.
e2e_box_icon administrator || e2e_fail "the administrator question has no icon"
e2e_box_icon error-972 && e2e_fail "the Error 972 message has an icon"
[ "$(e2e_messages | wc -l)" -eq 2 ] || e2e_fail "message boxes: $(e2e_messages)"
grep -Eq '^ErrorLevel:5 [0-9]{1,2}:[0-9]{2}:[0-9]{2}' "$RUN_DIR/outfile" || e2e_fail "outfile reads '$(cat "$RUN_DIR/outfile")'"
[ "$(wc -l <"$RUN_DIR/outfile")" -eq 1 ] || e2e_fail "outfile holds more than one line"

# The drive saw one failed commit and was asked for its revision afterwards; nothing followed.
[ "$(e2e_state_value failed_commits)" = 1 ] && [ "$(e2e_state_value commits)" = 0 ] \
    || e2e_fail "commits: $(cat "$RUN_DIR/state.ini")"
[ "$(e2e_state_value revision)" = KV22 ] || e2e_fail "the drive reports $(e2e_state_value revision)"
commit_line=$(grep -n '"cdb":"F3 0F 80' "$RUN_DIR/trace.jsonl" | cut -d: -f1)
[ -n "$commit_line" ] || e2e_fail "no commit was sent"
after=$(tail -n +"$((commit_line + 1))" "$RUN_DIR/trace.jsonl" | grep '"request":"exec"' | sed 's/.*"cdb":"\([0-9A-F]*\) .*/\1/' | sort -u)
[ "$after" = 12 ] || e2e_fail "after the commit the drive got: $after"
# That INQUIRY still ran on the long path, which sets the target's time-out first.
tail -n +"$((commit_line + 1))" "$RUN_DIR/trace.jsonl" | head -n1 | grep -q '"request":"timeouts"' \
    || e2e_fail "the INQUIRY after the commit did not run on the long path"
e2e_log "passed"
