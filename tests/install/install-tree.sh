#!/usr/bin/env bash
# Installs the build tree into a temporary prefix, as a packager does, and
# checks what a user gets: exactly the expected files, programs that answer
# --version and --help without a display, a desktop entry and metainfo that
# the desktop tools accept, manual pages that render without warnings, and
# each icon drawn at the size its directory names.
#   install-tree.sh BUILD_DIR SOURCE_DIR
# Exit 77 (a skip for CTest) when a checking tool is not installed.
set -uo pipefail
build=$1
source=$2

for tool in desktop-file-validate appstreamcli man; do
  if ! command -v "$tool" >/dev/null; then
    echo "SKIP: $tool is not installed (scripts/install-deps.sh installs it)"
    exit 77
  fi
done

prefix=$(mktemp -d)
trap 'rm -rf "$prefix"' EXIT
failures=0
fail() { echo "FAIL: $*"; failures=$((failures + 1)); }

if ! cmake --install "$build" --prefix "$prefix" >"$prefix.log" 2>&1; then
  cat "$prefix.log"; rm -f "$prefix.log"
  echo "FAIL: cmake --install"; exit 1
fi
rm -f "$prefix.log"

# --- the tree ------------------------------------------------------------------
expected="bin/palisar
bin/palisar-send
share/applications/palisar.desktop
share/doc/palisar/changelog.gz
share/doc/palisar/copyright
share/doc/palisar/examples/palisar.ini
share/icons/hicolor/16x16/apps/palisar.png
share/icons/hicolor/24x24/apps/palisar.png
share/icons/hicolor/256x256/apps/palisar.png
share/icons/hicolor/32x32/apps/palisar.png
share/icons/hicolor/48x48/apps/palisar.png
share/man/man1/palisar-send.1.gz
share/man/man1/palisar.1.gz
share/metainfo/palisar.metainfo.xml"
actual=$(cd "$prefix" && find . -type f -o -type l | sed 's|^\./||' | LC_ALL=C sort)
if [ "$actual" != "$expected" ]; then
  fail "installed tree differs (- expected, + installed):"
  diff <(echo "$expected") <(echo "$actual")
fi
for exe in bin/palisar bin/palisar-send; do
  [ -x "$prefix/$exe" ] || fail "$exe is not executable"
done
cmp -s "$prefix/share/doc/palisar/examples/palisar.ini" "$source/resources/palisar.ini" ||
  fail "the example settings are not resources/palisar.ini"

# --- the programs, with no display ----------------------------------------------
for exe in palisar palisar-send; do
  out=$(env -u DISPLAY -u WAYLAND_DISPLAY "$prefix/bin/$exe" --version 2>/dev/null); code=$?
  [ "$code" -eq 0 ] || fail "$exe --version exits with $code"
  [ "$out" = "palisar 1.1.0" ] || fail "$exe --version prints '$out'"
  out=$(env -u DISPLAY -u WAYLAND_DISPLAY "$prefix/bin/$exe" --help 2>/dev/null); code=$?
  [ "$code" -eq 0 ] || fail "$exe --help exits with $code"
  case "$out" in
    "usage: $exe "*) ;;
    *) fail "$exe --help does not start with its usage: '${out%%$'\n'*}'" ;;
  esac
done

# --- desktop entry, metainfo, manual pages ---------------------------------------
# Hints and warnings count too: the entry must be clean.
out=$(desktop-file-validate "$prefix/share/applications/palisar.desktop" 2>&1)
[ $? -eq 0 ] && [ -z "$out" ] || fail "desktop-file-validate: $out"
out=$(appstreamcli validate --no-net --no-color "$prefix/share/metainfo/palisar.metainfo.xml" 2>&1) ||
  fail "appstreamcli validate: $out"
for page in palisar palisar-send; do
  # The way Debian's checks render a page; any output on stderr is a warning.
  warnings=$(LC_ALL=C.UTF-8 MANROFFSEQ='' MANWIDTH=80 \
    man --warnings -E UTF-8 -l -Tutf8 -Z "$prefix/share/man/man1/$page.1.gz" 2>&1 >/dev/null)
  [ -z "$warnings" ] || fail "man -l $page.1 warns: $warnings"
  text=$(MANWIDTH=80 man -l "$prefix/share/man/man1/$page.1.gz" 2>/dev/null | col -b)
  for section in NAME SYNOPSIS DESCRIPTION OPTIONS "EXIT STATUS" EXAMPLES; do
    grep -q "^$section" <<<"$text" || fail "$page.1 has no $section section"
  done
done
# Every flag the programs know is in their page; the keys and the bytes too.
# Blanks squeezed: a justified line spreads words apart.
text=$(MANWIDTH=200 man -l "$prefix/share/man/man1/palisar.1.gz" 2>/dev/null | col -b | tr -s ' ')
for word in --version --help --quit --autostart "Start at login" SIGTERM XDG_RUNTIME_DIR \
            WAYLAND_DISPLAY MidiInPort DisplayNumber TextSize WindowWidth WindowHeight \
            SplashDuration TextFit Trigger1 Trigger128 OscPort OscBind "F0 7D 50 4C" \
            PALISAR_LOG XDG_CONFIG_HOME XDG_CONFIG_DIRS /etc/xdg/palisar/palisar.ini \
            "Waiting for the port" "is gone; waiting for it" Blink AllDisplays ColourP ColourK \
            TextColourP TextColourK "on all" '"seconds"' '"display"' '"blink"' U+FFFD; do
  grep -qF -- "$word" <<<"$text" || fail "palisar.1 does not mention $word"
done
text=$(MANWIDTH=200 man -l "$prefix/share/man/man1/palisar-send.1.gz" 2>/dev/null | col -b | tr -s ' ')
for word in --list --port --raw --osc --help --version show hide toggle flash "F0 7D 50 4C" \
            --blink --seconds --display "#RRGGBB"; do
  grep -qF -- "$word" <<<"$text" || fail "palisar-send.1 does not mention $word"
done

# --- icons: the PNG header's width and height match the directory ---------------
for dir in "$prefix"/share/icons/hicolor/*/apps; do
  size=$(basename "$(dirname "$dir")")
  png="$dir/palisar.png"
  read -r w h < <(od -An -tu1 -j16 -N8 "$png" |
    awk '{ print $1*16777216 + $2*65536 + $3*256 + $4, $5*16777216 + $6*65536 + $7*256 + $8 }')
  [ "${w}x${h}" = "$size" ] || fail "icon in $size is ${w}x${h}"
done

[ "$failures" -eq 0 ] && echo "install tree OK" && exit 0
exit 1
