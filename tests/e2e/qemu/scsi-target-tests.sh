#!/bin/bash
# Whole updates over the kernel's SCSI stack: emulated drives served by tindra-tcmu as user
# backstores behind the loopback target in the test guest, reached by the Linux program through
# its SG_IO layer (sg → SCSI midlayer → tcm_loop → target_core_user → tindra-tcmu → the emulator).
#   scsi-target-tests.sh BUILD_DIR CASE
# One guest boot per case; each case runs the program several times, once per firmware family,
# and checks its messages, exit status and outfile, then the emulator's state, flash and trace.
set -uo pipefail
# What this creates may be loaded or written by a program running as root, which refuses files
# and folders others can write to: no group or other write, whatever the caller's umask.
umask 022

build=$(cd "$1" && pwd) case=$2
here=$(cd "$(dirname "$0")" && pwd)
cache=$build/qemu-guest/kernel
work=$build/qemu-guest/scsi-target-$case
pack=$build/tindra-pack
source "$here/test-lib.sh"

# The exit status of a run stopped by an error other than Error 972 (a refused block, a drive that
# does not come back, ...).
ExitStatusOtherFailure=1

rm -rf "$work" "$work.console"
mkdir -p "$work/sets" "$work/files"

# family NAME SET [PROFILE-CHANGE]: a copy of the program with the synthetic firmware set of SET
# written into it, as $work/files/tindra-NAME; PROFILE-CHANGE is a sed expression for profile.txt.
family() {
    local set=$work/sets/$1
    "$pack" generate "$2" "$set" >/dev/null || fail "tindra-pack generate $2"
    [[ -n ${3:-} ]] && sed -i "$3" "$set/profile.txt"
    cp "$build/tindra" "$work/files/tindra-$1"
    "$pack" embed "$work/files/tindra-$1" "$set" >/dev/null || fail "tindra-pack embed $1"
}

