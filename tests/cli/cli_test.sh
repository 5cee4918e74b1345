#!/bin/sh
# Command-line tests of qarc: standard output, standard error and the exit code of each
# case compared with tests/expected/CASE.out, CASE.err and the code given here, plus
# checks of the files each command leaves. Usage: cli_test.sh QARC EXPECTED_DIR
# (QARC is the test build, whose fault hooks are read from the environment).
# QARC_UPDATE_EXPECTED=1 writes the expected files from this run instead; read them over
# before committing.
set -u
QARC=$1
EXPECTED=$2
. "$(dirname "$0")/test_lib.sh"
begin_work cli
export TZ=America/New_York  # UTC times must not depend on the zone; local ones do
export QARC_TEST_SUMMARY_SECONDS=0.5  # the time in c's summary line, fixed for comparing


# check CASE EXIT ARGS...: runs qarc (from the current directory); its output must equal
# the expected files and its exit code EXIT.
check() {
  name=$1 want=$2
  shift 2
  "$QARC" "$@" > "$WORK/$name.out" 2> "$WORK/$name.err"
  got=$?
  [ "$got" -eq "$want" ] || fail "$name: qarc $* exited $got, expected $want: $(cat "$WORK/$name.err")"
  for stream in out err; do
    if [ "${QARC_UPDATE_EXPECTED:-0}" = 1 ]; then
      cp "$WORK/$name.$stream" "$EXPECTED/$name.$stream"
    elif ! cmp -s "$WORK/$name.$stream" "$EXPECTED/$name.$stream"; then
      fail "$name: std$stream differs:"
      diff "$EXPECTED/$name.$stream" "$WORK/$name.$stream" >&2
    fi
  done
}

no_leftovers() {  # no_leftovers DIR WHAT: no temporary file of an extraction is left
  leftovers=$(find "$1" -name '*.qtmp' 2> /dev/null)
  [ -z "$leftovers" ] || fail "$2: temporary files left: $leftovers"
}

# ---- the tree: text, binary, empty, blanks, a code-page name, an empty folder ----------
mkdir -p "src/docs" "src/My Dir" "src/empty dir"
i=0
while [ $i -lt 3000 ]; do echo "line $((i % 17)) of the readme"; i=$((i + 1)); done > src/docs/readme.txt
printf 'hello\n' > "src/My Dir/hello world.txt"
: > src/empty.bin
LC_ALL=C awk 'BEGIN { s = 7; for (i = 0; i < 40000; i++) { s = (s * 1103515245 + 12345) % 2147483648; printf "%c", int(s / 65536) % 256 } }' > src/noise.bin
printf 'caf\303\251\n' > "src/caf$(printf '\303\251').txt"
touch -d '2021-06-15 13:45:30 UTC' src/docs/readme.txt
touch -d '1999-12-31 23:59:58 UTC' "src/My Dir/hello world.txt"
touch -d '1980-01-01 00:00:00 UTC' src/empty.bin
touch -d '2024-02-29 12:00:00 UTC' src/noise.bin src/caf*.txt

# ---- help, version, bad arguments ------------------------------------------------------
check help 0 --help
check help_x 0 x --help
check help_c 0 c -h
# Each command's help names every option of its usage line and shows examples.
for command in l t x e p c; do
  "$QARC" $command --help > help.txt
  for option in $(sed -n '1,3p' help.txt | grep -o -- '-[-a-z]*[a-z]' | sort -u); do
    grep -q -- "^  $option" help.txt || fail "$command --help: $option is not explained"
  done
  grep -q "^Examples:" help.txt && grep -q "^  qarc $command " help.txt ||
    fail "$command --help: no examples"
done
check version 0 --version
# --help, the manual page and the option tables of docs/qarc.md and docs/media.md name the
# same commands and options; docs/qarc.md has a usage line for every command.
ROOT=$(cd "$EXPECTED/../../.." && pwd)
help_options=$( { "$QARC" --help | grep -o -- '--[a-z][a-z-]*'; echo -h
  for command in $("$QARC" --help | sed -n '/^Commands:/,/^$/p' | awk 'NF > 1 { print $1 }'); do
    "$QARC" $command --help | grep -E -o -- '^  -[-a-zA-Z]+'
  done; } | tr -d ' ' | sort -u)
man_options=$(sed -n '/^\.SH OPTIONS/,/^\.SH PATTERNS/p' "$ROOT/tools/qarc/qarc.1" | grep -A1 '^\.TP' |
  grep '^\.B' | sed 's/\\-/-/g' | grep -o -- ' -[-a-zA-Z]*' | tr -d ' ' | sort -u)
docs_options=$(cat "$ROOT/docs/qarc.md" "$ROOT/docs/media.md" | grep '^| `-' | cut -d'|' -f2 |
  grep -o -- '`-[-a-zA-Z]*' | tr -d '`' | sort -u)
[ "$help_options" = "$man_options" ] ||
  fail "options of --help and qarc.1 differ: $(echo "$help_options" | tr '\n' ' ') / $(echo "$man_options" | tr '\n' ' ')"
[ "$help_options" = "$docs_options" ] ||
  fail "options of --help and docs/ differ: $(echo "$help_options" | tr '\n' ' ') / $(echo "$docs_options" | tr '\n' ' ')"
for command in $("$QARC" --help | sed -n '/^Commands:/,/^$/p' | awk 'NF > 1 { print $1 }'); do
  grep -q -e "^\.B qarc $command\( \|$\)" -e "^\.RB | \" $command\"" "$ROOT/tools/qarc/qarc.1" ||
    fail "command $command is not in the synopsis of qarc.1"
  grep -q "^    qarc $command " "$ROOT/docs/qarc.md" || fail "command $command is not in docs/qarc.md"
