#!/usr/bin/env bash
# Installs everything the build, the tests and the demo need on a fresh Debian 12 machine.
# Safe to run again: it installs only what is missing.
set -euo pipefail

packages=(
  cmake ninja-build g++ ccache pkg-config
  libgtest-dev libgmock-dev googletest libbenchmark-dev
  clang llvm
  g++-mingw-w64-i686-posix mingw-w64-i686-dev
  wine wine32:i386
  xvfb xauth xdotool x11-utils imagemagick fonts-dejavu-core
  lhasa liblhasa-dev libarchive-dev
  qt6-base-dev
  qemu-system-x86 busybox-static cpio kmod xz-utils binutils sg3-utils
  scdoc groff-base man-db dpkg-dev lintian
  sudo
  libdbus-1-dev dbus python3 python3-dbusmock python3-jsonschema
  pkexec polkitd
  ansible-core jq
)

missing=()
for package in "${packages[@]}"; do
  dpkg -s "$package" >/dev/null 2>&1 || missing+=("$package")
done

if [ ${#missing[@]} -gt 0 ]; then
  sudo_cmd=""
  [ "$(id -u)" -eq 0 ] || sudo_cmd="sudo"
  echo "Installing: ${missing[*]}"
  $sudo_cmd dpkg --add-architecture i386
  $sudo_cmd apt-get update -q
  DEBIAN_FRONTEND=noninteractive $sudo_cmd apt-get install -y -q "${missing[@]}"
fi
echo "Set-up complete."
