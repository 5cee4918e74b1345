#!/usr/bin/env bash
# The side-by-side benchmark: our archive writer and decoder (qarc c / qarc t) against
# xz, gzip and zstd on one fixed corpus, plus the decoder's micro-benchmarks. Writes
# bench/results/results.md, size_speed.png, machine.txt and micro.txt.
#
#   bash bench/run.sh
#
# Environment: RUNS (timed runs per compression, default 3), DECODE_RUNS (per
# decompression, default 10), SKIP_BUILD=1 to reuse build/bench as it is.
# Needs cmake, ninja, g++, Google Benchmark, hyperfine, xz, gzip, zstd, GNU time
# (/usr/bin/time), python3 with matplotlib and the packages the corpus comes from; run as
# root on Debian, it installs whichever of them are missing. The machine is shared and
# noisy: every tool gets the same repeated runs, and speeds are given from wall time and
# from CPU time.
set -euo pipefail

ROOT=$(cd "$(dirname "$0")/.." && pwd)
BUILD=$ROOT/build/bench
WORK=$BUILD/work
RESULTS=$ROOT/bench/results
RUNS=${RUNS:-3}
DECODE_RUNS=${DECODE_RUNS:-10}
QARC=$BUILD/tools/qarc/qarc
# The largest window the format has: the most the decoder needs and the best ratio.
WINDOW_BITS=21
PYTHON=/usr/bin/python3  # the system's, where python3-matplotlib installs

# What the run uses, as "check package": a command or file to look for and the Debian
# package that provides it. The host build is 64-bit only, so no multilib is needed.
REQUIREMENTS=(
  "cmake cmake" "ninja ninja-build" "c++ g++" "tar tar" "lscpu util-linux" "free procps"
  "hyperfine hyperfine" "xz xz-utils" "gzip gzip" "zstd zstd" "/usr/bin/time time"
  "/usr/include/benchmark/benchmark.h libbenchmark-dev"
  "/usr/lib/python3/dist-packages/matplotlib python3-matplotlib"
)
# The packages the corpus files (bench/corpus.txt) come from.
CORPUS_PACKAGES=(libwine:i386 base-files bash cmake curl findutils git-man grep make
                 openssh-client tar valgrind)

