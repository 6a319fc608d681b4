#!/usr/bin/env bash
# One VKM-310 drive of the emulated ASPI layer at an older revision: Yes to the administrator
# question, a click on Update, the upload of the decoded package section and its commit, the
# drive back on the new revision, No to the restart question. Exit status 0, the result log, and
# the drive's flash holding the decoded image. Screenshots of the Ready and the Updating window.
source "$(dirname "$0")/lib.sh"
e2e_begin update-success "$1" "$2"
LAYER=$3
e2e_expected_sections "$4" "$5"

e2e_emulated_drives "$LAYER"
# A 60 s commit and a 6 s reload at twenty times the speed: 3 s and 0.3 s.
e2e_one_older_drive "commit_ms = 60000"

# warn+ntdll shows the thread's execution state; user32's shutdown-block calls note themselves
# as fixme lines under Wine.
PROGRAM_WINEDEBUG=trace+msgbox,+loaddll,trace+statusbar,trace+listbox,warn+ntdll e2e_start /lfo
e2e_expect_message 1 "User is required to have Administrator rights in order to execute the firmware flash utility successfully."
grep -Fq "Loaded L\"$(winepath -w "$RUN_DIR" | sed 's/\\/\\\\/g')\\\\wnaspi32.dll\" at" "$WORK/program.log" \
    || e2e_fail "the layer of the current directory was not loaded"
e2e_answer '^Tindra$' y

window=$(e2e_wait_window '^ TindraXL v7\.60$')
e2e_settled "$window" ready
# Centred on the 1024 x 768 screen.
[ $(((1024 - WW) / 2 - WX)) -eq 0 ] && [ $(((768 - WH) / 2 - WY)) -eq 0 ] || e2e_fail "not centred: $WX,$WY ${WW}x$WH"
# Ready: the drive list and both buttons are drawn, the caption has its boxes.
e2e_uniform ready 8 8 369 21 && e2e_fail "the drive list is not shown"
e2e_uniform ready 16 72 105 30 && e2e_fail "the Update button is not shown"
e2e_uniform ready 256 72 100 30 && e2e_fail "the Exit button is not shown"
e2e_caption_buttons ready || e2e_fail "the close and minimise boxes are missing"
# Both buttons enabled (black captions), the progress bar empty.
e2e_below "$(e2e_darkest ready 20 76 97 22)" 0.2 || e2e_fail "the Update button is not enabled"
e2e_below "$(e2e_darkest ready 260 76 92 22)" 0.2 || e2e_fail "the Exit button is not enabled"
e2e_uniform ready 10 130 365 14 || e2e_fail "the progress bar is not empty"
# The closed drop-down list keeps its design height whatever the font: its frame ends on row 28.
e2e_uniform ready 8 29 369 11 || e2e_fail "the drop-down list reaches below its design height"
[ "$(e2e_pixel ready 200 28)" != "$(e2e_pixel ready 200 29)" ] || e2e_fail "the drop-down list is shorter than designed"

# The tab order: the drive list (which has the focus first), Update, Exit, and round again.
list_area="12 12 340 13" update_area="16 72 105 30" exit_area="256 72 100 30"
before=ready
for step in 1 2 3; do
    e2e_key "$window" Tab
    e2e_screenshot_changed "$window" tab-$step $before
    before=tab-$step
done
e2e_same ready tab-1 $list_area && e2e_fail "Tab left the focus on the drive list"
e2e_same ready tab-1 $update_area && e2e_fail "the first Tab did not reach Update"
e2e_same ready tab-2 $update_area || e2e_fail "the second Tab left the focus on Update"
e2e_same ready tab-2 $exit_area && e2e_fail "the second Tab did not reach Exit"
e2e_same ready tab-3 $list_area || e2e_fail "the third Tab did not come back to the drive list"
e2e_same ready tab-3 $exit_area || e2e_fail "the third Tab left the focus on Exit"

e2e_click "$window" 68 87
e2e_wait_for "the commit" e2e_status_seen "This may take as long as two minutes. Please wait for the process to complete"
e2e_settled "$window" updating
# Sleep and shutdown are held off while the drive takes its firmware, with the drive named.
grep -q 'NtSetThreadExecutionState (0x80000001' "$WORK/program.log" || e2e_fail "the run does not keep the system awake"
grep -q 'ShutdownBlockReasonCreate .*L"Replacing the firmware of NORLO   DVD-RW VKM-310  KV22' "$WORK/program.log" \
    || e2e_fail "the run gives the main window no shutdown-block reason"
