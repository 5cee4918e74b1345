#!/usr/bin/env bash
# Size and writing time of every level on one corpus, against xz -9 and gzip -9: the table
# by which the level table is tuned. One run each (CPU time is user + system of that run,
# the steadier figure on a shared machine); every archive is tested with `qarc t`.
#
#   bash bench/levels.sh QARC [CORPUS_LIST] [LEVELS]
#
# CORPUS_LIST: a list in the form of bench/corpus.txt (the default); the second corpus is
# bench/corpus-dll-text.txt. LEVELS: the qarc levels to run, "1 2 3 4 5 6 7 8 9" unless
# given. Needs xz, gzip, tar and GNU time (/usr/bin/time). Prints a Markdown table; the
# corpus and the archives are left under $WORK (default /tmp/qsetup-levels).
set -euo pipefail

ROOT=$(cd "$(dirname "$0")/.." && pwd)
QARC=$(realpath "$1")
LIST=${2:-$ROOT/bench/corpus.txt}
LEVELS=${3:-1 2 3 4 5 6 7 8 9}
WORK=${WORK:-/tmp/qsetup-levels}
WINDOW_BITS=21

source "$ROOT/bench/corpus.sh"
make_corpus "$LIST" "$WORK"
corpus_bytes=$(cat "$WORK"/corpus/* | wc -c)

ratio() { awk "BEGIN { printf \"%.3f\", $1 / $2 }"; }

# Runs "$@" under GNU time; prints "bytes-of-OUTPUT cpu-seconds".
timed() {
  local output=$1
  shift
  /usr/bin/time -f '%U %S' -o "$WORK/time.txt" "$@"
  local user system
  read -r user system <"$WORK/time.txt"
  echo "$(stat -c %s "$output") $(awk "BEGIN { print $user + $system }")"
}

read -r xz_bytes xz_cpu < <(timed "$WORK/xz-9.xz" \
  bash -c "xz -T1 -9 -c '$WORK/corpus.tar' >'$WORK/xz-9.xz'")
read -r gzip_bytes gzip_cpu < <(timed "$WORK/gzip-9.gz" \
  bash -c "gzip -9 -c '$WORK/corpus.tar' >'$WORK/gzip-9.gz'")

echo "Corpus: $(basename "$LIST"), $corpus_bytes bytes; qarc -w $WINDOW_BITS; one run each."
echo
echo "| tool | level | bytes | x xz -9 | x gzip -9 | CPU s |"
echo "|---|---|---:|---:|---:|---:|"
for level in $LEVELS; do
  archive=$WORK/qarc-$level.q
  rm -f "$archive"
  read -r bytes cpu < <(cd "$WORK/corpus" && timed "$archive" \
    "$QARC" c "$archive" "${NAMES[@]}" -w "$WINDOW_BITS" -m "$level" -q)
  "$QARC" t "$archive" -q >/dev/null
  printf '| qarc | %s | %s | %s | %s | %.2f |\n' "$level" "$bytes" \
    "$(ratio "$bytes" "$xz_bytes")" "$(ratio "$bytes" "$gzip_bytes")" "$cpu"
done
printf '| xz | 9 | %s | 1.000 | %s | %.2f |\n' "$xz_bytes" "$(ratio "$xz_bytes" "$gzip_bytes")" \
  "$xz_cpu"
printf '| gzip | 9 | %s | %s | 1.000 | %.2f |\n' "$gzip_bytes" \
  "$(ratio "$gzip_bytes" "$xz_bytes")" "$gzip_cpu"
