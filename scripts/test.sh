#!/usr/bin/env bash
# Installs what is missing, checks the code format, builds, and runs every
# test: unit tests, then GUI, end-to-end and soak tests under a private Xvfb
# with a tray host (the two-display tests bring their own Xorg), the
# real-MIDI test in a virtual machine with an ALSA sequencer, the Debian
# package installed and run; then the same suites in an AddressSanitizer +
# UBSan build and in a ThreadSanitizer build, and a short run of every fuzz
# target.
#
# Every step runs, whatever happened before it (a step that needs the build
# is skipped when the build failed); the end is a summary of every step,
# passed, failed or skipped and why, and the exit status is 1 when any step
# failed.
#
#   PALISAR_TEST_QUICK=1   skips the sanitizer builds and the fuzz smoke.
#   PALISAR_TEST_LOAD=N    runs the whole suite beside N busy loops (any
#                          other value: one per core), as on a slow, busy
#                          machine; every wait limit is stretched to match
#                          (see scripts/time-scale.sh). The loops end with
#                          the script, however it ends.
set -uo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
build=${PALISAR_BUILD_DIR:-$root/build}
. "$root/scripts/time-scale.sh"

logs=$(mktemp -d "${TMPDIR:-/tmp}/palisar-test-XXXXXX")
load_pids=()
stop_load() {
  local pid
  for pid in "${load_pids[@]}"; do
    kill "$pid" 2>/dev/null || true
  done
  for pid in "${load_pids[@]}"; do
    wait "$pid" 2>/dev/null || true
  done
  load_pids=()
}
trap 'stop_load; rm -rf "$logs"' EXIT
trap 'exit 130' INT
trap 'exit 143' TERM

if [ -n "${PALISAR_TEST_LOAD:-}" ] && [ "${PALISAR_TEST_LOAD}" != 0 ]; then
  cores=$(nproc)
  loops=$PALISAR_TEST_LOAD
  [[ $loops =~ ^[1-9][0-9]*$ ]] || loops=$cores
  # Each loop also ends by itself once this script is gone, even if it was
  # killed too hard to run its traps.
  for _ in $(seq 1 "$loops"); do
    bash -c 'while kill -0 "$1" 2>/dev/null; do for _ in {1..100000}; do :; done; done' load $$ &
    load_pids+=($!)
  done
  # The suite gets about cores / (cores + loops) of the machine: waits may
  # take that much longer, and twice that for good measure.
  raise_time_scale $(( 1 + (2 * loops + cores - 1) / cores ))
  echo "== loaded run: $loops busy loops on $cores cores; time scale $(time_scale)"
fi

names=()
results=()
notes=()
failed=0
record() {
  names+=("$1")
  results+=("$2")
  notes+=("${3:-}")
  [ "$2" = failed ] && failed=1
  echo "== $1: $2${3:+ ($3)}"
}

# Tests CTest counted as skipped in a step's output (a script's exit 77 or
# a GTEST_SKIP), by name.
skipped_tests() {
  sed -n 's/^[[:space:]]*[0-9]* - \([^ ]*\) (Skipped)$/\1/p' "$1" | sort -u
}

# step NAME COMMAND [ARGS...]: runs a step, its output shown and kept. A
# step whose tests all skipped themselves (the real-MIDI test where no
# virtual machine can be had) is skipped, with the reason it gave.
step() {
  local name=$1 log="$logs/$1.log" start=$SECONDS status skipped ran
  shift
  echo "== $name"
  "$@" 2>&1 | tee "$log"
  status=${PIPESTATUS[0]}
  skipped=$(skipped_tests "$log")
  ran=$(sed -n 's/.* tests failed out of \([0-9]*\)$/\1/p' "$log" | tail -n 1)
  local note="$(( SECONDS - start )) s${skipped:+; tests skipped: $(paste -sd' ' - <<<"$skipped")}"
  if [ "$status" -eq 0 ] && [ -n "$skipped" ] && [ "$(wc -l <<<"$skipped")" = "${ran:-}" ]; then
    record "$name" skipped "$(grep -m1 -i 'skipped:\|skip:' "$log" || echo "its tests skipped themselves")"
  elif [ "$status" -eq 0 ]; then
    record "$name" passed "$note"
  elif [ "$status" -eq 77 ]; then
    record "$name" skipped "$(grep -m1 -i 'skip' "$log" || echo "exit 77")"
  else
    record "$name" failed "exit $status; $note"
  fi
}

in_build() { (cd "$build" && "$@"); }

# Installs the package system-wide: one such test at a time on a machine.
package_test() {
  if command -v flock >/dev/null; then
    flock /tmp/palisar-apt.lock "$root/scripts/package-test.sh"
  else
    "$root/scripts/package-test.sh"
  fi
}

step "install deps" "$root/scripts/install-deps.sh"
step "format check" "$root/scripts/check-format.sh"
step build "$root/scripts/build.sh"
if [ "${results[-1]}" = passed ]; then
  # A build without the tests (GoogleTest missing) must fail here, not pass.
  step unit in_build ctest --no-tests=error --output-on-failure -L unit -j"$(nproc)"
  step "with-x suites" in_build "$root/scripts/with-x.sh" ctest --no-tests=error --output-on-failure -LE 'unit|realmidi'
  # Boots its own virtual machine with its own X server; verbose, so the
  # log shows the latency it reports, or why it was skipped.
  step realmidi in_build ctest -V -L realmidi
  step "package test" package_test
else
  for name in unit "with-x suites" realmidi "package test"; do
    record "$name" skipped "the build failed"
  done
fi
for name in asan tsan fuzz; do
  if [ -n "${PALISAR_TEST_QUICK:-}" ]; then
    record "$name" skipped "PALISAR_TEST_QUICK is set"
  else
    step "$name" "$root/scripts/$name.sh"
  fi
done
stop_load

echo
echo "== summary after $SECONDS s${PALISAR_TEST_LOAD:+ (loaded run, time scale $(time_scale))}"
for i in "${!names[@]}"; do
  printf '  %-14s %-8s %s\n' "${names[$i]}" "${results[$i]}" "${notes[$i]}"
done
exit "$failed"
