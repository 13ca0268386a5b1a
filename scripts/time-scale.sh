# shellcheck shell=bash
# Sourced by the scripts that start test servers and run the tests: the
# one scale every wait limit in the tests is multiplied by.
#
# PALISAR_TEST_TIME_SCALE is a whole number from 1 to 100; anything else
# counts as 1. The C++ tests (tests/support/WaitFor.h), the Python tray
# test, CTest's own time limits (tests/timescale) and the waits in these
# scripts all read it. It is raised where everything runs slower than on an
# idle machine: by the sanitizer scripts, by a loaded run and inside the
# emulated machine. Only how long a wait may take changes; no test asserts
# how long anything took.

# Prints the scale in force.
time_scale() {
  local scale=${PALISAR_TEST_TIME_SCALE:-1}
  if [[ $scale =~ ^[0-9]+$ ]] && [ "$scale" -ge 1 ] && [ "$scale" -le 100 ]; then
    echo "$scale"
  else
    echo 1
  fi
}

# raise_time_scale FACTOR: multiplies the scale for everything started from
# here on (at most 100).
raise_time_scale() {
  local scale
  scale=$(( $(time_scale) * $1 ))
  [ "$scale" -le 100 ] || scale=100
  export PALISAR_TEST_TIME_SCALE=$scale
}

# wait_until [-p POLL] SECONDS COMMAND [ARGS...]: runs COMMAND every POLL
# seconds (default 0.01) until it succeeds (returns 0) or SECONDS times the
# scale have passed (returns 1).
wait_until() {
  local poll=0.01
  if [ "$1" = -p ]; then
    poll=$2
    shift 2
  fi
  # SECONDS counts whole seconds: one more, so the wait is never shorter.
  local end=$(( SECONDS + $1 * $(time_scale) + 1 ))
  shift
  until "$@"; do
    [ "$SECONDS" -lt "$end" ] || return 1
    sleep "$poll"
  done
}
