#!/usr/bin/env bash
# Runs suites of the Companion module's node tests from a copy of the module
# in the build tree, so that nothing is written into the source tree:
#   run-node-tests.sh MODULE_DIR COPY_DIR SUITE_DIR...
# The copy gets its packages with `npm ci` from the committed lockfile, and
# again whenever the lockfile changes. When that fails because the registry
# cannot be reached, the packages the copy already has, or those of the
# module's own directory, are used; only when there are none is the run
# skipped (exit 77), saying so.
set -euo pipefail
module=$1
copy=$2
shift 2

for tool in node npm; do
  if ! command -v "$tool" >/dev/null 2>&1; then
    echo "skipped: $tool is not installed (scripts/install-deps.sh installs it)"
    exit 77
  fi
done

mkdir -p "$copy"
# One run at a time in the copy: a second one would replace its files
# while the first reads them.
exec 9>"$copy.lock"
flock 9

rm -rf "$copy/src" "$copy/test" "$copy/companion"
cp -r "$module/src" "$module/test" "$module/companion" "$module/package.json" \
      "$module/package-lock.json" "$module/.npmrc" "$copy/"

installed="$copy/node_modules/.palisar-lockfile"
if ! cmp -s "$module/package-lock.json" "$installed"; then
  echo "npm ci in $copy"
  if log=$(cd "$copy" && npm ci --prefer-offline --fetch-retries=1 --fetch-timeout=30000 2>&1); then
    cp "$module/package-lock.json" "$installed"
  elif grep -Eqi 'ENOTFOUND|EAI_AGAIN|ECONNREFUSED|ECONNRESET|ETIMEDOUT|ENETUNREACH|EHOSTUNREACH|network' <<<"$log"; then
    if [ -d "$copy/node_modules/@companion-module/base" ]; then
      echo "the npm registry cannot be reached; using the packages installed before"
    elif [ -d "$module/node_modules/@companion-module/base" ]; then
      echo "the npm registry cannot be reached; using the packages in $module/node_modules"
      rm -rf "$copy/node_modules"
      ln -s "$module/node_modules" "$copy/node_modules"
    else
      echo "$log" | tail -n 5
      echo "skipped: the npm registry cannot be reached and the module's packages were never installed"
      exit 77
    fi
  else
    echo "$log"
    echo "npm ci failed"
    exit 1
  fi
fi

files=()
for suite in "$@"; do
  files+=("$copy/$suite"/*.test.js)
done
cd "$copy"
out="$copy.out"
status=0
node --test "${files[@]}" 2>&1 | tee "$out" || status=$?
[ "$status" -ne 0 ] && exit "$status"
# Tests that could not run here skip themselves with the reason; a run in
# which every test did is a skipped run, not a passed one.
if grep -q '^# pass 0$' "$out" && ! grep -q '^# skipped 0$' "$out"; then
  echo "skipped: $(grep -m1 -o '# SKIP.*' "$out" | sed 's/^# SKIP *//')"
  exit 77
fi
