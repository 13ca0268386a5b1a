#!/usr/bin/env bash
# Builds everything with ThreadSanitizer (clang) into build-tsan/ and runs
# the unit tests, then the GUI, end-to-end and soak tests under a private X
# server with a tray host, as scripts/test.sh does for the normal build.
# The PortMidi test double is built with the same flags: its streams have
# unlocked queues like PortMidi's, so two threads inside one stream at once
# are a report here. Any report fails the test that caused it.
#   scripts/tsan.sh [extra ctest arguments...]
# PALISAR_TSAN_BUILD_DIR overrides the build directory.
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
build=${PALISAR_TSAN_BUILD_DIR:-$root/build-tsan}
"$root/scripts/install-deps.sh"

CC=clang-14 CXX=clang++-14 cmake -S "$root" -B "$build" -DCMAKE_BUILD_TYPE=RelWithDebInfo \
      -DPALISAR_TSAN=ON -DPALISAR_TESTS=ON >/dev/null
cmake --build "$build" -j"$(nproc)"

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
norandom=(setarch "$(uname -m)" -R)

# A failure in the unit tests does not hide the others: both run.
cd "$build"
status=0
"${norandom[@]}" ctest --output-on-failure -L unit -j"$(nproc)" "$@" || status=1
"${norandom[@]}" "$root/scripts/with-x.sh" ctest --output-on-failure -LE 'unit|realmidi|windows' "$@" ||
  status=1
exit $status
