#!/usr/bin/env bash
# Installs what building and running need (not the test tools), builds the
# two programs (palisar and palisar-send, not the tests) and starts Palisar
# with the sample settings file beside the executable (build/palisar.ini).
# Extra arguments go to palisar.
#
# The build says one thing while it runs: a progress line on a terminal,
# a line before and one after otherwise. Its whole output is kept in
# build/build.log and its end is shown when it fails.
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
if [ -z "${DISPLAY:-}" ] && [ -z "${WAYLAND_DISPLAY:-}" ]; then
  echo "Palisar: no display (DISPLAY is not set); start it from a desktop session" >&2
  exit 1
fi
"$root/scripts/install-deps.sh" --run
. "$root/scripts/quiet-build.sh"

build=${PALISAR_BUILD_DIR:-$root/build}
log="$build/build.log"
# The same configuration as scripts/build.sh, so that scripts/test.sh
# later finds the build directory as it would have made it.
quiet_configure "$build" "$log" -DCMAKE_BUILD_TYPE="${PALISAR_BUILD_TYPE:-RelWithDebInfo}"
quiet_build "$build" "$log" "palisar and palisar-send" palisar palisar-send

exec "$build/palisar" "$@"
