#!/usr/bin/env bash
# Cross-builds Palisar for 64-bit Windows on Debian with Debian's mingw-w64:
# the libraries from Debian's source packages (scripts/windows-deps.sh,
# cached), then palisar.exe and palisar-send.exe, static, and from them
#   build-windows/palisar-VERSION-setup.exe   the installer (NSIS)
#   build-windows/palisar-VERSION-win64.zip   the portable copy: the
#                                             settings beside the programs
#   scripts/windows.sh [--no-package]
#   PALISAR_WIN_BUILD_DIR   where it all goes (default build-windows/)
#   PALISAR_WIN_JOBS        parallel jobs (default: up to 6)
# and the cache variables of scripts/windows-deps.sh.
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
out=${PALISAR_WIN_BUILD_DIR:-$root/build-windows}
jobs=${PALISAR_WIN_JOBS:-$(( $(nproc) < 6 ? $(nproc) : 6 ))}
export PALISAR_WIN_JOBS=$jobs
package=1
case ${1:-} in
  --no-package) package=0 ;;
  "") ;;
  *) echo "usage: $0 [--no-package]" >&2; exit 2 ;;
esac

start=$SECONDS
"$root/scripts/windows-deps.sh" --cmake-file "$out/deps.cmake"
deps_time=$(( SECONDS - start ))

cmake -S "$root" -B "$out/cmake" -G Ninja \
  -DCMAKE_TOOLCHAIN_FILE="$root/cmake/mingw-w64-x86_64.cmake" -C "$out/deps.cmake" \
  -DCMAKE_BUILD_TYPE=Release -DPALISAR_TESTS=OFF >/dev/null
cmake --build "$out/cmake" -j"$jobs"

[ "$package" = 1 ] || { echo "windows: built in $(( SECONDS - start )) s (libraries $deps_time s)"; exit 0; }

version=$(sed -n 's/^CMAKE_PROJECT_VERSION:STATIC=//p' "$out/cmake/CMakeCache.txt")
triple=x86_64-w64-mingw32

# What both packages hold; the programs without their symbols (the
# build's own copies keep them for a debugger).
stage=$out/stage
rm -rf "$stage"
mkdir -p "$stage"
for exe in palisar palisar-send; do
  $triple-strip -o "$stage/$exe.exe" "$out/cmake/$exe.exe"
done
cp "$root/resources/palisar.ico" "$stage/"
# Windows' own line ends, for Notepad of old.
sed 's/$/\r/' "$root/README.md" >"$stage/README.txt"
sed 's/$/\r/' "$root/resources/palisar.ini" >"$stage/palisar-example.ini"

rm -f "$out"/palisar-*-setup.exe "$out"/palisar-*-win64.zip
makensis -V2 -DVERSION="$version" -DSTAGE="$stage" \
  -DOUTFILE="$out/palisar-$version-setup.exe" "$root/packaging/windows/palisar.nsi"

# The portable copy: a settings file beside the programs is the one they
# read, so it travels with them on a stick.
portable=$out/zip/palisar-$version-win64
rm -rf "$out/zip"
mkdir -p "$portable"
cp "$stage/palisar.exe" "$stage/palisar-send.exe" "$stage/README.txt" "$portable/"
cp "$stage/palisar-example.ini" "$portable/palisar.ini"
(cd "$out/zip" && zip -q -r -X "$out/palisar-$version-win64.zip" "palisar-$version-win64")

ls -l "$out/palisar-$version-setup.exe" "$out/palisar-$version-win64.zip"
echo "windows: built in $(( SECONDS - start )) s (libraries $deps_time s)"
