#!/usr/bin/env bash
# tindra.exe started with our wnaspi32.dll in its current directory, under Wine with no CD/DVD
# device: the layer reports no adapters, the program says that no device is recognised, and the
# close box ends it with exit status 0. Arguments: TINDRA_EXE WNASPI32_DLL E2E_ROOT.
# Both files go into one folder, as a user installs them; the program loads the layer of its
# current directory by its full path.
# What this creates may be loaded or written by a program running as root, which refuses files
# and folders others can write to: no group or other write, whatever the caller's umask.
umask 022
source "$(dirname "$0")/../../e2e/win32/lib.sh"
# Our layer, never Wine's own of the same name.
export WINEDLLOVERRIDES="mscoree,mshtml=;wnaspi32=n"
e2e_begin spti-no-device "$1" "$3"
cp "$1" "$RUN_DIR/tindra.exe"
cp "$2" "$RUN_DIR/wnaspi32.dll"
TINDRA_EXE=$RUN_DIR/tindra.exe

PROGRAM_WINEDEBUG=trace+msgbox,+loaddll e2e_start
e2e_expect_message 1 "You don't have administrator right to process.\\n or No device is recognized!"
grep -Eiq 'Loaded L".*\\\\run\\\\wnaspi32\.dll" at [0-9A-F]+: native' "$WORK/program.log" ||
    e2e_fail "the layer in the current directory was not loaded: $(grep -i wnaspi32 "$WORK/program.log" || true)"
e2e_answer '^Tindra$' Return

window=$(e2e_wait_window '^ TindraXL v7\.60$')
e2e_click_close "$window"
e2e_wait_exit
[ "$EXIT_STATUS" -eq 0 ] || e2e_fail "exit status $EXIT_STATUS"
[ "$(e2e_messages | wc -l)" -eq 1 ] || e2e_fail "more message boxes than one: $(e2e_messages)"
if grep -q 'wine: Unhandled' "$WORK/program.log"; then e2e_fail "the program crashed: $(grep 'wine: Unhandled' "$WORK/program.log")"; fi
e2e_log "passed"
