#!/usr/bin/env bash
# The writer at scale: peak resident memory and time of `qarc c` on generated trees of
# 200 and 600 MB (bench/make_tree.py, fixed seeds, under /tmp, removed afterwards), each
# run timed against a baseline qarc pair by pair when one is given.
#
#   bash bench/writer_scale.sh QARC [BASELINE_QARC]
#
# Environment: RUNS (timed runs per case, default 3), LEVELS_200 (levels run on the
# 200 MB tree, default "1 9"), LEVELS_600 (default "1"), LEVELS_30 (levels run on a
# 30 MB tree, for the speed of every level: default "2 3 4 5 6 7 8"), WINDOW_BITS
# (default 21).
# Targets: -m 1 on 600 MB at most 1.15 times its peak on 200 MB and at most 160 MiB;
# -m 9 on 200 MB at most 256 MiB. Needs farm-bench (peak memory and paired times) and
# python3.
set -euo pipefail

QARC=$(realpath "$1")
BASELINE=${2:+$(realpath "$2")}
RUNS=${RUNS:-3}
LEVELS_200=${LEVELS_200-1 9}
LEVELS_600=${LEVELS_600-1}
LEVELS_30=${LEVELS_30-2 3 4 5 6 7 8}
WINDOW_BITS=${WINDOW_BITS:-21}
HERE=$(cd "$(dirname "$0")" && pwd)
WORK=$(mktemp -d /tmp/writer-scale.XXXXXX)
trap 'rm -rf "$WORK"' EXIT

run_case() {  # run_case MEGABYTES LEVEL
  local tree=tree$1 args
  args="c -q $WORK/out/new.q $tree -m $2 -w $WINDOW_BITS"
  echo "== ${1} MB, -m $2 -w $WINDOW_BITS"
  mkdir -p "$WORK/out"
  if [[ -n $BASELINE ]]; then
    (cd "$WORK" && nice -n 10 farm-bench -n "$RUNS" --warmup 0 --timeout 3600 \
       --vs "$BASELINE c -q $WORK/out/base.q $tree -m $2 -w $WINDOW_BITS" -- "$QARC" $args)
    cmp -s "$WORK/out/new.q" "$WORK/out/base.q" && echo "archives identical" ||
      echo "ARCHIVES DIFFER"
  else
    (cd "$WORK" && nice -n 10 farm-bench -n "$RUNS" --warmup 0 --timeout 3600 -- "$QARC" $args)
  fi
  echo "archive: $(stat -c %s "$WORK/out/new.q") bytes of $(du -sb "$WORK/$tree" | cut -f1)"
  rm -rf "$WORK/out"
}

if [[ -n $LEVELS_30 ]]; then
  python3 "$HERE/make_tree.py" 30 30 "$WORK/tree30"
  for level in $LEVELS_30; do run_case 30 "$level"; done
fi
if [[ -n $LEVELS_200 ]]; then
  python3 "$HERE/make_tree.py" 200 200 "$WORK/tree200"
  for level in $LEVELS_200; do run_case 200 "$level"; done
fi
if [[ -n $LEVELS_600 ]]; then
  python3 "$HERE/make_tree.py" 600 600 "$WORK/tree600"
  for level in $LEVELS_600; do run_case 600 "$level"; done
fi
