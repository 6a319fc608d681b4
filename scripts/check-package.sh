#!/usr/bin/env bash
# Builds the Debian package of a Linux build tree with cpack, checks it with lintian (no errors),
# unpacks it into a scratch root and runs the installed program there with no drive: it must show
# the no-device notice and end with 0.
# Usage: check-package.sh BUILD_DIR   (exit 77: the tree is not configured, the test is skipped)
set -uo pipefail
# What this creates may be loaded or written by a program running as root, which refuses files
# and folders others can write to: no group or other write, whatever the caller's umask.
umask 022
build_dir="$(cd "$1" 2>/dev/null && pwd)" || { echo "no build tree $1: skipped"; exit 77; }
[ -f "$build_dir/CPackConfig.cmake" ] || { echo "$build_dir is not configured: skipped"; exit 77; }
work="$build_dir/package-check"
rm -rf "$work"
mkdir -p "$work/root" "$work/run"
fail() { echo "FAILED: $*"; exit 1; }

cmake --build "$build_dir" -j 2 --target tindra tindra-helper tindra_aspi_sg tindra-pack tindra_man_pages tindra_package_files \
  >"$work/build.log" 2>&1 || { tail -n 30 "$work/build.log"; fail "build"; }
(cd "$build_dir" && cpack -G DEB -B "$work/out" >"$work/cpack.log" 2>&1) || { cat "$work/cpack.log"; fail "cpack"; }
version=$(sed -nE 's/^set\(CPACK_PACKAGE_VERSION "([^"]+)"\)/\1/p' "$build_dir/CPackConfig.cmake")
deb="$work/out/tindra_${version}_amd64.deb"
[ -f "$deb" ] || { ls "$work/out"; fail "no $deb"; }
echo "package: $deb"

contents=$(dpkg-deb -c "$deb" | awk '{print $6}')
for file in ./usr/lib/tindra/tindra ./usr/libexec/tindra/tindra-helper ./usr/lib/tindra/libtindra-aspi-sg.so ./usr/bin/tindra ./usr/bin/tindra-pack \
            ./usr/share/man/man1/tindra.1.gz ./usr/share/man/man1/tindra-pack.1.gz \
            ./usr/share/applications/tindra.desktop ./usr/share/polkit-1/actions/org.tindraproject.tindra.policy \
            ./usr/share/doc/tindra/copyright \
            ./usr/share/doc/tindra/changelog.gz ./usr/share/doc/tindra/README.md \
            ./usr/share/doc/tindra/errors.md ./usr/share/doc/tindra/linux-drives.md \
            ./usr/share/doc/tindra/firmware-sets.md ./usr/share/doc/tindra/deployment.md \
            ./usr/share/doc/tindra/schema/tindra-result-1.schema.json; do
  grep -qxF "$file" <<<"$contents" || fail "the package lacks $file"
done
depends=$(dpkg-deb -f "$deb" Depends)
echo "Depends: $depends"
grep -q "libc6" <<<"$depends" || fail "dependencies not from dpkg-shlibdeps: $depends"
[ "$(dpkg-deb -f "$deb" Recommends)" = "pkexec" ] || fail "the package does not recommend pkexec"

lintian --fail-on error --tag-display-limit 0 "$deb" >"$work/lintian.log" 2>&1
lintian_status=$?
cat "$work/lintian.log"
[ $lintian_status -eq 0 ] || fail "lintian reports errors"

dpkg-deb -x "$deb" "$work/root"
[ -L "$work/root/usr/bin/tindra" ] || fail "/usr/bin/tindra is not the link to the program"
run_status=0
(cd "$work/run" && env -i PATH=/usr/bin:/bin LC_ALL=C XDG_RUNTIME_DIR="$work/run" \
   DBUS_SYSTEM_BUS_ADDRESS=unix:path=/nonexistent/tindra-test-bus timeout 60 "$work/root/usr/bin/tindra" \
   </dev/null >"$work/run.log" 2>&1) || run_status=$?
cat "$work/run.log"
[ $run_status -eq 0 ] || fail "the installed program ended with $run_status"
grep -q "No device is recognized!" "$work/run.log" || fail "no no-device notice"
MANWIDTH=80 man -l "$work/root/usr/share/man/man1/tindra.1.gz" 2>&1 | grep -q "replace the firmware" ||
  fail "the installed man page does not render"
echo "package checked: lintian clean, installed program runs with no drive"
