#!/usr/bin/env bash
# Runs a command under a private Xvfb server with a real tray host (trayer)
# on a free display number, with a runtime directory, a settings directory
# and a data directory of its own, and stops the servers afterwards. Every
# GUI and end-to-end test runs under one of its own (tests/CMakeLists.txt),
# so that any number of them can run side by side.
#   scripts/with-x.sh <command> [args...]
#
# The command runs with DISPLAY, XDG_RUNTIME_DIR, XDG_CONFIG_HOME and
# XDG_DATA_HOME set to the private ones, and without the caller's session
# bus: the program must find this server's tray, not the desktop's. Its
# exit status is returned.
set -euo pipefail

. "$(dirname "$0")/time-scale.sh"

xvfb_pid=""
tray_pid=""
work=$(mktemp -d "${TMPDIR:-/tmp}/palisar-x-XXXXXX")
cleanup() {
  [ -n "$tray_pid" ] && kill "$tray_pid" 2>/dev/null || true
  [ -n "$xvfb_pid" ] && kill "$xvfb_pid" 2>/dev/null || true
  wait 2>/dev/null || true
  rm -rf "$work"
}
trap cleanup EXIT
trap 'exit 143' TERM
trap 'exit 130' INT

# The servers end with this script even when it is killed outright (a test
# over its time limit): the kernel sends them SIGKILL when it goes.
orphan_guard=()
if command -v setpriv >/dev/null && setpriv --pdeathsig KILL true 2>/dev/null; then
  orphan_guard=(setpriv --pdeathsig KILL --)
fi

# The server picks a free display number itself and writes it once it takes
# connections, so runs side by side never race for one.
number="$work/display"
: >"$number"
"${orphan_guard[@]}" Xvfb -displayfd 3 -screen 0 1920x1080x24 -nolisten tcp -noreset \
  >/dev/null 2>"$work/xvfb.err" 3>"$number" &
xvfb_pid=$!
x_ready() {
  kill -0 "$xvfb_pid" 2>/dev/null || { echo "Xvfb did not start:" >&2; cat "$work/xvfb.err" >&2; exit 1; }
  grep -q '^[0-9][0-9]*$' "$number"
}
wait_until 30 x_ready || { echo "Xvfb did not say which display it took" >&2; exit 1; }
display=":$(cat "$number")"
export DISPLAY="$display"

mkdir -m 0700 "$work/runtime"
mkdir "$work/config" "$work/data"
export XDG_RUNTIME_DIR="$work/runtime" XDG_CONFIG_HOME="$work/config" XDG_DATA_HOME="$work/data"
unset DBUS_SESSION_BUS_ADDRESS

# The tray host sits at the top-left corner; alerts are centred, away from it.
"${orphan_guard[@]}" trayer --edge top --align left --widthtype pixel --width 200 \
  --heighttype pixel --height 24 --SetDockType true --transparent false >/dev/null 2>&1 &
tray_pid=$!
# The program looks for a tray once, at start: the host must own the tray
# selection before anything runs, or a slow start of the host would make
# the program go on without a tray. One process asks until it does (exit
# 0), the host ends (2) or the time is up (1).
limit=$(( 30 * $(time_scale) ))
set +e
/usr/bin/python3 - "$tray_pid" "$limit" <<'EOF'
import ctypes, os, sys, time
pid, limit = int(sys.argv[1]), float(sys.argv[2])
x = ctypes.CDLL("libX11.so.6")
x.XOpenDisplay.restype = ctypes.c_void_p
x.XInternAtom.argtypes = [ctypes.c_void_p, ctypes.c_char_p, ctypes.c_int]
x.XInternAtom.restype = ctypes.c_ulong
x.XGetSelectionOwner.argtypes = [ctypes.c_void_p, ctypes.c_ulong]
x.XGetSelectionOwner.restype = ctypes.c_ulong
d = x.XOpenDisplay(None)
if not d:
    sys.exit(1)
tray = x.XInternAtom(d, b"_NET_SYSTEM_TRAY_S0", 0)
end = time.monotonic() + limit
while not x.XGetSelectionOwner(d, tray):
    try:
        os.kill(pid, 0)
    except OSError:
        sys.exit(2)
    if time.monotonic() > end:
        sys.exit(1)
    time.sleep(0.01)
EOF
status=$?
set -e
case $status in
  0) ;;
  2) echo "the tray host (trayer) ended" >&2; exit 1 ;;
  *) echo "the tray host (trayer) took no tray on $display" >&2; exit 1 ;;
esac

set +e
"$@"
status=$?
set -e
exit $status
