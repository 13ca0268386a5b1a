#!/usr/bin/env bash
# Builds everything with ThreadSanitizer (clang) into build-tsan/ and runs
# every test but the real-MIDI one, as many at once as scripts/test.sh
# runs them: each GUI and end-to-end test has an X server and tray host of
# its own. The PortMidi test double is built with the same flags: its
# streams have unlocked queues like PortMidi's, so two threads inside one
# stream at once are a report here. Any report fails the test that caused
# it.
#   scripts/tsan.sh [--build-only | --test-only] [extra ctest arguments...]
# PALISAR_TSAN_BUILD_DIR overrides the build directory; PALISAR_BUILD_JOBS
# and PALISAR_TEST_JOBS how many compile and test jobs run at once
# (scripts/build-env.sh).
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
build=${PALISAR_TSAN_BUILD_DIR:-$root/build-tsan}
. "$root/scripts/build-env.sh"
sanitizer_build PALISAR_TSAN "$@"

# ThreadSanitizer makes everything five to fifteen times slower: every wait
# limit in the tests is stretched that much more (on top of a loaded run's).
. "$root/scripts/time-scale.sh"
raise_time_scale 5

# Every test, and every palisar the end-to-end tests start, inherits these.
# exitcode=66 with halt_on_error: the first report ends the process, so
# the test fails on it and says where.
export TSAN_OPTIONS="halt_on_error=1:exitcode=66:second_deadlock_stack=1:suppressions=$root/tests/sanitizer/tsan.supp"
export NO_AT_BRIDGE=1
# The sanitizer's shadow memory makes the resident-memory figure meaningless.
export PALISAR_SOAK_SKIP_RSS=1

# This clang's ThreadSanitizer cannot lay out its shadow memory under a
# randomised address space with more random bits than it knows; without
# randomisation it always can. setarch's personality is inherited by every
# process the tests start.
cd "$build"
exec setarch "$(uname -m)" -R ctest --no-tests=error --output-on-failure -j"$(test_jobs)" "${ctest_args[@]}"
