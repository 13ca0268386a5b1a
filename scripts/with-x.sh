#!/usr/bin/env bash
# Runs a command under a private Xvfb server with a real tray host (trayer)
# on a free display number, and stops both afterwards.
#   scripts/with-x.sh <command> [args...]
set -euo pipefail

. "$(dirname "$0")/time-scale.sh"

xvfb_pid=""
tray_pid=""
number=$(mktemp "${TMPDIR:-/tmp}/palisar-x-XXXXXX")
cleanup() {
  [ -n "$tray_pid" ] && kill "$tray_pid" 2>/dev/null || true
  [ -n "$xvfb_pid" ] && kill "$xvfb_pid" 2>/dev/null || true
  wait 2>/dev/null || true
  rm -f "$number"
}
trap cleanup EXIT

# The server picks a free display number itself and writes it once it takes
# connections, so runs side by side never race for one.
Xvfb -displayfd 3 -screen 0 1920x1080x24 -nolisten tcp -noreset >/dev/null 2>&1 3>"$number" &
xvfb_pid=$!
x_ready() {
  kill -0 "$xvfb_pid" 2>/dev/null || { echo "Xvfb did not start" >&2; exit 1; }
  grep -q '^[0-9][0-9]*$' "$number"
}
wait_until 30 x_ready || { echo "Xvfb did not say which display it took" >&2; exit 1; }
display=":$(cat "$number")"
export DISPLAY="$display"

# The tray host sits at the top-left corner; alerts are centred, away from it.
trayer --edge top --align left --widthtype pixel --width 200 --heighttype pixel \
       --height 24 --SetDockType true --transparent false >/dev/null 2>&1 &
tray_pid=$!
# The program looks for a tray once, at start: the host must own the tray
# selection before anything runs, or a slow start of the host would make
# the program go on without a tray.
tray_ready() {
  kill -0 "$tray_pid" 2>/dev/null || { echo "the tray host (trayer) ended" >&2; exit 1; }
  /usr/bin/python3 -c '
import ctypes, sys
x = ctypes.CDLL("libX11.so.6")
x.XOpenDisplay.restype = ctypes.c_void_p
x.XInternAtom.argtypes = [ctypes.c_void_p, ctypes.c_char_p, ctypes.c_int]
x.XInternAtom.restype = ctypes.c_ulong
x.XGetSelectionOwner.argtypes = [ctypes.c_void_p, ctypes.c_ulong]
x.XGetSelectionOwner.restype = ctypes.c_ulong
d = x.XOpenDisplay(None)
sys.exit(0 if d and x.XGetSelectionOwner(d, x.XInternAtom(d, b"_NET_SYSTEM_TRAY_S0", 0)) else 1)
'
}
wait_until 30 tray_ready || { echo "the tray host (trayer) took no tray on $display" >&2; exit 1; }

"$@"
