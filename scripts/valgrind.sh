#!/usr/bin/env bash
# Runs the real program under valgrind's memcheck for one start -> alert ->
# hide -> Exit run, on the PortMidi test double under a private X server,
# and fails on any memcheck error or definite leak. Builds (without
# sanitizers) into build-valgrind/, only what the run needs.
#   scripts/valgrind.sh
# PALISAR_VALGRIND_BUILD_DIR overrides the build directory. The full
# memcheck log is left in <build>/memcheck.log.
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
build=${PALISAR_VALGRIND_BUILD_DIR:-$root/build-valgrind}
"$root/scripts/install-deps.sh"

cmake -S "$root" -B "$build" -DCMAKE_BUILD_TYPE=RelWithDebInfo -DPALISAR_TESTS=ON >/dev/null
cmake --build "$build" -j"$(nproc)" --target palisar fake_portmidi memcheck_run

log="$build/memcheck.log"
wrapper="$build/palisar-memcheck"
# The test starts this in place of the program; valgrind runs the program
# in the same process, so windows still carry the pid the test looks for.
cat >"$wrapper" <<WRAP
#!/bin/sh
exec valgrind --tool=memcheck --error-exitcode=99 --leak-check=full \\
  --show-leak-kinds=definite --errors-for-leak-kinds=definite \\
  --track-origins=yes --num-callers=40 \\
  --suppressions="$root/tests/sanitizer/valgrind.supp" --gen-suppressions=all \\
  --log-file="$log" "$build/palisar" "\$@"
WRAP
chmod +x "$wrapper"

# GLib's slice allocator and GTK's accessibility bridge hide or add memory
# that memcheck would otherwise misreport.
export G_SLICE=always-malloc G_DEBUG=gc-friendly NO_AT_BRIDGE=1
export PALISAR_MEMCHECK_WRAPPER="$wrapper"
export PALISAR_FAKE_MIDI_DIR="$build/tests/fakes/lib"
export PALISAR_EXE="$build/palisar"
status=0
"$root/scripts/with-x.sh" "$build/tests/soak/memcheck_run" || status=$?

echo "--- memcheck ($log)"
grep -E "ERROR SUMMARY|definitely lost|indirectly lost|possibly lost|suppressed:" "$log" || true
exit $status
