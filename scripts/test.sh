#!/usr/bin/env bash
# Sets up and runs every test: a normal build and one minute of the soak, an
# AddressSanitizer + UndefinedBehaviorSanitizer build, the threaded suites
# under ThreadSanitizer, the fuzz targets for a bounded time, and the
# real-USB-stack tier where present.
set -euo pipefail
cd "$(dirname "$0")/.."
root=$PWD
jobs=$(nproc)

bash scripts/install-deps.sh

stage() { printf '\n==== %s ====\n' "$*"; }

build() { # build DIR [cmake options...]
  local dir=$1; shift
  cmake -S "$root" -B "$dir" "$@" >/dev/null
  cmake --build "$dir" -j "$jobs"
}
# Sanitizer builds: light optimisation and line tables only, which is enough
# for readable reports and keeps the build short.
sanitized=(-DCMAKE_BUILD_TYPE=Debug "-DCMAKE_CXX_FLAGS_DEBUG=-O1 -g1" "-DCMAKE_C_FLAGS_DEBUG=-O1 -g1")

export QT_QPA_PLATFORM=offscreen

stage "layout (.clang-format)"
if git rev-parse --is-inside-work-tree >/dev/null 2>&1; then
  git ls-files -z '*.c' '*.cpp' '*.h' | xargs -0 clang-format --dry-run --Werror
  echo "every C and C++ file follows .clang-format"
else
  echo "not a git work tree: layout check skipped"
fi

stage "normal build"
# The demo may have configured this build without tests and benchmarks.
build build/release -DCMAKE_BUILD_TYPE=Release -DORNIS64_BUILD_TESTS=ON -DORNIS64_BUILD_BENCH=ON
ctest --test-dir build/release --output-on-failure --timeout 600 -j "$jobs"

stage "soak: one minute of random faults (normal build)"
SOAK_BUILD=build/release bash scripts/soak.sh --minutes 1

stage "AddressSanitizer + UndefinedBehaviorSanitizer"
build build/asan "${sanitized[@]}" -DORNIS64_SANITIZE=address,undefined -DORNIS64_BUILD_BENCH=OFF
ASAN_OPTIONS=halt_on_error=1:abort_on_error=0:detect_leaks=1 \
UBSAN_OPTIONS=halt_on_error=1:print_stacktrace=1 \
LSAN_OPTIONS=suppressions=$root/scripts/lsan.supp \
  ctest --test-dir build/asan --output-on-failure --timeout 600 -j "$jobs"

stage "ThreadSanitizer (threaded suites)"
build build/tsan "${sanitized[@]}" -DORNIS64_SANITIZE=thread -DORNIS64_BUILD_BENCH=OFF -DORNIS64_BUILD_EXAMPLE=OFF -DORNIS64_TOOLS_PNG=OFF
TSAN_OPTIONS=halt_on_error=1:second_deadlock_stack=1 \
  ctest --test-dir build/tsan --output-on-failure --timeout 600 -L threaded

if [ -x scripts/fuzz.sh ]; then
  stage "fuzz targets"
  bash scripts/fuzz.sh
fi

if [ -x scripts/real-stack-test ]; then
  stage "real USB stack"
  REALSTACK_BUILD="$root/build/release" bash scripts/real-stack-test
fi

if [ -x scripts/test-debs.sh ]; then
  stage "Debian packages"
  bash scripts/test-debs.sh
fi

stage "all test stages passed"
