# shellcheck shell=bash
# Sourced by the scripts that build and test: how many jobs each may run
# at once, and the compiler cache a build directory keeps.

# A whole number from 1 to 1000 in $1, or nothing.
positive() { [[ ${1:-} =~ ^[1-9][0-9]{0,2}$ ]] && echo "$1"; }

# Compile jobs: every core this script may use (nproc counts the cores of
# a taskset or a container's limit, not the machine's). PALISAR_BUILD_JOBS
# overrides.
build_jobs() {
  positive "${PALISAR_BUILD_JOBS:-}" || nproc
}

# Tests at once: twice the cores, and never fewer than four. Most tests
# spend their time waiting on the program they run (for a window, a log
# line, a child's exit), each on an X server of its own, so more of them
# than cores keep the cores busy. PALISAR_TEST_JOBS overrides.
test_jobs() {
  local jobs
  jobs=$(positive "${PALISAR_TEST_JOBS:-}") && { echo "$jobs"; return; }
  jobs=$(( 2 * $(nproc) ))
  [ "$jobs" -ge 4 ] || jobs=4
  echo "$jobs"
}

# cmake_cache_args BUILD-DIR: the CMake arguments that put the compiler
# behind ccache with a cache of the build directory's own (so a fresh
# clone starts from nothing, and one build never takes another's objects).
# The end-to-end test of scripts/run.sh builds a fresh directory with the
# same cache, which then costs seconds instead of a second full build.
# Nothing when ccache is missing or PALISAR_CCACHE=0.
cmake_cache_args() {
  [ "${PALISAR_CCACHE:-1}" != 0 ] && command -v ccache >/dev/null || return 0
  # Paths under the checkout are hashed relative to the directory the
  # compiler runs in, and that directory itself is not hashed: the same
  # file compiled with the same flags in another build directory beside
  # this one is a hit (the headers are reached through links in each build
  # directory). The objects are the same but for where their debug
  # information says they were built.
  local root
  root=$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)
  local launcher="/usr/bin/env;CCACHE_DIR=$1/ccache;CCACHE_BASEDIR=$root;CCACHE_NOHASHDIR=1"
  launcher+=";CCACHE_MAXSIZE=2G;ccache"
  echo "-DCMAKE_C_COMPILER_LAUNCHER=$launcher"
  echo "-DCMAKE_CXX_COMPILER_LAUNCHER=$launcher"
}

# The first half of scripts/asan.sh and scripts/tsan.sh:
#   sanitizer_build CMAKE-OPTION [--build-only | --test-only] [ctest arguments...]
# Unless --test-only, builds everything into $build with clang (GCC's
# instrumented build of the same tree takes half as long again) and the
# CMake option named on; with --build-only, then ends the script. The rest
# of the arguments are left in ctest_args. Line tables are all a report
# needs (file, line and function of every frame); full debug information
# would make the build a tenth to a third longer.
sanitizer_build() {
  local option=$1 phase=all root
  shift
  case "${1:-}" in
    --build-only) phase=build; shift ;;
    --test-only) phase=test; shift ;;
  esac
  ctest_args=("$@")
  root=$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)
  if [ "$phase" != test ]; then
    "$root/scripts/install-deps.sh"
    CC=clang-14 CXX=clang++-14 cmake -S "$root" -B "$build" -DCMAKE_BUILD_TYPE=RelWithDebInfo \
          -DCMAKE_C_FLAGS_RELWITHDEBINFO="-O2 -g1 -DNDEBUG" \
          -DCMAKE_CXX_FLAGS_RELWITHDEBINFO="-O2 -g1 -DNDEBUG" \
          "-D$option=ON" -DPALISAR_TESTS=ON >/dev/null
    cmake --build "$build" -j"$(build_jobs)"
  fi
  [ "$phase" != build ] || exit 0
}
