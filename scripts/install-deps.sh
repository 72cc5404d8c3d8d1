#!/usr/bin/env bash
# Installs the Debian packages the build, the tests and the demo need.
# Safe to run again; does nothing when everything is present.
set -euo pipefail
packages=(
  build-essential cmake pkg-config git
  libusb-1.0-0-dev googletest libgtest-dev libgmock-dev libbenchmark-dev libboost-dev
  clang libclang-rt-dev clang-format
  qt6-base-dev qt6-charts-dev libqt6opengl6-dev
  xvfb xauth
  libusbredirparser-dev qemu-system-x86 busybox-static cpio xz-utils
  usbutils binutils
  debhelper dh-python python3-all python3-setuptools pybuild-plugin-pyproject lintian man-db patchelf
  python3-tango python3-numpy python3-pytest
  python3-matplotlib python3-venv python3-pip
  mariadb-server tango-db dbconfig-no-thanks
)
missing=()
for p in "${packages[@]}"; do
  dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q 'install ok installed' || missing+=("$p")
done
sudo_cmd=()
[ "$(id -u)" -ne 0 ] && sudo_cmd=(sudo)
# The package lists are needed to install, and by the real-USB-stack tier to
# name the kernel package of this release.
if ((${#missing[@]})) || ! compgen -G '/var/lib/apt/lists/*_Packages*' >/dev/null; then
  "${sudo_cmd[@]}" apt-get update -q
fi
if ((${#missing[@]})); then
  DEBIAN_FRONTEND=noninteractive "${sudo_cmd[@]}" apt-get install -y -q --no-install-recommends "${missing[@]}"
fi
