#!/bin/sh
# In the guest: emulated drives as SCSI devices behind the kernel's loopback target, each served by
# tindra-tcmu from a user backstore. Sourced by a test script; needs the SCSI target modules.
#
#   serve_drives CONFIG TARGET...   a backstore for each drive 0:TARGET of CONFIG (an emulated layer
#                                   configuration), served by tindra-tcmu
#   attach TARGET...                the drives as SCSI devices on the loopback host, each at SCSI
#                                   target ID TARGET, LUN 0; waits for their sg nodes
#   detach TARGET...                removes those devices again (the backstores stay served)
#   stop_serving                    ends the handler and prints its log
#   show_drive TARGET               the drive's state, the SHA-256 of its flash, and its trace as
#                                   runs of "cdb status [sense]"
#
# The emulator's files (state, trace) land beside CONFIG. A command the handler does not answer is
# ended by the kernel after cmd_time_out seconds (TCMU_CMD_TIME_OUT, default 60): long enough that
# the initiator's own time-out and abort come first.

configfs=/sys/kernel/config
core=$configfs/target/core/user_0
loopback=$configfs/target/loopback/naa.5001405000000001

serve_drives() {
    config=$1
    shift
    mount -t configfs configfs $configfs 2>/dev/null
    for target in "$@"; do
        store=$core/tindra-0-$target
        mkdir -p $store
        # dev_size is required; the size of a backstore no block is read from means nothing here.
        echo "dev_config=tindra/0-$target,dev_size=1048576,hw_block_size=2048" >$store/control
        # Aborts reach the handler in the ring; both attributes only take before the export.
        echo 1 >$store/attrib/tmr_notification
        echo "${TCMU_CMD_TIME_OUT:-60}" >$store/attrib/cmd_time_out
        echo 1 >$store/enable || echo "tindra-guest: backstore tindra-0-$target not enabled"
    done
    /tindra/tindra-tcmu "$config" >/tmp/tcmu.log 2>&1 &
    tcmu_pid=$!
    tries=0
    while ! grep -q '^tindra-tcmu: ready' /tmp/tcmu.log && [ $tries -lt 600 ]; do
        kill -0 $tcmu_pid 2>/dev/null || break
        sleep 0.1
        tries=$((tries + 1))
    done
    grep -q '^tindra-tcmu: ready' /tmp/tcmu.log || { echo "tindra-guest: tindra-tcmu did not start"; sed 's/^/tcmu: /' /tmp/tcmu.log; }
    attached=0
}

attach() {
    # The nexus first: a LUN linked before it makes no SCSI device.
    for target in "$@"; do
        if [ ! -d $loopback/tpgt_$target ]; then
            mkdir -p $loopback/tpgt_$target
            echo naa.500140500000010$target >$loopback/tpgt_$target/nexus
        fi
        mkdir $loopback/tpgt_$target/lun/lun_0
        ln -s $core/tindra-0-$target $loopback/tpgt_$target/lun/lun_0/drive
        attached=$((attached + 1))
    done
    wait_for_drives $attached >/dev/null
}

detach() {
    for target in "$@"; do
        rm $loopback/tpgt_$target/lun/lun_0/drive
        rmdir $loopback/tpgt_$target/lun/lun_0
        attached=$((attached - 1))
    done
}

stop_serving() {
    kill $tcmu_pid
    wait $tcmu_pid
    sed 's/^/tcmu: /' /tmp/tcmu.log
}

show_drive() {
    folder=$(dirname "$config")
    sed -n "/^\[drive 0:$1\]/,/^\[/p" "$folder/state.ini" | grep ' = ' | grep -v '^page7' | sed "s/^/state 0:$1: /"
    echo "flash 0:$1: $(sha256sum "$folder/state.ini.0-$1.flash" 2>/dev/null | cut -d' ' -f1)"
    grep "\"request\":\"exec\",\"adapter\":0,\"target\":$1," "$folder/trace.jsonl" |
        sed 's/.*"cdb":"\([^"]*\)".*"status":\([0-9]*\)\(,"sense":"\([^"]*\)"\)*.*/\1 status \2 \4/; s/ *$//' |
        uniq -c | sed "s/^ *\([0-9]*\) /trace 0:$1: \1x /"
}
