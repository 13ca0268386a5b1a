#!/usr/bin/env bash
# Builds everything with AddressSanitizer + UndefinedBehaviorSanitizer
# (clang; -fno-sanitize-recover: the first finding fails the test) into
# build-asan/ and runs every test but the real-MIDI one, as many at once
# as scripts/test.sh runs them: each GUI and end-to-end test has an X
# server and tray host of its own.
#   scripts/asan.sh [--build-only | --test-only] [extra ctest arguments...]
# PALISAR_ASAN_BUILD_DIR overrides the build directory; PALISAR_BUILD_JOBS
# and PALISAR_TEST_JOBS how many compile and test jobs run at once
# (scripts/build-env.sh).
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
build=${PALISAR_ASAN_BUILD_DIR:-$root/build-asan}
. "$root/scripts/build-env.sh"
sanitizer_build PALISAR_SANITIZE "$@"

# AddressSanitizer makes everything two to three times slower: every wait
# limit in the tests is stretched that much more (on top of a loaded run's).
. "$root/scripts/time-scale.sh"
raise_time_scale 3

# Every test, and every palisar the end-to-end tests start, inherits these.
# The PortMidi test double is built with the same flags in this build, so
# it loads under the sanitized binaries. strspn and strcspn are left
# unchecked: GTK's style parser calls strspn on the rest of the theme for
# every word it reads, and strict_string_checks measures that whole rest
# each time, which cost 1.2 s of CPU at every start of the program, most
# of this suite's time. Palisar calls neither; every other string
# function stays checked.
export ASAN_OPTIONS="detect_leaks=1:check_initialization_order=1:strict_init_order=1:detect_stack_use_after_return=1:strict_string_checks=1:intercept_strspn=0:abort_on_error=0"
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

# The real-MIDI test runs the same code as the end-to-end tests, on a
# virtual machine that is slow enough without sanitizers (this build does
# not define it).
cd "$build"
exec ctest --no-tests=error --output-on-failure -j"$(test_jobs)" "${ctest_args[@]}"
