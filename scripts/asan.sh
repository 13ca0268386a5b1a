#!/usr/bin/env bash
# Builds everything with AddressSanitizer + UndefinedBehaviorSanitizer
# (-fno-sanitize-recover: the first finding fails the test) into
# build-asan/ and runs the unit tests, then the GUI, end-to-end and soak
# tests under a private X server with a tray host, exactly as
# scripts/test.sh does for the normal build.
#   scripts/asan.sh [extra ctest arguments...]
# PALISAR_ASAN_BUILD_DIR overrides the build directory.
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
build=${PALISAR_ASAN_BUILD_DIR:-$root/build-asan}
"$root/scripts/install-deps.sh"

cmake -S "$root" -B "$build" -DCMAKE_BUILD_TYPE=RelWithDebInfo \
      -DPALISAR_SANITIZE=ON -DPALISAR_TESTS=ON >/dev/null
cmake --build "$build" -j"$(nproc)"

# AddressSanitizer makes everything two to three times slower: every wait
# limit in the tests is stretched that much more (on top of a loaded run's).
. "$root/scripts/time-scale.sh"
raise_time_scale 3

# Every test, and every palisar the end-to-end tests start, inherits these.
# The PortMidi test double is built with the same flags in this build, so
# it loads under the sanitized binaries.
export ASAN_OPTIONS="detect_leaks=1:check_initialization_order=1:strict_init_order=1:detect_stack_use_after_return=1:strict_string_checks=1:abort_on_error=0"
export UBSAN_OPTIONS="print_stacktrace=1:halt_on_error=1"
export LSAN_OPTIONS="suppressions=$root/tests/sanitizer/lsan.supp:print_suppressions=0"
# No accessibility bus on the test server: without this GTK still loads
# its accessibility bridge, which keeps a D-Bus connection and strings for
# the life of the process.
export NO_AT_BRIDGE=1
# ASan's quarantine keeps freed memory resident on purpose, so the soak's
# resident-memory figure means nothing here; its model and liveness checks
# still run.
export PALISAR_SOAK_SKIP_RSS=1

# A failure in the unit tests does not hide the others: both run.
cd "$build"
status=0
ctest --output-on-failure -L unit -j"$(nproc)" "$@" || status=1
# The real-MIDI test runs the same code as the end-to-end tests, on a
# virtual machine that is slow enough without sanitizers.
"$root/scripts/with-x.sh" ctest --output-on-failure -LE 'unit|realmidi|windows' "$@" || status=1
exit $status
