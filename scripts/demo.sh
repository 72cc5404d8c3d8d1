#!/usr/bin/env bash
# Sets up, builds and runs the main job on the virtual camera (or a real
# camera when one is attached).
set -euo pipefail
cd "$(dirname "$0")/.."
bash scripts/install-deps.sh
cmake -S . -B build/release -DCMAKE_BUILD_TYPE=RelWithDebInfo >/dev/null
cmake --build build/release -j "$(nproc)"
echo
echo "Built build/release/libornis64/libornis64.so (public header: libornis64/include/ornis64.h)."
