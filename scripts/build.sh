#!/usr/bin/env bash
# Configures and builds Palisar into build/ (or $PALISAR_BUILD_DIR), on
# every core this script may use (scripts/build-env.sh), through ccache
# when it is installed.
#   scripts/build.sh [extra cmake -D options...]
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
build=${PALISAR_BUILD_DIR:-$root/build}
. "$root/scripts/build-env.sh"
mapfile -t cache < <(cmake_cache_args "$build")
cmake -S "$root" -B "$build" -DCMAKE_BUILD_TYPE="${PALISAR_BUILD_TYPE:-RelWithDebInfo}" \
      "${cache[@]}" "$@" >/dev/null
cmake --build "$build" -j"$(build_jobs)"
