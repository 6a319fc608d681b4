#!/usr/bin/env bash
# In the guest, inside the chroot of the host's root filesystem (read-only, with a tmpfs over it):
# the Windows program under Wine updates emulated drives that tindra-tcmu serves, through our SPTI
# wnaspi32.dll and Wine's IOCTL_SCSI_PASS_THROUGH on \\.\CdRom0.
#   guest-wine-run.sh TINDRA_EXE SPTI_DLL E2E_ROOT SUCCESS_TARGET ERROR_TARGET
# E2E_ROOT holds a Wine prefix made on the host. Two runs in one Wine session, each seeing one drive
# as \\.\CdRom0: the drive at SCSI target SUCCESS_TARGET is updated (Update Successful., exit
# status 0); the one at ERROR_TARGET fails its commit (Error 972!!!, exit status 5).
# Prints "wine CASE: ..." lines; the host checks them and the drives' state.
# What this creates may be loaded or written by a program running as root, which refuses files
# and folders others can write to: no group or other write, whatever the caller's umask.
umask 022
source "$(dirname "$0")/../win32/lib.sh"
tindra_exe=$1 spti_dll=$2 e2e_root=$3 success_target=$4 error_target=$5
# Wine's first start in the guest takes half a minute under software emulation.
WAIT_SECONDS=120

uptime_now() { cut -d' ' -f1 /proc/uptime; }
# Each step with the guest's uptime: where the time goes under software emulation.
e2e_log() { echo "[$TEST_NAME] $(uptime_now) $*"; }

e2e_begin wine "$tindra_exe" "$e2e_root"
# A failed step shows the end of the program's debug output before the usual clean-up.
end_with_log() {
    local status=$?
    [ $status -eq 0 ] || tail -n 40 "$WORK/program.log" 2>/dev/null
    (exit $status)
    e2e_end
}
trap end_with_log EXIT
export WINEDLLOVERRIDES="$WINEDLLOVERRIDES;wnaspi32=n"
export WINEDEBUG=-all
# A persistent server keeps Wine's own processes (services, devices, the desktop) between the
# runs: starting them is most of the time a run takes here.
wineserver -p
timeout "$WAIT_SECONDS" wine cmd /c exit || e2e_fail "Wine did not start"
echo "wine: started $(uptime_now) s after the boot"

# The block device of the drive at SCSI target ID TARGET, LUN 0.
drive_device() {
    local block
    block=$(ls -d /sys/bus/scsi/devices/*:0:"$1":0/block/* 2>/dev/null | head -n1)
    [ -n "$block" ] || e2e_fail "no block device for target $1"
    echo "/dev/$(basename "$block")"
}

# drive_listed: the program has put the drive it found into its drive list, so the scan is over
# and the window takes the click on Update.
drive_listed() { grep -q 'trace:listbox:LISTBOX_InsertString .* added item 0 ' "$WORK/program.log"; }

# run_case NAME TARGET: a run of the program in a folder of its own, up to the click on Update.
run_case() {
    WORK=$e2e_root/wine-$1
    RUN_DIR=$WORK/run
    rm -rf "$WORK"
    mkdir -p "$RUN_DIR"
    cp "$spti_dll" "$RUN_DIR/wnaspi32.dll"
    local device
    device=$(drive_device "$2")
    # \\.\CdRom0 reaches a drive through this link only; without it every pass-through fails.
    ln -sfn "$device" "$WINEPREFIX/dosdevices/cdrom0"
    e2e_log "starting the program for $1"
    PROGRAM_WINEDEBUG=trace+msgbox,trace+listbox e2e_start /lfo
    e2e_expect_message 1 "User is required to have Administrator rights in order to execute the firmware flash utility successfully."
    e2e_answer '^Tindra$' y
    window=$(e2e_wait_window '^ TindraXL v7\.60$')
    e2e_wait_for "the drive list" drive_listed
    e2e_click "$window" 68 87
    e2e_log "clicked Update"
}

# end_case NAME: the program's end and what the host checks.
end_case() {
    e2e_wait_exit
    echo "wine $1: exit status $EXIT_STATUS"
    echo "wine $1: outfile $(cat "$RUN_DIR/outfile" 2>/dev/null)"
    echo "wine $1: $(e2e_messages | wc -l) message boxes"
    echo "wine $1: ended $(uptime_now) s after the boot"
}

run_case success "$success_target"
e2e_expect_message 2 "Update Successful.\\nPlease re-boot your computer and that all unsaved data should be saved before rebooting the system."
e2e_answer '^Tindra $' n
end_case success

run_case error-972 "$error_target"
e2e_expect_message 2 "Error 972!!!\\nPlease contact your vendor immediately!"
e2e_answer '^Error$' Return
end_case error-972
