#!/usr/bin/env bash
# Installs what is missing, builds, and starts Palisar with the sample
# settings file beside the executable (build/palisar.ini).
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
if [ -z "${DISPLAY:-}" ] && [ -z "${WAYLAND_DISPLAY:-}" ]; then
  echo "palisar: no display (DISPLAY is not set); start it from a desktop session" >&2
  exit 1
fi
"$root/scripts/install-deps.sh"
"$root/scripts/build.sh"
exec "${PALISAR_BUILD_DIR:-$root/build}/palisar" "$@"