# expected_flash NAME IMAGE [FROM TO]...: the SHA-256 of a 2 MiB flash, erased (FFh) but for the
# ranges of IMAGE copied in at the same offsets (multiples of 32 KiB).
expected_flash() {
    local flash=$work/expected-$1.flash image=$2
    shift 2
    head -c 2097152 /dev/zero | tr '\0' '\377' >"$flash"
    while [[ $# -gt 0 ]]; do
        dd if="$image" of="$flash" bs=32768 skip=$(($1 / 32768)) seek=$(($1 / 32768)) count=$((($2 - $1) / 32768)) \
            conv=notrunc status=none
        shift 2
    done
    sha256sum "$flash" | cut -d' ' -f1
}

# drive TARGET PRODUCT REVISION NEW-REVISION [KEY = VALUE LINE]...: a drive section of the layer
# configuration, a drive as real ones come back: commits take a second, then a unit attention once
# and "becoming ready" until well past the program's five-second pause, then an empty tray.
drive() {
    printf '[drive 0:%s]\nproduct = DVD-RW %s\nrevision = %s\nnew_revision = %s\nkey = 12 34 56\nvariant_digit = 3\ncommit_ms = 1000\nreload_ms = 9000\nreload_answer = real\nmedium = none\n' \
        "$1" "$2" "$3" "$4"
    shift 4
    printf '%s\n' "$@"
}

qemu_arguments=()
# Files placed at their paths in the guest (GUEST_PATH=HOST_FILE), as a package would install them.
installed=()

layer_header() {
    printf '[layer]\ntime_scale = 1\ntimeout_s = 30\nstate = state.ini\ntrace = trace.jsonl\n'
}

# Boots the guest with the test script on standard input; the console lands in $work.console.
boot_guest() {
    # Room for four copies of the program, the drives' flash and state files and the trace.
    TINDRA_GUEST_MEMORY=1024 TINDRA_GUEST_TIMEOUT=${guest_timeout:-240} boot "$work/test.sh" "$work/guest" \
        "$build/tindra-tcmu" "$build/libtindra-aspi-sg.so" "$here/guest-run-program.sh" "$here/guest-scsi-target.sh" \
        "$here/guest-drive-guard.sh" "$here/guest-polkit.sh" \
        "$work/files/"* "${installed[@]}" -- "${qemu_arguments[@]}"
}

# A run that ended in "Update Successful." with exit status 0 and the drive at its new revision,
# holding the image byte for byte.
expect_updated() {  # LABEL TARGET REVISION FLASH-SHA256 BLOCK-WRITES
    expect_line "$1: Update Successful."
    expect_line "$1: exit status 0"
    expect_match "$1: outfile ErrorLevel:0 [0-2][0-9]:[0-5][0-9]:[0-5][0-9]"
    expect_line "state 0:$2: revision = $3"
    expect_line "flash 0:$2: $4"
    local written
    written=$(count_lines "trace 0:$2: 1x \(F3 0F 82\|3B 06\) .* status 1")
    [[ $written -eq $5 ]] || fail "drive 0:$2: $written good block writes in the trace, not $5"
    expect_reload_wait "$2"
}

# The reload as the program met it: the unit attention (reported once, to whoever asked first),
# NOT READY while the drive was becoming ready (the program kept asking), then the empty tray's
# MEDIUM NOT PRESENT that ended the wait, and the identity.
expect_reload_wait() {
    local trace attentions
    trace=$(grep "^trace 0:$1: " "$work.console" | sed "s/^trace 0:$1: //")
    attentions=$(grep '^[0-9]*x 00 00 00 00 00 00 00 00 00 00 00 00 status 4 06/29/00$' <<<"$trace" |
        awk '{ sum += $1 } END { print sum + 0 }')
    [[ ${attentions:-0} -eq 1 ]] || fail "drive 0:$1: ${attentions:-0} UNIT ATTENTION answers to TEST UNIT READY, not 1"
    grep -q '^[0-9]*x 00 00 00 00 00 00 00 00 00 00 00 00 status 4 02/04/01$' <<<"$trace" ||
        fail "drive 0:$1: no TEST UNIT READY met the drive becoming ready"
    # What followed the last NOT READY (a client may ask the empty drive again later on).
    grep -A2 '02/04/01$' <<<"$trace" | tail -n 2 | tr '\n' '|' |
        grep -qx '1x 00 00 00 00 00 00 00 00 00 00 00 00 status 4 02/3A/00|1x 12 00 00 00 24 00 00 00 00 00 00 00 status 1|' ||
        fail "drive 0:$1: the wait did not end at MEDIUM NOT PRESENT with the INQUIRY after it"
}

# The guest's part: serve the drives; for each run, attach its drives, run the program in a folder
# of its own, detach them; then show the drives.
#   guest_script "LABEL PROGRAM ANSWERS TARGET,..." ...
guest_script() {
    echo '. /tindra/guest-scsi-target.sh'
    echo 'mkdir -p /tmp/emu && cp /tindra/tindra-sim.ini /tmp/emu/'
    echo 'serve_drives /tmp/emu/tindra-sim.ini $(sed -n "s/^\[drive 0:\([0-9]*\)\]$/\1/p" /tmp/emu/tindra-sim.ini)'
    local run
    for run in "$@"; do
        set -- $run
        echo "attach ${4//,/ }"
        echo "mkdir -p /tmp/run-$1 && cd /tmp/run-$1"
        echo "/tindra/guest-run-program.sh $1 '$3' /tindra/$2 /lfo"
        echo "echo \"$1: outfile \$(cat outfile 2>/dev/null)\""
        echo "echo \"$1: ended \$(cut -d' ' -f1 /proc/uptime) s after the boot\""
        echo "cd /tindra && detach ${4//,/ }"
    done
    echo 'cd /tindra && stop_serving'
    echo 'for target in $(sed -n "s/^\[drive 0:\([0-9]*\)\]$/\1/p" /tmp/emu/tindra-sim.ini); do show_drive $target; done'
}

case $case in
families)
    # One drive of every upload family, and two drives of the package family updated in one run:
    # vendor blocks (A), two regions (C), WRITE BUFFER, package sections (B).
    family a A
    family c C
    family wb writebuffer
    family package B-package
    "$pack" unpack "$work/sets/package/image.bin" "$work/sets/package/sections" >/dev/null || fail "tindra-pack unpack"
    {
        layer_header
        drive 1 LHM-610 KA00 KA31 "image_range = 0 0x1A0000"
        drive 2 LGM-740 KG00 KG12 "upper_region = 0x190000" "image_range = 0 0x180000" "image_range = 0x190000 0x70000"
        drive 3 PRV-550 PR00 PR05 "image_range = 0 0x1A0000"
        drive 4 VKM-310 KV22 KV23 "image_range = 0 0x1A0000"
        drive 5 VKM-310 KV22 KV23 "image_range = 0 0x1A0000"
    } >"$work/files/tindra-sim.ini"
    guest_timeout=480
    boot_guest < <(guest_script "a tindra-a y\nu\nn\n 1" "c tindra-c y\nu\nn\n 2" "wb tindra-wb y\nu\nn\n 3" \
        "package tindra-package y\nu\nn\n 4,5")
    expect_updated a 1 KA31 "$(expected_flash a "$work/sets/a/image.bin" 0 0x1A0000)" 52
    expect_updated c 2 KG12 "$(expected_flash c "$work/sets/c/image.bin" 0 0x180000 0x190000 0x200000)" 62
    expect_updated wb 3 PR05 "$(expected_flash wb "$work/sets/wb/image.bin" 0 0x1A0000)" 52
    package_flash=$(expected_flash package "$work/sets/package/sections/section-1.bin" 0 0x1A0000)
    expect_updated package 4 KV23 "$package_flash" 52
    expect_updated package 5 KV23 "$package_flash" 52
    expect_line "state 0:4: commits = 1"
    expect_line "state 0:5: commits = 1"
    ;;
failures)
    # Error 972 (the commit fails), a block refused with its sense, and a drive that never answers
    # after its commit: the SG layer's time-out (the program's 5 s for the set) starts the kernel's
    # abort, the handler ends the command, and the program must end on its own.
    family a A
    family wb writebuffer
    family package B-package 's/^timeoutSeconds .*/timeoutSeconds   5/'
    {
        layer_header
        drive 1 LHM-610 KA00 KA31 "fault = commit_fails"
        drive 3 PRV-550 PR00 PR05 "fault = reject_block at=3"
        drive 4 VKM-310 KV22 KV23 "fault = never_back"
    } >"$work/files/tindra-sim.ini"
    guest_timeout=300
    boot_guest < <(guest_script "a tindra-a y\nu\n\n 1" "wb tindra-wb y\nu\n\n 3" "package tindra-package y\nu\n\n 4")
    expect_line "a: Error 972!!!"
    expect_line "a: exit status 5"
    expect_match "a: outfile ErrorLevel:5 .*"
    expect_line "state 0:1: revision = KA00"
    expect_line "state 0:1: failed_commits = 1"
    expect_line "wb: Write buffer command error Error 912!"
    expect_line "wb: exit status $ExitStatusOtherFailure"
    expect_match "wb: outfile ErrorLevel:$ExitStatusOtherFailure .*"
    expect_line "state 0:3: blocks_written = 2"
    expect_match "trace 0:3: 1x 3B 06 00 01 00 00 00 80 00 00 00 00 status 4 03/0C/00"
    # The commit went through; the TEST UNIT READY after it was never answered, and each command
    # after it was ended by the abort the SG layer's time-out started.
    expect_line "state 0:4: commits = 1"
    expect_lines "trace 0:4: 1x F3 0F 80 00 00 00 00 00 00 00 00 00 status 1" \
                 "trace 0:4: 1x 00 00 00 00 00 00 00 00 00 00 00 00 status 4"
    expect_line "package: Flash may error, please close this window and restart your system!"
    expect_line "package: exit status $ExitStatusOtherFailure"
    expect_match "package: outfile ErrorLevel:$ExitStatusOtherFailure .*"
    expect_match "tcmu: tindra-tcmu: stopped; .* [1-9][0-9]* aborted, .*"
    ;;
