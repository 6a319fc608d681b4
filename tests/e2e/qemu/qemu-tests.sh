#!/bin/bash
# The SG_IO layer against QEMU's emulated CD/DVD drives, seen from a Linux guest.
#   qemu-tests.sh BUILD_DIR CASE
# BUILD_DIR holds the layer, the probe client, the program, tindra-pack and the guest kernel
# cache (qemu-guest/kernel). The program runs in the guest through its terminal front-end, with
# its answers on standard input, and finds the layer beside itself.
set -uo pipefail
# What this creates may be loaded or written by a program running as root, which refuses files
# and folders others can write to: no group or other write, whatever the caller's umask.
umask 022

build=$1 case=$2
here=$(cd "$(dirname "$0")" && pwd)
cache=$build/qemu-guest/kernel
work=$build/qemu-guest/$case
layer=$build/libtindra-aspi-sg.so
probe=$build/tests/e2e/qemu/tindra-sg-probe
runner=$here/guest-run-program.sh
program=$build/tindra
pack=$build/tindra-pack
source "$here/test-lib.sh"

devices=()
# A controller: its ID and PCI slot (the slot order is the guest's SCSI host order).
add_controller() { devices+=(-device "virtio-scsi-pci,id=$1,addr=$2"); }
# A drive with a disc in it: controller ID, target ID, then the INQUIRY vendor, product and revision.
add_drive() {
    local disc=$work.disc-$1-$2
    mkdir -p "$(dirname "$work")"
    truncate -s 1M "$disc"
    devices+=(-drive "if=none,id=disc-$1-$2,file=$disc,format=raw,media=cdrom,readonly=on"
              -device "scsi-cd,bus=$1.0,scsi-id=$2,lun=0,drive=disc-$1-$2,vendor=$3,product=$4,ver=$5")
}

# Boots the guest with the test script read from standard input; the console lands in $work.console.
boot_guest() { boot "$work.sh" "$work" "${files[@]}" -- "${devices[@]}"; }

case $case in
discovery)
    # One drive; its INQUIRY identity comes from QEMU's command line. QEMU answers TEST UNIT
    # READY and refuses the vendor-unique group F3h and WRITE BUFFER with ILLEGAL REQUEST.
    # The program lists it and, as the drive refuses the vendor-unique commands and is not in
    # boot state, finds no compatible drive.
    files=("$probe" "$layer" "$program" "$runner")
    add_controller scsi0 0x4
    add_drive scsi0 0 NORLO "DVD-RW VKM-310" 1.02
    boot_guest <<'GUEST'
wait_for_drives 1
./tindra-sg-probe ./libtindra-aspi-sg.so
cd /tmp && /tindra/guest-run-program.sh program "" /tindra/tindra && cd /tindra
# A user without access to /dev/sg0 (devtmpfs gives it to root alone) finds the adapter but no
# drive, and the program started by such a user asks for administrator rights before it looks; with read and write access to the node, every command reaches the drive, also the
# vendor-unique ones: the sg driver filters commands only on nodes opened read-only.
mkdir -p /etc
echo 'root:x:0:0::/:/bin/sh' >/etc/passwd
echo 'tester:x:1000:1000::/tmp:/bin/sh' >>/etc/passwd
su -s /bin/sh -c './tindra-sg-probe ./libtindra-aspi-sg.so' tester 2>&1 | sed 's/^/user: /'
chmod 1777 /tmp
su -s /bin/sh -c 'cd /tmp && /tindra/guest-run-program.sh user-program "" /tindra/tindra' tester
chmod 666 /dev/sg0
su -s /bin/sh -c './tindra-sg-probe ./libtindra-aspi-sg.so' tester 2>&1 | sed 's/^/user-rw: /'
GUEST
    expect_line "support 0101"
    expect_line "adapter 0 virtio_scsi targets 8"
    expect_line "table 0000"
    expect_line 'inquiry 0000 status 01 "NORLO   DVD-RW VKM-310  1.02"'
    expect_line "command 0000 00 status 01"
    expect_line "command 0000 F3 status 04 sense 05/20/00"
    expect_line "command 0000 3B status 04 sense 05/20/00"
    expect_line "program:  * 1) NORLO   DVD-RW VKM-310  1.02"
    expect_line "program:  >> No compatible device is detected!"
    expect_line "program: exit status 0"
    # A user who is not root is sent to the privileged child through pkexec, which this guest lacks.
    expect_line "user-program: Updating a drive needs administrator rights, and polkit's pkexec is not installed to ask for them: start the program with sudo tindra."
    expect_line "user-program: exit status 1"
    expect_line "user: support 0101"
    expect_line "user: adapter 0 virtio_scsi targets 8"
    expect_line "user: table"
    expect_line "user: tindra-aspi-sg: access to /dev/sg* is needed to reach the drives; no permission to open /dev/sg0 (run as root, or as a user with read and write access to them)"
    expect_line 'user-rw: inquiry 0000 status 01 "NORLO   DVD-RW VKM-310  1.02"'
    expect_line "user-rw: command 0000 F3 status 04 sense 05/20/00"
    expect_line "user-rw: command 0000 3B status 04 sense 05/20/00"
    ;;
