#!/bin/bash
# Boots the test guest once under QEMU's software emulation and prints its console.
#   guest-run.sh KERNEL_CACHE WORK_DIR TEST_SCRIPT [FILE...] -- [QEMU DEVICE ARGUMENTS...]
# FILEs go to /tindra in the guest with the shared libraries they need (a FILE written
# /GUEST/PATH=HOST_FILE goes to /GUEST/PATH instead); TEST_SCRIPT runs there
# as /tindra/test.sh, after the SCSI modules are loaded. The console holds the script's output
# between "tindra-guest: start" and "tindra-guest: end STATUS".
set -euo pipefail
# What this creates may be loaded or written by a program running as root, which refuses files
# and folders others can write to: no group or other write, whatever the caller's umask.
umask 022

cache=$1 work=$2 script=$3
shift 3
files=()
while [[ $# -gt 0 && $1 != -- ]]; do files+=("$1"); shift; done
[[ $# -gt 0 ]] && shift
here=$(cd "$(dirname "$0")" && pwd)

rm -rf "$work"
mkdir -p "$work/root"/{bin,dev,proc,sys,tmp,run,lib/modules,tindra}
root=$work/root
cp "$(command -v busybox)" "$root/bin/busybox"
cp "$here/guest-init.sh" "$root/init"
cp "$cache"/modules/*.ko "$cache/load-order" "$root/lib/modules/"
cp "$script" "$root/tindra/test.sh"

# Each file and every shared library it needs, at the same paths as on the host.
copy_with_libraries() {
    local file=$1 library
    for library in $(ldd "$file" 2>/dev/null | sed -n 's/.*=> \(\/[^ ]*\) .*/\1/p; s/^[[:space:]]*\(\/[^ ]*\) .*/\1/p'); do
        [[ -e $root$library ]] && continue
        mkdir -p "$root$(dirname "$library")"
        cp -L "$library" "$root$library"
    done
}
for file in "${files[@]}"; do
    if [[ $file == /*=* ]]; then
        mkdir -p "$root$(dirname "${file%%=*}")"
        cp -L "${file#*=}" "$root${file%%=*}"
        copy_with_libraries "${file#*=}"
    else
        cp -L "$file" "$root/tindra/"
        copy_with_libraries "$file"
    fi
done

# Owned by root in the guest, as an installed program is, whoever builds the image.
(cd "$root" && find . | cpio -o -H newc -R 0:0 --quiet) >"$work/initramfs.cpio"
rm -rf "$root"

# No KVM: the test must behave the same on every machine. The console goes to a file so that
# nothing reads the terminal.
status=0
timeout "${TINDRA_GUEST_TIMEOUT:-120}" qemu-system-x86_64 -machine pc,accel=tcg -nodefaults -no-user-config -m "${TINDRA_GUEST_MEMORY:-1024}" -smp 1 \
    -display none -monitor none -serial "file:$work/console.log" -no-reboot \
    -kernel "$cache/kernel" -initrd "$work/initramfs.cpio" \
    -append "console=ttyS0 loglevel=1 panic=-1 tsc=reliable" \
    "$@" </dev/null || status=$?
rm -f "$work/initramfs.cpio"
tr -d '\r' <"$work/console.log"
if [[ $status -ne 0 ]]; then
    echo "guest-run: QEMU ended with status $status" >&2
    exit 1
fi