sg3-utils)
    # A client nobody here wrote: sg3_utils against an empty drive behind the kernel's target. Each
    # answer must be what a real drive gives, and a segmented download of mode 7 activates the
    # image with its last segment only.
    for tool in sg_inq sg_turs sg_vpd sg_requests sg_write_buffer; do
        command -v $tool >/dev/null || { echo "FAILED: no $tool: install sg3-utils (scripts/setup.sh)"; exit 1; }
        cp "$(command -v $tool)" "$work/files/"
    done
    head -c 2097152 /dev/urandom >"$work/files/image.bin"
    image_sha=$(sha256sum "$work/files/image.bin" | cut -d' ' -f1)
    {
        layer_header
        drive 1 PRV-550 PR00 PR05 "image_range = 0 0x200000"
    } >"$work/files/tindra-sim.ini"
    guest_timeout=240
    boot_guest <<'GUEST'
. /tindra/guest-scsi-target.sh
mkdir -p /tmp/emu && cp /tindra/tindra-sim.ini /tmp/emu/
serve_drives /tmp/emu/tindra-sim.ini 1
attach 1
sg=/dev/$(ls /sys/class/scsi_generic | head -n 1)
# LABEL COMMAND...: the command's output and exit status, each line prefixed with LABEL.
run() {
    label=$1
    shift
    "$@" >/tmp/out 2>&1
    status=$?
    sed "s/^/$label: /" /tmp/out
    echo "$label: exit status $status"
}
run inq /tindra/sg_inq $sg
run turs /tindra/sg_turs $sg
run vpd /tindra/sg_vpd -p 0 $sg
run requests /tindra/sg_requests $sg
run segments /tindra/sg_write_buffer -m 7 --bpw=32768 -I /tindra/image.bin $sg
run attention /tindra/sg_requests $sg
run reloading /tindra/sg_turs $sg
run inq-after /tindra/sg_inq $sg
sleep 10
run ready /tindra/sg_turs $sg
run requests-after /tindra/sg_requests $sg
stop_serving
show_drive 1
GUEST
    # The identity, the empty tray (sg_turs: not ready, 2), the one page of vital product data.
    expect_match "inq: .*Vendor identification: NORLO.*"
    expect_match "inq: .*Product revision level: PR00.*"
    expect_line "inq: exit status 0"
    expect_line "turs: exit status 2"
    expect_match "vpd: .*Supported VPD pages.*"
    expect_line "vpd: exit status 0"
    expect_match "requests: .*[Mm]edium not present.*"
    expect_line "requests: exit status 0"
    # 64 segments: the first 63 are taken, the last completes the image and starts the reload.
    expect_line "segments: exit status 0"
    written=$(grep -c '^trace 0:1: 1x 3B 07 00 .. .. 00 00 80 00 00 00 00 status 1$' "$work.console")
    [[ $written -eq 64 ]] || fail "drive 0:1: $written good mode-7 segments in the trace, not 64"
    # Then the reload: the unit attention once (REQUEST SENSE reports it with GOOD status), NOT
    # READY while becoming ready, INQUIRY answered throughout; then the empty tray again.
    expect_match "attention: .*[Pp]ower on, reset, or bus device reset occurred.*"
    expect_line "attention: exit status 0"
    expect_line "reloading: exit status 2"
    expect_match "trace 0:1: 1x 00 00 00 00 00 00 00 00 00 00 00 00 status 4 02/04/01"
    expect_match "inq-after: .*Product revision level: PR05.*"
    expect_line "ready: exit status 2"
    expect_match "requests-after: .*[Mm]edium not present.*"
    expect_line "state 0:1: revision = PR05"
    expect_line "state 0:1: commits = 1"
    expect_line "flash 0:1: $image_sha"
    ;;
