#!/usr/bin/env bash
# Fetches Debian's source of oscpack, the version of the installed
# liboscpack-dev, with Debian's patches applied, into DIR (default
# build-fuzz/oscpack-source), and prints the path of the unpacked tree.
# A second run finds it there and fetches nothing.
#   scripts/oscpack-source.sh [DIR]
# The source lists are the system's own (the .sources files of
# /etc/apt/sources.list.d, as deb-src), kept with the download in DIR:
# nothing of the system's apt configuration is changed. Exits 1, saying
# why, when the source cannot be had.
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
dir=$(realpath -m "${1:-$root/build-fuzz/oscpack-source}")
version=$(dpkg-query -W -f='${Version}' liboscpack-dev 2>/dev/null) || {
  echo "oscpack-source: liboscpack-dev is not installed (scripts/install-deps.sh)" >&2
  exit 1
}
upstream=${version%%-*}
tree="$dir/oscpack-$upstream"
if [ -f "$tree/osc/OscReceivedElements.cpp" ] && [ "$(cat "$dir/version" 2>/dev/null)" = "$version" ]; then
  echo "$tree"
  exit 0
fi

rm -rf "$dir"
mkdir -p "$dir/lists/partial" "$dir/cache/archives/partial" "$dir/sources"
: >"$dir/sources.list"
# The binary lists, as source lists; lists that already are source lists
# name the same archives again.
for sources in /etc/apt/sources.list.d/*.sources; do
  grep -Eq '^Types:(.* )?deb( |$)' "$sources" 2>/dev/null || continue
  sed 's/^Types:.*/Types: deb-src/' "$sources" >"$dir/sources/$(basename "$sources")"
done
apt=(-o Dir::Etc::SourceList="$dir/sources.list" -o Dir::Etc::SourceParts="$dir/sources"
     -o Dir::State::Lists="$dir/lists" -o Dir::Cache="$dir/cache" -q)
{
  apt-get "${apt[@]}" update &&
  (cd "$dir" && apt-get "${apt[@]}" source "oscpack=$version")
} >"$dir/fetch.log" 2>&1 || {
  echo "oscpack-source: cannot fetch Debian's source of oscpack $version (see $dir/fetch.log)" >&2
  exit 1
}
[ -f "$tree/osc/OscReceivedElements.cpp" ] || {
  echo "oscpack-source: the source of oscpack $version is not where it was expected ($tree)" >&2
  exit 1
}
echo "$version" >"$dir/version"
echo "$tree"
