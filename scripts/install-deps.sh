#!/usr/bin/env bash
# Installs the Debian packages the build, the tests and the demo need.
# Safe to run again; does nothing when everything is present.
set -euo pipefail
packages=(
  build-essential cmake pkg-config git
  libusb-1.0-0-dev googletest libgtest-dev libgmock-dev libbenchmark-dev
  clang libclang-rt-dev
  qt6-base-dev qt6-charts-dev libqt6opengl6-dev
  xvfb xauth
  libusbredirparser-dev qemu-system-x86 busybox-static cpio xz-utils
)
missing=()
for p in "${packages[@]}"; do
  dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q 'install ok installed' || missing+=("$p")
done
if ((${#missing[@]})); then
  sudo_cmd=()
  [ "$(id -u)" -ne 0 ] && sudo_cmd=(sudo)
  "${sudo_cmd[@]}" apt-get update -q
  DEBIAN_FRONTEND=noninteractive "${sudo_cmd[@]}" apt-get install -y -q --no-install-recommends "${missing[@]}"
fi
