#!/usr/bin/env bash
# What the setup scripts install and build, from outside.
#   setup-scripts.sh installs SOURCE-DIR
#     run.sh installs what building and running need and none of the test
#     tools; package.sh that and what the package needs; install-deps.sh
#     with no option everything. Seen by the apt-get they call, a stand-in
#     that records what it was asked for, on a machine where (as far as
#     the stand-in dpkg-query says) nothing is installed.
#   setup-scripts.sh configure SOURCE-DIR
#     without GoogleTest (which run.sh no longer installs) the tree still
#     configures, with the two programs and no tests.
#   setup-scripts.sh package SOURCE-DIR
#     package.sh builds what the package holds and no test, and says two
#     lines and the package's path. Exit 77 (a skip) when it would have to
#     install something first.
set -uo pipefail
part=$1
source_dir=$2
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
failed=0
fail() {
  echo "FAIL: $*"
  failed=1
}

test_tools=(googletest libgtest-dev xvfb trayer xdotool clang-14 valgrind qemu-system-x86 weston
            lintian imagemagick python3-dbus)

# The packages one run of a script asked apt-get to install, one a line.
installs_of() {
  local bin=$work/bin record=$work/record
  mkdir -p "$bin"
  : >"$record"
  # Nothing is installed; apt-get refreshes nothing, writes down what it
  # is asked to install and fails, which ends the script there; sudo runs
  # the command as it is.
  printf '#!/bin/sh\nexit 1\n' >"$bin/dpkg-query"
  cat >"$bin/apt-get" <<APT
#!/bin/sh
for a; do [ "\$a" = update ] && exit 0; done
take=0
for a; do
  [ "\$take" = 1 ] && echo "\$a" >>"$record"
  [ "\$a" = --no-install-recommends ] && take=1
done
exit 1
APT
  printf '#!/bin/sh\nexec "$@"\n' >"$bin/sudo"
  chmod +x "$bin"/*
  PATH=$bin:$PATH DISPLAY=${DISPLAY:-:0} PALISAR_BUILD_DIR=$work/build "$@" >/dev/null 2>&1
  sort -u "$record"
}

has() { grep -qx "$2" <<<"$1"; }

case $part in
  installs)
    run=$(installs_of "$source_dir/scripts/run.sh")
    package=$(installs_of "$source_dir/scripts/package.sh")
    all=$(installs_of "$source_dir/scripts/install-deps.sh")
    for p in build-essential cmake libwxgtk3.2-dev libportmidi-dev liblo-dev; do
      has "$run" "$p" || fail "run.sh does not install $p"
      has "$package" "$p" || fail "package.sh does not install $p"
    done
    for p in dpkg-dev file; do
      has "$run" "$p" && fail "run.sh installs $p, which only the package needs"
      has "$package" "$p" || fail "package.sh does not install $p"
    done
    for p in "${test_tools[@]}"; do
      has "$run" "$p" && fail "run.sh installs the test tool $p"
      has "$package" "$p" && fail "package.sh installs the test tool $p"
      has "$all" "$p" || fail "install-deps.sh does not install the test tool $p"
    done
    missing=$(comm -23 <(echo "$package") <(echo "$all"))
    [ -z "$missing" ] || fail "install-deps.sh leaves out what package.sh installs: $missing"
    echo "run.sh installs $(wc -l <<<"$run") packages, package.sh $(wc -l <<<"$package"), install-deps.sh $(wc -l <<<"$all")"
    ;;
  configure)
    if ! cmake -S "$source_dir" -B "$work/build" -DCMAKE_DISABLE_FIND_PACKAGE_GTest=ON \
      >"$work/configure.log" 2>&1; then
      fail "the tree does not configure without GoogleTest:"
      tail -n 20 "$work/configure.log"
    else
      targets=$(cmake --build "$work/build" --target help)
      for t in palisar palisar-send; do
        grep -q "\.\.\. $t\$" <<<"$targets" || fail "no target $t"
      done
      grep -q '\.\.\. unit_' <<<"$targets" && fail "test targets without GoogleTest"
      grep -q 'the tests are left out' "$work/configure.log" || fail "nothing says the tests are left out"
    fi
    ;;
  package)
    if ! missing=$("$source_dir/scripts/install-deps.sh" --package --check); then
      echo "SKIP: package.sh would install packages first: $missing"
      exit 77
    fi
    PALISAR_BUILD_DIR=$work/build "$source_dir/scripts/package.sh" >"$work/out" 2>"$work/err"
    status=$?
    [ "$status" -eq 0 ] || fail "package.sh ended with $status: $(tail -n 20 "$work/err")"
    [ "$(cat "$work/out")" = "$(ls "$work"/build/palisar_*.deb 2>/dev/null)" ] ||
      fail "standard output is not the package's path alone: $(cat "$work/out")"
    lines=$(wc -l <"$work/err")
    [ "$lines" -le 2 ] || fail "$lines lines on standard error; a build says one or two"
    grep -nv '^Palisar: ' "$work/err" && fail "lines above do not start with \"Palisar: \""
    built_tests=$(find "$work/build" -type f -executable \( -name 'unit_*' -o -name 'e2e_*' \
                  -o -name 'gui_*' -o -name '*_tests' \) | head -n 5)
    [ -z "$built_tests" ] || fail "test programs were built: $built_tests"
    echo "package.sh said:"
    cat "$work/err" "$work/out"
    ;;
  *)
    echo "setup-scripts.sh: unknown part $part" >&2
    exit 2
    ;;
esac
exit "$failed"