done
check usage_none 7
check usage_command 7 z tree.q
check usage_option 7 l --bogus tree.q
check usage_create_alone 7 c only.q
check usage_value 7 x tree.q -d
check usage_window 7 c w.q src -w 30
check usage_level 7 c w.q src -m 0
check usage_volume 7 c w.q src -v 2
check usage_suffix 7 c w.q src -v 1x
check usage_codepage 7 l --codepage 999 tree.q
check usage_policy 7 x tree.q -n -o
check usage_twice 7 c w.q src -m 5 -m9
[ ! -e w.q ] || fail "an archive was written despite a bad argument"

# ---- create, list, test ------------------------------------------------------------------
check create 1 c tree.q src --comment 'made for the tests'
check list 0 l tree.q
check list_json 0 l --json tree.q
# Files named as followers that do not begin with their volume number are no part of the
# set: a one-volume archive is listed as one, with its own size.
"$QARC" c -q lone.q "src/My Dir/hello world.txt" && printf 'no volume' > lone.002 && printf '\002\000' > lone.003
check list_strays 0 l lone.q
rm lone.q lone.002 lone.003
check list_json_437 0 l --json --codepage 437 tree.q
check test 0 t tree.q

# ---- extract: the whole tree, times, overwrite policy ---------------------------------------
check extract 0 x tree.q -d out
diff -r src out/src > /dev/null 2>&1
rmdir "src/empty dir"
diff -r src out/src > /dev/null || fail "extracted tree differs from the source"
mkdir "src/empty dir"
[ "$(date -u -r out/src/docs/readme.txt '+%F %T')" = "2021-06-15 13:45:30" ] || fail "UTC time"
[ "$(date -u -r "out/src/My Dir/hello world.txt" '+%F %T')" = "1999-12-31 23:59:58" ] || fail "UTC time"
no_leftovers out "extract"

check local_time 0 x tree.q -d local --local-time src/docs/readme.txt
[ "$(date -r local/src/docs/readme.txt '+%F %T')" = "2021-06-15 13:45:30" ] || fail "local time"

echo changed > out/src/empty.bin
check keep 1 x tree.q -d out < /dev/null        # no terminal: never asks, keeps
grep -q changed out/src/empty.bin || fail "kept file was replaced"
check never 1 x tree.q -d out -n 'src/*.bin'
check overwrite 0 x tree.q -d out -o 'src/*.bin'
[ ! -s out/src/empty.bin ] || fail "-o did not replace the file"

# ---- patterns, flat extraction, printing -----------------------------------------------
check patterns 1 x tree.q -d pat '*.TXT' -x '*hello*' 'nothing*'
[ "$(find pat -type f | wc -l)" -eq 2 ] && [ -f pat/src/docs/readme.txt ] || fail "patterns"
check flat 0 e tree.q -d flat
[ "$(ls flat | wc -l)" -eq 5 ] && cmp -s "src/My Dir/hello world.txt" "flat/hello world.txt" ||
  fail "flat extraction"
# Two entries of one base name: a flat run never replaces its own first file, with -o or
# without, and names both entries.
mkdir -p twins/a twins/b && echo first > twins/a/f.txt && echo second > twins/b/f.txt
"$QARC" c -q twins.q twins/a/f.txt twins/b/f.txt && rm -r twins
check flat_twins 1 e twins.q -d twins_o -o
check flat_twins_keep 1 e twins.q -d twins_k < /dev/null
[ "$(cat twins_o/f.txt)" = first ] && [ "$(cat twins_k/f.txt)" = first ] || fail "flat twins: first file replaced"
rm -r twins.q twins_o twins_k
check print 0 p tree.q 'src/my dir/*' 'SRC\EMPTY.BIN'
cmp -s print.out "src/My Dir/hello world.txt" || fail "printed entries"

# ---- volumes: followers beside the first, elsewhere, missing -----------------------------
check create_volumes 1 c vol.q src -v 1k -w 12
[ -f vol.004 ] || fail "expected at least four volumes"
check volumes_test 0 t vol.q
mkdir other && mv vol.0* other/
check volume_missing 2 t vol.q < /dev/null
check volume_dir 0 x vol.q -d vout --volume-dir other
cmp -s src/noise.bin vout/src/noise.bin || fail "noise.bin across volumes"
# Every follower is looked for beside the first and in the folder, whichever the one
# before it was found in.
mv other/vol.003 .
check volume_dir_mixed 0 t vol.q --volume-dir other
mv vol.003 other/
mv other/vol.0* . && mv vol.003 vol.003.away
check volume_missing_x 2 x vol.q -d vout2 < /dev/null
no_leftovers vout2 "missing volume"

# On a terminal (script(1) gives one) the user is asked: Enter retries, q stops.
if command -v script > /dev/null 2>&1; then
  status=0
  printf '\nq\n' | script -qec "'$QARC' t vol.q" tty.log > /dev/null 2>&1 || status=$?
  [ "$status" -eq 255 ] && [ "$(grep -c 'Insert the medium' tty.log)" -eq 2 ] ||
    fail "volume question on a terminal (exit $status): $(cat tty.log)"
  # q at the question stops the run: the entry being read and those after it are not
  # reached (not damaged) in the report and in --json, and no damaged copy is made.
  for args in "t vol.q" "t --json vol.q" "x --json --keep-going --keep-damaged vol.q -d qout"; do
    status=0
    printf 'q\n' | script -qec "'$QARC' $args" tty.log > /dev/null 2>&1 || status=$?
    [ "$status" -eq 255 ] && grep -q 'not reached' tty.log && ! grep -q -e '"damaged' -e '^  damaged' -e ' [1-9][0-9]* damaged' -e 'data ended' tty.log ||
      fail "q at the volume question ($args, exit $status): $(cat tty.log)"
  done
  [ -z "$(find qout -name '*.damaged' 2> /dev/null)" ] || fail "q at the volume question made a damaged copy"
  # A wrong volume put in at the question is named with what is wrong with it: the one
  # before put in again, or a volume of another set (which the format cannot tell from
  # damage, met after it). The copy is made once the question is up.
  mkdir -p otherset && (cd otherset && "$QARC" c -q othr.q ../src/noise.bin -v 1k -w 12 > /dev/null 2>&1)
  while read -r case given text; do
    rm -f vol.003
    status=0
    (sleep 2; cp "$given" vol.003; printf '\n'; sleep 1; printf 'q\n') |
      script -qec "'$QARC' t vol.q" wrong.log > /dev/null 2>&1 || status=$?
    [ "$status" -eq 2 ] && grep -qF "$(echo "$text" | tr _ ' ')" wrong.log ||
      fail "wrong volume at the question, $case (exit $status): $(cat wrong.log)"
  done << 'EOF'
