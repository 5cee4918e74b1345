#!/usr/bin/env bash
# The whole test suite on a fresh Debian machine (as root): installs what is missing, then
# builds and runs the host unit tests, the same tests under AddressSanitizer and
# UndefinedBehaviorSanitizer, a short fuzzing run of every fuzz target, and the Windows
# builds' tests under Wine on a virtual display (the unit tests as an x86_64 Windows
# program; the shipped i686 programs: qarc.exe, setup.exe end to end). Every stage prints its time, and the run ends with a
# table of them.
#
# The Wine stage waits on Wine far more than it computes, so it runs in the background
# beside the sanitizer and fuzzing stages, right after the builds it needs (the host qarc
# packs its archives). Its output is shown when it ends.
#
# Environment: QSETUP_WINE_TESTS=0 leaves the Wine stage out of a quick local run;
# QSETUP_OVERLAP=0 runs every stage one after the other (to time them alone);
# QSETUP_WINE_LOCK=FILE holds that lock file while Wine runs, where several checkouts on
# one machine take turns with Wine.
set -euo pipefail
cd "$(dirname "$0")/.."

logs=build/test-logs
rm -rf "$logs"
mkdir -p "$logs"
run_started=$SECONDS

# stage NAME COMMAND...: runs COMMAND under a heading and records how long it took.
stage() {
  local name=$1 started=$SECONDS
  shift
  printf '\n==== %s ====\n' "$name"
  "$@"
  local took=$((SECONDS - started))
  printf -- '---- %s: %d s\n' "$name" "$took"
  printf '%s\t%d\n' "$name" "$took" >>"$logs/times"
}

# The table of stage times, also when a stage failed.
summary() {
  local status=$?
  printf '\n==== time per stage ====\n'
  if [ -f "$logs/times" ]; then
    while IFS=$'\t' read -r name took; do
      printf '  %-46s %5d s\n' "$name" "$took"
    done <"$logs/times"
  fi
  printf '  %-46s %5d s\n' "whole run" $((SECONDS - run_started))
  if [ "$status" = 0 ]; then
    printf '\n==== test counts ====\n'
    local log
    for log in "$logs"/*-ctest.log; do
      printf '  %-10s %s\n' "$(head -n 1 "$log")" "$(grep -h 'tests failed out of' "$log" || echo '-')"
    done
  else
    printf '\nFAILED (exit code %d)\n' "$status"
    # A Wine stage still running in the background ends its session itself.
    if [ -n "${wine_pid:-}" ] && kill -0 "$wine_pid" 2>/dev/null; then
      echo "waiting for the Win32 tests under Wine to end ..."
      wait "$wine_pid" || true
      cat "$logs/wine-stage.out"
    fi
  fi
}
trap summary EXIT

# ctest_logged NAME ARGS...: ctest with its output shown and kept for the closing counts.
ctest_logged() {
  local name=$1
  shift
  printf '%s:\n' "$name" >"$logs/$name-ctest.log"
  ctest "$@" 2>&1 | tee -a "$logs/$name-ctest.log"
}

# The unit tests as an x86_64 program in a 64-bit prefix first (native speed), then the
# shipped i686 programs in a 32-bit prefix. One session after the other: never two Wine
# prefixes at once.
wine_tests() {
  local lock=()
  if [ -n "${QSETUP_WINE_LOCK:-}" ]; then lock=(flock "$QSETUP_WINE_LOCK"); fi
  "${lock[@]}" bash -o pipefail -c '
    ctest --preset win64 2>&1 | tee -a "$1/win64-ctest.log"
    status=$?
    ctest --preset win32 -j2 2>&1 | tee -a "$1/win32-ctest.log" || status=$?
    exit "$status"' wine_tests "$logs"
}

host_build() {
  cmake --preset host >/dev/null
  cmake --build --preset host -j2
}

# The whole i686 tree, so that a program a new Win32 test adds is built too; of the x86_64
# tree, the unit tests.
win32_build() {
  cmake --preset win32 >/dev/null
  cmake --build --preset win32 -j2
  cmake --preset win64 >/dev/null
  cmake --build --preset win64 -j2
}

sanitizer_build() {
  cmake --preset sanitize >/dev/null
  cmake --build --preset sanitize -j2
}

sanitizer_tests() (
  export ASAN_OPTIONS=detect_leaks=1 UBSAN_OPTIONS=print_stacktrace=1
  ctest_logged sanitize --preset sanitize -j2
)

stage "install missing packages" bash scripts/install-deps.sh test
stage "host build" host_build
stage "Win32 builds (mingw-w64 i686; x86_64 unit tests)" win32_build

wine_pid=
if [ "${QSETUP_WINE_TESTS:-1}" = 0 ]; then
  echo "Win32 tests under Wine left out (QSETUP_WINE_TESTS=0)"
else
  printf 'win64:\n' >"$logs/win64-ctest.log"
  printf 'win32:\n' >"$logs/win32-ctest.log"
  if [ "${QSETUP_OVERLAP:-1}" = 0 ]; then
    stage "Win32 tests under Wine" wine_tests
  else
    echo "Win32 tests under Wine: started in the background, shown when they end"
    stage "Win32 tests under Wine (beside the next stages)" wine_tests \
      >"$logs/wine-stage.out" 2>&1 &
    wine_pid=$!
  fi
fi

stage "host unit tests" ctest_logged host --preset host -j2
stage "sanitizer build (ASan + UBSan)" sanitizer_build
stage "sanitizer unit tests" sanitizer_tests
stage "fuzz build" bash scripts/fuzz-smoke.sh --build-only
stage "short fuzzing run of every fuzz target" bash scripts/fuzz-smoke.sh --no-build

if [ -n "$wine_pid" ]; then
  wine_status=0
  wait "$wine_pid" || wine_status=$?
  cat "$logs/wine-stage.out"
  [ "$wine_status" = 0 ] || exit "$wine_status"
fi
