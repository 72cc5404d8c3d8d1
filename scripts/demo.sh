#!/usr/bin/env bash
# Sets up, builds and runs the main job: a few seconds of frames grabbed from
# the camera, written as CSV and PNG, and the window program when a display is
# available. Without a camera attached it all runs on the virtual camera.
# It installs and builds only what that needs; scripts/test.sh adds the rest.
set -euo pipefail
cd "$(dirname "$0")/.."
build=build/release
out=${DEMO_OUTPUT:-$PWD/demo-output}
started=$SECONDS
steps=7
step=0
progress() {
  step=$((step + 1))
  printf '\n[%d/%d] %s (%d s)\n' "$step" "$steps" "$*" "$((SECONDS - started))"
}

progress "Debian packages for the build (scripts/install-deps.sh --main)"
bash scripts/install-deps.sh --main

progress "configuring $build"
options=(-DCMAKE_BUILD_TYPE=Release)
# A first configure leaves out the tests and benchmarks, whose packages the
# demo does not install; an existing build keeps the choice it has.
if [ ! -f "$build/CMakeCache.txt" ]; then
  options+=(-DORNIS64_BUILD_TESTS=OFF -DORNIS64_BUILD_BENCH=OFF)
fi
cmake -S . -B "$build" "${options[@]}" >/dev/null

progress "building the library, the virtual camera, the tool and the window program"
cmake --build "$build" -j "$(nproc)" --target ornis64 vcam vcam_shim ornis64_cli ornis64_example

# Our camera on the bus? (vendor and product ID from the public header)
vid=$(awk '/define LS_USB_VENDOR_ID/ {print $3}' libornis64/include/ornis64.h | sed 's/^0x//')
pid=$(awk '/define LS_USB_PRODUCT_ID/ {print $3}' libornis64/include/ornis64.h | sed 's/^0x//')
camera_attached() {
  local d
  for d in /sys/bus/usb/devices/*; do
    [ -f "$d/idVendor" ] && [ "$(cat "$d/idVendor")" = "$vid" ] && [ "$(cat "$d/idProduct")" = "$pid" ] && return 0
  done
  return 1
}
run=()
if camera_attached; then
  echo "A camera is attached: using it."
else
  echo "No camera attached: using the virtual camera (vcam/vcam-run)."
  run=(vcam/vcam-run)
fi

tool=$build/tools/ornis64
program=$build/ornis64_example/ornis64_example
mkdir -p "$out"

progress "cameras"
"${run[@]}" "$tool" list
progress "camera information"
"${run[@]}" "$tool" info
progress "3 s of frames at 10 ms exposure, free running, into $out/frames.csv"
"${run[@]}" "$tool" grab --mode free --exposure 10000 --seconds 3 -o "$out/frames.csv"
progress "the mean of 20 frames as a plot, $out/spectrum.png"
"${run[@]}" "$tool" grab --mode free --exposure 10000 --average 20 -o "$out/spectrum.png"
echo
echo "Done in $((SECONDS - started)) s. Written: $out/frames.csv (one row per frame) and $out/spectrum.png"

if { [ -n "${DISPLAY:-}" ] || [ -n "${WAYLAND_DISPLAY:-}" ]; } && [ -t 0 ]; then
  echo; echo "The window program (close its window to finish):"
  "${run[@]}" "$program"
else
  echo "No display (or not interactive): to see live spectra run on a desktop, from this folder:"
  echo "  ${run[*]:+${run[*]} }$program"
fi
