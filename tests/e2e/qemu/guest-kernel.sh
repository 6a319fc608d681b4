#!/bin/bash
# Fetches Debian's kernel for the test guest once and keeps what the guest needs in CACHE_DIR:
#   kernel        the kernel, uncompressed when possible (QEMU boots it directly, which saves the
#                 seconds that decompression costs under software emulation)
#   modules/      the SCSI, CD-ROM and virtio modules, with their dependencies
#   load-order    the module names, each after the modules it depends on
# The package is only unpacked, never installed. TINDRA_GUEST_KERNEL names another package.
set -euo pipefail

cache=${1:?usage: guest-kernel.sh CACHE_DIR}
# What the SCSI path needs; the rest follows from each module's own dependency list.
# virtio_pci binds the virtio devices to the PCI bus, and nothing lists it as a dependency.
# The SCSI target: the loopback fabric and user backstores (crct10dif_generic is only a soft
# dependency of crc_t10dif, so it is named before it). 9p over virtio shares host folders.
wanted=(virtio_pci virtio_scsi sr_mod sg crct10dif_generic target_core_user tcm_loop 9pnet_virtio 9p overlay)

if [[ -f $cache/ready ]]; then
    missing=no
    for name in "${wanted[@]}"; do grep -qx "$name" "$cache/load-order" || missing=yes; done
    if [[ $missing == no ]]; then
        echo "guest kernel: $(cat "$cache/ready") (cached)"
        exit 0
    fi
fi

package=${TINDRA_GUEST_KERNEL:-$(apt-cache depends linux-image-amd64 2>/dev/null |
    sed -n 's/^ *Depends: \(linux-image-[^ ]*-amd64\)$/\1/p' | head -n 1)}
if [[ -z $package ]]; then
    echo "guest kernel: apt knows no linux-image-amd64 (run apt-get update)" >&2
    exit 1
fi

mkdir -p "$(dirname "$cache")"
work=$(mktemp -d "${cache%/}.work.XXXXXX")
trap 'rm -rf "$work"' EXIT
(cd "$work" && apt-get download "$package" >/dev/null 2>&1) || {
    echo "guest kernel: apt-get download $package failed" >&2
    exit 1
}
deb=$(ls "$work"/*.deb)
mkdir "$work/root"
dpkg-deb --fsys-tarfile "$deb" | tar -x -C "$work/root" --wildcards './boot/vmlinuz-*' './lib/modules/*' \
    './usr/lib/modules/*' 2>/dev/null || true
rm -f "$deb"

shopt -s nullglob
kernels=("$work"/root/boot/vmlinuz-*)
moddirs=("$work"/root/lib/modules/* "$work"/root/usr/lib/modules/*)
shopt -u nullglob
vmlinuz=${kernels[0]:-}
moddir=${moddirs[0]:-}
[[ -f $vmlinuz && -d $moddir ]] || { echo "guest kernel: $package holds no kernel and modules" >&2; exit 1; }

# Every module file by module name (dashes and underscores are the same in module names).
declare -A path_of
while IFS= read -r file; do
    name=$(basename "$file"); name=${name%%.ko*}; name=${name//-/_}
    path_of[$name]=$file
done < <(find "$moddir" -name '*.ko' -o -name '*.ko.xz' -o -name '*.ko.zst' -o -name '*.ko.gz')

mkdir -p "$work/out/modules"
unpack_module() {  # file, destination .ko
    case $1 in
    *.ko.xz) xz -dc "$1" >"$2" ;;
    *.ko.zst) zstd -qdc "$1" >"$2" ;;
    *.ko.gz) gzip -dc "$1" >"$2" ;;
    *) cp "$1" "$2" ;;
    esac
}
module_depends() {  # the depends= field of the module's own .modinfo section
    if command -v modinfo >/dev/null; then
        modinfo -F depends "$1"
    else
        objcopy -O binary --only-section=.modinfo "$1" /dev/stdout | tr '\0' '\n' | sed -n 's/^depends=//p'
    fi
}

declare -A state  # visiting, done
order=()
visit() {
    local name=$1
    [[ ${state[$name]:-} == done ]] && return
    [[ ${state[$name]:-} == visiting ]] && { echo "guest kernel: dependency loop at $name" >&2; exit 1; }
    [[ -n ${path_of[$name]:-} ]] || { echo "guest kernel: no module $name in $package" >&2; exit 1; }
    state[$name]=visiting
    unpack_module "${path_of[$name]}" "$work/out/modules/$name.ko"
    local dep
    for dep in $(module_depends "$work/out/modules/$name.ko" | tr ',' ' '); do
        visit "${dep//-/_}"
    done
    state[$name]=done
    order+=("$name")
}
for name in "${wanted[@]}"; do visit "$name"; done
printf '%s\n' "${order[@]}" >"$work/out/load-order"

# The compressed kernel carries its ELF image as one compressed stream: take the first one that
# unpacks to an ELF file. When none does, QEMU boots the compressed kernel, only slower.
unpack_kernel() {
    local offset tool
    for magic_tool in '\xfd7zXZ\x00:xz' '\x28\xb5\x2f\xfd:zstd' '\x1f\x8b\x08:gzip'; do
        tool=${magic_tool##*:}
        command -v "$tool" >/dev/null || continue
        for offset in $(LC_ALL=C grep -obUaP "${magic_tool%:*}" "$vmlinuz" | cut -d: -f1 | head -n 3); do
            tail -c +$((offset + 1)) "$vmlinuz" | "$tool" -dc 2>/dev/null >"$work/out/kernel" || true
            if [[ $(head -c 4 "$work/out/kernel" | od -An -tx1 | tr -d ' ') == 7f454c46 ]]; then
                kernel_form="uncompressed ($tool)"
                return 0
            fi
        done
    done
    cp "$vmlinuz" "$work/out/kernel"
    kernel_form="compressed (no decompressor for it here: each boot takes seconds longer)"
}
unpack_kernel

rm -rf "$cache"
mv "$work/out" "$cache"
echo "$package, $kernel_form" >"$cache/ready"
echo "guest kernel: $(cat "$cache/ready"), modules: ${order[*]}"
