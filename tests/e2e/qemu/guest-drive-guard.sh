#!/bin/sh
# In the guest, beside guest-scsi-target.sh: what the tests of a drive held during its update look at.
#
#   disk_of TARGET               the sr driver's disk of the drive at TARGET ("sr0")
#   own_answers TARGET           the commands the handler has answered itself for it so far
#   drive_commands TARGET        the commands its emulated drive has answered so far
#   drive_writes TARGET          the page writes and blocks among them
#   wait_in_log FILE PATTERN     waits (at most a minute) until FILE holds PATTERN
#   held_window TARGET RECORD    the commands between the program's first write and its give-back
#                                of the drive: the program's (from its command record), the
#                                drive's, and the handler's own answers in that time

disk_of() { ls /sys/bus/scsi/devices/*:0:$1:0/block 2>/dev/null | head -n 1; }

own_answers() { grep -c "^tindra-tcmu: answered 0:$1 " /tmp/tcmu.log; }

drive_lines() { grep "\"request\":\"exec\",\"adapter\":0,\"target\":$1," /tmp/emu/trace.jsonl; }
drive_commands() { drive_lines $1 | wc -l; }
drive_writes() { drive_lines $1 | grep -c '"cdb":"F3 0F \(01\|82\)'; }

wait_in_log() {
    tries=0
    while ! grep -q "$2" "$1" 2>/dev/null && [ $tries -lt 600 ]; do
        sleep 0.1
        tries=$((tries + 1))
    done
}

held_window() {
    # The program's commands from its first page write to its give-back of the drive, as opcode
    # bytes; then as many of the drive's commands from its first page write, with their times.
    awk '/"event":"request"/ && /"cdb":"F3 0F 01/ { s = 1 }
         s && /"event":"hold"/ && /"hold":false/ { exit }
         s && /"event":"request"/ { sub(/.*"cdb":"/, ""); print substr($0, 1, 8) }' "$2" >/tmp/program-commands
    count=$(wc -l </tmp/program-commands)
    drive_lines $1 | sed 's/^{"time":\([0-9]*\),.*"cdb":"\(........\).*/\1 \2/' |
        awk '!s && $2 == "F3" && $3 == "0F" && $4 == "01" { s = 1 } s { print }' | head -n "$count" >/tmp/drive-commands
    from=$(head -n 1 /tmp/drive-commands | cut -d' ' -f1)
    to=$(tail -n 1 /tmp/drive-commands | cut -d' ' -f1)
    order="another order"
    cut -d' ' -f2- /tmp/drive-commands | cmp -s - /tmp/program-commands && order="the same order"
    own=$(awk -v from="$from" -v to="$to" '$2 == "answered" && $6 == "at" && $7 >= from && $7 <= to { c++ }
                                           END { print c + 0 }' /tmp/tcmu.log)
    echo "held $((to - from)) ms: $count program commands, at the drive in $order, $own answered by the handler"
}