grep -q 'NtSetThreadExecutionState (0x80000000' "$WORK/program.log" && e2e_fail "the hold was given back during the update"
# Updating: the close box is gone and both buttons are disabled (grey captions) while the drive
# takes its firmware; the progress bar has started.
e2e_caption_buttons updating && e2e_fail "the close box is shown during the update"
e2e_below "$(e2e_darkest updating 20 76 97 22)" 0.4 && e2e_fail "the Update button is enabled during the update"
e2e_below "$(e2e_darkest updating 260 76 92 22)" 0.4 && e2e_fail "the Exit button is enabled during the update"
e2e_uniform updating 10 130 365 14 && e2e_fail "the progress bar has not moved"

e2e_expect_message 2 "Update Successful.\\nPlease re-boot your computer and that all unsaved data should be saved before rebooting the system."
expected_status=$(printf '%s\n' "" "Upload..." "Update..." \
    "This may take as long as two minutes. Please wait for the process to complete" "Reload" "Update Successful")
[ "$(e2e_status_texts)" = "$expected_status" ] || e2e_fail "the status bar showed: $(e2e_status_texts)"
# The drive list: the drive as found, then its entry replaced by what it reports after the update.
entries=$(sed -n 's/^.*trace:listbox:LISTBOX_InsertString \[[0-9A-Fa-f]*\]: added item \([0-9]*\) L"\(.*\)"\r\{0,1\}$/\1 \2/p' "$WORK/program.log")
[ "$entries" = "$(printf '%s\n' "0 NORLO   DVD-RW VKM-310  KV22" "0 NORLO   DVD-RW VKM-310  KV23")" ] \
    || e2e_fail "the drive list was given: $entries"
grep -q 'NtSetThreadExecutionState (0x80000000' "$WORK/program.log" || e2e_fail "the hold was not given back before the restart question"
BOX_SCREENSHOT=restart-question e2e_answer '^Tindra $' n
e2e_box_icon restart-question || e2e_fail "the restart question has no icon"

e2e_wait_exit
[ "$EXIT_STATUS" -eq 0 ] || e2e_fail "exit status $EXIT_STATUS"
[ "$(e2e_messages | wc -l)" -eq 2 ] || e2e_fail "message boxes: $(e2e_messages)"
grep -Eq '^ErrorLevel:0 [0-9]{1,2}:[0-9]{2}:[0-9]{2}' "$RUN_DIR/outfile" || e2e_fail "outfile reads '$(cat "$RUN_DIR/outfile")'"
[ "$(wc -l <"$RUN_DIR/outfile")" -eq 1 ] || e2e_fail "outfile holds more than one line"
[ -f "$RUN_DIR/wnaspi32.dll" ] || e2e_fail "the No answer removed the layer"

# The drive took the section of its key, decoded, in 52 blocks and one commit, and is back on KV23.
[ "$(e2e_state_value revision)" = KV23 ] || e2e_fail "the drive reports $(e2e_state_value revision)"
[ "$(e2e_state_value commits)" = 1 ] && [ "$(e2e_state_value failed_commits)" = 0 ] || e2e_fail "commits: $(cat "$RUN_DIR/state.ini")"
[ "$(e2e_state_value blocks_committed)" = 52 ] || e2e_fail "blocks committed: $(e2e_state_value blocks_committed)"
e2e_flash_holds "$RUN_DIR/state.ini.0-1.flash" "$WORK/expected/section-1.bin" $((0x1A0000)) \
    || e2e_fail "the flash does not hold the decoded section of the drive's key"
e2e_flash_holds "$RUN_DIR/state.ini.0-1.flash" "$WORK/expected/section-2.bin" $((0x1A0000)) \
    && e2e_fail "the flash holds the other key's section"

# The update record is in the prefix's common application-data folder, the update verified; a
# second start has nothing to tell and goes straight to the administrator question.
record="$WINEPREFIX/drive_c/ProgramData/Tindra/updates.jsonl"
grep -q '"event":"verified"' "$record" 2>/dev/null || e2e_fail "the record holds no verified update: $(cat "$record" 2>/dev/null)"
e2e_start
e2e_expect_message 1 "User is required to have Administrator rights in order to execute the firmware flash utility successfully."
e2e_answer '^Tindra$' n
e2e_wait_exit
[ "$(e2e_messages | wc -l)" -eq 1 ] || e2e_fail "the second start showed: $(e2e_messages)"
# --history writes the table to the output it was given and exits 0.
history=$(cd "$RUN_DIR" && WINEDEBUG=-all timeout "$WAIT_SECONDS" wine "$TINDRA_EXE" --history) || e2e_fail "--history failed"
echo "$history" | grep -Eq '^[0-9-]+T[0-9:.]+Z +0:1 +NORLO DVD-RW VKM-310 +KV22 +KV23 +package +verified' \
    || e2e_fail "--history printed: $history"
e2e_log "passed"
