#!/usr/bin/env bash
# Runs a command under a private Xvfb server with a real tray host (trayer)
# on a free display number, and stops both afterwards.
#   scripts/with-x.sh <command> [args...]
set -euo pipefail

for n in $(seq 90 199); do
  [ -e "/tmp/.X11-unix/X$n" ] || [ -e "/tmp/.X$n-lock" ] || { display=":$n"; break; }
done
[ -n "${display:-}" ] || { echo "no free X display number" >&2; exit 1; }

Xvfb "$display" -screen 0 1920x1080x24 -nolisten tcp -noreset >/dev/null 2>&1 &
xvfb_pid=$!
tray_pid=""
cleanup() {
  [ -n "$tray_pid" ] && kill "$tray_pid" 2>/dev/null || true
  kill "$xvfb_pid" 2>/dev/null || true
  wait 2>/dev/null || true
}
trap cleanup EXIT

export DISPLAY="$display"
for _ in $(seq 1 3000); do
  xdpyinfo >/dev/null 2>&1 && break
  kill -0 "$xvfb_pid" 2>/dev/null || { echo "Xvfb did not start on $display" >&2; exit 1; }
  sleep 0.01
done

# The tray host sits at the top-left corner; alerts are centred, away from it.
trayer --edge top --align left --widthtype pixel --width 200 --heighttype pixel \
       --height 24 --SetDockType true --transparent false >/dev/null 2>&1 &
tray_pid=$!
for _ in $(seq 1 3000); do
  xprop -root _NET_SYSTEM_TRAY_S0 >/dev/null 2>&1 || true
  xwininfo -root -tree 2>/dev/null | grep -q -i trayer && break
  sleep 0.01
done

"$@"
