#!/usr/bin/env bash
# In the guest, inside the chroot of the host's root filesystem (read-only, with a tmpfs over it):
# the Windows program under Wine updates the emulated drive that tindra-tcmu serves as /dev/sr0,
# through our SPTI wnaspi32.dll and Wine's IOCTL_SCSI_PASS_THROUGH on \\.\CdRom0.
#   guest-wine-run.sh CASE TINDRA_EXE SPTI_DLL E2E_ROOT
# CASE: success (Update Successful., exit status 0) or error-972 (Error 972!!!, exit status 5).
# Prints "wine CASE: ..." lines; the host checks them and the drive's state.
case_name=$1
source "$(dirname "$0")/../win32/lib.sh"
WAIT_SECONDS=120
e2e_begin "wine-$case_name" "$2" "$4"
cp "$3" "$RUN_DIR/wnaspi32.dll"
export WINEDLLOVERRIDES="$WINEDLLOVERRIDES;wnaspi32=n"
# \\.\CdRom0 reaches the drive through this link only; without it every pass-through fails.
ln -sfn /dev/sr0 "$WINEPREFIX/dosdevices/cdrom0"

e2e_start /lfo
e2e_expect_message 1 "User is required to have Administrator rights in order to execute the firmware flash utility successfully."
e2e_answer '^Tindra$' y
window=$(e2e_wait_window '^ TindraXL v7\.60$')
sleep 1
e2e_click "$window" 68 87
e2e_log "clicked Update"
if [ "$case_name" = success ]; then
    e2e_expect_message 2 "Update Successful.\\nPlease re-boot your computer and that all unsaved data should be saved before rebooting the system."
    e2e_answer '^Tindra $' n
else
    e2e_expect_message 2 "Error 972!!!\\nPlease contact your vendor immediately!"
    e2e_answer '^Error$' Return
fi
e2e_wait_exit
echo "wine $case_name: exit status $EXIT_STATUS"
echo "wine $case_name: outfile $(cat "$RUN_DIR/outfile" 2>/dev/null)"
echo "wine $case_name: messages $(e2e_messages | wc -l)"
