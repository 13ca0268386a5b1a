#!/usr/bin/env bash
# Builds the Debian package: build/palisar_<version>_<arch>.deb (or in
# $PALISAR_BUILD_DIR), its dependencies taken from the shared libraries the
# programs link. Install it with: sudo apt install ./build/palisar_*.deb
#
# Only what the package holds is built, in the build directory the tests
# use too (whatever of it is built already is not built again): the
# install step the package runs builds nothing by itself
# (CMAKE_SKIP_INSTALL_ALL_DEPENDENCY in CMakeLists.txt), so no test is
# built for it. It says what run.sh says while it builds, and then the
# package's path.
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
build=${PALISAR_BUILD_DIR:-$root/build}
"$root/scripts/install-deps.sh" --package >&2
. "$root/scripts/quiet-build.sh"

log=$build/package.log
quiet_configure "$build" "$log" -DCMAKE_BUILD_TYPE="${PALISAR_BUILD_TYPE:-RelWithDebInfo}"
quiet_build "$build" "$log" "the package's palisar and palisar-send" palisar palisar-send \
  palisar_packaging_files
rm -f "$build"/palisar_*.deb
if ! (cd "$build" && cpack -G DEB >>"$log" 2>&1); then
  echo "Palisar: making the package failed; the end of $log:" >&2
  tail -n 30 "$log" >&2
  exit 1
fi
ls "$build"/palisar_*.deb
