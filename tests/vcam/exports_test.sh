#!/bin/sh
# exports_test.sh REAL_LIBUSB LIBVCAM: fails when the virtual camera lacks a
# function that the real libusb exports (a program calling it would reach
# the real libusb with the virtual camera's objects).
set -eu
real=$(nm -D --defined-only "$1" | awk '$2 == "T" { sub(/@.*/, "", $3); print $3 }' | sort -u)
ours=$(nm -D --defined-only "$2" | awk '$2 == "T" { sub(/@.*/, "", $3); print $3 }' | sort -u)
missing=$(printf '%s\n' "$real" | grep -vxF "$ours" || true)
if [ -n "$missing" ]; then
  echo "libvcam.so lacks these libusb functions:"
  echo "$missing"
  exit 1
fi
echo "$(printf '%s\n' "$real" | wc -l) libusb functions, all defined"
