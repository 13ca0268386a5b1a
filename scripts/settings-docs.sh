#!/usr/bin/env bash
# Writes what the settings key table (settings/SettingsKeys.cpp) says into
# the files a user reads: the README's settings table, the manual page's
# summary of the keys and the example settings file. The unit tests fail
# when these differ from the table.
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
build=${PALISAR_BUILD_DIR:-$root/build}
cmake -S "$root" -B "$build" >/dev/null
cmake --build "$build" --target unit_settings -j"$(nproc)" >/dev/null
PALISAR_WRITE_DOCS=1 PALISAR_SOURCE_DIR="$root" \
  "$build/tests/unit/settings/unit_settings" --gtest_filter='SettingsDocs.*' >/dev/null
git -C "$root" diff --stat -- README.md packaging/palisar.1 resources/palisar.ini