again   vol.002           vol.003:_begins_as_volume_2,_not_3:_the_wrong_volume_(one_read_before,_put_in_again?)
other   otherset/othr.003 (met_after_vol.003,_put_in_at_the_question:_a_volume_of_another_set?)
EOF
  rm -f vol.003
  echo kept > keep.bin && cp keep.bin out/src/empty.bin && cp keep.bin out/src/noise.bin
  status=0
  printf 'n\nA\n' | script -qec "'$QARC' x tree.q -d out 'src/*.bin'" tty.log > /dev/null 2>&1 ||
    status=$?
  [ "$status" -eq 1 ] && cmp -s keep.bin out/src/empty.bin && cmp -s src/noise.bin out/src/noise.bin ||
    fail "overwrite question on a terminal (exit $status): $(cat tty.log)"
  # c shows how far it has come on a terminal, and nothing under -q.
  script -qec "'$QARC' c tty.q src/noise.bin" tty.log > /dev/null 2>&1
  grep -q '0 B of .*src/noise.bin' tty.log || fail "no progress line from c: $(cat tty.log)"
  script -qec "'$QARC' c -q tty.q src/noise.bin" tty.log > /dev/null 2>&1
  ! grep -q 'B of' tty.log || fail "c -q printed progress: $(cat tty.log)"
  # Inside one large file the line moves, and it fits a narrow terminal.
  head -c 2000000 /dev/urandom > large.bin
  script -qec "stty cols 40; '$QARC' c -m 9 tty.q large.bin" tty.log > /dev/null 2>&1
  steps=$(tr '\r' '\n' < tty.log | grep -o '^ *[0-9]*% ' | sort -u | wc -l)
  widest=$(tr '\r' '\n' < tty.log | grep 'B of' | awk '{ if (length($0) > w) w = length($0) } END { print w + 0 }')
  [ "$steps" -ge 3 ] && [ "$widest" -le 39 ] ||
    fail "progress inside a file ($steps steps, $widest columns): $(cat tty.log)"
  rm -f large.bin tty.q
fi
mv vol.003.away vol.003

# ---- where c writes: through links, never over what is not a regular file or not its own -----
mkdir real && ln -s real/target.q link.q
check create_link 0 c -q link.q src/noise.bin
[ -L link.q ] && "$QARC" t real/target.q > /dev/null 2>&1 || fail "link.q was not written through"
mkdir folder.q && ln -s /dev/null null.q
check create_folder 2 c folder.q src/noise.bin
check create_device 2 c null.q src/noise.bin
[ -d folder.q ] && [ "$(readlink null.q)" = /dev/null ] || fail "a folder or device was replaced"
# a.b.q and a.c.q both continue as a.002: the second may not take the first one's followers.
check create_family 1 c -q a.b.q src -v 8k
check create_foreign 2 c a.c.q src -v 8k
[ ! -e a.c.q ] && "$QARC" t a.b.q > /dev/null 2>&1 || fail "a.b.q lost its followers to a.c.q"
# Its own followers it replaces, and those a shorter archive no longer needs it removes.
check create_longer 1 c -q long.q src -v 4k
[ -f long.003 ] || fail "expected at least three volumes of long.q"
check create_shorter 1 c -q long.q src -v 30k
[ ! -e long.002 ] && [ ! -e long.003 ] && "$QARC" t long.q > /dev/null 2>&1 || fail "old followers left: $(ls long.*)"
# Only the old set's own volumes, those that begin with their volume number, are replaced
# or removed: a user's file under a later follower's name stays, beside a shorter set, and
# a longer set stops at it with nothing written.
"$QARC" c -q own.q src -v 8k > /dev/null 2>&1
[ -f own.002 ] && [ ! -e own.009 ] || fail "expected between two and eight volumes of own.q"
# A user's file right after the set's last volume.
user=$(printf 'own.%03d' $(($(ls own.0* | wc -l) + 2)))
printf 'user notes\n' > "$user"
"$QARC" c -q own.q src/noise.bin > /dev/null 2>&1
cp own.q own.before
[ ! -e own.002 ] && [ "$(cat "$user")" = "user notes" ] || fail "a short set took a user's file: $(ls own.*)"
"$QARC" c -q own.q src -v 1k > own.out 2>&1 && fail "a long set wrote over a user's file"
grep -q "$user: exists and may belong to another archive" own.out || fail "$(cat own.out)"
[ "$(cat "$user")" = "user notes" ] && [ ! -e own.002 ] && cmp -s own.q own.before ||
  fail "a refused set left something or changed the old one: $(ls own.*)"
rm -f own.*
no_leftovers . "archive places"

# ---- damaged data, a name that would leave DIR ----------------------------------------------
cp tree.q bad.q
size=$(wc -c < bad.q)
printf '\377\377\377\377\377\377\377\377' | dd of=bad.q bs=1 seek=$((size - 200)) conv=notrunc 2> /dev/null
check damaged_test 2 t bad.q
check damaged_extract 2 x bad.q -d bad
[ -f bad/src/docs/readme.txt ] || fail "entries before the damage were not extracted"
[ ! -e bad/src/noise.bin ] || fail "a damaged entry left a file"
no_leftovers bad "damaged entry"
[ -d bad/src/docs ] || fail "the folder of an extracted file was taken back"

