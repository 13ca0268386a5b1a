#!/usr/bin/env bash
# Installs the Debian 12 packages Palisar needs. Idempotent: only what is
# missing is installed, and apt's index is refreshed at most once per run.
#   scripts/install-deps.sh            everything: build, run, package, test
#   scripts/install-deps.sh --run      what building and running the two
#                                      programs needs (scripts/run.sh)
#   scripts/install-deps.sh --package  that and what building the Debian
#                                      package needs (scripts/package.sh)
#   ... --check                        installs nothing: exits 1, naming
#                                      what is missing, when anything is
#   ... --list                         prints the packages, one a line
set -euo pipefail

# Building and running: the compiler, the libraries the programs link, and
# the font the alert text is drawn in (the package recommends it).
run_packages=(
  build-essential cmake pkg-config
  libwxgtk3.2-dev libportmidi-dev libasound2-dev liboscpack-dev
  libayatana-appindicator3-dev libcivetweb-dev
  fonts-liberation2
)
# The Debian package: its dependencies are read off the programs' shared
# libraries (dpkg-shlibdeps, and file to tell the programs apart).
package_packages=(dpkg-dev file)
# The tests and benchmarks: GoogleTest, X servers and a tray host, the
# desktop, the sanitizers, the virtual machine of the real-MIDI test, the
# package checks, the Companion module, a browser for the station pages,
# and the compiler cache through which scripts/build.sh builds (the test
# of run.sh then builds the two programs again from the cache). liblo is
# for the tests only: its pattern matcher is what Palisar's is held
# against, and its oscsend is a sender not ours.
test_packages=(
  liblo-dev liblo-tools libxtst-dev libxdamage-dev iproute2 ccache
  googletest libgtest-dev libgmock-dev libbenchmark-dev
  xvfb xauth trayer xdotool x11-utils x11-xserver-utils imagemagick xtrace
  xserver-xorg-core xserver-xorg-video-dummy
  dbus-daemon python3-dbus python3-gi weston xwayland
  chromium chromium-driver python3-selenium python3-pil python3-xlib
  clang-14 libclang-rt-14-dev clang-format-14 valgrind
  qemu-system-x86 busybox-static alsa-utils kmod xz-utils
  lintian desktop-file-utils appstream man-db bsdextrautils
  # The Windows build (scripts/windows.sh) and its tests under Wine.
  g++-mingw-w64-x86-64-posix gcc-mingw-w64-x86-64-posix binutils-mingw-w64-x86-64
  mingw-w64-tools libz-mingw-w64-dev nsis zip unzip wine64 wine openbox
  nodejs
)

set_name=all
check=0
list=0
for arg in "$@"; do
  case $arg in
    --run) set_name=run ;;
    --package) set_name=package ;;
    --check) check=1 ;;
    --list) list=1 ;;
    *)
      echo "install-deps: unknown argument \"$arg\" (--run, --package, --check, --list)" >&2
      exit 2
      ;;
  esac
done
case $set_name in
  run) packages=("${run_packages[@]}") ;;
  package) packages=("${run_packages[@]}" "${package_packages[@]}") ;;
  all)
    packages=("${run_packages[@]}" "${package_packages[@]}" "${test_packages[@]}")
    # The Companion module's tests need npm too. Debian's nodejs comes
    # without it; a Node.js of another origin (NodeSource's) brings its own
    # and conflicts with Debian's npm, which is therefore asked for only
    # when no npm is there.
    command -v npm >/dev/null 2>&1 || packages+=(npm)
    ;;
esac
if [ "$list" = 1 ]; then
  printf '%s\n' "${packages[@]}"
  exit 0
fi

missing=()
for p in "${packages[@]}"; do
  dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q 'install ok installed' || missing+=("$p")
done
[ ${#missing[@]} -eq 0 ] && exit 0
if [ "$check" = 1 ]; then
  echo "Missing: ${missing[*]}"
  exit 1
fi

sudo=""
[ "$(id -u)" -eq 0 ] || sudo="sudo"
export DEBIAN_FRONTEND=noninteractive
echo "Installing: ${missing[*]}"
$sudo apt-get -o DPkg::Lock::Timeout=600 update -q
$sudo apt-get -o DPkg::Lock::Timeout=600 install -y -q --no-install-recommends "${missing[@]}"
