#!/usr/bin/env bash
# Yes to the restart question after a successful update, under Wine only: the program unloads the
# layer, deletes Wnaspi32.dll from its current directory, enables the shutdown privilege and asks
# for a forced restart, which Wine turns into the end of its own session (every process of the
# prefix is ended and its services start afresh). The machine itself is never asked to restart.
source "$(dirname "$0")/lib.sh"
e2e_begin restart "$1" "$2"
e2e_emulated_drives "$3"
e2e_one_older_drive

PROGRAM_WINEDEBUG=trace+msgbox,+loaddll,trace+file,trace+process,trace+security,trace+advapi e2e_start
e2e_expect_message 1 "User is required to have Administrator rights in order to execute the firmware flash utility successfully."
e2e_answer '^Tindra$' y
window=$(e2e_wait_window '^ TindraXL v7\.60$')
e2e_settled "$window"
e2e_click "$window" 68 87
e2e_log "clicked Update"
e2e_expect_message 2 "Update Successful.\\nPlease re-boot your computer and that all unsaved data should be saved before rebooting the system."
[ "$(e2e_state_value revision)" = KV23 ] || e2e_fail "the drive was not updated"

# The Wine session as it is before the answer: the program, the services, the desktop.
session=$(e2e_prefix_processes | grep -vx "$PROGRAM_PID" || true)
[ -n "$session" ] || e2e_fail "no process of the Wine session found"
# Asked while the Wine session still runs: the restart ends it.
run_dir_windows=$(winepath -w "$RUN_DIR" | sed 's/\\/\\\\/g')
e2e_answer '^Tindra $' y
e2e_wait_exit
[ "$EXIT_STATUS" -eq 0 ] || e2e_fail "exit status $EXIT_STATUS"

# The layer's file is gone from the current directory, whatever the letter case.
leftover=$(find "$RUN_DIR" -maxdepth 1 -iname wnaspi32.dll)
[ -z "$leftover" ] || e2e_fail "the layer is still there: $leftover"

# The steps on the program's window thread, in their order.
thread=$(grep -m1 'trace:msgbox:MSGBOX_OnInit' "$WORK/program.log" | cut -d: -f1)
line_of() {
    grep -n -F "$1" "$WORK/program.log" | grep "^[0-9]*:$thread:" | head -n1 | cut -d: -f1
}
steps=(
    "trace:loaddll:free_modref Unloaded module L\"$run_dir_windows\\\\wnaspi32.dll\""
    "trace:file:DeleteFileW L\"$run_dir_windows\\\\Wnaspi32.dll\""
    'trace:advapi:LookupPrivilegeValueW L"",L"SeShutdownPrivilege"'
    "trace:security:AdjustTokenPrivileges ("
    'trace:process:CreateProcessInternalW app L"C:\\windows\\system32\\wineboot.exe" cmdline L"C:\\windows\\system32\\wineboot.exe --kill"'
)
previous=0
for step in "${steps[@]}"; do
    line=$(line_of "$step")
    [ -n "$line" ] || e2e_fail "missing step: $step"
    [ "$line" -gt "$previous" ] || e2e_fail "out of order: $step"
    previous=$line
done

# Wine's restart ends every process of the session that was running before.
waited=0
for pid in $session; do
    while kill -0 "$pid" 2>/dev/null; do
        sleep 0.2
        waited=$((waited + 1))
        [ $waited -lt $((WAIT_SECONDS * 5)) ] || e2e_fail "process $pid of the Wine session still runs"
    done
done
e2e_log "passed"
