#!/usr/bin/env bash
# The windows step of the test command: builds Palisar for Windows, its
# installer and its zip (scripts/windows.sh, libraries from the cache),
# then runs the windows tests (label windows) in the Linux build: the
# installer, the installed program and the test build on the PortMidi test
# double under Wine, in a prefix of its own, on a private display with a
# tray host (scripts/with-x.sh) and a window manager.
#   PALISAR_BUILD_DIR       the Linux build (default build/), which the test runs from
#   PALISAR_WIN_BUILD_DIR   the Windows build (default build-windows/)
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
build=${PALISAR_BUILD_DIR:-$root/build}
export PALISAR_WINDOWS_DIR=${PALISAR_WIN_BUILD_DIR:-$root/build-windows}
jobs=$(( $(nproc) < 6 ? $(nproc) : 6 ))

start=$SECONDS
"$root/scripts/windows.sh"
built=$(( SECONDS - start ))
cmake --build "$build" -j"$jobs" --target windows_wine palisar-send >/dev/null
(cd "$build" && ctest --no-tests=error --output-on-failure -L windows)
echo "windows: built in $built s, tested in $(( SECONDS - start - built )) s"
