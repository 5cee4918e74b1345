#!/bin/sh
# Command-line tests of qarc: outputs and exit codes compared with expected files or
# exact texts. Usage: cli_test.sh QARC EXPECTED_DIR
set -u
QARC=$1
EXPECTED=$2
WORK=$(mktemp -d "${TMPDIR:-/tmp}/qarc-cli.XXXXXX")
trap 'rm -rf "$WORK"' EXIT
cd "$WORK" || exit 1
failures=0

fail() {
  echo "FAIL: $*" >&2
  failures=$((failures + 1))
}

# run EXPECTED_EXIT ARGS...: runs qarc with stdout in out.txt and stderr in err.txt.
run() {
  want=$1
  shift
  "$QARC" "$@" > out.txt 2> err.txt
  got=$?
  [ "$got" -eq "$want" ] || fail "qarc $* exited $got, expected $want; stderr: $(cat err.txt)"
}

same_text() {  # same_text FILE EXPECTED_TEXT WHAT
  printf '%s\n' "$2" > want.txt
  cmp -s "$1" want.txt || fail "$3: got '$(cat "$1")', expected '$2'"
}

# ---- fixtures: deterministic contents, fixed times (UTC) -------------------------------
mkdir -p src/docs "src/My Dir"
i=0
while [ $i -lt 3000 ]; do echo "line $((i % 17)) of the readme"; i=$((i + 1)); done > src/docs/readme.txt
printf 'hello\n' > "src/My Dir/hello.txt"
: > src/empty.bin
awk 'BEGIN { s = 7; for (i = 0; i < 40000; i++) { s = (s * 1103515245 + 12345) % 2147483648; printf "%c", 32 + int(s / 65536) % 90 } }' > src/noise.bin
touch -d '2021-06-15 13:45:30 UTC' src/docs/readme.txt
touch -d '1999-12-31 23:59:58 UTC' "src/My Dir/hello.txt"
touch -d '1980-01-01 00:00:00 UTC' src/empty.bin
touch -d '2024-02-29 12:00:00 UTC' src/noise.bin
cd src
FILES="docs/readme.txt empty.bin noise.bin"

# ---- create, list, test, extract --------------------------------------------------------
run 0 c ../one.q $FILES "My Dir/hello.txt"
run 0 l ../one.q
cmp -s out.txt "$EXPECTED/list.txt" || fail "listing differs: $(cat out.txt)"
run 0 l --json ../one.q
cmp -s out.txt "$EXPECTED/list.json" || fail "JSON listing differs: $(cat out.txt)"
run 0 t ../one.q
same_text out.txt "4 entries OK" "test output"
cd ..

run 0 x one.q -d out
for f in docs/readme.txt empty.bin noise.bin "My Dir/hello.txt"; do
  cmp -s "src/$f" "out/$f" || fail "extracted $f differs"
done
[ ! -s err.txt ] || fail "extract stderr: $(cat err.txt)"
# The file times are the entries' times, read as UTC.
[ "$(date -u -r out/docs/readme.txt '+%F %T')" = "2021-06-15 13:45:30" ] || fail "readme time"
[ "$(date -u -r "out/My Dir/hello.txt" '+%F %T')" = "1999-12-31 23:59:58" ] || fail "hello time"

# Named entries: whole stored name without regard to case, '/' for '\'.
run 0 x one.q -d named DOCS/README.TXT
[ "$(find named -type f | wc -l)" -eq 1 ] && cmp -s src/docs/readme.txt named/docs/readme.txt ||
  fail "named extraction"
run 2 x one.q -d named2 readme.txt
same_text err.txt "qarc: readme.txt: not in the archive" "unknown name"

# Without -d: the current directory.
mkdir here && cd here && run 0 x ../one.q empty.bin && cd ..
[ -f here/empty.bin ] && [ ! -s here/empty.bin ] || fail "extraction into the current directory"

# ---- volumes ------------------------------------------------------------------------------
cd src
run 0 c ../multi.q $FILES -v 500 -w 12
cd ..
[ -f multi.005 ] || fail "expected at least five volumes"
run 0 t multi.q
same_text out.txt "3 entries OK" "volume test output"
run 0 x multi.q -d vout
cmp -s src/noise.bin vout/noise.bin || fail "noise.bin across volumes"

mv multi.003 multi.003.away
run 2 t multi.q
same_text err.txt "qarc: multi.003: cannot open volume" "missing volume"
run 2 x multi.q -d vout2
same_text err.txt "qarc: multi.003: cannot open volume" "missing volume on extract"
mv multi.003.away multi.003

# A volume that carries another volume's number.
cp multi.004 multi.004.good
printf '\011\000' | dd of=multi.004 bs=1 conv=notrunc 2> /dev/null
run 2 t multi.q
same_text err.txt "qarc: multi.004: damaged archive" "misnumbered volume"
mv multi.004.good multi.004

# ---- damaged data -------------------------------------------------------------------------
cp one.q bad.q
size=$(wc -c < bad.q)
printf '\377\377\377\377' | dd of=bad.q bs=1 seek=$((size / 2)) conv=notrunc 2> /dev/null
# Garbage may also run the decoder past the end, where it asks for a bad.002.
for command in t x; do
  run 2 $command bad.q
  grep -q '^qarc: [a-z.]*: \(checksum mismatch\|damaged archive\)$' err.txt ||
    fail "damaged data ($command): $(cat err.txt)"
done

printf 'XX\000Z\000\000\020\000\000\000\000' > notarc.q
run 2 l notarc.q
same_text err.txt "qarc: notarc.q: damaged archive" "bad signature"
run 2 l missing.q
same_text err.txt "qarc: missing.q: cannot open volume" "missing archive"

# ---- names the reader would refuse are not stored -----------------------------------------
cd src
run 2 c ../up.q ../one.q
grep -q 'stays below the current directory' err.txt || fail "climbing name stored"
cd ..
[ ! -f up.q ] || fail "archive written despite a refused name"

# ---- usage --------------------------------------------------------------------------------
run 1
run 1 z one.q
run 1 l
run 1 l one.q two.q
run 1 x one.q -d
run 1 c only.q
run 1 c w.q src/empty.bin -w ten
run 2 c w.q src/empty.bin -w 30
same_text err.txt "qarc: w.q: window bits must be 10 to 21" "window bits"
run 1 c w.q src/empty.bin -m fast
run 2 c w.q src/empty.bin -m 10
same_text err.txt "qarc: w.q: level must be 1 (fastest) to 9 (smallest)" "level"
# Each level makes an archive that tests and extracts to the same files.
for level in 1 5 9; do
  cd src
  run 0 c "../m$level.q" $FILES -m $level
  cd ..
  run 0 t "m$level.q"
  same_text out.txt "3 entries OK" "test of level $level"
  run 0 x "m$level.q" -d "m$level"
  for f in $FILES; do cmp -s "src/$f" "m$level/$f" || fail "level $level: extracted $f differs"; done
done

if [ $failures -ne 0 ]; then
  echo "$failures failure(s)" >&2
  exit 1
fi
echo "all qarc command-line tests passed"
