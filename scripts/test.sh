#!/usr/bin/env bash
# Installs what is missing, builds, and runs every test: unit tests, then
# GUI and end-to-end tests under a private Xvfb with a tray host.
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
"$root/scripts/install-deps.sh"
"$root/scripts/build.sh"
build=${PALISAR_BUILD_DIR:-$root/build}
cd "$build"
ctest --output-on-failure -L unit -j"$(nproc)"
"$root/scripts/with-x.sh" ctest --output-on-failure -LE unit