# Folders that a failed or stopped x or e made and left empty are taken back; one that was
# there before stays, and so does one that holds a file. deep.q holds one entry in two
# folders; dp.q is deep.q with that entry damaged.
mkdir -p deep/small && cp src/noise.bin deep/small/first.bin
"$QARC" c -q deep.q deep > /dev/null 2>&1 || fail "c deep.q"
cp deep.q dp.q
printf '\377\377\377\377\377\377\377\377' | dd of=dp.q bs=1 seek=$(($(wc -c < dp.q) / 2)) conv=notrunc 2> /dev/null
mkdir -p there_before
while read -r case hooks want command archive dest gone stays; do
  env $hooks "$QARC" $command -q "$archive" -d "$dest" > /dev/null 2>&1
  got=$?
  [ "$got" -eq "$want" ] || fail "$case: exit $got, expected $want"
  [ ! -e "$gone" ] || fail "$case: left $(find "$gone")"
  [ "$stays" = - ] || [ -d "$stays" ] || fail "$case: $stays was removed"
done << 'EOF'
damaged_x      NO_HOOK=1                2   x dp.q   made/out          made              -
damaged_e      NO_HOOK=1                2   e dp.q   flatdmg/out       flatdmg           -
damaged_before NO_HOOK=1                2   x dp.q   there_before/out  there_before/out  there_before
stopped_x      QARC_TEST_INTERRUPT_AT=1 255 x deep.q stopped/out       stopped           -
EOF

# The same archive with the stored name "src\docs\readme.txt" turned into "..\xdocs\readme.txt".
cp tree.q escape.q
offset=$(grep -abo 'src.docs.readme' escape.q | head -n 1 | cut -d: -f1)
printf '..\\x' | dd of=escape.q bs=1 seek="$offset" conv=notrunc 2> /dev/null
check escape 2 x escape.q -d esc
[ ! -e xdocs ] && [ ! -e esc/xdocs ] && [ -f esc/src/noise.bin ] || fail "escaping name"

# ---- salvage: --keep-going past damage, --keep-damaged, the per-entry report -----------------
# Six entries of text, so that a flipped bit can be placed well inside the coded data.
mkdir salv
for n in 1 2 3 4 5 6; do
  awk -v n=$n 'BEGIN { for (i = 0; i < 400; i++) printf "entry %d line %d: %d\n", n, i, (i * i * n) % 9973 }' > salv/part$n.txt
done
"$QARC" c -q salv.q salv > /dev/null 2>&1 || fail "salvage fixture"
salv_size=$(wc -c < salv.q)
# flip FILE OFFSET MASK: a copy of salv.q with the bits of MASK flipped in one byte.
flip() {
  cp salv.q "$1"
  byte=$(od -An -tu1 -j "$2" -N 1 salv.q | tr -d ' ')
  printf "\\$(printf '%03o' $((byte ^ $3)))" | dd of="$1" bs=1 seek="$2" conv=notrunc 2> /dev/null
}
# states FILE: the entries' states from the JSON report, one word each, in table order.
states() {
  "$QARC" t --keep-going --json "$1" 2> /dev/null | sed 's/.*"state": "\([a-z ]*\)".*/\1/' | tr ' ' _ | tr '\n' ' '
}
# Among flips of single bits in the first half of the coded data, find one that damages
# only raw bits (one entry damaged, every later one ok) and one that upsets the coded
# stream (two or more entries lost).
raw_at="" coded_at=""
offset=$((salv_size / 8))
while [ $offset -lt $((salv_size / 2)) ] && { [ -z "$raw_at" ] || [ -z "$coded_at" ]; }; do
  flip probe.q $offset 4
  got=$(states probe.q)
  damaged=$(echo "$got" | grep -o 'damaged' | wc -l)
  lost=$(echo "$got" | grep -o -e damaged -e not_reached | wc -l)
  if [ -z "$raw_at" ] && [ "$damaged" -eq 1 ] && [ "$lost" -eq 1 ] && ! echo "$got" | grep -q 'damaged $'; then
    raw_at=$offset
  elif [ -z "$coded_at" ] && [ "$lost" -ge 2 ]; then
    coded_at=$offset
  fi
  offset=$((offset + 7))
done
[ -n "$raw_at" ] && [ -n "$coded_at" ] || fail "no raw-bit ($raw_at) or coded-bit ($coded_at) flip found"
# The damage cases: what t reports and what x writes, with and without --keep-going.
for case in raw coded; do
  eval at=\$${case}_at
  [ -n "$at" ] || continue
  flip "$case.q" "$at" 4
  status=0
  "$QARC" x "$case.q" -d "$case-stop" > /dev/null 2>&1 || status=$?
  [ $status -eq 2 ] || fail "$case: x without --keep-going exited $status"
  status=0
  "$QARC" x --keep-going --keep-damaged "$case.q" -d "$case-out" > "$case.report" 2>&1 || status=$?
  [ $status -eq 2 ] || fail "$case: x --keep-going exited $status"
  # Nothing is written under an entry's own name unless it is the entry's true bytes.
  # (A run that saved nothing leaves no folder.)
  for file in $(cd "$case-out" 2> /dev/null && find . -type f ! -name '*.damaged'); do
    cmp -s "$file" "$case-out/$file" || fail "$case: $file written with wrong bytes"
  done
  # A damaged entry's bytes go to a copy when any came out; one damaged before its first
  # byte was decoded makes no copy, and the report says so: an empty copy would be
  # reported as bytes saved.
  [ -z "$(find "$case-out" -name '*.damaged' -size 0 2> /dev/null)" ] || fail "$case: an empty NAME.damaged kept"
  [ -n "$(find "$case-out" -name '*.damaged' 2> /dev/null)" ] || grep -q 'nothing recovered: no copy made' "$case.report" ||
    fail "$case: no NAME.damaged with --keep-damaged, and no word why: $(cat "$case.report")"
  for file in $(cd "$case-out" 2> /dev/null && find . -name '*.damaged'); do
    [ ! -e "$case-out/${file%.damaged}" ] || fail "$case: damaged $file also under its own name"
  done
  no_leftovers "$case-out" "$case damage"
  kept=$(find "$case-out" -type f ! -name '*.damaged' 2> /dev/null | wc -l)
  stopped=$(find "$case-stop" -type f 2> /dev/null | wc -l)
  [ "$kept" -ge "$stopped" ] || fail "$case: --keep-going recovered $kept entries, without it $stopped"
