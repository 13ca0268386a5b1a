#!/usr/bin/env bash
# Builds the libraries the Windows programs link, static, for
# x86_64-w64-mingw32, from Debian's own source packages: wxWidgets (wxMSW),
# PortMidi with its Windows multimedia back end, oscpack on Winsock and
# civetweb with WebSockets. zlib is Debian's libz-mingw-w64-dev.
#
# Each library goes to a directory of the cache named by its source
# version and a key made of that version, the compiler's and the runtime's
# package versions and the text of its recipe below (its options and its
# patches): a run that finds the directory complete builds nothing. Sources
# come from `apt-get source` only; the script enables the source lists it
# needs (a copy of the archive's .sources file with Types: deb-src).
#
#   scripts/windows-deps.sh [--cmake-file FILE]
#     FILE gets the CMake cache entries that point the Windows build at the
#     libraries (for `cmake -C FILE`).
#   PALISAR_WIN_CACHE   the cache (default ${XDG_CACHE_HOME:-$HOME/.cache}/palisar/windows)
#   PALISAR_WIN_JOBS    parallel jobs for the library builds (default: up to 6)
#   PALISAR_WIN_NO_APT  when set, installs nothing and touches no apt list:
#                       what is missing is an error
set -euo pipefail
shopt -s inherit_errexit

root=$(cd "$(dirname "$0")/.." && pwd)
cmake_file=""
while [ $# -gt 0 ]; do
  case $1 in
    --cmake-file) cmake_file=$2; shift 2 ;;
    *) echo "usage: $0 [--cmake-file FILE]" >&2; exit 2 ;;
  esac
done

triple=x86_64-w64-mingw32
cc=$triple-gcc-posix
cxx=$triple-g++-posix
cache=${PALISAR_WIN_CACHE:-${XDG_CACHE_HOME:-$HOME/.cache}/palisar/windows}
jobs=${PALISAR_WIN_JOBS:-$(( $(nproc) < 6 ? $(nproc) : 6 ))}

# What the Windows step needs on the build machine: the cross compilers,
# the Windows zlib, the installer maker, and Wine with a display, a window
# manager and a tray host for its tests.
packages=(
  g++-mingw-w64-x86-64-posix gcc-mingw-w64-x86-64-posix binutils-mingw-w64-x86-64
  mingw-w64-tools libz-mingw-w64-dev dpkg-dev nsis zip unzip
  wine64 wine xvfb xauth openbox trayer xdotool x11-utils imagemagick
)

sudo=""
[ "$(id -u)" -eq 0 ] || sudo="sudo"
export DEBIAN_FRONTEND=noninteractive
apt_opts=(-o DPkg::Lock::Timeout=600 -q)

say() { echo "windows-deps: $*"; }

