#!/usr/bin/env bash
# Install test of the Debian packages: builds them (scripts/build-debs.sh),
# runs lintian (errors fail), installs them with apt-get, then uses them from
# the installed files only, in an empty folder with a plain PATH and no
# LD_LIBRARY_PATH: the tool on the virtual camera, a C program built with
# pkg-config and with find_package, the Python package, the Tango server's
# tests, the udev rule. Finally purges them and checks that none of
# their files is left. Packages left installed by an earlier run are purged
# first, so the test can run again on the same machine.
#
# usage: test-debs.sh [--no-build]   (--no-build: take the packages in dist/)
set -euo pipefail
cd "$(dirname "$0")/.."
root=$PWD
build=1
[ "${1:-}" = "--no-build" ] && build=0

packages=(libornis64-1 libornis64-dev ornis64-tools ornis64-viewer ornis64-vcam
          python3-ornis64 ornis64-tango)
export DEBIAN_FRONTEND=noninteractive

passed=0
failed=0
failures=()
work=$(mktemp -d "${TMPDIR:-/tmp}/ornis64-debtest.XXXXXX")
trap 'rm -rf "$work"' EXIT

# check NAME COMMAND...: runs one check in a subshell that stops at its
# first failing command, and counts it; the output is shown when it fails.
check() {
  local name=$1 status; shift
  set +e
  (set -e; "$@") >"$work/check.log" 2>&1
  status=$?
  set -e
  if [ "$status" -eq 0 ]; then
    passed=$((passed + 1))
    echo "ok      $name"
  else
    failed=$((failed + 1))
    failures+=("$name")
    echo "FAILED  $name"
    sed 's/^/        /' "$work/check.log" | tail -n 40
  fi
}
finish() {
  echo
  echo "debian packages: $passed passed, $failed failed"
  if ((failed)); then
    printf '  failed: %s\n' "${failures[@]}"
    exit 1
  fi
}

installed_ours() {
  local p
  for p in "${packages[@]}"; do
    if dpkg-query -W -f='${db:Status-Abbrev}' "$p" 2>/dev/null | grep -q '^[ihrtuf]'; then
      echo "$p"
    fi
  done
}
purge_ours() {
  local left
  left=$(installed_ours)
  if [ -n "$left" ]; then
    # shellcheck disable=SC2086
    apt-get purge -y -q $left
  fi
}

bash scripts/install-deps.sh
echo "== packages left from an earlier run: $(installed_ours | tr '\n' ' ')"
purge_ours >/dev/null

if ((build)); then
  echo "== building the packages (log: dist/build.log)"
  mkdir -p dist
  if ! bash scripts/build-debs.sh >dist/build.log 2>&1; then
    tail -n 60 dist/build.log
    echo "debian packages: 0 passed, 1 failed (the package build)"
    exit 1
  fi
fi
debs=()
for p in "${packages[@]}"; do
  deb=$(ls dist/"${p}"_*.deb 2>/dev/null | head -n 1 || true)
  [ -n "$deb" ] || { echo "test-debs: no package $p in dist/" >&2; exit 1; }
  debs+=("./$deb")
done

