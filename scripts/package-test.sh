#!/usr/bin/env bash
# Builds the Debian package and checks it the way Debian and a user would:
# lintian finds no error; the desktop entry and metainfo inside it are
# valid; apt installs it; the installed /usr/bin/palisar, started with a
# per-user settings file, shows an alert sent with /usr/bin/palisar-send
# (on the PortMidi test double, under a private X server); apt removes it.
# Needs root or sudo for apt. Refuses to run when a palisar package is
# installed already, rather than remove one the test did not put there.
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
build=${PALISAR_BUILD_DIR:-$root/build}
sudo=""
[ "$(id -u)" -eq 0 ] || sudo="sudo"

if dpkg-query -W -f='${Status}' palisar 2>/dev/null | grep -q 'install ok installed'; then
  echo "package-test: a palisar package is installed already; remove it first" >&2
  exit 1
fi

"$root/scripts/package.sh" >/dev/null
debs=("$build"/palisar_*.deb)
[ ${#debs[@]} -eq 1 ] || { echo "package-test: expected one package, got: ${debs[*]}" >&2; exit 1; }
deb=${debs[0]}
echo "package-test: $deb"
dpkg-deb --info "$deb" | sed -n 's/^ \(Package\|Version\|Depends\|Recommends\|Maintainer\):/  &/p'

# Warnings and notes are shown; an error fails.
lintian --fail-on error --display-level '>=warning' "$deb"
echo "package-test: lintian OK"

contents=$(mktemp -d)
cleanup() {
  rm -rf "$contents"
  if dpkg-query -W -f='${Status}' palisar 2>/dev/null | grep -q 'install ok installed'; then
    $sudo env DEBIAN_FRONTEND=noninteractive apt-get -o DPkg::Lock::Timeout=600 remove -y -q palisar >/dev/null
  fi
}
trap cleanup EXIT
dpkg-deb -x "$deb" "$contents"
desktop-file-validate "$contents/usr/share/applications/palisar.desktop"
appstreamcli validate --no-net "$contents/usr/share/metainfo/palisar.metainfo.xml"

$sudo env DEBIAN_FRONTEND=noninteractive apt-get -o DPkg::Lock::Timeout=600 install -y -q "$deb" >/dev/null
[ "$(/usr/bin/palisar --version)" = "palisar $(dpkg-deb -f "$deb" Version)" ]
# The test brings its own X server and tray host.
result=$(cd "$build" && PALISAR_INSTALLED_PREFIX=/usr ctest --output-on-failure -L installed) ||
  { echo "$result"; exit 1; }
echo "$result"
# With the prefix given, a skip means the installed programs were not found.
if grep -q Skipped <<<"$result"; then
  echo "package-test: the installed-package test was skipped" >&2
  exit 1
fi

$sudo env DEBIAN_FRONTEND=noninteractive apt-get -o DPkg::Lock::Timeout=600 remove -y -q palisar >/dev/null
if [ -e /usr/bin/palisar ] || [ -e /usr/bin/palisar-send ]; then
  echo "package-test: the programs are still there after removal" >&2
  exit 1
fi
echo "package-test: installed, ran and removed OK"