install_packages() {
  local missing=() p
  for p in "${packages[@]}"; do
    dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q 'install ok installed' || missing+=("$p")
  done
  [ ${#missing[@]} -eq 0 ] && return 0
  [ -n "${PALISAR_WIN_NO_APT:-}" ] && { say "missing packages: ${missing[*]}" >&2; exit 1; }
  say "installing ${missing[*]}"
  $sudo apt-get "${apt_opts[@]}" update
  $sudo apt-get "${apt_opts[@]}" install -y --no-install-recommends "${missing[@]}"
}

# The source lists: the same archives and suites as the binary lists, with
# Types: deb-src, in files of our own beside them.
src_list=/etc/apt/sources.list.d/palisar-deb-src
enable_sources() {
  apt-cache showsrc wxwidgets3.2 2>/dev/null | grep -q '^Version:' && return 0
  [ -n "${PALISAR_WIN_NO_APT:-}" ] && { say "no deb-src lists, and PALISAR_WIN_NO_APT is set" >&2; exit 1; }
  local tmp f
  tmp=$(mktemp -d)
  # deb822 files: each paragraph of the Debian archive with Types deb,
  # copied with Types deb-src.
  for f in /etc/apt/sources.list.d/*.sources; do
    [ -r "$f" ] && [ "$f" != "$src_list.sources" ] || continue
    awk 'BEGIN { RS = ""; FS = "\n" }
         { types = ""; debian = 0
           for (i = 1; i <= NF; i++) {
             if ($i ~ /^Types:/) types = $i
             if ($i ~ /^URIs:.*debian/) debian = 1
           }
           if (!debian || types !~ /[: \t]deb([ \t]|$)/) next
           for (i = 1; i <= NF; i++) print ($i ~ /^Types:/ ? "Types: deb-src" : $i)
           print "" }' "$f" >>"$tmp/sources"
  done
  # One-line lists.
  for f in /etc/apt/sources.list /etc/apt/sources.list.d/*.list; do
    [ -r "$f" ] && [ "$f" != "$src_list.list" ] || continue
    sed -n 's/^deb \(.*debian.*\)$/deb-src \1/p' "$f" >>"$tmp/list"
  done
  [ -s "$tmp/sources" ] || [ -s "$tmp/list" ] || { rm -rf "$tmp"; say "no Debian archive in the apt lists" >&2; exit 1; }
  say "enabling the source lists: $src_list.*"
  [ -s "$tmp/sources" ] && $sudo install -m 644 "$tmp/sources" "$src_list.sources"
  [ -s "$tmp/list" ] && $sudo install -m 644 "$tmp/list" "$src_list.list"
  rm -rf "$tmp"
  $sudo apt-get "${apt_opts[@]}" update
}

src_version() {
  apt-cache showsrc "$1" | sed -n 's/^Version: //p' | sort -V | tail -n 1
}

# The compiler and the runtime it links: a change to either rebuilds all.
toolchain_id() {
  echo "$($cxx -dumpfullversion) $($cxx -dumpmachine)"
  dpkg-query -W -f='${Package} ${Version}\n' gcc-mingw-w64-x86-64-posix g++-mingw-w64-x86-64-posix \
    binutils-mingw-w64-x86-64 mingw-w64-x86-64-dev 2>/dev/null
}

# Fetches and unpacks (with Debian's patches) one source package into a
# fresh directory; prints the source tree's path.
fetch_source() {
  local pkg=$1 version=$2 dest=$3
  local files=$cache/src/${pkg}_${version}
  if [ ! -e "$files/.complete" ]; then
    rm -rf "$files"
    mkdir -p "$files"
    # apt's download user must be able to write here when we are root.
    [ "$(id -u)" -eq 0 ] && chmod 777 "$files"
    (cd "$files" && apt-get -q source --download-only "$pkg=$version") >"$cache/src/$pkg.log" 2>&1 ||
      { cat "$cache/src/$pkg.log" >&2; return 1; }
    touch "$files/.complete"
  fi
  rm -rf "$dest"
  mkdir -p "$dest"
  # apt checked each file against the archive's signed index as it fetched
  # it; dpkg-source checks them against the .dsc again before unpacking.
  # The maintainer's own signature on the .dsc needs a keyring this machine
  # need not have: its warning stays in the log.
  dpkg-source -x "$files"/*.dsc "$dest/src" >"$dest/unpack.log" 2>&1 ||
    { cat "$dest/unpack.log" >&2; return 1; }
  echo "$dest/src"
}

# --- recipes: each builds its library from SRC into PREFIX. Their text is
# part of the cache key, so any change here rebuilds the library.

recipe_wxwidgets3.2() {
  local src=$1 prefix=$2
  mkdir -p "$src/../build"
  cd "$src/../build"
  # The +dfsg source has no bundled image libraries or expat: the icon is
  # an ICON resource, so none of them is needed. Only what the programs use
  # is built: no grid, data view, printing, document/view, MDI, wizards,
  # pickers, books, splitters or the other controls and dialogs a tray
  # program and its message box never show. (That takes a third off the
  # library and the printer spooler off the DLLs the program needs, but
  # hardly any time off the build: the files are still read, to nothing.)
  # Reading the toolkit's headers is most of the work, so they are read
  # once a library (precompiled headers, off by default when cross
  # building): the build takes well under half the time.
  "$src/configure" --host=$triple --build=x86_64-linux-gnu CC=$cc CXX=$cxx \
    --prefix="$prefix" --with-msw --disable-shared --enable-unicode \
    --enable-precomp-headers --disable-debug_info --disable-tests \
    --without-libpng --without-libjpeg --without-libtiff --without-expat \
    --with-zlib=sys --with-regex=builtin --without-liblzma --without-libcurl \
    --without-opengl --disable-webview --disable-mediactrl --disable-stc \
    --disable-propgrid --disable-ribbon --disable-aui --disable-xrc \
    --disable-richtext --disable-html --disable-htmlhelp --disable-webrequest \
    --disable-sockets --disable-svg \
    --disable-grid --disable-dataviewctrl --disable-treelist --disable-printarch \
    --disable-postscript --disable-wizarddlg --disable-docview --disable-mdi --disable-mdidoc \
    --disable-searchctrl --disable-editablebox --disable-rearrangectrl --disable-calendar \
    --disable-datepick --disable-timepick --disable-dirpicker --disable-filectrl \
    --disable-collpane --disable-treebook --disable-toolbook --disable-listbook \
    --disable-choicebook --disable-aboutdlg --disable-richmsgdlg --disable-notifmsg \
    --disable-splitter --disable-sash --disable-tipwindow --disable-tipdlg --disable-hyperlink \
    --disable-infobar --disable-commandlinkbutton --disable-animatectrl --disable-bannerwindow \
    --disable-addremovectrl --disable-actindicator --disable-prefseditor \
    --disable-joystick --disable-sound --disable-uiactionsim --disable-debugreport \
    --disable-richtooltip --disable-splash --disable-graphics-d2d \
    --disable-headerctrl --disable-odcombobox --disable-bmpcombobox \
    --disable-busyinfo --disable-finddlg --disable-numberdlg >configure.log 2>&1 || { tail -n 40 configure.log >&2; return 1; }
  make -j"$jobs" >make.log 2>&1 || { tail -n 40 make.log >&2; return 1; }
  make install >install.log 2>&1 || { tail -n 40 install.log >&2; return 1; }
}

recipe_portmidi() {
  local src=$1 prefix=$2
  cd "$src"
  # The winmm callbacks take their instance and message parameters as
  # DWORD; on 64-bit Windows those are DWORD_PTR, and the instance is a
  # pointer, so the back end would cut its own pointer in half.
  sed -i -e 's/\bDWORD \(dwInstance\|dwParam1\|dwParam2\)\b/DWORD_PTR \1/g' \
         -e 's/\bWORD wMsg\b/UINT wMsg/' pm_win/pmwinmm.c
  # Device numbers travel in a pointer-sized field and back: widen and
  # narrow them on purpose, so that the build can refuse every other cast
  # between pointers and integers of different sizes.
  sed -i -e 's/(void \*) i, &pm_winmm_/(void *) (INT_PTR) i, \&pm_winmm_/' \
         -e 's/(DWORD) descriptors\[i\]\.descriptor/(DWORD) (DWORD_PTR) descriptors[i].descriptor/' \
         pm_win/pmwinmm.c
  if grep -qE '\bDWORD (dwInstance|dwParam1|dwParam2)\b|\bWORD wMsg\b|\(void \*\) i,|\(DWORD\) descriptors' \
       pm_win/pmwinmm.c; then
    echo "portmidi: the 64-bit patch no longer applies" >&2
    return 1
  fi
  local f objs=()
  for f in pm_common/portmidi.c pm_common/pmutil.c pm_win/pmwin.c pm_win/pmwinmm.c \
           porttime/porttime.c porttime/ptwinmm.c; do
    $cc -O2 -Wno-pointer-sign -Wno-incompatible-pointer-types \
      -Werror=int-to-pointer-cast -Werror=pointer-to-int-cast \
      -Ipm_common -Iporttime -c "$f" -o "$(basename "$f" .c).o"
    objs+=("$(basename "$f" .c).o")
  done
  mkdir -p "$prefix/lib" "$prefix/include"
  $triple-ar rcs "$prefix/lib/libportmidi.a" "${objs[@]}"
  cp pm_common/portmidi.h pm_common/pmutil.h porttime/porttime.h "$prefix/include/"
}

recipe_oscpack() {
  local src=$1 prefix=$2
  cd "$src"
  # Its 64-bit types are `long` on every x86_64, but Windows' long is 32
  # bits: 'h' integers, time tags and doubles would be cut to half. Windows
  # takes the long long branch, and the build proves the sizes.
  sed -i 's/^#elif defined(__x86_64__) || defined(_M_X64)\(\r\?\)$/#elif (defined(__x86_64__) || defined(_M_X64)) \&\& !defined(_WIN32)\1/' \
    osc/OscTypes.h
  printf '#include "osc/OscTypes.h"\nstatic_assert(sizeof(osc::int64) == 8 && sizeof(osc::uint64) == 8 && sizeof(osc::int32) == 4, "oscpack types");\n' >types-check.cpp
  $cxx -I. -fsyntax-only types-check.cpp
  local f objs=()
  for f in osc/OscTypes.cpp osc/OscReceivedElements.cpp osc/OscPrintReceivedElements.cpp \
           osc/OscOutboundPacketStream.cpp ip/IpEndpointName.cpp \
           ip/win32/NetworkingUtils.cpp ip/win32/UdpSocket.cpp; do
    $cxx -O2 -DOSC_DETECT_ENDIANESS -I. -c "$f" -o "$(basename "$f" .cpp).o"
    objs+=("$(basename "$f" .cpp).o")
  done
  # The same layout as Debian's liboscpack-dev: include/oscpack/{osc,ip}.
  mkdir -p "$prefix/lib" "$prefix/include/oscpack/osc" "$prefix/include/oscpack/ip"
  $triple-ar rcs "$prefix/lib/liboscpack.a" "${objs[@]}"
  cp osc/*.h "$prefix/include/oscpack/osc/"
  cp ip/*.h "$prefix/include/oscpack/ip/"
}

recipe_civetweb() {
  local src=$1 prefix=$2
  cd "$src"
  # A server for pages and WebSockets only: no TLS (the stations are on
  # the show's own network), no CGI, no Lua or JavaScript.
  local defs=(-DNO_SSL -DNO_CGI -DUSE_WEBSOCKET -DUSE_IPV6 -DNDEBUG)
  $cc -O2 "${defs[@]}" -Iinclude -c src/civetweb.c -o civetweb.o
  $cxx -O2 "${defs[@]}" -Iinclude -c src/CivetServer.cpp -o CivetServer.o
  mkdir -p "$prefix/lib" "$prefix/include"
  $triple-ar rcs "$prefix/lib/libcivetweb.a" civetweb.o
  $triple-ar rcs "$prefix/lib/libcivetweb-cpp.a" CivetServer.o
  cp include/civetweb.h include/CivetServer.h "$prefix/include/"
}

# Builds one library unless the cache has it; prints its prefix.
build_lib() {
  local pkg=$1 version key prefix work start
  version=$(src_version "$pkg")
  [ -n "$version" ] || { say "no source package $pkg" >&2; exit 1; }
  key=$( { echo "$pkg $version"; toolchain_id; declare -f "recipe_$pkg"
           if [ "$pkg" = wxwidgets3.2 ]; then dpkg-query -W -f='${Version}\n' libz-mingw-w64-dev; fi; } |
         sha256sum | cut -c1-16)
  prefix=$cache/$pkg-${version//[:~]/_}-$key
  if [ -e "$prefix/.complete" ]; then
    say "$pkg $version: cached" >&2
    echo "$prefix"
    return 0
  fi
  start=$SECONDS
  say "$pkg $version: building (key $key)" >&2
  work=$cache/work/$pkg-$key
  rm -rf "$prefix"
  local src
  src=$(fetch_source "$pkg" "$version" "$work")
  # In a shell of its own, so that any failing command ends the recipe
  # (errexit does not hold inside a function whose status is tested).
  bash -euo pipefail -c "$(declare -p triple cc cxx jobs); $(declare -f "recipe_$pkg"); recipe_$pkg \"\$1\" \"\$2\"" \
    recipe "$src" "$prefix" >&2 || { say "$pkg: build failed; its tree is in $work" >&2; exit 1; }
  echo "$pkg $version" >"$prefix/.complete"
  rm -rf "$work"
  say "$pkg $version: built in $(( SECONDS - start )) s" >&2
  echo "$prefix"
}

install_packages
enable_sources
mkdir -p "$cache"
# One build of the cache at a time: a second run waits for the first and
# then finds its libraries.
exec 9>"$cache/.lock"
flock 9

wx=$(build_lib wxwidgets3.2)
portmidi=$(build_lib portmidi)
oscpack=$(build_lib oscpack)
civetweb=$(build_lib civetweb)

if [ -n "$cmake_file" ]; then
  mkdir -p "$(dirname "$cmake_file")"
  cat >"$cmake_file" <<EOF
# Written by scripts/windows-deps.sh: where the Windows libraries are.
set(PALISAR_WX_CONFIG "$wx/bin/wx-config" CACHE FILEPATH "wx-config of the wxMSW build" FORCE)
set(PALISAR_PORTMIDI_ROOT "$portmidi" CACHE PATH "PortMidi for Windows" FORCE)
set(PALISAR_OSCPACK_ROOT "$oscpack" CACHE PATH "oscpack for Windows" FORCE)
set(PALISAR_CIVETWEB_ROOT "$civetweb" CACHE PATH "civetweb for Windows" FORCE)
EOF
fi
