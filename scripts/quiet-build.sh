# Sourced by run.sh and package.sh: a build that says one thing while it
# runs, a progress line on a terminal, a line before and one after
# otherwise. Its whole output is kept in a log, whose end is shown when it
# fails. CMake's own warnings are not hidden: there should be none.
#
#   quiet_configure BUILD-DIR LOG [cmake options...]
#   quiet_build BUILD-DIR LOG WHAT TARGET...   (WHAT: "palisar and palisar-send")

quiet_configure() {
  local build=$1 log=$2
  shift 2
  mkdir -p "$build"
  if ! cmake -S "$root" -B "$build" "$@" >"$log"; then
    echo "Palisar: configuring the build failed; see $log" >&2
    exit 1
  fi
}

quiet_build() {
  local build=$1 log=$2 what=$3
  shift 3
  local started=$SECONDS terminal=0 status
  [ -t 2 ] && terminal=1
  [ "$terminal" = 1 ] || echo "Palisar: building $what (output in $log)" >&2
  set +e
  cmake --build "$build" --target "$@" -j"$(nproc)" 2>&1 | {
    shown=""
    while IFS= read -r line; do
      printf '%s\n' "$line" >>"$log"
      [ "$terminal" = 1 ] || continue
      if [[ $line =~ ^\[\ *([0-9]+)%\] ]]; then
        percent=${BASH_REMATCH[1]}
      elif [[ $line =~ ^\[([0-9]+)/([0-9]+)\] ]]; then
        percent=$((BASH_REMATCH[1] * 100 / BASH_REMATCH[2]))
      else
        continue
      fi
      if [ "$percent" != "$shown" ]; then
        printf '\rPalisar: building %s: %3d%%' "$what" "$percent" >&2
        shown=$percent
      fi
    done
  }
  status=${PIPESTATUS[0]}
  set -e
  [ "$terminal" = 1 ] && printf '\r\033[K' >&2
  if [ "$status" -ne 0 ]; then
    echo "Palisar: the build failed; the end of $log:" >&2
    tail -n 30 "$log" >&2
    exit "$status"
  fi
  local warnings
  warnings=$(grep -c 'warning:' "$log" || true)
  [ "$warnings" = 0 ] && warnings="" || warnings=", with $warnings compiler warnings (see $log)"
  echo "Palisar: built in $((SECONDS - started)) s$warnings" >&2
}
