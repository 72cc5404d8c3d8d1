#!/bin/sh
# vcam_run_paths_test.sh VCAM_RUN LIBVCAM: what vcam-run hands the program
# besides the virtual camera, in a source tree with a build: the build's
# tools, library and the source tree's Python package, the caller's own
# settings kept; and nothing of the kind from the build's copy of vcam-run or
# with a libvcam.so outside a build tree.
set -eu
t=$(mktemp -d)
trap 'rm -rf "$t"' EXIT
t=$(cd "$t" && pwd -P)
mkdir -p "$t/vcam" "$t/python/ornis64" "$t/build/release/vcam" "$t/build/release/tools" \
         "$t/build/release/libornis64" "$t/elsewhere"
touch "$t/CMakeLists.txt" "$t/build/release/CMakeCache.txt" "$t/build/release/libornis64/libornis64.so.1"
cp "$1" "$t/vcam/vcam-run"
cp "$1" "$t/build/release/vcam/vcam-run"
cp "$2" "$t/build/release/vcam/libvcam.so"
cp "$2" "$t/elsewhere/libvcam.so"
b=$t/build/release
show='echo "PATH=${PATH%%:*} LIB=${LD_LIBRARY_PATH:-} ORNIS64=${ORNIS64_LIBRARY:-} PY=${PYTHONPATH:-}"'
failures=0
expect() { # expect WHAT ACTUAL EXPECTED
  if [ "$2" = "$3" ]; then
    echo "ok: $1"
  else
    echo "FAILED: $1:"
    echo "  got      $2"
    echo "  expected $3"
    failures=$((failures + 1))
  fi
}
unset VCAM_LIB LD_PRELOAD LD_LIBRARY_PATH ORNIS64_LIBRARY PYTHONPATH || true
expect "the source tree's vcam-run hands over the build and the Python package" \
  "$("$t/vcam/vcam-run" sh -c "$show")" \
  "PATH=$b/tools LIB=$b/libornis64 ORNIS64=$b/libornis64/libornis64.so.1 PY=$t/python"
expect "what the caller set comes first or stays" \
  "$(ORNIS64_LIBRARY=/mine.so PYTHONPATH=/p LD_LIBRARY_PATH=/l "$t/vcam/vcam-run" sh -c "$show")" \
  "PATH=$b/tools LIB=/l:$b/libornis64 ORNIS64=/mine.so PY=/p:$t/python"
case "$("$b/vcam/vcam-run" sh -c "$show")" in
  *" LIB= ORNIS64= PY=") echo "ok: the build's copy only preloads the virtual camera" ;;
  *) echo "FAILED: the build's copy handed over more than the virtual camera"; failures=$((failures + 1)) ;;
esac
case "$(VCAM_LIB=$t/elsewhere/libvcam.so "$t/vcam/vcam-run" sh -c "$show")" in
  *" LIB= ORNIS64= PY=") echo "ok: a libvcam.so outside a build tree brings no build" ;;
  *) echo "FAILED: a libvcam.so outside a build tree brought a build"; failures=$((failures + 1)) ;;
esac
exit "$failures"
