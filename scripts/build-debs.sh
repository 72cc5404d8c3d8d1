#!/usr/bin/env bash
# Builds the Debian packages (debian/) into dist/: libornis64-1,
# libornis64-dev, ornis64-tools, ornis64-viewer, ornis64-vcam and the Python
# packages. The build runs in a copy of the work tree (the files git tracks or
# would track), so the tree itself is left as it was and dpkg-buildpackage's
# results, which it writes beside the source folder, stay out of the way.
# DEB_BUILD_OPTIONS from the environment are passed on.
set -euo pipefail
cd "$(dirname "$0")/.."
root=$PWD

fail() { echo "build-debs: $*" >&2; exit 1; }

# The package version is the project's version.
project_version=$(sed -n 's/^project(ornis64 VERSION \([0-9][0-9.]*\).*/\1/p' CMakeLists.txt)
package_version=$(dpkg-parsechangelog -S Version)
[ -n "$project_version" ] || fail "no project(ornis64 VERSION ...) in CMakeLists.txt"
[ "${package_version%%-*}" = "$project_version" ] ||
  fail "debian/changelog says $package_version, CMakeLists.txt says $project_version"

git -C "$root" rev-parse --is-inside-work-tree >/dev/null 2>&1 ||
  fail "needs a git work tree to know which files make the source"

stage=$(mktemp -d "${TMPDIR:-/tmp}/ornis64-debs.XXXXXX")
trap 'rm -rf "$stage"' EXIT
src=$stage/ornis64-$project_version
mkdir "$src"
git ls-files -z --cached --others --exclude-standard |
  while IFS= read -r -d '' f; do
    if [ -e "$f" ] || [ -L "$f" ]; then printf '%s\0' "$f"; fi
  done |
  tar --null -T - -cf - | tar -xf - -C "$src"

(
  cd "$src"
  # The system's tools only: pybuild runs the python3.X found on the PATH,
  # which must be Debian's, not another installation's.
  export PATH=/usr/sbin:/usr/bin:/sbin:/bin
  export DEB_BUILD_OPTIONS="parallel=$(nproc) nocheck noddebs ${DEB_BUILD_OPTIONS:-}"
  dpkg-buildpackage -us -uc -b
)

mkdir -p dist
rm -f dist/*.deb dist/*.changes dist/*.buildinfo
cp "$stage"/*.deb "$stage"/*.changes "$stage"/*.buildinfo dist/
echo "build-debs: packages in dist/:"
ls -1 dist/*.deb