guard)
    # The drive kept to the program while it is updated, with the kernel's media polling on first
    # (2000 ms, as udev sets it on desktops): a good run, a failure stop, a drive another program
    # holds, and a run killed during its upload followed by a new start.
    family a A
    cp "$build/tests/e2e/qemu/tindra-exclusive-open" "$work/files/"
    {
        layer_header
        drive 1 LHM-610 KA00 KA31 "image_range = 0 0x1A0000"
        drive 2 LHM-610 KA00 KA31 "fault = commit_fails"
        drive 3 LHM-610 KA00 KA31 "image_range = 0 0x1A0000"
    } >"$work/files/tindra-sim.ini"
    guest_timeout=480
    boot_guest <<'GUEST'
. /tindra/guest-scsi-target.sh
. /tindra/guest-drive-guard.sh
mkdir -p /tmp/emu /run && cp /tindra/tindra-sim.ini /tmp/emu/
serve_drives /tmp/emu/tindra-sim.ini 1 2 3

attach 1
disk=$(disk_of 1)
echo 2000 >/sys/block/$disk/events_poll_msecs
own=$(own_answers 1) commands=$(drive_commands 1)
sleep 10
echo "idle: $(($(own_answers 1) - own)) answered by the handler, $(($(drive_commands 1) - commands)) at the drive in 10 s"
mkdir -p /tmp/run-good && cd /tmp/run-good
# Another program wants the drive for itself while the blocks go out.
{ wait_in_log log.jsonl '"cdb":"F3 0F 82' && /tindra/tindra-exclusive-open /dev/$disk | sed 's/^/good: other opener: /'; } &
prober=$!
TINDRA_LOG=/tmp/run-good/log.jsonl /tindra/guest-run-program.sh good 'y\nu\nn\n' /tindra/tindra-a
wait $prober
echo "good: $(held_window 1 log.jsonl)"
echo "good: polling $(cat /sys/block/$disk/events_poll_msecs)"
cd /tindra && detach 1

attach 2
disk=$(disk_of 2)
echo 2000 >/sys/block/$disk/events_poll_msecs
mkdir -p /tmp/run-failure && cd /tmp/run-failure
/tindra/guest-run-program.sh failure 'y\nu\n\n' /tindra/tindra-a
echo "failure: polling $(cat /sys/block/$disk/events_poll_msecs)"
cd /tindra && detach 2

attach 3
disk=$(disk_of 3)
echo 2000 >/sys/block/$disk/events_poll_msecs
/tindra/tindra-exclusive-open /dev/$disk 300 >/tmp/holder.out &
holder=$!
wait_in_log /tmp/holder.out held
mkdir -p /tmp/run-refused && cd /tmp/run-refused
/tindra/guest-run-program.sh refused 'y\nu\n\n' /tindra/tindra-a
kill $holder
echo "refused: $(drive_writes 3) writes, polling $(cat /sys/block/$disk/events_poll_msecs)"

