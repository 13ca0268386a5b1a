#!/usr/bin/env bash
# Builds the Debian package: build/palisar_<version>_<arch>.deb (or in
# $PALISAR_BUILD_DIR), its dependencies taken from the shared libraries the
# programs link. Install it with: sudo apt install ./build/palisar_*.deb
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
build=${PALISAR_BUILD_DIR:-$root/build}
"$root/scripts/install-deps.sh"
"$root/scripts/build.sh"
rm -f "$build"/palisar_*.deb
(cd "$build" && cpack -G DEB >/dev/null)
ls "$build"/palisar_*.deb