done
if [ -n "$coded_at" ]; then
  # Coded-bit damage in entries smaller than the window, none written out before its end:
  # the first damaged entry's copy still holds its bytes, right up to the damage.
  copy=$(cd coded-out 2> /dev/null && find . -name '*.damaged' | sort | head -n 1)
  [ -n "$copy" ] || fail "coded-bit damage: no copy of a small entry kept: $(cat coded.report)"
  original=${copy%.damaged}
  [ -s "coded-out/$copy" ] && [ "$(wc -c < "coded-out/$copy")" -le "$(wc -c < "$original")" ] &&
    [ "$(head -c 64 "coded-out/$copy")" = "$(head -c 64 "$original")" ] ||
    fail "coded-bit damage: $copy does not hold the entry's first bytes"
  # The disk fills up from that copy's first write on (each whole entry before it is one
  # write): the entry failed, the write error is said, and no part of a copy is left.
  whole=$(states coded.q | awk '{ for (i = 1; i <= NF && $i == "ok"; i++) n++ } END { print n + 0 }')
  status=0
  QARC_TEST_SHORT_WRITES_FROM=$((whole + 1)) "$QARC" x --json --keep-going --keep-damaged coded.q \
    -d coded-full > coded-full.out 2> coded-full.err || status=$?
  [ $status -eq 2 ] && ! grep -q 'damaged copy' coded-full.out && grep -q '"failed"' coded-full.out &&
    grep -q 'write error: No space left on device' coded-full.err &&
    [ -z "$(find coded-full -name '*.damaged' 2> /dev/null)" ] ||
    fail "coded-bit damage, disk full at the copy (exit $status): $(cat coded-full.out coded-full.err)"
  no_leftovers coded-full "coded-bit damage, disk full"
fi
if [ -n "$raw_at" ]; then
  # After raw-bit damage the entries after the damaged one come back.
  last_ok=$(find raw-out -type f ! -name '*.damaged' | sort | tail -n 1)
  [ "$(find raw-out -type f ! -name '*.damaged' | wc -l)" -eq 5 ] && [ -n "$last_ok" ] &&
    [ "$(find raw-stop -type f 2> /dev/null | wc -l)" -lt 5 ] || fail "raw-bit damage: later entries not recovered: $(cat raw.report)"
  grep -q '5 written, 0 damaged, 1 damaged copy, 0 not reached' raw.report || fail "raw-bit report: $(cat raw.report)"
fi
# A missing middle volume and a cut last volume: what was decoded before stays, the report
# says where the data ended; the JSON report has one object per entry.
mkdir cut && cp vol.q vol.0* cut/ && rm cut/vol.002
check salvage_missing_json 2 t --keep-going --json cut/vol.q
check salvage_missing 2 x --keep-going cut/vol.q -d cut/out
last=$(ls vol.0* | tail -n 1)
cp vol.0* cut/ && head -c $(($(wc -c < "$last") / 2)) "$last" > "cut/$last"
check salvage_truncated 2 t --keep-going cut/vol.q
status=0
"$QARC" x --keep-going cut/vol.q -d cut/out2 > /dev/null 2>&1 || status=$?
[ $status -eq 2 ] && cmp -s src/docs/readme.txt cut/out2/src/docs/readme.txt ||
  fail "truncated last volume: earlier entries not kept (exit $status)"
# p --keep-going prints only entries whose checksums match.
if [ -n "$raw_at" ]; then
  "$QARC" p --keep-going raw.q > raw.print 2> /dev/null
  cat $(cd raw-out && find . -type f ! -name '*.damaged' | sort | sed 's|^\./|raw-out/|') > raw.want
  [ "$(wc -c < raw.print)" -eq "$(wc -c < raw.want)" ] || fail "p --keep-going printed damaged bytes"
fi

# ---- archives inside a disc image made by another tool, and in a folder -------------------------
if command -v xorriso > /dev/null 2>&1; then
  mkdir -p disc/disk1 disc/disk2
  cp vol.q vol.0* disc/disk1/ && cp tree.q disc/disk2/tree.dat
  xorriso -as mkisofs -quiet -R -J -o disc.iso disc > /dev/null 2>&1 || fail "xorriso"
  check image_list 0 l disc.iso
  check image_extract 0 x disc.iso -d iso
  diff -r src/docs iso/disk1/vol.q/src/docs > /dev/null && cmp -s src/noise.bin iso/disk2/tree.dat/src/noise.bin ||
    fail "archives from the image differ from the source"
  check image_path 0 t disc.iso:disk1/vol.q
  check image_no_file 2 t disc.iso:disk1/none.q
  head -c 40000 disc.iso > cut.iso
  check image_truncated 2 l cut.iso
  # Cut only in the padding after the last file: every archive reads whole, but the run
  # fails on the cut image and says no OK, each way an archive of it is named.
  head -c $(($(wc -c < disc.iso) - 65536)) disc.iso > padcut.iso
  for input in padcut.iso padcut.iso:disk1/vol.q; do
    status=0
    "$QARC" t "$input" > padcut.out 2> padcut.err || status=$?
    [ "$status" -eq 2 ] && grep -q 'entries checked, none damaged; not OK: padcut.iso: the image is cut short' padcut.out &&
      ! grep -q ' OK$' padcut.out && grep -q 'padcut.iso: the image is cut short' padcut.err ||
      fail "t $input (exit $status): $(cat padcut.out padcut.err)"
  done
  check folder_archives 0 t disc
fi
# Inputs named by what is wrong with them, as the user gave them: a volume folder that is
# not there, an image cut before its volume descriptors, a device or a file that is no
# image before IMAGE:PATH's ':', a folder inside an image given as IMAGE:PATH.
mv vol.003 vol.003.gone
head -c 32768 /dev/zero > cut32k.iso
[ -f disc.iso ] && head -c 32768 disc.iso > cut32k.iso
while read -r case want text args; do
  "$QARC" $args > "$case.out" 2> "$case.err"
  got=$?
  [ "$got" -eq "$want" ] && grep -qF "$(echo "$text" | tr _ ' ')" "$case.err" ||
    fail "message $case: qarc $args exited $got: $(cat "$case.err")"
