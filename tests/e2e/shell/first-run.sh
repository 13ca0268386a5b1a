#!/usr/bin/env bash
# What a new user sees from scripts/run.sh: a fresh build directory, the
# two programs built, Palisar started with the sample settings and ended
# with palisar --quit. Everything printed must be Palisar's own lines:
# no CMake warning, no build chatter, no raw line of the sound library.
#   first-run.sh SOURCE-DIR
# Needs a display (DISPLAY); 77 (a skip) without one, or when run.sh
# would have to install something first.
set -uo pipefail
source_dir=$1

[ -n "${DISPLAY:-}" ] || { echo "SKIP: needs a display (run under scripts/with-x.sh)"; exit 77; }
if ! missing=$("$source_dir/scripts/install-deps.sh" --run --check); then
  echo "SKIP: run.sh would install packages first: $missing"
  exit 77
fi

work=$(mktemp -d)
# The fresh build directory sits beside the one these tests were built in,
# as a user's build/ sits in the checkout, and shares its compiler cache
# (below).
fresh=$(mktemp -d "${PALISAR_BINARY_DIR:-$work/build}-first-run.XXXXXX")
run_pid=""
cleanup() {
  [ -n "$run_pid" ] && kill "$run_pid" 2>/dev/null
  wait 2>/dev/null
  rm -rf "$work" "$fresh"
}
trap cleanup EXIT
# Private, as a session's runtime folder is; Palisar passes over any other.
mkdir -m 700 "$work/runtime" "$work/config"
export XDG_RUNTIME_DIR=$work/runtime XDG_CONFIG_HOME=$work/config
unset PALISAR_LOG PALISAR_BUILD_TYPE
# The build directory of these tests compiles through a compiler cache of
# its own (scripts/build.sh): the fresh directory goes through the same
# cache, so that the same files are not compiled a second time. What
# run.sh prints is the same, as it is for a user who has ccache set up.
for lang in C CXX; do
  launcher=$(sed -n "s/^CMAKE_${lang}_COMPILER_LAUNCHER:[A-Z]*=//p" \
    "${PALISAR_BINARY_DIR:-}/CMakeCache.txt" 2>/dev/null || true)
  [ -z "$launcher" ] || export "CMAKE_${lang}_COMPILER_LAUNCHER=$launcher"
done
out=$work/run.out

fail() {
  echo "FAIL: $*"
  echo "--- what run.sh printed:"
  cat "$out"
  exit 1
}

PALISAR_BUILD_DIR=$fresh "$source_dir/scripts/run.sh" >"$out" 2>&1 &
run_pid=$!
# The build takes minutes on a busy machine; the program then says where
# its port stands.
. "$source_dir/scripts/time-scale.sh"
started() { grep -qE '^Palisar: (listening on|".*" is not there)' "$out"; }
started_or_ended() { started || ! kill -0 "$run_pid" 2>/dev/null; }
wait_until -p 1 3600 started_or_ended
started || fail "Palisar did not start"

"$fresh/palisar" --quit || fail "palisar --quit did not end it"
wait "$run_pid"
status=$?
run_pid=""
[ "$status" -eq 0 ] || fail "run.sh ended with $status"

grep -nE 'CMake (Deprecation )?Warning|ALSA lib|Built target|Scanning dependencies|Building CXX' "$out" &&
  fail "build or library chatter above"
grep -nv '^Palisar: ' "$out" && fail "lines above do not start with \"Palisar: \""
lines=$(wc -l <"$out")
[ "$lines" -le 6 ] || fail "$lines lines; a first run says what matters in a few"
if [ ! -e /dev/snd/seq ]; then
  [ "$(grep -c '^Palisar: no MIDI sequencer here' "$out")" -eq 1 ] ||
    fail "no sequencer here, and not said once"
fi
echo "run.sh printed $lines lines:"
cat "$out"

# The sample is the user's file from then on: a port picked in the tray
# menu is written into it, and so is a hand edit. The next run (which
# configures again) must leave it as it is.
settings=$fresh/palisar.ini
printf '; changed by hand\n' >>"$settings"
cp "$settings" "$work/changed.ini"
PALISAR_BUILD_DIR=$fresh "$source_dir/scripts/run.sh" >"$out" 2>&1 &
run_pid=$!
wait_until -p 1 600 started_or_ended
started || fail "Palisar did not start the second time"
"$fresh/palisar" --quit || fail "palisar --quit did not end the second run"
wait "$run_pid"
status=$?
run_pid=""
[ "$status" -eq 0 ] || fail "the second run.sh ended with $status"
cmp -s "$settings" "$work/changed.ini" ||
  fail "the second run wrote over build/palisar.ini: $(diff "$work/changed.ini" "$settings")"
echo "the second run left build/palisar.ini as it was"
