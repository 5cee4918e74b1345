#!/usr/bin/env bash
# A short fuzzing run of every fuzz target (tests/fuzz) on its saved corpus: builds the
# fuzz preset (clang, libFuzzer, AddressSanitizer + UndefinedBehaviorSanitizer) and gives
# each target FUZZ_SECONDS seconds (35 by default, one process each, FUZZ_JOBS at a
# time). New inputs go to build/fuzz/corpus/<target>, crash inputs to
# build/fuzz/artifacts/<target>/; a crash, a leak, a timeout or a broken property fails
# the script. Once its cause is fixed, copy a crash input into tests/fuzz/corpus/<target>/
# so that the replay test keeps playing it.
#
#   fuzz-smoke.sh [--build-only | --no-build]   (scripts/test.sh builds and runs apart)
set -euo pipefail
cd "$(dirname "$0")/.."

seconds="${FUZZ_SECONDS:-35}"
# The targets as tests/fuzz/targets.def lists them.
mapfile -t targets < <(sed -n 's/^QSETUP_FUZZ_\(MEDIA_\)\{0,1\}TARGET(\([a-z_]*\),.*/\2/p' tests/fuzz/targets.def)

if [ "${1:-}" != --no-build ]; then
  cmake --preset fuzz >/dev/null
  cmake --build --preset fuzz -j2 --target "${targets[@]/#/fuzz_}"
fi
[ "${1:-}" != --build-only ] || exit 0

# fuzz TARGET: one target's run; its exit code.
fuzz() {
  local target=$1
  local work="build/fuzz/corpus/$target" artifacts="build/fuzz/artifacts/$target/"
  mkdir -p "$work" "$artifacts"
  # A program file with the two logos of setup.exe's start screen takes some 8 kB.
  local max_len=4096
  if [ "$target" = pe_resources ]; then max_len=16384; fi
  # No single allocation may exceed what a sound archive needs (a 2 MiB window, the
  # table, the writer's 1 MiB chains); the process stays under 1 GiB with the
  # sanitizers' quarantine; 10 s for one input is a hang.
  build/fuzz/tests/fuzz/"fuzz_$target" "$work" "tests/fuzz/corpus/$target" \
    -max_total_time="$seconds" -rss_limit_mb=1024 -malloc_limit_mb=128 -timeout=10 \
    -max_len="$max_len" -artifact_prefix="$artifacts" -print_final_stats=1 \
    >"build/fuzz/$target.log" 2>&1
}

# A libFuzzer process uses one core: FUZZ_JOBS targets (the number of cores by default)
# run side by side, each for its full time.
jobs=${FUZZ_JOBS:-$(nproc)}
declare -A status_of
running=0
reap_one() {
  local done_pid status=0
  wait -n -p done_pid || status=$?
  status_of[$done_pid]=$status
  running=$((running - 1))
}
declare -A pid_of
for target in "${targets[@]}"; do
  if [ "$running" -ge "$jobs" ]; then reap_one; fi
  fuzz "$target" &
  pid_of[$target]=$!
  running=$((running + 1))
done
while [ "$running" -gt 0 ]; do reap_one; done

failed=()
for target in "${targets[@]}"; do
  log="build/fuzz/$target.log"
  if [ "${status_of[${pid_of[$target]}]}" = 0 ]; then
    runs=$(sed -n 's/^stat::number_of_executed_units: *//p' "$log")
    printf 'fuzz_%-15s %10s runs in %ss, no failure\n' "$target" "${runs:-?}" "$seconds"
  else
    failed+=("$target")
    printf 'fuzz_%-15s FAILED (see %s and %s)\n' "$target" "$log" "build/fuzz/artifacts/$target/"
    tail -n 30 "$log"
  fi
done

if [ "${#failed[@]}" -gt 0 ]; then
  echo "fuzzing found failures in: ${failed[*]}" >&2
  exit 1
fi
