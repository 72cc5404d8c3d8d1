#!/bin/sh
# vcam_run_choice_test.sh VCAM_RUN PLAIN_LIBVCAM: which libvcam.so vcam-run
# preloads, in a source tree with a plain build and newer sanitizer builds
# (as the full test command leaves it). Sanitizer "builds" and programs are
# tiny stand-ins compiled here; each program prints its LD_PRELOAD.
set -eu
t=$(mktemp -d)
trap 'rm -rf "$t"' EXIT
mkdir -p "$t/vcam" "$t/build/release/vcam/shim" "$t/build/release/tools" "$t/elsewhere" \
         "$t/build/asan/vcam" "$t/build/asan/tools" "$t/build/tsan/vcam"
cp "$1" "$t/vcam/vcam-run"
cp "$2" "$t/build/release/vcam/libvcam.so"
echo 'int vcam_stand_in;' > "$t/lib.c"
printf '#include <stdio.h>\n#include <stdlib.h>\nint main(void) { const char *p = getenv("LD_PRELOAD"); puts(p ? p : ""); return 0; }\n' > "$t/show.c"
sleep 1  # the sanitizer builds are newer
cc -shared -fPIC -fsanitize=address "$t/lib.c" -o "$t/build/asan/vcam/libvcam.so"
cc -shared -fPIC -fsanitize=thread "$t/lib.c" -o "$t/build/tsan/vcam/libvcam.so"
cc "$t/show.c" -o "$t/build/release/tools/show"
cc "$t/show.c" -o "$t/elsewhere/show"
cc -fsanitize=address "$t/show.c" -o "$t/build/asan/tools/show"
t=$(cd "$t" && pwd -P)
run="$t/vcam/vcam-run"
failures=0
expect() { # expect WHAT ACTUAL PATTERN
  case "$2" in
    $3) echo "ok: $1" ;;
    *) echo "FAILED: $1: LD_PRELOAD was '$2', expected $3"; failures=$((failures + 1)) ;;
  esac
}
unset VCAM_LIB LD_PRELOAD || true
expect "a program of the plain build takes that build's library" \
  "$(ASAN_OPTIONS= "$run" "$t/build/release/tools/show")" "$t/build/release/vcam/libvcam.so"
expect "a program outside any build takes build/release, not a newer sanitizer build" \
  "$("$run" "$t/elsewhere/show")" "$t/build/release/vcam/libvcam.so"
expect "an ASan program takes its runtime first, then its own build's library" \
  "$("$run" "$t/build/asan/tools/show")" "*/libasan.so*:$t/build/asan/vcam/libvcam.so"
rm -r "$t/build/release"
if "$run" "$t/elsewhere/show" >/dev/null 2>&1; then
  echo "FAILED: with only sanitizer builds a plain program must be refused"
  failures=$((failures + 1))
else
  echo "ok: with only sanitizer builds a plain program is refused"
fi
exit "$failures"
