#!/usr/bin/env bash
# Builds the Debian package: build/palisar_<version>_<arch>.deb (or in
# $PALISAR_BUILD_DIR), its dependencies taken from the shared libraries the
# programs link. Install it with: sudo apt install ./build/palisar_*.deb
#
# Only what the package holds is built, in a build directory of its own
# without the tests (build/package): the package's build runs everything
# its install step builds, which in the test build is every test. It says
# what run.sh says while it builds, and then the package's path.
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
build=${PALISAR_BUILD_DIR:-$root/build}
"$root/scripts/install-deps.sh" --package >&2
. "$root/scripts/quiet-build.sh"

tree=$build/package
log=$tree/build.log
quiet_configure "$tree" "$log" -DCMAKE_BUILD_TYPE="${PALISAR_BUILD_TYPE:-RelWithDebInfo}" \
  -DPALISAR_TESTS=OFF -DPALISAR_BENCH=OFF -DPALISAR_FUZZ=OFF
quiet_build "$tree" "$log" "the package's palisar and palisar-send" all
rm -f "$build"/palisar_*.deb "$tree"/palisar_*.deb
if ! (cd "$tree" && cpack -G DEB >>"$log" 2>&1); then
  echo "Palisar: making the package failed; the end of $log:" >&2
  tail -n 30 "$log" >&2
  exit 1
fi
mv "$tree"/palisar_*.deb "$build"/
ls "$build"/palisar_*.deb
