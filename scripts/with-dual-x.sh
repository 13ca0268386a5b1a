#!/usr/bin/env bash
# Runs a command on a private X server with two displays, and stops the
# server afterwards. Xvfb offers only one display to GTK; Xorg with the
# dummy video driver offers two RandR outputs, so alerts can be placed on a
# second display for real.
#   scripts/with-dual-x.sh <command> [args...]
#
# Layout (X11 has no negative coordinates, so "the second display left of
# the primary" is the primary moved right):
#   display index 0, primary: 1280x1024 at (1280, 0)   output DUMMY0
#   display index 1:          1024x768  at (0, 0)      output DUMMY1
# The virtual screen is 2560x1024; the area below the second display
# belongs to no display.
#
# The command runs with DISPLAY set and its exit status is returned.
# Exit status 77 means this machine cannot run the server at all (Xorg or
# the dummy driver not installed); ctest reports that as a skip. A server
# that fails to start otherwise is an error (status 1). Root is not needed:
# Debian's Xorg, without the setuid wrapper, accepts a config file by
# absolute path from any user.
set -euo pipefail

command -v Xorg >/dev/null || { echo "with-dual-x: Xorg not installed (xserver-xorg-core)" >&2; exit 77; }
[ -e /usr/lib/xorg/modules/drivers/dummy_drv.so ] ||
  { echo "with-dual-x: dummy video driver not installed (xserver-xorg-video-dummy)" >&2; exit 77; }

work=$(mktemp -d "${TMPDIR:-/tmp}/palisar-dualx-XXXXXX")
config="$work/xorg.conf"
cat >"$config" <<'EOF'
Section "ServerFlags"
    Option "AutoAddDevices" "false"
    Option "AutoEnableDevices" "false"
    Option "DontVTSwitch" "true"
EndSection

Section "Module"
    Disable "glx"
EndSection

Section "Device"
    Identifier "dummy"
    Driver "dummy"
    VideoRam 256000
    Option "Monitor-DUMMY0" "head0"
    Option "Monitor-DUMMY1" "head1"
EndSection

Section "Monitor"
    Identifier "head0"
    HorizSync 5.0 - 1000.0
    VertRefresh 5.0 - 200.0
    Modeline "1280x1024" 108.00 1280 1328 1440 1688 1024 1025 1028 1066 +hsync +vsync
    Option "PreferredMode" "1280x1024"
    Option "Position" "1280 0"
    Option "Enable" "true"
    Option "Primary" "true"
EndSection

Section "Monitor"
    Identifier "head1"
    HorizSync 5.0 - 1000.0
    VertRefresh 5.0 - 200.0
    Modeline "1024x768" 65.00 1024 1048 1184 1344 768 771 777 806 -hsync -vsync
    Option "PreferredMode" "1024x768"
    Option "Position" "0 0"
    Option "Enable" "true"
EndSection

Section "Screen"
    Identifier "screen"
    Device "dummy"
    Monitor "head0"
    DefaultDepth 24
    SubSection "Display"
        Depth 24
        Virtual 2560 1024
    EndSubSection
EndSection
EOF

. "$(dirname "$0")/time-scale.sh"
xorg_pid=""
display=""
socket_gone() { [ ! -e "/tmp/.X11-unix/X${display#:}" ]; }
cleanup() {
  if [ -n "$xorg_pid" ]; then
    kill "$xorg_pid" 2>/dev/null || true
    wait "$xorg_pid" 2>/dev/null || true
    # The server removes its socket on the way out; wait for that so the
    # display number is free for the next run.
    wait_until 5 socket_gone || true
  fi
  rm -rf "$work"
}
trap cleanup EXIT
trap 'exit 143' TERM
trap 'exit 130' INT

# Ours is the server whose pid is in the display's lock file. Two runs can
# pick the same free number at once: the loser's Xorg exits, and the
# winner's server must not be taken for its own, so an answer on the
# display alone proves nothing.
ours() { [ "$(tr -d ' \n' 2>/dev/null <"/tmp/.X${1}-lock")" = "$2" ]; }
# Ended, or ours and answering.
started() {
  kill -0 "$xorg_pid" 2>/dev/null || return 0
  ours "$1" "$xorg_pid" && DISPLAY="$display" xdpyinfo >/dev/null 2>&1
}

for n in $(seq 200 299); do
  { [ -e "/tmp/.X11-unix/X$n" ] || [ -e "/tmp/.X$n-lock" ]; } && continue
  Xorg ":$n" -config "$config" -logfile "$work/xorg.log" -noreset -nolisten tcp \
       -novtswitch >/dev/null 2>"$work/xorg.err" &
  xorg_pid=$!
  display=":$n"
  if ! wait_until 10 started "$n"; then
    echo "with-dual-x: Xorg on $display did not answer" >&2
    exit 1
  fi
  kill -0 "$xorg_pid" 2>/dev/null && break
  wait "$xorg_pid" 2>/dev/null || true
  xorg_pid=""
  # Lost the number to another server: try the next one. Anything else is
  # a server that cannot start here.
  { [ -e "/tmp/.X$n-lock" ] || grep -q "already active" "$work/xorg.err"; } && continue
  echo "with-dual-x: Xorg did not start:" >&2
  tail -n 20 "$work/xorg.err" >&2 || true
  exit 1
done
[ -n "$xorg_pid" ] || { echo "with-dual-x: no free X display number" >&2; exit 1; }

export DISPLAY="$display"
set +e
"$@"
status=$?
set -e
exit $status