echo "== lintian"
lintian_ok() {
  lintian --fail-on error dist/*.changes 2>&1 | tee "$work/lintian.txt"
  ! grep -q '^E:' "$work/lintian.txt"
}
check "lintian: no errors" lintian_ok
# The warnings that remain (and why they stay: debian/*.lintian-overrides).
grep '^W:' "$work/lintian.txt" | sed 's/^/        /' || true

# Which of the packages' paths are there before the install: everything
# else must be gone after the purge.
for deb in "${debs[@]}"; do
  dpkg-deb --fsys-tarfile "$deb" | tar -t | sed 's|^\./|/|; s|/$||' | grep -v '^\.\?$'
done | sort -u >"$work/paths.txt"
while IFS= read -r path; do
  if [ -e "$path" ] || [ -L "$path" ]; then echo "$path"; fi
done <"$work/paths.txt" >"$work/before.txt"

echo "== install"
if ! apt-get install -y -q "${debs[@]}"; then
  failed=$((failed + 1)); failures+=("apt-get install"); finish
fi
passed=$((passed + 1))

# The checks below see only what the packages installed.
cd "$work"
run() { env -i PATH=/usr/sbin:/usr/bin:/sbin:/bin HOME="$work" LANG=C.UTF-8 "$@"; }

tool_lists_camera() {
  run ornis64-vcam-run ornis64 list | tee list.txt
  grep -q 'VC000001' list.txt
}
check "ornis64 list on the virtual camera" tool_lists_camera

tool_grabs_csv() {
  # One-shot mode: the camera makes a frame only when asked, so a busy
  # machine cannot make it drop frames (which the tool would rightly report).
  run ornis64-vcam-run ornis64 grab -n 5 --mode oneshot -o x.csv
  # A header, then one row per frame: its number and its 2048 pixels.
  head -c 200 x.csv; echo
  awk -F, 'NR == 1 { ok = ($1 == "frame" && NF == 2049); next }
           { ok = ok && $1 == NR - 1 && NF == 2049 }
           END { exit !(ok && NR == 6) }' x.csv
}
check "ornis64 grab -n 5 -o x.csv" tool_grabs_csv

manpage_renders() {
  local page=/usr/share/man/man1/ornis64.1.gz warnings
  warnings=$(run man --warnings -E UTF-8 -l "$page" 2>&1 >/dev/null)
  [ -z "$warnings" ] || { echo "$warnings"; return 1; }
  run MANWIDTH=80 man -l "$page" | grep -q 'ornis64 grab'
}
check "man page of ornis64 renders" manpage_renders

cp "$root/tests/install/consumer/consumer.c" "$root/tests/install/consumer/CMakeLists.txt" "$work/"
consumer_output_ok() {
  run ornis64-vcam-run "$1" | tee consumer.txt
  grep -Eq '^libornis64 [0-9A-F]{4}, 1 camera\(s\)$' consumer.txt
  grep -Eq '^sensor [^,]+, [0-9]+ pixels: SUCCESS$' consumer.txt
}
c_program_with_pkg_config() {
  # shellcheck disable=SC2046
  run cc consumer.c $(run pkg-config --cflags --libs ornis64) -o consumer-pc
  consumer_output_ok ./consumer-pc
}
check "C program built with pkg-config ornis64" c_program_with_pkg_config
c_program_with_cmake() {
  run cmake -S . -B cmake-build >/dev/null
  run cmake --build cmake-build
  consumer_output_ok ./cmake-build/consumer
}
check "C program built with find_package(ornis64)" c_program_with_cmake

python_lists_camera() {
  run ornis64-vcam-run /usr/bin/python3 -c \
    'import ornis64; print(ornis64.__file__); print(ornis64.cameras())' | tee python.txt
  grep -q '^/usr/lib/python3/dist-packages/ornis64/' python.txt
  grep -q 'VC000001' python.txt
}
check "python3 -c 'import ornis64; ornis64.cameras()'" python_lists_camera

# The server's own tests, run against the installed packages: the test
# folder and the test settings are copied away from the source tree, so only
# the installed ornis64_tango and ornis64 can be imported, and the tests
# that start a server process start the installed ornis64-tango.
mkdir -p "$work/tango"
cp -r "$root/tango/tests" "$root/tango/pyproject.toml" "$work/tango/"
tango_tests() {
  cd "$work/tango"
  run PYTHONDONTWRITEBYTECODE=1 ORNIS64_TANGO_SERVER=ornis64-tango \
    ornis64-vcam-run /usr/bin/python3 -m pytest -q -p no:cacheprovider tests
}
check "Tango server tests on the installed packages" tango_tests

udev_rule() {
  local rule
  rule=$(ls /lib/udev/rules.d/70-ornis64.rules /usr/lib/udev/rules.d/70-ornis64.rules 2>/dev/null | head -n 1)
  [ -n "$rule" ] || { echo "70-ornis64.rules not installed"; return 1; }
  run cmake -DRULE="$rule" -DHEADER=/usr/include/ornis64.h -P "$root/tests/install/check_udev_rule.cmake"
}
check "udev rule installed and well-formed" udev_rule

libraries_resolve() {
  local file bad=0
  for p in "${packages[@]}"; do
    for file in $(dpkg -L "$p"); do
      [ -f "$file" ] && [ ! -L "$file" ] || continue
      head -c 4 "$file" | grep -q 'ELF' || continue
      if run ldd "$file" | grep 'not found'; then echo "in $file"; bad=1; fi
    done
  done
  return $bad
}
check "every installed program and library finds its libraries" libraries_resolve

desktop_entry() {
  grep -q '^Exec=ornis64_example$' /usr/share/applications/ornis64-viewer.desktop
  [ -f /usr/share/icons/hicolor/scalable/apps/ornis64-viewer.svg ]
  [ -x /usr/bin/ornis64_example ]
}
check "window program with menu entry and icon" desktop_entry

echo "== purge"
cd "$root"
check "apt-get purge" purge_ours
nothing_left() {
  local path left=0
  while IFS= read -r path; do
    [ -e "$path" ] || [ -L "$path" ] || continue
    # Folders that were there before, or that a package we depend on owns
    # too, stay.
    if grep -qxF "$path" "$work/before.txt" || dpkg -S "$path" >/dev/null 2>&1; then continue; fi
    echo "left: $path"; left=1
  done <"$work/paths.txt"
  for path in /usr/lib/python3/dist-packages/ornis64 /usr/lib/python3/dist-packages/ornis64_tango; do
    if [ -e "$path" ]; then echo "left: $path"; left=1; fi
  done
  return $left
}
check "no file of the packages left after the purge" nothing_left

finish
