#!/usr/bin/env bash
# Installs what is missing, checks the code format, builds, and runs every
# test: the unit, GUI, end-to-end and soak tests side by side (each GUI
# and end-to-end test on a private Xvfb and tray host of its own, the
# two-display tests on their own Xorg), the real-MIDI test in a virtual
# machine with an ALSA sequencer, the Debian package installed and run,
# the Windows build and its installer under Wine;
# then the same suites in an AddressSanitizer + UBSan build and in a
# ThreadSanitizer build, and a short run of every fuzz target.
#
# The steps run side by side where the cores allow: a build takes every
# core, so one build runs at a time on fewer than eight (three from
# eight, so that the sanitizer suites need not wait); steps that mostly
# compute on one core (the virtual machine, the fuzz targets) and steps
# that mostly wait (a test suite, the package test) run beside it, up to
# half the cores of each. Each step's output goes to a log of its own,
# shown when the step fails. Every step runs, whatever happened to the
# others (a step that needs a build is skipped when that build failed);
# the end is a summary of every step, passed, failed or skipped and why,
# with its time and how many steps ran beside it, and the exit status is 1
# when any step failed.
#
#   PALISAR_TEST_QUICK=1   skips the sanitizer builds and the fuzz smoke.
#   PALISAR_TEST_LOAD=N    runs the whole suite beside N busy loops (any
#                          other value: one per core), as on a slow, busy
#                          machine; every wait limit is stretched to match
#                          (see scripts/time-scale.sh). The loops end with
#                          the script, however it ends.
#   PALISAR_TEST_JOBS=N    tests at once in each suite, PALISAR_BUILD_JOBS=N
#                          compile jobs (scripts/build-env.sh).
#   PALISAR_TEST_STEPS=N   steps at once, whatever the cores (1: one after
#                          another, as the log of each is then in order).
#
# The logs are kept in build/test-logs/ (under $PALISAR_BUILD_DIR if set).
set -uo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
build=${PALISAR_BUILD_DIR:-$root/build}
# The steps run in shells of their own.
export root build
. "$root/scripts/time-scale.sh"
. "$root/scripts/build-env.sh"

logs=$build/test-logs
rm -rf "$logs"
mkdir -p "$logs"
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
# Ends the steps still running (each is a process group of its own) and
# the loops.
stop_steps() {
  local pid
  for pid in "${!running[@]}"; do
    kill -TERM -- "-$pid" 2>/dev/null || true
  done
}
declare -A running=()
trap 'stop_steps; stop_load' EXIT
trap 'exit 130' INT
trap 'exit 143' TERM

cores=$(nproc)
if [ -n "${PALISAR_TEST_LOAD:-}" ] && [ "${PALISAR_TEST_LOAD}" != 0 ]; then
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

# How many steps of each kind run at once.
half=$(( cores / 2 ))
[ "$half" -ge 1 ] || half=1
declare -A limit=([build]=$(( cores >= 8 ? 3 : 1 )) [cpu]=$half [wait]=$(( half >= 2 ? half : 2 )))
if steps=$(positive "${PALISAR_TEST_STEPS:-}"); then
  limit=([build]=$steps [cpu]=$steps [wait]=$steps)
else
  steps=""
fi
echo "== $cores cores: $(test_jobs) tests at once in a suite, $(build_jobs) compile jobs;" \
     "steps at once: ${steps:-${limit[build]} building, ${limit[cpu]} computing, ${limit[wait]} waiting}"