done << 'EOF'
no_volume_dir 2 qarc:_no/such/dir:_the_volume_folder_does_not_exist,_and_vol.003_is_not_beside_vol.q_either t vol.q --volume-dir no/such/dir
cut_32k       2 qarc:_cut32k.iso:_not_an_archive_of_this_kind,_and_too_short_for_a_disc_image:_32768_bytes         t cut32k.iso
device_image  2 qarc:_/dev/zero:_is_a_device,_not_a_file,_so_there_is_no_foo_inside_it_to_read                   l /dev/zero:foo
file_image    2 qarc:_tree.q:_is_not_a_disc_image,_so_there_is_no_src/a.txt_inside_it_to_read                  t tree.q:src/a.txt
EOF
if [ -f disc.iso ]; then
  "$QARC" t disc.iso:disk1 > folder_in_image.out 2> folder_in_image.err
  [ $? -eq 2 ] && grep -qF "qarc: disc.iso:disk1: a folder in the disc image, not a file (give disc.iso alone" folder_in_image.err ||
    fail "folder inside an image: $(cat folder_in_image.err)"
fi
mv vol.003.gone vol.003

# ---- a full disk, Ctrl-C: nothing partial is left ------------------------------------------
QARC_TEST_SHORT_WRITES_FROM=2 check disk_full 2 x tree.q -d full
[ "$(find full -type f | wc -l)" -eq 1 ] || fail "disk full: files left: $(find full -type f)"
no_leftovers full "disk full"
QARC_TEST_SHORT_WRITES_FROM=1 check disk_full_create 2 c full.q src/noise.bin
[ -z "$(ls full.q* 2> /dev/null)" ] || fail "disk full: a partial archive was left"
# Ctrl-C while c codes (its third report): no archive, no temporary file.
QARC_TEST_INTERRUPT_AT=3 check create_interrupt 255 c -v 8k stopped.q src
[ -z "$(ls stopped.* 2> /dev/null)" ] || fail "Ctrl-C in c left: $(ls stopped.*)"
no_leftovers . "Ctrl-C in c"
# Ctrl-C inside docs/readme.txt: the entries before it stay, nothing of it is left.
QARC_TEST_INTERRUPT_AT=6 check interrupt 255 x tree.q -d stop
[ ! -e stop/src/docs/readme.txt ] && [ -f stop/src/caf*.txt ] || fail "Ctrl-C: $(find stop -type f)"
no_leftovers stop "Ctrl-C"
# A closed terminal, a kill or Ctrl-\ stops x and c as Ctrl-C does: nothing half-written is left.
for signal in TERM HUP QUIT; do
  QARC_TEST_INTERRUPT_SIGNAL=$signal QARC_TEST_INTERRUPT_AT=6 "$QARC" x -q tree.q -d "stop_$signal" > /dev/null 2>&1
  got=$?
  [ "$got" -eq 255 ] || fail "SIG$signal in x: exit $got, expected 255"
  no_leftovers "stop_$signal" "SIG$signal in x"
  QARC_TEST_INTERRUPT_SIGNAL=$signal QARC_TEST_INTERRUPT_AT=3 "$QARC" c -q -v 8k "stopped_$signal.q" src > /dev/null 2>&1
  got=$?
  [ "$got" -eq 255 ] || fail "SIG$signal in c: exit $got, expected 255"
  [ -z "$(ls stopped_$signal.* 2> /dev/null)" ] || fail "SIG$signal in c left: $(ls stopped_$signal.*)"
  no_leftovers . "SIG$signal in c"
done
# A second Ctrl-C ends the run at once, and still leaves no temporary file and no archive.
for at in 1 2 3; do
  QARC_TEST_INTERRUPT_TWICE=1 QARC_TEST_INTERRUPT_AT=$at "$QARC" c -q -v 8k twice.q src > /dev/null 2> twice.err
  got=$?
  [ "$got" -eq 255 ] && [ "$(tail -n 1 twice.err)" = "qarc: stopped" ] ||
    fail "two stops at $at in c: exit $got: $(cat twice.err)"
  [ -z "$(ls twice.* 2> /dev/null | grep -v twice.err)" ] || fail "two stops at $at in c left: $(ls twice.*)"
  no_leftovers . "two stops at $at in c"
  QARC_TEST_INTERRUPT_TWICE=1 QARC_TEST_INTERRUPT_AT=$((at + 5)) "$QARC" x -q tree.q -d "twice_$at" > /dev/null 2>&1
  got=$?
  [ "$got" -eq 255 ] || fail "two stops at $at in x: exit $got"
  no_leftovers "twice_$at" "two stops at $at in x"
  # The folders x made go too, while nothing was put in them.
  [ -z "$(find "twice_$at" -type d -empty 2> /dev/null)" ] ||
    fail "two stops at $at in x left empty folders: $(find "twice_$at" -type d -empty)"
done

# ---- standard output sent into an input: refused before anything is written ---------------
# (">>" keeps the file; qarc would append its output to what it reads.) One line, exit 2,
# the input unchanged: the archive, a later volume, the digest list, a file being stored.
"$QARC" c -q -v 8k vols.q src/noise.bin 2> /dev/null && [ -f vols.002 ] || fail "vols.q: no second volume"
"$QARC" c -q digest.q src/docs && printf '%s  docs\\readme.txt\n' "$(sha256sum < src/docs/readme.txt | cut -d' ' -f1)" > digest.q.sha256
while IFS='|' read -r into args; do
  before=$(cksum < "$into")
  # shellcheck disable=SC2086
  "$QARC" $args >> "$into" 2> into.err
  got=$?
  [ "$got" -eq 2 ] && [ "$(wc -l < into.err)" -eq 1 ] && grep -q "^qarc: standard output: " into.err ||
    fail "output into $into ($args): exit $got: $(cat into.err)"
  [ "$(cksum < "$into")" = "$before" ] || fail "output into $into ($args): it was written to"
