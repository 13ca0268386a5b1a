#!/usr/bin/env bash
# Installs what is missing, builds, and runs every test: unit tests, then
# GUI, end-to-end and soak tests under a private Xvfb with a tray host (the
# two-display tests bring their own Xorg), the real-MIDI test in a virtual
# machine with an ALSA sequencer, the Debian package installed and run;
# then the same suites in an AddressSanitizer + UBSan build and in a
# ThreadSanitizer build, and a short run of every fuzz target.
#   PALISAR_TEST_QUICK=1 skips the sanitizer builds and the fuzz smoke.
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
"$root/scripts/install-deps.sh"
"$root/scripts/build.sh"
build=${PALISAR_BUILD_DIR:-$root/build}
(
  cd "$build"
  ctest --output-on-failure -L unit -j"$(nproc)"
  "$root/scripts/with-x.sh" ctest --output-on-failure -LE 'unit|realmidi'
  # Boots its own virtual machine with its own X server; verbose, so the
  # log shows the latency it reports, or why it was skipped.
  ctest -V -L realmidi
)
"$root/scripts/package-test.sh"
[ -n "${PALISAR_TEST_QUICK:-}" ] && exit 0
"$root/scripts/asan.sh"
"$root/scripts/tsan.sh"
"$root/scripts/fuzz.sh"
