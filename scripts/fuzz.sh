#!/usr/bin/env bash
# Builds the libFuzzer targets with clang into build-fuzz/ and runs each one
# on its seed corpus (tests/data/fuzz/<target>/).
#   scripts/fuzz.sh                     smoke: 20000 runs per target
#   scripts/fuzz.sh 10000000            that many runs per target
#   scripts/fuzz.sh 10000000 fuzz_alert one target only
# PALISAR_FUZZ_BUILD_DIR overrides the build directory. Targets run side
# by side, one a core (PALISAR_BUILD_JOBS: that many), each printed whole
# once it ends. New inputs go to a scratch corpus under the build
# directory, not into the seeds; a crashing input is left there as
# crash-<sha1> and the script fails.
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
build=${PALISAR_FUZZ_BUILD_DIR:-$root/build-fuzz}
runs=${1:-20000}
shift || true
targets=("$@")
[ ${#targets[@]} -gt 0 ] || targets=(fuzz_settings fuzz_alert fuzz_sysex_bytes fuzz_sysex_read fuzz_osc fuzz_osc_pattern
                                      fuzz_web)
"$root/scripts/install-deps.sh"
. "$root/scripts/build-env.sh"

# Coverage and sanitizers in every library; only the fuzz targets link
# libFuzzer's main.
flags="-fsanitize=fuzzer-no-link,address,undefined -fno-sanitize-recover=all -fno-omit-frame-pointer"
# oscpack's packet code built from Debian's source with these flags, so
# that the fuzzer sees inside it and the sanitizers see every byte it
# reads; the installed library, uninstrumented, when the source cannot be
# had.
oscpack_source=$("$root/scripts/oscpack-source.sh" "$build/oscpack-source") || {
  echo "fuzz: oscpack is not instrumented: its source cannot be fetched" >&2
  oscpack_source=""
}
CC=clang-14 CXX=clang++-14 cmake -S "$root" -B "$build" -DCMAKE_BUILD_TYPE=RelWithDebInfo \
  -DPALISAR_FUZZ=ON -DPALISAR_TESTS=OFF -DPALISAR_OSCPACK_SOURCE="$oscpack_source" \
  -DCMAKE_C_FLAGS="$flags" -DCMAKE_CXX_FLAGS="$flags" \
  -DCMAKE_EXE_LINKER_FLAGS="-fsanitize=address,undefined" \
  -DCMAKE_SHARED_LINKER_FLAGS="-fsanitize=address,undefined" >/dev/null
cmake --build "$build" -j"$(build_jobs)" --target "${targets[@]}"

# An input that takes longer than this is reported as a hang; the limit is
# stretched like every wait in the tests (scripts/time-scale.sh).
. "$root/scripts/time-scale.sh"
input_limit=$(( 30 * $(time_scale) ))

export ASAN_OPTIONS="detect_leaks=1:allocator_may_return_null=0"
export UBSAN_OPTIONS="print_stacktrace=1:halt_on_error=1"
fuzz() {
  local target=$1 seeds="$root/tests/data/fuzz/$1" scratch="$build/corpus/$1"
  local artifacts="$build/artifacts/$1/"
  mkdir -p "$scratch" "$artifacts"
  # A whole 64 KiB file or message gets through; a driver script needs no
  # more than a few KiB to reach every path, and longer ones only run slower.
  local max_len=70000
  [ "$target" = fuzz_sysex_read ] && max_len=4096
  echo "== $target: $runs runs"
  "$build/tests/fuzz/$target" -runs="$runs" -max_len="$max_len" -timeout="$input_limit" -rss_limit_mb=2048 \
    -print_final_stats=1 -artifact_prefix="$artifacts" "$scratch" "$seeds"
}
logs=$(mktemp -d)
trap 'rm -rf "$logs"' EXIT
declare -A pids=() ended=()
reap() {
  local pid=""
  wait -n -p pid
  local code=$?
  [ -n "$pid" ] && ended[$pid]=$code
}
for target in "${targets[@]}"; do
  # One target a core: the next starts when one ends.
  while [ $(( ${#pids[@]} - ${#ended[@]} )) -ge "$(build_jobs)" ]; do
    reap
  done
  fuzz "$target" >"$logs/$target.log" 2>&1 &
  pids[$target]=$!
done
while [ ${#ended[@]} -lt ${#pids[@]} ]; do
  reap
done
status=0
for target in "${targets[@]}"; do
  cat "$logs/$target.log"
  [ "${ended[${pids[$target]}]}" = 0 ] || { status=1; echo "== $target FAILED"; }
done
exit $status