done << 'CASES'
tree.q|p tree.q
tree.q|l tree.q
vols.002|t vols.q
vols.002|x -q vols.q -d into_out
digest.q.sha256|p digest.q
src/noise.bin|c -q into.q src/docs src/noise.bin
CASES
[ ! -e into_out ] && [ ! -e into.q ] || fail "output into an input: something was written"
"$QARC" l tree.q >> listing.txt && [ -s listing.txt ] || fail "a listing appended to another file was refused"

# ---- names and inputs the format cannot hold -------------------------------------------------
mkdir odd && printf x > 'odd/what?.txt' && printf x > "odd/$(printf '\346\227\245').txt"
check bad_names 2 c odd.q odd
check missing_input 2 c none.q no-such-file
mkdir reserved && printf x > reserved/CON.txt && printf x > reserved/lpt3 && printf x > 'reserved/dot.'
printf x > "reserved/esc$(printf '\033')[2J.txt"
check reserved_names 2 c reserved.q reserved
mkdir cases && printf a > cases/Read.me && printf b > cases/READ.ME
check case_names 2 c cases.q cases
[ ! -e odd.q ] && [ ! -e none.q ] && [ ! -e reserved.q ] && [ ! -e cases.q ] ||
  fail "archive written despite a refused input"

# ---- inputs: climbing and absolute paths, normalised paths, the archive itself -------------
# As tar does: the leading '../' or '/' is left out of the stored name, with one warning.
(cd src && check climbing 1 c ../up.q ../tree.q "$WORK/src/empty.bin")
"$QARC" l up.q | grep -q ' tree\.q$' && "$QARC" l up.q | grep -Eq ' [^ ]*src\\empty\.bin$' ||
  fail "climbing inputs: $("$QARC" l up.q)"
# One file reached through two inputs and a path with '//' and '/./' is stored once.
check normalised 0 c norm.q 'src//docs/./' src/docs/readme.txt
"$QARC" l norm.q > norm.txt
[ "$(grep -c 'src\\docs\\readme.txt$' norm.txt)" -eq 1 ] && grep -q '  1 file$' norm.txt ||
  fail "normalised inputs: $(cat norm.txt)"
# The archive being written, its followers and temporaries are never packed into it.
mkdir self && cp src/noise.bin self/ && : > self/.qarc0000abcd.1.qtmp
(cd self && "$QARC" c -q -v 4k all.q . 2> /dev/null && "$QARC" c -q -v 4k all.q . 2> /dev/null)
"$QARC" l self/all.q > self.txt
grep -q ' noise\.bin$' self.txt && ! grep -q -e ' all\.' -e 'qtmp' self.txt || fail "archive packed itself: $(cat self.txt)"
# Only files that begin as the volume their name gives are the old set's: those a folder
# brings are left out with a warning naming them; a file that only bears a follower's
# name is the user's and is stored.
(cd self && "$QARC" c -q -v 4k all.q . > /dev/null 2>&1; "$QARC" c -q all.q . > ../self.out 2>&1
  echo "exit $?" >> ../self.out)
grep -q '^qarc: \./all\.002: volume 2 of an older archive named all\.q, left out$' self.out &&
  grep -q '^exit 1$' self.out || fail "old volumes walked: $(cat self.out)"
mkdir stray && head -c 3000 src/noise.bin > stray/z.002 && echo keep > stray/keep.txt
for inputs in stray "stray/z.002 stray/keep.txt"; do
  # shellcheck disable=SC2086 # two paths in one case of the list
  "$QARC" c -q stray/z.q $inputs > stray.out 2>&1 || fail "stray follower ($inputs): $(cat stray.out)"
  "$QARC" l stray/z.q | grep -q 'stray\\z\.002$' || fail "stray follower ($inputs) not stored: $("$QARC" l stray/z.q)"
  rm stray/z.q
done
# A digest list beside the archive: c warns, naming it, when it does not list the new
# entries (it stays: the user's file); a list of other files (sha256sum of the archive
# itself) is set aside by the readers with a warning, never failing a sound archive.
mkdir lists && echo one > lists/a.txt && echo two > lists/b.txt
(cd lists && "$QARC" c -q old.q a.txt && sha256sum a.txt > old.q.sha256 && echo 'three' > a.txt &&
  "$QARC" c -q old.q a.txt b.txt > ../stale.out 2>&1; echo "c exit $?" >> ../stale.out
  sha256sum a.txt b.txt > old.q.sha256 && "$QARC" c -q old.q a.txt b.txt >> ../stale.out 2>&1
  echo "c exit $?" >> ../stale.out
  sha256sum old.q > old.q.sha256
  "$QARC" t -q old.q > /dev/null 2>> ../stale.out; echo "t exit $?" >> ../stale.out
  "$QARC" x -q old.q -d out > /dev/null 2>> ../stale.out; echo "x exit $?" >> ../stale.out)
[ "$(grep -c '^qarc: old\.q\.sha256: lies beside the new archive but does not list its entries' stale.out)" -eq 1 ] &&
  [ "$(grep -c 'old\.q\.sha256: names none of the archive.s entries.*not used$' stale.out)" -eq 2 ] &&
  [ "$(grep '^[ctx] exit' stale.out | tr '\n' ' ')" = "c exit 1 c exit 0 t exit 1 x exit 1 " ] &&
  cmp -s lists/out/b.txt lists/b.txt || fail "digest lists beside c's archive: $(cat stale.out)"
# An unreadable file is left out with a warning; the others are stored. Needs a user that
# permissions hold back: as root, a run as nobody.
mkdir -p locked && printf a > locked/a.txt && printf b > locked/secret.txt && chmod 000 locked/secret.txt
as_user=""
[ "$(id -u)" -ne 0 ] || as_user="setpriv --reuid=65534 --regid=65534 --clear-groups"
if [ -z "$as_user" ] || command -v setpriv > /dev/null 2>&1; then
  chmod 777 "$WORK" locked
  status=0
  $as_user "$QARC" c locked.q locked > /dev/null 2> locked.err || status=$?
  [ "$status" -eq 1 ] && grep -q 'locked/secret.txt: skipped: cannot read: Permission denied' locked.err &&
    "$QARC" l locked.q | grep -q '  1 file$' || fail "unreadable input (exit $status): $(cat locked.err)"
  chmod 700 "$WORK"