mkdir -p /tmp/run-killed && cd /tmp/run-killed
TINDRA_LOG=/tmp/run-killed/log.jsonl /tindra/guest-run-program.sh killed 'y\nu\n' /tindra/tindra-a &
run=$!
wait_in_log log.jsonl '"cdb":"F3 0F 82'
kill -9 $(pidof tindra-a)
wait $run
echo "killed: polling $(cat /sys/block/$disk/events_poll_msecs), note $(cat /run/tindra/$disk)"
/tindra/guest-run-program.sh next-start '' /tindra/tindra-a --check
echo "next-start: polling $(cat /sys/block/$disk/events_poll_msecs), note $(cat /run/tindra/$disk 2>&1 | sed 's/.*: //')"
cd /tindra && detach 3
stop_serving
for target in 1 2 3; do show_drive $target; done
GUEST
    expect_match "idle: [1-9][0-9]* answered by the handler, [0-9]* at the drive in 10 s"
    expect_line "good: Update Successful."
    expect_line "good: exit status 0"
    expect_match "good: other opener: exclusive open of /dev/sr[0-9]*: Device or resource busy"
    # Nothing but the program's own commands between its first write and the end of its reload wait.
    expect_match 'good: held [0-9]* ms: [1-9][0-9]* program commands, at the drive in the same order, 0 answered by the handler'
    expect_line "good: polling 2000"
    expect_line "state 0:1: revision = KA31"
    expect_line "failure: Error 972!!!"
    expect_line "failure: exit status 5"
    expect_line "failure: polling 2000"
    expect_match "refused: The drive is in use: /dev/sr[0-9]* is held open exclusively by another program."
    expect_line "refused: exit status 1"
    expect_line "refused: 0 writes, polling 2000"
    expect_line "killed: polling 0, note 2000"
    expect_line "next-start: exit status 0"
    expect_line "next-start: polling 2000, note No such file or directory"
    ;;
vanish)
    # Drives unplugged (their LUNs removed) in the middle of the upload and during the reload wait:
    # each run ends on the message of its step, soon after, with exit status 1.
    family a A
    {
        layer_header
        drive 1 LHM-610 KA00 KA31 "image_range = 0 0x1A0000"
        drive 2 LHM-610 KA00 KA31 "image_range = 0 0x1A0000"
    } >"$work/files/tindra-sim.ini"
    guest_timeout=360
    boot_guest <<'GUEST'
. /tindra/guest-scsi-target.sh
. /tindra/guest-drive-guard.sh
mkdir -p /tmp/emu /run && cp /tindra/tindra-sim.ini /tmp/emu/
serve_drives /tmp/emu/tindra-sim.ini 1 2
# LABEL TARGET PATTERN: attaches the drive at TARGET alone, runs its update and removes its LUN once
# the command record holds PATTERN; says when it did and when the program ended.
unplug_during() {
    attach $2
    mkdir -p /tmp/run-$1 && cd /tmp/run-$1
    TINDRA_LOG=/tmp/run-$1/log.jsonl /tindra/guest-run-program.sh $1 'y\nu\n\n' /tindra/tindra-a &
    program=$!
    wait_in_log log.jsonl "$3"
    cd /tindra && detach $2
    echo "$1: unplugged at $(cut -d' ' -f1 /proc/uptime) s"
    wait $program
    echo "$1: ended at $(cut -d' ' -f1 /proc/uptime) s"
}
unplug_during upload 1 '"cdb":"F3 0F 82 00 00 05'
unplug_during reload 2 '"cdb":"F3 0F 80'
stop_serving
GUEST
    expect_line "upload: Error 911!"
    expect_line "upload: exit status 1"
    expect_line "reload: Flash may error, please close this window and restart your system!"
    expect_line "reload: exit status 1"
    # Within the command time-out after the upload's unplug; within seconds of the reload's, not
    # after the wait's two minutes.
    for run in upload:30 reload:15; do
        label=${run%:*} limit=${run#*:}
        unplugged=$(sed -n "s/^$label: unplugged at \([0-9.]*\) s$/\1/p" "$work.console")
        ended=$(sed -n "s/^$label: ended at \([0-9.]*\) s$/\1/p" "$work.console")
        [[ -n $unplugged && -n $ended ]] &&
            awk -v a="$unplugged" -v b="$ended" -v limit="$limit" 'BEGIN { exit !(b - a < limit) }' ||
            fail "$label: ended at ${ended:-?} s, unplugged at ${unplugged:-?} s: not within $limit s"
    done
    ;;
pkexec)
    # The start from the desktop's menu: a user who is not root starts the program by the Exec line
    # of its desktop entry; the window runs as the user and the drive work in the helper, which
    # pkexec starts as root once polkitd, on the guest's system bus, grants the action by a rule.
    # A rule that refuses it sends nothing to the drive; a window killed during the upload has the
    # helper give the drive back, and the next start tells of the update that did not finish.
    for tool in /usr/bin/pkexec /usr/lib/polkit-1/polkitd /usr/bin/dbus-daemon; do
        [[ -x $tool ]] || { echo "FAILED: no $tool: install pkexec, polkitd and dbus (scripts/setup.sh)"; exit 1; }
    done
    "$pack" generate A "$work/sets/a" >/dev/null || fail "tindra-pack generate A"
    mkdir -p "$work/installed"
    for program in tindra tindra-helper; do
        cp "$build/$program" "$work/installed/$program"
        "$pack" embed "$work/installed/$program" "$work/sets/a" >/dev/null || fail "tindra-pack embed $program"
    done
    installed=(
        "/usr/lib/tindra/tindra=$work/installed/tindra"
        "/usr/libexec/tindra/tindra-helper=$work/installed/tindra-helper"
        "/usr/lib/tindra/libtindra-aspi-sg.so=$build/libtindra-aspi-sg.so"
        "/usr/share/applications/tindra.desktop=$here/../../../packaging/linux/tindra.desktop"
        "/usr/share/polkit-1/actions/org.tindraproject.tindra.policy=$here/../../../packaging/linux/org.tindraproject.tindra.policy"
    )
    # The system's own pieces as the host has them: the bus with polkit's part of its
    # configuration, polkitd, pkexec with its PAM service and the modules that names.
    for file in /usr/bin/dbus-daemon /usr/share/dbus-1/system.conf /usr/share/dbus-1/system.d/org.freedesktop.PolicyKit1.conf \
        /usr/lib/polkit-1/polkitd /usr/bin/pkexec; do
        installed+=("$file=$file")
    done
    pam_service=/etc/pam.d/polkit-1
    [[ -f $pam_service ]] || pam_service=/usr/lib/pam.d/polkit-1
    pam_files=("$pam_service")
    for include in $(sed -n 's/^@include[[:space:]]*//p' "$pam_service"); do pam_files+=("/etc/pam.d/$include"); done
    pam_modules=$(dirname "$(ldd /usr/bin/pkexec | sed -n 's/.*=> \(\/[^ ]*libpam\.so[^ ]*\) .*/\1/p')")/security
    for file in "${pam_files[@]}"; do installed+=("$file=$file"); done
    for module in $(grep -hv '^#' "${pam_files[@]}" | grep -o 'pam_[a-z0-9_]*\.so' | sort -u); do
        installed+=("$pam_modules/$module=$pam_modules/$module")
    done
    {
        layer_header
        drive 1 LHM-610 KA00 KA31 "image_range = 0 0x1A0000"
        drive 2 LHM-610 KA00 KA31 "image_range = 0 0x1A0000"
        drive 3 LHM-610 KA00 KA31 "image_range = 0 0x1A0000"
    } >"$work/files/tindra-sim.ini"
    guest_timeout=240
    boot_guest <<'GUEST'