present() { if [[ $1 == /* ]]; then [[ -e $1 ]]; else command -v "$1" >/dev/null; fi; }

missing_corpus_files() {
  local path
  while read -r path; do
    [[ -z $path || $path == \#* ]] && continue
    [[ -e $path ]] || echo "$path"
  done <"$ROOT/bench/corpus.txt"
}

# Has scripts/install-deps.sh install the missing packages when run as root; otherwise
# names them. Does nothing when everything is there.
ensure_requirements() {
  local missing=() entry
  for entry in "${REQUIREMENTS[@]}"; do
    present "${entry% *}" || missing+=("${entry#* }")
  done
  if [[ -n $(missing_corpus_files) ]]; then missing+=("${CORPUS_PACKAGES[@]}"); fi
  ((${#missing[@]} == 0)) && return 0
  if ((EUID != 0)) || ! command -v apt-get >/dev/null; then
    echo "run.sh: missing, install as root: ${missing[*]}" >&2
    exit 1
  fi
  bash "$ROOT/scripts/install-deps.sh" bench
  local absent
  absent=$(missing_corpus_files)
  if [[ -n $absent ]]; then
    # Slim images leave out manual pages (dpkg path-exclude): the corpus cannot be made.
    echo "run.sh: corpus files still missing after the install:" >&2
    echo "$absent" >&2
    exit 1
  fi
}

ensure_requirements

build() {
  cmake -S "$ROOT" -B "$BUILD" -G Ninja -DCMAKE_BUILD_TYPE=Release -DQSETUP_TESTS=OFF >/dev/null
  cmake --build "$BUILD" --target qarc decoder_bench -j2
}

# The corpus in list order; manual pages are stored decompressed. One tar of the same
# files (fixed owner and time) is the input of the other tools.
source "$ROOT/bench/corpus.sh"

# job id | tool | level | compress command | output file | decompress command
add_job() { printf '%s\t%s\t%s\t%s\t%s\t%s\n' "$@" >>"$WORK/jobs.tsv"; }

list_jobs() {
  : >"$WORK/jobs.tsv"
  local files="${NAMES[*]}"
  for level in 1 6 9; do
    add_job "qarc-$level" qarc "$level" \
      "cd $WORK/corpus && $QARC c $WORK/qarc-$level.q $files -w $WINDOW_BITS -m $level >/dev/null" \
      "$WORK/qarc-$level.q" "$QARC t $WORK/qarc-$level.q >/dev/null"
  done
  for level in 1 6 9; do
    add_job "xz-$level" xz "$level" "xz -T1 -$level -c $WORK/corpus.tar >$WORK/xz-$level.xz" \
      "$WORK/xz-$level.xz" "xz -T1 -dc $WORK/xz-$level.xz >/dev/null"
    add_job "gzip-$level" gzip "$level" "gzip -$level -c $WORK/corpus.tar >$WORK/gzip-$level.gz" \
      "$WORK/gzip-$level.gz" "gzip -dc $WORK/gzip-$level.gz >/dev/null"
  done
  for level in 1 3 19; do
    add_job "zstd-$level" zstd "$level" \
      "zstd -q -f -T1 -$level $WORK/corpus.tar -o $WORK/zstd-$level.zst" \
      "$WORK/zstd-$level.zst" "zstd -q -dc $WORK/zstd-$level.zst >/dev/null"
  done
}

# hyperfine's JSON per job and phase, then one run under GNU time for the peak memory.
measure() {
  local id tool level compress output decompress
  while IFS=$'\t' read -r id tool level compress output decompress; do
    echo "== $id" >&2
    hyperfine --runs "$RUNS" --export-json "$WORK/$id.compress.json" "$compress" >&2
    /usr/bin/time -f %M -o "$WORK/$id.compress.mem" bash -c "$compress"
    stat -c %s "$output" >"$WORK/$id.size"
    hyperfine --warmup 1 --runs "$DECODE_RUNS" --export-json "$WORK/$id.decompress.json" \
      "$decompress" >&2
    /usr/bin/time -f %M -o "$WORK/$id.decompress.mem" bash -c "exec $decompress"
  done <"$WORK/jobs.tsv"
  # The tool's own footprint with a 1 KB window, to tell the decoder's memory from the
  # program's start-up (C++ run-time and the like).
  printf 'x\n' >"$WORK/tiny.txt"
  (cd "$WORK" && "$QARC" c tiny.q tiny.txt -w 10 >/dev/null)
  /usr/bin/time -f %M -o "$WORK/qarc-baseline.mem" "$QARC" t "$WORK/tiny.q" >/dev/null
}

# The decoder's paths on the level-9 archive, each forced with QSETUP_DECODER_PATH: the
# portable one (for processors without SSE2) and each vector path this processor has.
# The qarc-9 job above decodes on the path CPUID picks.
measure_paths() {
  : >"$WORK/paths.txt"
  local path
  for path in portable sse2 avx2; do
    if [[ $path != portable ]] && ! grep -qw "$path" /proc/cpuinfo; then continue; fi
    echo "== decoder path $path" >&2
    hyperfine --warmup 1 --runs "$DECODE_RUNS" --export-json "$WORK/path-$path.json" \
      "QSETUP_DECODER_PATH=$path $QARC t $WORK/qarc-9.q >/dev/null" >&2
    echo "$path" >>"$WORK/paths.txt"
  done
}

describe_machine() {
  {
    echo "## CPU"; lscpu | grep -vE '^(Flags|Vulnerability)' || true
    echo; echo "## Kernel"; uname -srm
    if grep -qw hypervisor /proc/cpuinfo; then echo "(a virtual machine: CPUs may be shared)"; fi
    echo; echo "## Memory"; free -h | head -2
    echo; echo "## Compiler"; c++ --version | head -1
    echo; echo "## Tools"
    xz --version | head -1; gzip --version | head -1; zstd --version; hyperfine --version
    echo; echo "## Load when the run ended"; uptime
  } >"$RESULTS/machine.txt"
}

mkdir -p "$RESULTS"
[[ ${SKIP_BUILD:-0} == 1 ]] || build
make_corpus "$ROOT/bench/corpus.txt" "$WORK"
list_jobs
measure
measure_paths
QBENCH_INPUT="$WORK/corpus/kernelbase.dll" "$BUILD/bench/decoder_bench" \
  --benchmark_out="$WORK/micro.json" --benchmark_out_format=json | tee "$RESULTS/micro.txt"
describe_machine
"$PYTHON" "$ROOT/bench/report.py" "$WORK" "$RESULTS" "$(cat "$WORK"/corpus/* | wc -c)"
echo "results in $RESULTS/results.md"
