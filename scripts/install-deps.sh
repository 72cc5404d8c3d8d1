#!/usr/bin/env bash
# install-deps.sh [--main]: installs the Debian packages the build and the
# tests need, or with --main only those of the main job (scripts/demo.sh):
# the library, the virtual camera, the tool and the window program.
# Safe to run again; does nothing when everything is present.
set -euo pipefail
main=(
  build-essential cmake pkg-config
  libusb-1.0-0-dev
  qt6-base-dev qt6-charts-dev libqt6opengl6-dev
)
# The tests, benchmarks, fuzzers, the real-USB-stack tier, the Debian
# packages, the Python package and the Tango server.
rest=(
  git
  googletest libgtest-dev libgmock-dev libbenchmark-dev libboost-dev
  libhdf5-dev python3-h5py python3-silx
  clang libclang-rt-dev clang-format
  xvfb xauth
  libusbredirparser-dev qemu-system-x86 busybox-static cpio xz-utils
  usbutils binutils
  debhelper dh-python python3-all python3-setuptools pybuild-plugin-pyproject lintian man-db patchelf
  python3-tango python3-numpy python3-pytest
  python3-matplotlib python3-tk python3-venv python3-pip
  mariadb-server tango-db dbconfig-no-thanks
)
case "${1:-}" in
  "") packages=("${main[@]}" "${rest[@]}") ;;
  --main) packages=("${main[@]}") ;;
  *)
    echo "usage: install-deps.sh [--main]" >&2
    exit 2
    ;;
esac
missing=()
for p in "${packages[@]}"; do
  dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q 'install ok installed' || missing+=("$p")
done
if ((${#missing[@]} == 0)); then
  echo "install-deps: the ${#packages[@]} packages needed are installed"
fi
sudo_cmd=()
[ "$(id -u)" -ne 0 ] && sudo_cmd=(sudo)
# The package lists are needed to install, and by the real-USB-stack tier to
# name the kernel package of this release.
if ((${#missing[@]})) || { [ -z "${1:-}" ] && ! compgen -G '/var/lib/apt/lists/*_Packages*' >/dev/null; }; then
  "${sudo_cmd[@]}" apt-get update -q
fi
if ((${#missing[@]})); then
  echo "install-deps: installing ${#missing[@]} packages (and what they depend on): ${missing[*]}"
  DEBIAN_FRONTEND=noninteractive "${sudo_cmd[@]}" apt-get install -y -q --no-install-recommends "${missing[@]}"
fi