. /tindra/guest-scsi-target.sh
. /tindra/guest-drive-guard.sh
. /tindra/guest-polkit.sh
make_system ana 1000
start_system_bus
polkit_rule YES
start_polkit
echo "system: bus and polkitd up $(cut -d' ' -f1 /proc/uptime) s after the boot"
mkdir -p /tmp/emu && cp /tindra/tindra-sim.ini /tmp/emu/
serve_drives /tmp/emu/tindra-sim.ini 1 2 3

# The program's processes while the blocks go to the drive at TARGET: each one's file, user, and
# the display its environment names.
program_processes() {
    tries=0
    while [ "$(drive_writes $1)" -eq 0 ] && [ $tries -lt 1200 ]; do
        sleep 0.1
        tries=$((tries + 1))
    done
    for process in /proc/[0-9]*; do
        case $(readlink $process/exe) in
        /usr/lib/tindra/* | /usr/libexec/tindra/*)
            display=$(tr '\0' '\n' <$process/environ | sed -n 's/^DISPLAY=//p')
            echo "$(readlink $process/exe) as $(uid_of ${process#/proc/}), display ${display:-none}" ;;
        esac
    done | sort
    helper=$(pidof tindra-helper)
    parent=$(sed -n 's/^PPid:[[:space:]]*//p' /proc/$helper/status)
    echo "helper started by $(readlink /proc/$parent/exe)"
}

attach 1
before=$(drive_commands 1)
program_processes 1 | sed 's/^/granted: process: /' &
watcher=$!
start_as_user granted 'y\nu\n'
wait $watcher
rule_answers | sed 's/^/granted: /'
echo "granted: $(($(drive_commands 1) - before)) commands at the drive"
detach 1

attach 2
# Until the kernel's own probing of the new drive is over: no new command at it for a second.
tries=0
until [ "$(drive_commands 2)" -eq "$(sleep 1; drive_commands 2)" ] || [ $tries -ge 30 ]; do tries=$((tries + 1)); done
polkit_rule NO
before=$(drive_commands 2)
start_as_user denied 'y\nu\n'
echo "denied: $(($(drive_commands 2) - before)) commands at the drive"
rule_answers | tail -n 1 | sed 's/^/denied: /'
detach 2

