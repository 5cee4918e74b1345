#!/usr/bin/env bash
# The whole test suite on a fresh Debian machine (as root): installs what is missing, then
# builds and runs the host unit tests, the same tests under AddressSanitizer and
# UndefinedBehaviorSanitizer, again as a 32-bit Linux program under UBSan, a short fuzzing
# run of every fuzz target, and the Windows builds' tests under Wine on a virtual display
# (the shipped i686 programs: qarc.exe and setup.exe's 32-bit cases; the x86_64 build:
# the unit tests and setup.exe's other cases), and last the packages (the Debian package
# and the Windows zip, checked). Every stage prints its time, and the run ends with a
# table of them.
#
# The i686 programs' stage waits on Wine far more than it computes, so it runs in the
# background beside the other stages, right after the few programs it needs are built
# (the host qarc packs its archives). Its output is shown when it ends.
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

# cpu_seconds VAR: VAR set to the processor time (user and system) of the shell's ended
# children so far. On two cores a stage's wall time hides how much of the machine it took;
# its processor time does not depend on what runs beside it. (`times` runs in this shell:
# in a command substitution it would count the substitution's children alone.)
cpu_seconds() {
  local file="$logs/cpu-times.$BASHPID"
  times >"$file"
  printf -v "$1" '%s' "$(awk 'NR == 2 {
    total = 0
    for (i = 1; i <= 2; i++) { split($i, t, /[ms]/); total += t[1] * 60 + t[2] }
    printf "%d\n", total + 0.5 }' "$file")"
  rm -f "$file"
}

# stage NAME COMMAND...: runs COMMAND under a heading and records how long it took, in
# wall time and in processor time.
stage() {
  local name=$1 started=$SECONDS cpu_started cpu_ended
  cpu_seconds cpu_started
  shift
  printf '\n==== %s ====\n' "$name"
  "$@"
  cpu_seconds cpu_ended
  local took=$((SECONDS - started)) cpu=$((cpu_ended - cpu_started))
  printf -- '---- %s: %d s (processor %d s)\n' "$name" "$took" "$cpu"
  printf '%s\t%d\t%d\n' "$name" "$took" "$cpu" >>"$logs/times"
}