# The steps, in the order they are started when they may be: NAME, its
# kind (build: takes every core; cpu: about one core; wait: mostly waits),
# the step it needs ("-": none but the first), and its command. A later
# step is one more line here.
order=()
declare -A kind=() needs=() command=() state=() note=() started=() peak=()
add_step() {
  local name=$1
  order+=("$name")
  kind[$name]=$2
  needs[$name]=$3
  shift 3
  command[$name]=$(printf '%q ' "$@")
  state[$name]=pending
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

quick() {
  [ -z "${PALISAR_TEST_QUICK:-}" ] || { echo "skipped: PALISAR_TEST_QUICK is set"; exit 77; }
  "$@"
}

add_step "install deps" build -            "$root/scripts/install-deps.sh"
add_step "format check" cpu   -            "$root/scripts/check-format.sh"
add_step build          build -            "$root/scripts/build.sh"
# Boots virtual machines with X servers of their own, two at once from
# eight cores; verbose, so the log shows the latency they report, or why
# they were skipped.
add_step realmidi       cpu   build        in_build ctest -V -L realmidi -j"$(( cores >= 8 ? 2 : 1 ))"
# A build without the tests (GoogleTest missing) must fail here, not pass.
add_step tests          wait  build        in_build ctest --no-tests=error --output-on-failure -j"$(test_jobs)" -LE 'realmidi|windows'
add_step "package test" wait  build        package_test
# The ThreadSanitizer suite is the longest: its build goes first.
add_step "tsan build"   build -            quick "$root/scripts/tsan.sh" --build-only
add_step "tsan tests"   wait  "tsan build" quick "$root/scripts/tsan.sh" --test-only
add_step "asan build"   build -            quick "$root/scripts/asan.sh" --build-only
add_step "asan tests"   wait  "asan build" quick "$root/scripts/asan.sh" --test-only
# After the build only so that the virtual machine, longer, starts first.
add_step fuzz           cpu   build        quick "$root/scripts/fuzz.sh"
# Cross-builds the Windows programs and installer and tests them under
# Wine (label windows); the libraries come from a cache after the first run.
add_step windows        build build        "$root/scripts/windows-test.sh"
# The browser tests (label browser) and the Companion module's (label
# companion) are among the tests above. Further steps go here, one line
# each.

# Tests CTest counted as skipped in a step's output (a script's exit 77 or
# a GTEST_SKIP), by name.
skipped_tests() {
  sed -n 's/^[[:space:]]*[0-9]* - \([^ ]*\) (Skipped)$/\1/p' "$1" | sort -u
}

failed=0
record() {
  state[$1]=$2
  note[$1]=$3
  [ "$2" = failed ] && failed=1
  echo "== $1: $2${3:+ ($3)}"
}

declare -A pid_of=()
log_of() { echo "$logs/${1// /-}.log"; }

start() {
  local name=$1
  state[$name]=running
  started[$name]=$SECONDS
  echo "== $name: started${running[*]:+ beside $(running_names)}"
  # A process group of its own, so that an interrupted run ends all of it.
  setsid bash -c "$(declare -f in_build package_test quick); ${command[$name]}" \
    </dev/null >"$(log_of "$name")" 2>&1 &
  running[$!]=$name
  pid_of[$name]=$!
  note_peak
}

running_names() {
  local pid names=()
  for pid in "${!running[@]}"; do names+=("${running[$pid]}"); done
  (IFS=,; echo "${names[*]}")
}

# Each running step remembers the most steps that ran at once during it.
note_peak() {
  local pid n=${#running[@]}
  for pid in "${!running[@]}"; do
    [ "${peak[${running[$pid]}]:-0}" -ge "$n" ] || peak[${running[$pid]}]=$n
  done
  [ "${peak_all:-0}" -ge "$n" ] || peak_all=$n
}

finish() {
  local name=$1 status=$2 log skipped ran seconds
  log=$(log_of "$name")
  seconds=$(( SECONDS - started[$name] ))
  skipped=$(skipped_tests "$log")
  ran=$(sed -n 's/.* tests failed out of \([0-9]*\)$/\1/p' "$log" | tail -n 1)
  local time_note="$seconds s${skipped:+; tests skipped: $(paste -sd' ' - <<<"$skipped")}"
  if [ "$status" -eq 0 ] && [ -n "$skipped" ] && [ "$(wc -l <<<"$skipped")" = "${ran:-}" ]; then
    # Every test skipped itself (the real-MIDI test where no virtual
    # machine can be had): the step is skipped, with the reason it gave.
    record "$name" skipped "$(grep -m1 -i 'skipped:\|skip:' "$log" || echo "its tests skipped themselves")"
  elif [ "$status" -eq 0 ]; then
    record "$name" passed "$time_note"
  elif [ "$status" -eq 77 ]; then
    record "$name" skipped "$(grep -m1 -i 'skip' "$log" || echo "exit 77")"
  else
    record "$name" failed "exit $status; $time_note"
    echo "== $name: its output ($log):"
    cat "$log"
    echo "== end of $name's output"
  fi
}

count_running() {
  local pid n=0
  for pid in "${!running[@]}"; do
    [ "${kind[${running[$pid]}]}" = "$1" ] && n=$(( n + 1 ))
  done
  echo "$n"
}

# Starts every step that may start now; skips those whose need failed.
schedule() {
  local name need
  for name in "${order[@]}"; do
    [ "${state[$name]}" = pending ] || continue
    need=${needs[$name]}
    # The first step comes before everything.
    if [ "$need" = - ] && [ "$name" != "${order[0]}" ]; then
      need=${order[0]}
    fi
    if [ "$need" != - ]; then
      case ${state[$need]} in
        passed) ;;
        failed | skipped) record "$name" skipped "$need ${state[$need]}"; continue ;;
        *) continue ;;
      esac
    fi
    [ "$(count_running "${kind[$name]}")" -lt "${limit[${kind[$name]}]}" ] || continue
    start "$name"
    [ "$name" != "${order[0]}" ] || return
  done
}

schedule
while [ ${#running[@]} -gt 0 ]; do
  pid=""
  wait -n -p pid "${!running[@]}"
  status=$?
  [ -n "$pid" ] || continue
  name=${running[$pid]}
  unset "running[$pid]"
  finish "$name" "$status"
  schedule
done
stop_load

echo
echo "== summary after $SECONDS s on $cores cores, at most $peak_all steps at once${PALISAR_TEST_LOAD:+ (loaded run, time scale $(time_scale))}"
for name in "${order[@]}"; do
  printf '  %-14s %-8s %s\n' "$name" "${state[$name]}" \
    "${note[$name]}${peak[$name]:+; $(( peak[$name] - 1 )) beside it at most}"
done
echo "== logs: $logs"
exit "$failed"