attach 3
disk=$(disk_of 3)
echo 2000 >/sys/block/$disk/events_poll_msecs
polkit_rule YES
start_as_user killed 'y\nu\n' &
run=$!
tries=0
while [ "$(drive_writes 3)" -eq 0 ] && [ $tries -lt 1200 ]; do
    sleep 0.1
    tries=$((tries + 1))
done
window=$(pidof tindra)
echo "killed: the window as $(uid_of $window) killed after $(drive_writes 3) block writes, polling $(cat /sys/block/$disk/events_poll_msecs)"
kill -9 $window
wait $run
tries=0
while [ -n "$(pidof tindra-helper)" ] && [ $tries -lt 600 ]; do
    sleep 0.1
    tries=$((tries + 1))
done
echo "killed: helper $([ -z "$(pidof tindra-helper)" ] && echo ended || echo "still runs"), polling $(cat /sys/block/$disk/events_poll_msecs), note $(cat /run/tindra/$disk 2>&1 | sed 's/.*: //')"
start_as_user next-start '\n'
detach 3
stop_serving
stop_system
for target in 1 2 3; do show_drive $target; done
GUEST
    # The window runs as the user in the desktop's environment; the helper alone runs as root, and
    # pkexec gave it no display to connect to.
    expect_line "granted: process: /usr/lib/tindra/tindra as 1000 1000, display :0"
    expect_line "granted: process: /usr/libexec/tindra/tindra-helper as 0 0, display none"
    [[ $(count_lines 'granted: process: .* as .*') -eq 2 ]] || fail "not exactly the window and the helper run"
    expect_line "granted: process: helper started by /usr/lib/tindra/tindra"
    expect_line "granted: tindra-rule: org.tindraproject.tindra.update-drives for ana: YES"
    expect_line "granted: Update Successful."
    expect_line "granted: exit status 0"
    expect_match "granted: [1-9][0-9]* commands at the drive"
    expect_line "state 0:1: revision = KA31"
    expect_line "state 0:1: commits = 1"
    expect_line "flash 0:1: $(expected_flash a "$work/sets/a/image.bin" 0 0x1A0000)"
    expect_line "denied: Administrator rights were not granted; nothing was done."
    expect_line "denied: exit status 1"
    expect_line "denied: 0 commands at the drive"
    expect_line "denied: tindra-rule: org.tindraproject.tindra.update-drives for ana: NO"
    expect_line "state 0:2: revision = KA00"
    expect_match "killed: the window as 1000 1000 killed after [1-9][0-9]* block writes, polling 0"
    expect_line "killed: exit status 137"
    expect_line "killed: helper ended, polling 2000, note No such file or directory"
    expect_match "next-start: The update of drive 0:3 (NORLO DVD-RW LHM-610) from KA00 to KA31, started .*, did not finish: it stopped while the firmware blocks were sent."
    expect_line "next-start: exit status 0"
    expect_line "state 0:3: revision = KA00"
    ;;
