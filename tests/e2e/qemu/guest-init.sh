#!/bin/busybox sh
# /init of the test guest: mounts the kernel's file systems, loads the SCSI modules, runs the
# test's script in /tindra, reports its status and stops the machine. The script may call
# load_shared_folder_modules and wait_for_drives.
# What this creates may be loaded or written by a program running as root, which refuses files
# and folders others can write to: no group or other write, whatever the caller's umask.
umask 022
/bin/busybox --install -s /bin
export PATH=/bin
mount -t proc proc /proc
mount -t sysfs sysfs /sys
mount -t devtmpfs devtmpfs /dev
# The modules of a host folder shared over 9p with an overlay on it wait for a test that asks
# for them (load_shared_folder_modules); the others are loaded at every boot.
shared_folder_modules=" 9pnet 9pnet_virtio netfs fscache 9p overlay "
load_modules() {  # shared (the shared folder's modules) or boot (the others)
    for module in $(cat /lib/modules/load-order); do
        case "$shared_folder_modules" in
        *" $module "*) [ "$1" = shared ] || continue ;;
        *) [ "$1" = boot ] || continue ;;
        esac
        insmod /lib/modules/$module.ko || echo "tindra-guest: insmod $module failed"
    done
}
load_shared_folder_modules() { load_modules shared; }
load_modules boot

# wait_for_drives N: until the sg driver has nodes for N devices, a minute at most (an emulated
# machine on a busy host is slow).
wait_for_drives() {
    tries=0
    while [ "$(ls /sys/class/scsi_generic 2>/dev/null | wc -l)" -lt "$1" ] && [ $tries -lt 600 ]; do
        sleep 0.1
        tries=$((tries + 1))
    done
    ls /sys/class/scsi_generic
}

cd /tindra
echo "tindra-guest: start"
. ./test.sh
echo "tindra-guest: end $?"
reboot -f
