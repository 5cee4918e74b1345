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
WORK=$(mktemp -d "${TMPDIR:-/tmp}/qarc-cli.XXXXXX")
trap 'rm -rf "$WORK"' EXIT
cd "$WORK" || exit 1
failures=0
export TZ=America/New_York  # UTC times must not depend on the zone; local ones do

fail() {
  printf 'FAIL: %s\n' "$*" >&2
  failures=$((failures + 1))
}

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
[ ! -e w.q ] || fail "an archive was written despite a bad argument"

# ---- create, list, test ------------------------------------------------------------------
check create 1 c tree.q src --comment 'made for the tests'
check list 0 l tree.q
check list_json 0 l --json tree.q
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
mv other/vol.0* . && mv vol.003 vol.003.away
check volume_missing_x 2 x vol.q -d vout2 < /dev/null
no_leftovers vout2 "missing volume"

# On a terminal (script(1) gives one) the user is asked: Enter retries, q stops.
if command -v script > /dev/null 2>&1; then
  status=0
  printf '\nq\n' | script -qec "'$QARC' t vol.q" tty.log > /dev/null 2>&1 || status=$?
  [ "$status" -eq 255 ] && [ "$(grep -c 'Insert the medium' tty.log)" -eq 2 ] ||
    fail "volume question on a terminal (exit $status): $(cat tty.log)"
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
fi
mv vol.003.away vol.003

# ---- damaged data, a name that would leave DIR ----------------------------------------------
cp tree.q bad.q
size=$(wc -c < bad.q)
printf '\377\377\377\377\377\377\377\377' | dd of=bad.q bs=1 seek=$((size - 200)) conv=notrunc 2> /dev/null
check damaged_test 2 t bad.q
check damaged_extract 2 x bad.q -d bad
[ -f bad/src/docs/readme.txt ] || fail "entries before the damage were not extracted"
[ ! -e bad/src/noise.bin ] || fail "a damaged entry left a file"
no_leftovers bad "damaged entry"

# The same archive with the stored name "src\docs\readme.txt" turned into "..\xdocs\readme.txt".
cp tree.q escape.q
offset=$(grep -abo 'src.docs.readme' escape.q | head -n 1 | cut -d: -f1)
printf '..\\x' | dd of=escape.q bs=1 seek="$offset" conv=notrunc 2> /dev/null
check escape 2 x escape.q -d esc
[ ! -e xdocs ] && [ ! -e esc/xdocs ] && [ -f esc/src/noise.bin ] || fail "escaping name"

# ---- a full disk, Ctrl-C: nothing partial is left ------------------------------------------
QARC_TEST_SHORT_WRITES_FROM=2 check disk_full 2 x tree.q -d full
[ "$(find full -type f | wc -l)" -eq 1 ] || fail "disk full: files left: $(find full -type f)"
no_leftovers full "disk full"
QARC_TEST_SHORT_WRITES_FROM=1 check disk_full_create 2 c full.q src/noise.bin
[ -z "$(ls full.q* 2> /dev/null)" ] || fail "disk full: a partial archive was left"
# Ctrl-C inside docs/readme.txt: the entries before it stay, nothing of it is left.
QARC_TEST_INTERRUPT_AT=6 check interrupt 255 x tree.q -d stop
[ ! -e stop/src/docs/readme.txt ] && [ -f stop/src/caf*.txt ] || fail "Ctrl-C: $(find stop -type f)"
no_leftovers stop "Ctrl-C"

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
mkdir self && cp src/noise.bin self/ && : > self/all.q.qtmp
(cd self && "$QARC" c -v 4k all.q . 2> /dev/null && "$QARC" c -v 4k all.q . 2> /dev/null)
"$QARC" l self/all.q > self.txt
grep -q ' noise\.bin$' self.txt && ! grep -q ' all\.' self.txt || fail "archive packed itself: $(cat self.txt)"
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
mkdir folder.q
check no_archive 2 l missing.q
check folder_archive 2 t folder.q
check not_archive 2 x text.q
if [ -w /dev/full ]; then
  status=0
  "$QARC" l tree.q > /dev/full 2> full.err || status=$?
  [ "$status" -eq 2 ] && grep -q 'standard output: write error' full.err ||
    fail "output to a full disk (exit $status): $(cat full.err)"
fi

# ---- attached option values, patterns for l and t, non-ASCII and folder patterns -----------
check attached 1 c -m9 -w12 -v1440k att.q src
mkdir other3 && mv vol.0* other3/
check volume_dir_attached 0 t --volume-dir=other3 vol.q
mv other3/vol.0* .
check list_pattern 0 l tree.q "SRC/CAF$(printf '\303\211').TXT" src/docs
check test_pattern 1 t tree.q src/docs 'nothing*'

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
