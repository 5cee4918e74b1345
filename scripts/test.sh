#!/usr/bin/env bash
# The whole test suite on a fresh Debian machine (as root): installs what is missing, then
# builds and runs the host unit tests, the same tests under AddressSanitizer and
# UndefinedBehaviorSanitizer, and the Win32 build's tests under Wine on a virtual display.
set -euo pipefail
cd "$(dirname "$0")/.."

bash scripts/install-deps.sh

step() { printf '\n==== %s ====\n' "$*"; }

step "host build and unit tests"
cmake --preset host >/dev/null
cmake --build --preset host -j2
ctest --preset host -j2

step "sanitizer build (ASan + UBSan) and unit tests"
cmake --preset sanitize >/dev/null
cmake --build --preset sanitize -j2
ASAN_OPTIONS=detect_leaks=1 UBSAN_OPTIONS=print_stacktrace=1 ctest --preset sanitize -j2
step "short fuzzing run of every fuzz target"; bash scripts/fuzz-smoke.sh

step "Win32 build (mingw-w64 i686): setup.exe, qarc.exe and the unit tests"
cmake --preset win32 >/dev/null
cmake --build --preset win32 -j2

# The Win32 programs under Wine: the unit tests as a Win32 program, qarc.exe's round trip
# and setup.exe end to end (those in a Wine session of their own, tests/e2e). Where 32-bit
# Wine runs under qemu user emulation (scripts/wine-env.sh) every Wine start is slow, so the
# stage boots one Wine server with its system processes and keeps it up while ctest runs.
# QSETUP_WINE_TESTS=0 leaves the stage out of a quick local run.
if [ "${QSETUP_WINE_TESTS:-1}" != 0 ]; then
  step "Win32 tests under Wine"
  # shellcheck source=scripts/wine-env.sh
  source scripts/wine-env.sh
  xvfb-run -a -s "-screen 0 640x480x24" bash -c '
    wineserver -p
    wine cmd /c exit >/dev/null 2>&1 || true
    status=0
    ctest --preset win32 || status=$?
    wineserver -k 2>/dev/null || true
    exit "$status"'
else
  echo "Win32 tests under Wine left out (QSETUP_WINE_TESTS=0)"
fi

step "host unit tests, once more for the closing count"
ctest --preset host -j2 | tail -n 3
