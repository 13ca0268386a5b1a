#!/usr/bin/env bash
# Installs what is missing, builds the two programs (palisar and
# palisar-send, not the tests) and starts Palisar with the sample settings
# file beside the executable (build/palisar.ini). Extra arguments go to
# palisar.
#
# The build says one thing while it runs: a progress line on a terminal,
# a line before and one after otherwise. Its whole output is kept in
# build/build.log and its end is shown when it fails. CMake's own warnings
# are not hidden: there should be none.
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
if [ -z "${DISPLAY:-}" ] && [ -z "${WAYLAND_DISPLAY:-}" ]; then
  echo "Palisar: no display (DISPLAY is not set); start it from a desktop session" >&2
  exit 1
fi
"$root/scripts/install-deps.sh"

build=${PALISAR_BUILD_DIR:-$root/build}
mkdir -p "$build"
log="$build/build.log"
started=$SECONDS
terminal=0
[ -t 2 ] && terminal=1

# The same configuration as scripts/build.sh, so that scripts/test.sh
# later finds the build directory as it would have made it.
type=${PALISAR_BUILD_TYPE:-RelWithDebInfo}
if ! cmake -S "$root" -B "$build" -DCMAKE_BUILD_TYPE="$type" >"$log"; then
  echo "Palisar: configuring the build failed; see $log" >&2
  exit 1
fi

[ "$terminal" = 1 ] || echo "Palisar: building palisar and palisar-send (output in $log)" >&2
set +e
cmake --build "$build" --target palisar palisar-send -j"$(nproc)" 2>&1 | {
  shown=""
  while IFS= read -r line; do
    printf '%s\n' "$line" >>"$log"
    [ "$terminal" = 1 ] || continue
    if [[ $line =~ ^\[\ *([0-9]+)%\] ]]; then
      percent=${BASH_REMATCH[1]}
    elif [[ $line =~ ^\[([0-9]+)/([0-9]+)\] ]]; then
      percent=$((BASH_REMATCH[1] * 100 / BASH_REMATCH[2]))
    else
      continue
    fi
    if [ "$percent" != "$shown" ]; then
      printf '\rPalisar: building palisar and palisar-send: %3d%%' "$percent" >&2
      shown=$percent
    fi
  done
}
status=${PIPESTATUS[0]}
set -e
[ "$terminal" = 1 ] && printf '\r\033[K' >&2
if [ "$status" -ne 0 ]; then
  echo "Palisar: the build failed; the end of $log:" >&2
  tail -n 30 "$log" >&2
  exit "$status"
fi
warnings=$(grep -c 'warning:' "$log" || true)
[ "$warnings" = 0 ] && warnings="" || warnings=", with $warnings compiler warnings (see $log)"
echo "Palisar: built in $((SECONDS - started)) s$warnings" >&2

exec "$build/palisar" "$@"
