#!/usr/bin/env bash
# The soak: three virtual cameras streaming through the library in one
# process under a seeded random schedule of faults, for --minutes N
# (default 10) with --seed S (default from the clock; printed, so that a
# failing run can be replayed). Ends with a summary line; exit status 0
# only when every gap was reported and nothing hung or leaked.
# docs/testing-tiers.md, "The soak", says what it checks.
#   SOAK_BUILD   build folder to take the program from (default build/release;
#                it is built there when missing)
set -euo pipefail
cd "$(dirname "$0")/.."
build=${SOAK_BUILD:-build/release}
program=$build/tests/soak/ornis64_soak

if [ ! -x "$program" ]; then
  cmake -S . -B "$build" -DCMAKE_BUILD_TYPE=Release >/dev/null
  cmake --build "$build" -j "$(nproc)" --target ornis64_soak
fi

# The cameras number their frames (the virtual camera's stream test mode).
export VCAM_STREAM_TEST=1
exec "$program" "$@"