fi

# ---- errors with their reason --------------------------------------------------------------
printf 'just text\n' > text.q
mkdir -p folder.q
check no_archive 2 l missing.q
check folder_archive 2 t folder.q
check not_archive 2 x text.q
if [ -w /dev/full ]; then
  status=0
  "$QARC" l tree.q > /dev/full 2> full.err || status=$?
  [ "$status" -eq 2 ] && grep -q 'standard output: write error' full.err ||
    fail "output to a full disk (exit $status): $(cat full.err)"
fi
# A reader that goes away (`| head`) is a write failure too: exit 2, not death by SIGPIPE,
# and no message, since the user closed the pipe on purpose. More than a pipe holds is
# written, and `true` reads none of it, so each write after it exits fails.
mkdir -p piped/many && seq 1 200000 > piped/lines.txt && (cd piped/many && seq 1 2500 | xargs touch)
"$QARC" c -q piped.q piped > /dev/null 2>&1 || fail "c piped.q"
for args in "p piped.q piped/lines.txt" "p --keep-going piped.q piped/lines.txt" "l piped.q" "l --json piped.q"; do
  { "$QARC" $args 2> pipe.err; echo $? > pipe.rc; } | true
  [ "$(cat pipe.rc)" -eq 2 ] && [ ! -s pipe.err ] ||
    fail "qarc $args | true: exit $(cat pipe.rc), expected 2 and nothing said: $(cat pipe.err)"
done

# ---- attached option values, patterns for l and t, non-ASCII and folder patterns -----------
check attached 1 c -m9 -w12 -v1440k att.q src
mkdir other3 && mv vol.0* other3/
check volume_dir_attached 0 t --volume-dir=other3 vol.q
mv other3/vol.0* .
check list_pattern 0 l tree.q "SRC/CAF$(printf '\303\211').TXT" src/docs
check test_pattern 1 t tree.q src/docs 'nothing*'
# Every command that takes patterns: one that matches no entry is a warning (exit 1)
# naming it, an exclusion (-x) as much as an inclusion; a pattern that matches in one
# archive of a folder and not in another matched something, as does an exclusion that
# matches only entries the inclusions left out. Patterns that leave no entry at all are
# said to (NONE).
mkdir pats && cp tree.q pats/ && "$QARC" c -q pats/lone.q "src/My Dir/hello world.txt" > /dev/null 2>&1
set -f  # the patterns reach qarc as they stand
while read -r case want subject command args; do
  rm -rf patout
  "$QARC" $command $args > "$case.out" 2> "$case.err"
  got=$?
  [ "$got" -eq "$want" ] || fail "pattern $case: qarc $command $args exited $got, expected $want: $(cat "$case.err")"
  if [ "$subject" = - ]; then
    [ ! -s "$case.err" ] || fail "pattern $case: warned: $(cat "$case.err")"
  elif [ "$subject" = NONE ]; then
    # Together the patterns leave no entry: said, and no OK nor file over nothing done.
    grep -qF "qarc: the patterns leave none of the" "$case.err" && ! grep -q "OK" "$case.out" &&
      [ ! -e patout ] || fail "pattern $case: $(cat "$case.out" "$case.err")"
  else
    grep -qF "qarc: $subject: no entry matches" "$case.err" || fail "pattern $case: $subject not named: $(cat "$case.err")"
  fi
done << 'EOF'
x_l         1 zz*    l tree.q -x zz*
x_json      1 zz*    l --json tree.q -x zz*
x_t         1 zz*    t tree.q -x zz*
x_x         1 zz*    x tree.q -q -d patout -x zz*
x_e         1 zz*    e tree.q -q -d patout -x zz*
x_p         1 zz*    p tree.q -x zz*
x_other     0 -      t tree.q src/docs/* -x *.bin
in_l        1 none*  l tree.q none*
in_e        1 none*  e tree.q -q -d patout none*
folder_one  0 -      t pats src/docs/*
folder_none 1 none*  x pats -q -d patout none*
all_t       1 NONE   t tree.q -x *
all_x       1 NONE   x tree.q -d patout -x *
all_e       1 NONE   e tree.q -d patout -x src
all_l       1 NONE   l tree.q -x *
all_folder  1 NONE   t pats -x src/*
EOF
set +f

# ---- a long name comes back out: the temporary name stays short -----------------------------
long=$(printf '%0250d' 0)
mkdir longname && printf x > "longname/$long"
"$QARC" c long.q longname > /dev/null 2>&1 && "$QARC" x long.q -d longout > /dev/null 2> long.err &&
  cmp -s "longname/$long" "longout/longname/$long" || fail "250-byte name: $(cat long.err)"

# ---- stored names with control characters are shown escaped ---------------------------------
cp tree.q ctl.q
offset=$(grep -abo 'src.empty.bin' ctl.q | head -n 1 | cut -d: -f1)
printf '\033[2J' | dd of=ctl.q bs=1 seek=$((offset + 4)) conv=notrunc 2> /dev/null
check control_names 0 l ctl.q
! grep -q "$(printf '\033')" control_names.out || fail "a control character reached the terminal"

# ---- each level round-trips -------------------------------------------------------------------
for level in 1 9; do
  check "level$level" 1 c "m$level.q" src -m $level
  "$QARC" x "m$level.q" -d "m$level" > /dev/null 2>&1 || fail "level $level: extract failed"
  cmp -s src/noise.bin "m$level/src/noise.bin" || fail "level $level: noise.bin differs"
done

if [ $failures -ne 0 ]; then
  echo "$failures failure(s)" >&2
  exit 1
fi
echo "all qarc command-line tests passed"