# The table of stage times, also when a stage failed.
summary() {
  local status=$?
  printf '\n==== time per stage ====\n'
  printf '  %-46s %7s %11s\n' "" "wall" "processor"
  if [ -f "$logs/times" ]; then
    while IFS=$'\t' read -r name took cpu; do
      printf '  %-46s %5d s %9d s\n' "$name" "$took" "$cpu"
    done <"$logs/times"
  fi
  local cpu_total
  cpu_seconds cpu_total
  printf '  %-46s %5d s %9d s\n' "whole run" $((SECONDS - run_started)) "$cpu_total"
  if [ "$status" = 0 ]; then
    printf '\n==== test counts ====\n'
    local log
    for log in "$logs"/*-ctest.log; do
      printf '  %-10s %s' "$(head -n 1 "$log")" "$(grep -h 'tests failed out of' "$log" || echo '-')"
      # A program run in shards counts its own tests.
      awk 'match($0, /\[  PASSED  \] [0-9]+ test/) { split(substr($0, RSTART + 13), w, " "); n += w[1] }
           END { if (n) printf " (%d unit tests passed in its shards)", n }' "$log"
      printf '\n'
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

# The shipped i686 programs under Wine: qarc.exe's round trip and setup.exe's cases that
# are about being a 32-bit program. The longest stage where 32-bit Wine is emulated, so it
# starts as soon as its programs are built.
wine_program_tests() {
  local lock=()
  if [ -n "${QSETUP_WINE_LOCK:-}" ]; then lock=(flock "$QSETUP_WINE_LOCK"); fi
  "${lock[@]}" ctest --preset win32 -j2 2>&1 | tee -a "$logs/win32-ctest.log"
}

# The x86_64 build at native speed: the unit tests and setup.exe's cases that test what
# every build shares. Its own Wine session, after the i686 one has ended: never two Wine
# prefixes at once.
wine_x86_64_tests() {
  local lock=()
  if [ -n "${QSETUP_WINE_LOCK:-}" ]; then lock=(flock "$QSETUP_WINE_LOCK"); fi
  "${lock[@]}" ctest --preset win64 -j2 2>&1 | tee -a "$logs/win64-ctest.log"
}

# What the Wine program tests run: the host qarc (it packs their archives), setup.exe and
# qarc.exe (i686), the stand-in installer (x86_64).
wine_programs_build() {
  cmake --preset host >/dev/null
  cmake --build --preset host -j2 --target qarc
  cmake --preset win32 >/dev/null
  cmake --build --preset win32 -j2 --target setup qarc
  cmake --preset win64 >/dev/null
  cmake --build --preset win64 -j2 --target fake_installer
}

# configured PRESET: configures the preset's tree unless an earlier stage has (the Wine
# stage may be running tests from it).
configured() {
  [ -f "build/$1/CMakeCache.txt" ] || cmake --preset "$1" >/dev/null
}

host_build() {
  configured host
  cmake --build --preset host -j2
}

# The rest of the i686 tree (its unit tests among it, so they stay buildable, and a program
# a new Win32 test adds), then the x86_64 unit tests and setup.exe.
windows_builds() {
  configured win32
  cmake --build --preset win32 -j2
  configured win64
  cmake --build --preset win64 -j2
}

sanitizer_build() {
  cmake --preset sanitize >/dev/null
  cmake --build --preset sanitize -j2
}

sanitizer_tests() (
  export ASAN_OPTIONS=detect_leaks=1 UBSAN_OPTIONS=print_stacktrace=1
  # Verbose: the shards' own counts are kept for the closing table.
  ctest_logged sanitize --preset sanitize -j2 -V
)

# The unit tests as a 32-bit Linux program under UBSan: size_t, long and pointers of 32
# bits, as the shipped programs have them.
host32_build() {
  cmake --preset host32 >/dev/null
  cmake --build --preset host32 -j2
}

host32_tests() (
  bash scripts/enable-i386.sh /usr/lib/wine/wine
  export UBSAN_OPTIONS=print_stacktrace=1
  ctest_logged host32 --preset host32 -j2 -V
)

stage "install missing packages" bash scripts/install-deps.sh test

wine_pid=
if [ "${QSETUP_WINE_TESTS:-1}" = 0 ]; then
  echo "Windows tests under Wine left out (QSETUP_WINE_TESTS=0)"
else
  stage "programs the Wine stage runs first" wine_programs_build
  printf 'win32:\n' >"$logs/win32-ctest.log"
  printf 'win64:\n' >"$logs/win64-ctest.log"
  if [ "${QSETUP_OVERLAP:-1}" = 0 ]; then
    stage "i686 programs under Wine" wine_program_tests
  else
    echo "i686 programs under Wine: started in the background, shown when they end"
    stage "i686 programs under Wine (in the background)" wine_program_tests \
      >"$logs/wine-stage.out" 2>&1 &
    wine_pid=$!
  fi
fi

stage "host build" host_build
stage "Windows builds (i686 tree, x86_64 tests)" windows_builds
# The resource rewriting is also tested on the build's own setup.exe.
export QSETUP_SETUP_EXE=$PWD/build/win32/app/setup.exe
stage "host unit tests" ctest_logged host --preset host -j2
stage "sanitizer build (ASan + UBSan)" sanitizer_build
stage "sanitizer unit tests" sanitizer_tests
stage "32-bit build (i386, UBSan)" host32_build
stage "32-bit unit tests (qemu-i386 where needed)" host32_tests
stage "fuzz build" bash scripts/fuzz-smoke.sh --build-only
# A smoke run: seconds per target find what a change breaks on the saved corpus's edges;
# the corpus itself is replayed by the unit tests, and long runs are made on purpose
# (FUZZ_SECONDS=1200 bash scripts/fuzz-smoke.sh).
stage "short fuzzing run of every fuzz target" \
  env FUZZ_SECONDS="${FUZZ_SECONDS:-15}" bash scripts/fuzz-smoke.sh --no-build

if [ -n "$wine_pid" ]; then
  wine_status=0
  wait "$wine_pid" || wine_status=$?
  wine_pid=
  cat "$logs/wine-stage.out"
  [ "$wine_status" = 0 ] || exit "$wine_status"
fi
if [ "${QSETUP_WINE_TESTS:-1}" != 0 ]; then
  stage "x86_64 unit tests and setup.exe cases under Wine" wine_x86_64_tests
fi
# The packages from the trees built above: the Debian package inspected, linted and its
# qarc at work (the zip's qarc.exe runs under Wine in the i686 stage).
stage "packages (scripts/package.sh, lintian)" bash tests/package/package_test.sh
