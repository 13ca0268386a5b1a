#!/usr/bin/env bash
# Installs the Debian 12 packages Palisar needs to build, run and test.
# Idempotent: only what is missing is installed, and apt's index is
# refreshed at most once per run.
#   scripts/install-deps.sh --check   installs nothing: exits 1, naming
#                                     what is missing, when anything is
set -euo pipefail

packages=(
  build-essential cmake pkg-config
  libwxgtk3.2-dev libportmidi-dev libasound2-dev liblo-dev liblo-tools
  libayatana-appindicator3-dev libxtst-dev iproute2
  googletest libgtest-dev libgmock-dev libbenchmark-dev
  xvfb xauth trayer xdotool x11-utils x11-xserver-utils imagemagick
  xserver-xorg-core xserver-xorg-video-dummy
  fonts-liberation2
  dbus-daemon python3-dbus python3-gi weston xwayland
  clang-14 libclang-rt-14-dev clang-format-14 valgrind
  qemu-system-x86 busybox-static alsa-utils kmod xz-utils
  dpkg-dev lintian desktop-file-utils appstream man-db bsdextrautils
  nodejs
)
# The Companion module's tests need npm too. Debian's nodejs comes without
# it; a Node.js of another origin (NodeSource's) brings its own and
# conflicts with Debian's npm, which is therefore asked for only when no
# npm is there.
command -v npm >/dev/null 2>&1 || packages+=(npm)

missing=()
for p in "${packages[@]}"; do
  dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q 'install ok installed' || missing+=("$p")
done
[ ${#missing[@]} -eq 0 ] && exit 0
if [ "${1:-}" = "--check" ]; then
  echo "Missing: ${missing[*]}"
  exit 1
fi

sudo=""
[ "$(id -u)" -eq 0 ] || sudo="sudo"
export DEBIAN_FRONTEND=noninteractive
echo "Installing: ${missing[*]}"
$sudo apt-get update -q
$sudo apt-get install -y -q --no-install-recommends "${missing[@]}"
