#!/usr/bin/env bash
# Sets up, builds and runs the main job: a few seconds of frames grabbed from
# the camera, written as CSV and PNG, and the window program when a display is
# available. Without a camera attached it all runs on the virtual camera.
set -euo pipefail
cd "$(dirname "$0")/.."
root=$PWD
build=build/release
out=${DEMO_OUTPUT:-$root/demo-output}

bash scripts/install-deps.sh
cmake -S . -B "$build" -DCMAKE_BUILD_TYPE=Release >/dev/null
cmake --build "$build" -j "$(nproc)" --target ornis64 vcam ornis64_cli ornis64_example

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
  run=(env VCAM_LIB="$root/$build/vcam/libvcam.so" "$root/vcam/vcam-run")
fi

tool=$build/tools/ornis64
program=$build/ornis64_example/ornis64_example
mkdir -p "$out"

echo; echo "== cameras"
"${run[@]}" "$tool" list
echo; echo "== camera information"
"${run[@]}" "$tool" info
echo; echo "== 3 s of frames at 10 ms exposure, free running"
"${run[@]}" "$tool" grab --mode free --exposure 10000 --seconds 3 -o "$out/frames.csv"
echo; echo "== the mean of 20 frames as a plot"
"${run[@]}" "$tool" grab --mode free --exposure 10000 --average 20 -o "$out/spectrum.png"
echo
echo "Written: $out/frames.csv (one row per frame) and $out/spectrum.png"

if [ -n "${DISPLAY:-}" ] && [ -t 0 ]; then
  echo; echo "== the window program (close its window to finish)"
  "${run[@]}" "$program"
else
  echo "No display (or not interactive): to see live spectra run on a desktop:"
  echo "  ${run[*]:+${run[*]} }$program"
fi