wine)
    # The Windows program under Wine in the guest, from the host's root filesystem: Update
    # Successful on one drive, Error 972 on another whose commit fails, in one Wine session. Needs
    # the Windows build (the program embedding the VKM-310 set, and the SPTI layer) beside this
    # build tree: without it the case fails, so that it never passes untried.
    windows=${TINDRA_WINDOWS_BUILD:-$(dirname "$build")/windows}
    slot=$windows/firmware-slot/slot.bin
    for file in "$windows/tindra.exe" "$windows/spti/wnaspi32.dll" "$slot"; do
        [[ -f $file ]] || { echo "FAILED: no $file: build the windows preset first"; exit 1; }
    done
    grep -qx 'TINDRA_FIRMWARE_SET:STRING=vkm-310' "$windows/CMakeCache.txt" ||
        { echo "FAILED: the Windows build in $windows does not embed the VKM-310 set"; exit 1; }
    # The drive takes the section of its key, decoded from the package in the program's slot (a
    # marker of 6 bytes, then the package).
    dd if="$slot" of="$work/package.bin" bs=2097152 count=1 iflag=skip_bytes,fullblock skip=6 status=none
    "$pack" unpack "$work/package.bin" "$work/sections" >/dev/null || fail "tindra-pack unpack"
    {
        layer_header
        drive 1 VKM-310 KV22 KV23
        drive 2 VKM-310 KV22 KV23 "fault = commit_fails"
    } >"$work/files/tindra-sim.ini"
    # The tests' Wine prefix, made once on the host: making it in the guest would take minutes.
    e2e_root=$build/qemu-guest/wine-e2e
    # Made again after Wine has changed: the prefix notes the time of the wine.inf it was made from,
    # and a Wine that finds another one would spend minutes in the guest bringing the prefix up to date.
    inf=/usr/share/wine/wine.inf stamp=$e2e_root/wineprefix/.update-timestamp
    if [[ -f $inf && -f $stamp && $(cat "$stamp") != "$(stat -c %Y "$inf")" ]]; then
        rm -rf "$e2e_root/wineprefix"
    fi
    if [[ ! -f $e2e_root/wineprefix/system.reg ]]; then
        bash -c 'source "$1/../win32/lib.sh"; WAIT_SECONDS=300; e2e_begin prefix "" "$2"' prefix "$here" "$e2e_root" ||
            { echo "FAILED: the Wine prefix was not made"; exit 1; }
    fi
    # The host's root, read-only (its mounts told apart by their devices); the guest puts a tmpfs
    # over it and changes into it.
    qemu_arguments=(-virtfs "local,path=/,mount_tag=hostroot,security_model=none,readonly=on,multidevs=remap")
    # The guest's /tmp is a fresh tmpfs; a checkout or build under the host's /tmp (a fresh clone
    # there, say) is carried over it so the guest still finds the scripts, the program and the prefix.
    set_aside='' put_back='' kept=0
    for path in "$(cd "$here/../../.." && pwd)" "$windows" "$e2e_root"; do
        [[ $path == /tmp/* ]] || continue
        kept=$((kept + 1))
        set_aside+="mkdir -p /keep/$kept && mount -o bind /host-rw$path /keep/$kept"$'\n'
        put_back+="mkdir -p /host-rw$path && mount -o move /keep/$kept /host-rw$path"$'\n'
    done
    guest_timeout=300
    boot_guest <<GUEST
. /tindra/guest-scsi-target.sh
mkdir -p /tmp/emu && cp /tindra/tindra-sim.ini /tmp/emu/
serve_drives /tmp/emu/tindra-sim.ini 1 2
attach 1 2
# Nothing on the host changes while the guest runs, so the guest may keep what it has read.
load_shared_folder_modules
mkdir -p /host /rw /host-rw
mount -t 9p -o trans=virtio,version=9p2000.L,ro,cache=loose,msize=512000 hostroot /host
mount -t tmpfs -o size=600m tmpfs /rw
mkdir -p /rw/upper /rw/work
mount -t overlay overlay -o lowerdir=/host,upperdir=/rw/upper,workdir=/rw/work /host-rw
mount -o bind /dev /host-rw/dev
mount -t proc proc /host-rw/proc
mount -t sysfs sysfs /host-rw/sys
${set_aside}mount -t tmpfs tmpfs /host-rw/tmp
${put_back}mkdir -p /host-rw/dev/shm /host-rw/tmp/home
echo "wine: root shared \$(cut -d' ' -f1 /proc/uptime) s after the boot"
# Into a file rather than a pipe: a process Wine leaves behind must not hold the test up.
chroot /host-rw /usr/bin/env -i PATH=/usr/local/bin:/usr/bin:/bin HOME=/tmp/home bash $here/guest-wine-run.sh \
    $windows/tindra.exe $windows/spti/wnaspi32.dll $e2e_root 1 2 >/tmp/wine.log 2>&1
sed 's/^/wine-log: /' /tmp/wine.log
stop_serving
show_drive 1
show_drive 2
GUEST
    # The time as Windows writes it in its default locale: 9:22:33 AM.
    windows_time='[0-9]\{1,2\}:[0-5][0-9]:[0-5][0-9] [AP]M'
    expect_line "wine-log: wine success: exit status 0"
    expect_match "wine-log: wine success: outfile ErrorLevel:0 $windows_time"
    expect_line "wine-log: wine success: 2 message boxes"
    expect_line "state 0:1: revision = KV23"
    expect_line "state 0:1: commits = 1"
    expect_line "state 0:1: blocks_committed = 52"
    expect_line "flash 0:1: $(expected_flash wine "$work/sections/section-1.bin" 0 0x1A0000)"
    written=$(count_lines "trace 0:1: 1x F3 0F 82 .* status 1")
    [[ $written -eq 52 ]] || fail "drive 0:1: $written good block writes in the trace, not 52"
    expect_reload_wait 1
    expect_line "wine-log: wine error-972: exit status 5"
    expect_match "wine-log: wine error-972: outfile ErrorLevel:5 $windows_time"
    expect_line "wine-log: wine error-972: 2 message boxes"
    expect_line "state 0:2: revision = KV22"
    expect_line "state 0:2: commits = 0"
    expect_line "state 0:2: failed_commits = 1"
    # After the failed commit the program only asked the drive who it is.
    expect_lines "trace 0:2: 1x F3 0F 80 00 00 00 00 00 00 00 00 00 status 4 04/44/00" \
                 "trace 0:2: 1x 12 00 00 00 24 00 00 00 00 00 00 00 status 1"
    ;;
*)
    echo "unknown case $case"
    exit 2
    ;;
esac

[[ $failures -eq 0 ]] || { echo "--- guest console ---"; cat "$work.console"; exit 1; }
echo "passed"
