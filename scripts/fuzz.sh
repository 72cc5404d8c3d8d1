#!/usr/bin/env bash
# Builds the fuzz targets with clang and runs each for a bounded time on its
# seed corpus (copied, so the repository's corpus stays small).
set -euo pipefail
cd "$(dirname "$0")/.."
seconds=${FUZZ_SECONDS:-25}
cmake -S fuzz -B build/fuzz -DCMAKE_CXX_COMPILER=clang++ -DCMAKE_BUILD_TYPE=RelWithDebInfo >/dev/null
cmake --build build/fuzz -j "$(nproc)"
for target in reply sensor_record; do
  work=build/fuzz/corpus-$target
  rm -rf "$work" && mkdir -p "$work" && cp fuzz/corpus/$target/* "$work"/
  echo "fuzzing $target for ${seconds}s"
  build/fuzz/${target}_fuzzer -max_total_time="$seconds" -max_len=128 -print_final_stats=1 "$work" 2>&1 | tail -n 12
done
