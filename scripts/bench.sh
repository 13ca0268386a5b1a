#!/usr/bin/env bash
# Builds Palisar and its benchmarks in Release (build-bench/, or
# $PALISAR_BENCH_BUILD_DIR) and prints one table of results for this machine.
#   scripts/bench.sh            full run, a few minutes
#   scripts/bench.sh --quick    fewer samples, well under a minute of measuring
# Raw samples are kept in <build dir>/bench-results/.
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
build=${PALISAR_BENCH_BUILD_DIR:-$root/build-bench}
jobs=${PALISAR_BENCH_JOBS:-2}

quick=0
case "${1:-}" in
  --quick) quick=1 ;;
  "") ;;
  *) echo "usage: $0 [--quick]" >&2; exit 2 ;;
esac

if [ "$quick" = 1 ]; then
  web_args=(--pairs 40 --fan-rounds 5 --idle-seconds 15 --idle-window 3)
  reference_args=(--pairs 40 --startups 5)
  alert_args=(--pairs 60 --startups 5 --idle-seconds 15 --idle-window 3 --bursts 5)
  venue_args=(--pairs 30 --idle-seconds 15 --idle-window 3)
  fit_pairs=60
  osc_samples=10
  sysex_args=(--benchmark_repetitions=8 --benchmark_min_time=0.02)
else
  web_args=(--pairs 200 --fan-rounds 20 --idle-seconds 60 --idle-window 5)
  reference_args=(--pairs 200 --startups 20)
  alert_args=(--pairs 300 --startups 20 --idle-seconds 60 --idle-window 5 --bursts 20)
  venue_args=(--pairs 200 --idle-seconds 60 --idle-window 5)
  fit_pairs=300
  osc_samples=30
  sysex_args=(--benchmark_repetitions=30 --benchmark_min_time=0.05)
fi

out="$build/bench-results"
mkdir -p "$out"
export PALISAR_BENCH_OUT="$out"

# Only what the benchmarks need: the program, the PortMidi double, the
# benchmark programs. The double is chosen over the system's PortMidi on
# purpose, which CMake reports as a possible conflict; the log keeps that.
{
  cmake -S "$root" -B "$build" -DCMAKE_BUILD_TYPE=Release -DPALISAR_TESTS=OFF \
        -DPALISAR_BENCH=ON &&
  cmake --build "$build" -j"$jobs" --target palisar_alert_bench palisar_sysex_bench \
        palisar_textfit_bench palisar_osc_bench
} >"$out/build.log" 2>&1 || { cat "$out/build.log" >&2; exit 1; }

echo "Machine: $(nproc) cores, $(grep -m1 'model name' /proc/cpuinfo | cut -d: -f2- | sed 's/^ *//'),"\
     "load before: $(cut -d' ' -f1-3 /proc/loadavg)"
echo
echo "| measure | unit | n | median | p95 | p99 | target | met |"
echo "|---|---|---|---|---|---|---|---|"
"$root/scripts/with-x.sh" "$build/bench/palisar_alert_bench" "${alert_args[@]}"
"$build/bench/palisar_sysex_bench" "${sysex_args[@]}" \
  --benchmark_enable_random_interleaving=true 2>"$out/sysex-bench.log" ||
  { cat "$out/sysex-bench.log" >&2; exit 1; }
# Fitted text: the alert latency until the text is on screen, as plain
# alerts have it and again with TextFit=1 and a 492-byte text, then the
# layout alone.
"$root/scripts/with-x.sh" "$build/bench/palisar_alert_bench" --only latency --drawn 1 \
  --pairs "$fit_pairs" | grep 'text drawn'
"$root/scripts/with-x.sh" "$build/bench/palisar_alert_bench" --only latency --text-fit 1 \
  --drawn 1 --pairs "$fit_pairs" | grep 'TextFit'
# The simulated venue (network namespaces; without root one row says why
# it was not measured).
"$root/scripts/with-x.sh" "$build/bench/palisar_alert_bench" --only venue "${venue_args[@]}" |
  grep -E 'Venue|side by side'
# Browser stations: the real program's pages in Debian's headless Chromium
# (without it, one row says why nothing was measured).
"$root/scripts/with-x.sh" /usr/bin/python3 "$root/bench/web-stations.py" "$build" "${web_args[@]}" \
  2>"$out/web-stations.log" || { cat "$out/web-stations.log" >&2; exit 1; }
# The OSC road in process: reading datagrams, matching patterns.
"$build/bench/palisar_osc_bench" --samples "$osc_samples"
"$root/scripts/with-x.sh" "$build/bench/palisar_textfit_bench" \
  2>"$out/textfit-bench.log" || { cat "$out/textfit-bench.log" >&2; exit 1; }
# Beside the reference: palisar and a plain Xlib program on the same inputs,
# in turns, with the ratio of the two (PALISAR_BENCH_BEFORE names another
# build of palisar to take its turns beside them).
before_args=()
[ -n "${PALISAR_BENCH_BEFORE:-}" ] && before_args=(--before "$PALISAR_BENCH_BEFORE")
"$root/scripts/with-x.sh" "$build/bench/palisar_alert_bench" --only reference \
  "${reference_args[@]}" "${before_args[@]}" | grep 'Beside the reference'
echo
echo "Load after: $(cut -d' ' -f1-3 /proc/loadavg)"
# The X requests that wait for a reply on each alert's way to the screen
# (needs xtrace).
if command -v xtrace >/dev/null; then
  echo
  "$root/scripts/with-x.sh" "$root/bench/x-round-trips.py" "$build/palisar" \
    "$build/tests/fakes/lib" 10
fi