two-controllers)
    # Two controllers, a drive on each; the one on the second controller comes first on QEMU's
    # command line and has the lower target ID, yet the table lists adapter 0 first.
    files=("$probe" "$layer" "$program" "$runner")
    add_controller scsi0 0x4
    add_controller scsi1 0x5
    add_drive scsi1 2 NORLO "SECOND DRIVE" 2.00
    add_drive scsi0 5 NORLO "FIRST DRIVE" 1.00
    boot_guest <<'GUEST'
wait_for_drives 2
./tindra-sg-probe ./libtindra-aspi-sg.so
cd /tmp && /tindra/guest-run-program.sh program "" /tindra/tindra
GUEST
    expect_line "support 0102"
    expect_line "table 0005 0102"
    expect_line 'inquiry 0005 status 01 "NORLO   FIRST DRIVE     1.00"'
    expect_line 'inquiry 0102 status 01 "NORLO   SECOND DRIVE    2.00"'
    expect_lines "program:  Drives:" "program:  * 1) NORLO   FIRST DRIVE     1.00" \
                 "program:    2) NORLO   SECOND DRIVE    2.00"
    ;;
boot-state)
    # A drive reporting the revision BOOT is in boot state: the program asks the administrator
    # question and queues it without checks. Its product names no model of the program's lists
    # (a drive in boot state naming another model than the build's is refused by the scan). Two builds of the program then meet QEMU's refusals:
    # the default package build reads no configuration page, so no section carries the drive's
    # key; a plain-image build of the vendor-block family A (written into a copy of the program
    # with tindra-pack) reaches its first block write, which the drive refuses.
    rm -rf "$work.family-a"
    mkdir -p "$work.family-a"
    "$pack" generate A "$work.family-a/set" >/dev/null || fail "tindra-pack generate A"
    cp "$program" "$work.family-a/tindra-family-a"
    "$pack" embed "$work.family-a/tindra-family-a" "$work.family-a/set" >/dev/null || fail "tindra-pack embed"
    files=("$layer" "$program" "$runner" "$work.family-a/tindra-family-a")
    add_controller scsi0 0x4
    add_drive scsi0 0 NORLO "DVD-RW RECOVERY" BOOT
    boot_guest <<'GUEST'
wait_for_drives 1
cd /tmp
/tindra/guest-run-program.sh package 'y\nu\n\n' /tindra/tindra
/tindra/guest-run-program.sh family-a 'y\nu\n\n' /tindra/tindra-family-a
GUEST
    for build in package family-a; do
        expect_line "$build: User is required to have Administrator rights in order to execute the firmware flash utility successfully."
        expect_line "$build:  * 1) NORLO   DVD-RW RECOVERY BOOT"
        expect_line "$build:  [ Update ]    [ Exit ]"
        expect_line "$build: Status: Upload..."
    done
    # No section for the drive is a refusal (0); the refused block leaves the drive not updated (1).
    expect_line "package: exit status 0"
    expect_line "family-a: exit status 1"
    expect_lines "package: The device does not match with this FW !!! " "package: --- [ OK ] ---"
    expect_lines "family-a: Error 911!" "family-a: Please contact your vendor!" "family-a: --- [ OK ] ---"
    ;;
*)
    echo "unknown case $case"
    exit 2
    ;;
esac

[[ $failures -eq 0 ]] || { echo "--- guest console ---"; cat "$work.console"; exit 1; }
echo "passed"
