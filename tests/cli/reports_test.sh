#!/bin/sh
# Command-line tests of what t, x, e and p report about each entry and each volume, in
# three tables: the SHA-256 list beside an archive (an entry whose digest differs is
# damaged whatever its 16-bit checksum says; a list that disagrees with the table or is
# malformed is an error), the one state each entry of an extraction ends in (the report,
# --json and the exit code agreeing, a damaged copy under a free name), and the volume
# named when a set is cut, shortened or missing a volume; with MAKE_TEST_STUB (a build
# with qarc media), the list qarc media writes and its verify checks. Usage:
# reports_test.sh QARC [MAKE_TEST_STUB] (QARC the test build, whose fault hooks are read
# from the environment).
set -u
QARC=$1
MAKE_STUB=${2:-}
. "$(dirname "$0")/test_lib.sh"
begin_work reports
export TZ=UTC


# run NAME EXIT ARGS...: runs qarc; its exit code must be EXIT. Output in NAME.out/.err.
run() {
  name=$1 want=$2
  shift 2
  "$QARC" "$@" > "$name.out" 2> "$name.err"
  got=$?
  [ "$got" -eq "$want" ] || fail "$name: qarc $* exited $got, expected $want: $(cat "$name.err")"
}

# has NAME STREAM TEXT: the output holds the line part TEXT (a fixed string).
has() {
  grep -qF -- "$3" "$1.$2" || fail "$1: std$2 lacks '$3': $(cat "$1.$2")"
}
lacks() {
  ! grep -qF -- "$3" "$1.$2" || fail "$1: std$2 has '$3': $(cat "$1.$2")"
}

# states NAME: the JSON report's states in table order, ',' between them, '_' for blanks.
states() {
  sed 's/.*"state": "\([a-z ]*\)".*/\1/' "$1.out" | tr ' ' _ | tr '\n' ',' | sed 's/,$//'
}

# flipxor FILE OFFSET MASK: the byte at OFFSET of FILE XORed with MASK, in place.
flipxor() {
  byte=$(od -An -tu1 -j "$2" -N 1 "$1" | tr -d ' ')
  printf "\\$(printf '%03o' $((byte ^ $3)))" | dd of="$1" bs=1 seek="$2" conv=notrunc 2> /dev/null
}

# ---- the tree: four entries, the second's name the first's with .damaged after it --------------
mkdir -p src/sub
i=0
while [ $i -lt 600 ]; do echo "line $i of the first part: $((i * i % 977))"; i=$((i + 1)); done > src/part1.txt
printf 'the real bytes of another entry\n' > src/part1.txt.damaged
seq 1 3000 > src/sub/numbers.txt
printf 'last\n' > src/zlast.txt
touch -d '2020-01-02 03:04:06' src/part1.txt src/part1.txt.damaged src/sub/numbers.txt src/zlast.txt
"$QARC" c -q tree.q src > /dev/null 2>&1 || fail "tree.q"
# The list as sha256sum writes it in the folder an extraction goes to.
(sha256sum src/part1.txt src/part1.txt.damaged src/sub/numbers.txt src/zlast.txt) > tree.list

# listed ARCHIVE LIST: ARCHIVE's digest list is LIST.
listed() { cp "$2" "$1.sha256"; }
# wrong LINE: tree.list with the first digit of line LINE changed.
wrong() {
  awk -v n="$1" 'NR == n { c = substr($0, 1, 1); $0 = (c == "0" ? "1" : "0") substr($0, 2) } 1' tree.list
}

# ---- 1. the SHA-256 list ------------------------------------------------------------------------
# Equal changes 16 bytes apart leave the 16-bit checksum as it was: an archive of such a
# changed file, under the same name and time, is the same archive damaged in a way its
# checksum cannot see. Only the list tells.
cp src/sub/numbers.txt numbers.orig
flipxor src/sub/numbers.txt 100 4 && flipxor src/sub/numbers.txt 116 4
touch -d '2020-01-02 03:04:06' src/sub/numbers.txt
"$QARC" c -q collide.q src > /dev/null 2>&1 || fail "collide.q"
cp numbers.orig src/sub/numbers.txt && touch -d '2020-01-02 03:04:06' src/sub/numbers.txt
run collide_alone 0 t collide.q
has collide_alone out "4 entries OK"  # the format's own check passes: the premise
cp tree.q ok.q && listed ok.q tree.list
cp collide.q coll.q && listed coll.q tree.list
cp tree.q digit.q && wrong 3 > digit.q.sha256
cp tree.q badline.q && { cat tree.list; echo 'not a digest line'; } > badline.q.sha256
cp tree.q unlisted.q && sed '4d' tree.list > unlisted.q.sha256
cp tree.q extra.q && { cat tree.list; sed -n '4s|src/zlast.txt|src/gone.txt|p' tree.list; } > extra.q.sha256
cp tree.q renamed.q && sed 's|src/zlast.txt|src/zlest.txt|' tree.list > renamed.q.sha256
cp tree.q crlf.q && sed 's/$/\r/' tree.list > crlf.q.sha256
cp tree.q star.q && sed 's/  src/ *src/' tree.list > star.q.sha256
cp tree.q folder.q && mkdir folder.q.sha256
cp tree.q pipe.q && mkfifo pipe.q.sha256
cp tree.q dangling.q && ln -s gone.list dangling.q.sha256
# case ARCHIVE EXIT STATES (t --keep-going --json) TEXT (on standard error; - for none)
while read -r case archive want want_states text; do
  run "$case" "$want" t --keep-going --json "$archive"
  [ "$(states "$case")" = "$want_states" ] || fail "$case: states $(states "$case"), expected $want_states"
  if [ "$text" = - ]; then
    [ ! -s "$case.err" ] || fail "$case: $(cat "$case.err")"
  else
    has "$case" err "$(echo "$text" | tr _ ' ')"
  fi
done << 'EOF'
list_ok       ok.q       0 ok,ok,ok,ok             -
list_collide  coll.q     2 ok,ok,damaged,ok        src/sub/numbers.txt:_damaged:_its_SHA-256_differs_from_the_one_in_coll.q.sha256
list_digit    digit.q    2 ok,ok,damaged,ok        src/sub/numbers.txt:_damaged
list_badline  badline.q  2 ok,ok,ok,ok             badline.q.sha256:_line_5:_not_a_SHA-256_line
list_unlisted unlisted.q 2 ok,ok,ok,ok             src/zlast.txt:_not_in_unlisted.q.sha256
list_extra    extra.q    2 ok,ok,ok,ok             extra.q.sha256:_lists_src/gone.txt,_which_the_archive_does_not_hold
list_renamed  renamed.q  2 ok,ok,ok,ok             renamed.q.sha256:_lists_src/zlest.txt
list_crlf     crlf.q     0 ok,ok,ok,ok             -
list_star     star.q     0 ok,ok,ok,ok             -
list_folder   folder.q   2 ok,ok,ok,ok             folder.q.sha256:_not_a_file
list_pipe     pipe.q     2 ok,ok,ok,ok             pipe.q.sha256:_not_a_file
list_dangling dangling.q 2 ok,ok,ok,ok             dangling.q.sha256:_a_link_to_a_file_that_is_not_there
EOF
# An entry not chosen is decoded to reach the ones after it, not held to the list.
run list_unchosen 0 x coll.q -d unchosen src/zlast.txt
cmp -s src/zlast.txt unchosen/src/zlast.txt || fail "list_unchosen: src/zlast.txt not extracted"
# t says OK only where nothing is wrong; without --keep-going the damaged entry stops it.
run list_collide_t 2 t coll.q
lacks list_collide_t out "entries OK"
has list_collide_t out "  damaged      $(printf '%10u' "$(wc -c < src/sub/numbers.txt)")  src/sub/numbers.txt  (volume 1)"
run list_badline_t 2 t badline.q
lacks list_badline_t out "entries OK"
# x never writes the damaged entry under its name; p --keep-going never prints it.
run list_collide_x 2 x --keep-going coll.q -d collx
[ ! -e collx/src/sub/numbers.txt ] && cmp -s src/zlast.txt collx/src/zlast.txt ||
  fail "list_collide_x: $(find collx -type f)"
run list_collide_p 2 p --keep-going coll.q
cat src/part1.txt src/part1.txt.damaged src/zlast.txt | cmp -s - list_collide_p.out ||
  fail "list_collide_p: damaged bytes printed"
# The list is found inside a disc image as the volumes are.
if command -v xorriso > /dev/null 2>&1; then
  mkdir -p disc && cp coll.q coll.q.sha256 disc/
  xorriso -as mkisofs -quiet -R -J -o disc.iso disc > /dev/null 2>&1 || fail "xorriso"
  run list_image 2 t --keep-going --json disc.iso
  [ "$(states list_image)" = "ok,ok,damaged,ok" ] || fail "list_image: $(states list_image)"
  # Bytes appended to an image are named, as bytes after an archive's data are: exit 1.
  mkdir -p okdisc && cp ok.q ok.q.sha256 okdisc/
  xorriso -as mkisofs -quiet -R -J -o okdisc.iso okdisc > /dev/null 2>&1 || fail "xorriso"
  run image_whole 0 t okdisc.iso
  cp okdisc.iso appended.iso && printf 'junk after the image' >> appended.iso
  run image_appended 1 t appended.iso
  has image_appended err "appended.iso: 20 bytes after the end of the disc image: no part of it"
  has image_appended out "4 entries OK"
fi

# A folder of several archives: a problem of an entry says which archive holds it.
mkdir -p twoarch && cp ok.q twoarch/ && cp coll.q coll.q.sha256 twoarch/ && rm twoarch/ok.q.sha256 2> /dev/null
run two_archives 2 t --keep-going twoarch
has two_archives err "qarc: twoarch/coll.q: src/sub/numbers.txt: damaged"

# ---- 2. one true state per entry of an extraction ---------------------------------------------------
# x, --json: the states; the report's count; what the destination holds.
mkdir -p keepdir/src && printf 'mine\n' > keepdir/src/zlast.txt
run state_kept 1 x --json -n ok.q -d keepdir
[ "$(states state_kept)" = "written,written,written,kept_existing" ] || fail "state_kept: $(states state_kept)"
grep -q mine keepdir/src/zlast.txt || fail "state_kept: the existing file was replaced"
# A folder in the way of a file: kept where nothing may be replaced, and where it may,
# that entry failed; the others are written.
mkdir -p wayout/src/zlast.txt
run state_in_the_way 1 x --json ok.q -d wayout
[ "$(states state_in_the_way)" = "written,written,written,kept_existing" ] || fail "state_in_the_way: $(states state_in_the_way)"
run state_in_the_way_o 2 x --json -o ok.q -d wayout
[ "$(states state_in_the_way_o)" = "written,written,written,failed" ] || fail "state_in_the_way_o: $(states state_in_the_way_o)"
has state_in_the_way_o err "wayout/src/zlast.txt: a directory is in the way"
# A damaged entry's copy takes no other entry's name and no existing file's: part1.txt's
# copy cannot be part1.txt.damaged (an entry) nor part1.txt.2.damaged (there already).
cp tree.q copy.q && wrong 1 > copy.q.sha256
mkdir -p copyout/src && printf 'there before\n' > copyout/src/part1.txt.2.damaged
run state_copy 2 x --json --keep-going --keep-damaged copy.q -d copyout
[ "$(states state_copy)" = "damaged_copy,written,written,written" ] || fail "state_copy: $(states state_copy)"
has state_copy out '"copy": "copyout/src/part1.txt.3.damaged"'
cmp -s src/part1.txt.damaged copyout/src/part1.txt.damaged || fail "state_copy: another entry's file taken"
cmp -s src/part1.txt copyout/src/part1.txt.3.damaged || fail "state_copy: the copy's bytes"
grep -q 'there before' copyout/src/part1.txt.2.damaged || fail "state_copy: an existing file replaced"
[ ! -e copyout/src/part1.txt ] || fail "state_copy: damaged entry under its own name"
run state_copy_text 2 x --keep-going --keep-damaged -o copy.q -d copyout2
has state_copy_text out "  damaged copy  "
has state_copy_text out "src/part1.txt  (volume 1), kept as copyout2/src/part1.txt.2.damaged"
has state_copy_text out "  3 written, 0 damaged, 1 damaged copy, 0 not reached"
# A name refused, a disk that fills up, a stop: failed, failed, not reached.
cp tree.q esc.q
offset=$(grep -abo 'src.sub.numbers' esc.q | head -n 1 | cut -d: -f1)
printf '..\\' | dd of=esc.q bs=1 seek="$offset" conv=notrunc 2> /dev/null
run state_refused 2 x --json esc.q -d escout
[ "$(states state_refused)" = "written,written,failed,written" ] || fail "state_refused: $(states state_refused)"
# Names no file should take, each refused with its own reason, the name shown escaped:
# "src\sub\numbers.txt" with its folder part "sub" replaced.
while read -r case bytes reason; do
  cp tree.q "$case.q"
  offset=$(grep -abo 'src.sub.numbers' "$case.q" | head -n 1 | cut -d: -f1)
  printf "$bytes" | dd of="$case.q" bs=1 seek=$((offset + 4)) conv=notrunc 2> /dev/null
  run "$case" 2 x --json "$case.q" -d "${case}out"
  [ "$(states "$case")" = "written,written,failed,written" ] || fail "$case: $(states "$case")"
  has "$case" err "$(echo "$reason" | tr _ ' ')"
  lacks "$case" err "$(printf '\033')"
  [ "$(find "${case}out" -type f | wc -l)" -eq 3 ] || fail "$case: $(find "${case}out" -type f)"
done << 'EOF'
name_esc  a\033b   refused:_the_name_holds_a_control_character
name_del  a\177b   refused:_the_name_holds_a_control_character
name_nl   a\nb     refused:_the_name_holds_a_control_character
name_dots ...       refused:_a_part_of_the_name_made_of_dots_('...'),_which_Windows_reads_as_'..'
EOF
QARC_TEST_SHORT_WRITES_FROM=2 run state_full 2 x --json tree.q -d fullout
case "$(states state_full)" in
  *failed*not_reached) ;;
  *) fail "state_full: $(states state_full)" ;;
esac
# A stop (Ctrl-C at the Nth report of progress) after the first entry is in place: the
# entries after it are not reached.
n=2 stopped=""
while [ $n -lt 40 ] && [ -z "$stopped" ]; do
  rm -rf stopout
  status=0
  QARC_TEST_INTERRUPT_AT=$n "$QARC" e --json tree.q -d stopout > state_stop.out 2> /dev/null || status=$?
  case "$status $(states state_stop)" in
    "255 written,"*not_reached) stopped=$n ;;
  esac
  n=$((n + 1))
done
[ -n "$stopped" ] && [ "$(find stopout -type f | wc -l)" -eq "$(grep -c '"written"' state_stop.out)" ] ||
  fail "state_stop: no stop after the first entry: $(states state_stop)"
# t counts ok, x counts written.
run state_count_t 2 t --keep-going copy.q
has state_count_t out "  3 ok, 1 damaged, 0 not reached"

# ---- 3. the volume named when a set is damaged ------------------------------------------------------
seq 1 40000 | sed 's/$/ of the numbers that fill the volumes/' > big.txt
"$QARC" c -q -v 16k set.q big.txt > /dev/null 2>&1 || fail "set.q"
[ -f set.004 ] || fail "set.q: expected four volumes or more: $(ls set.*)"
last=$(ls set.0* | tail -n 1)
# make NAME: a copy of the set in folder NAME.
make() { rm -rf "$1" && mkdir "$1" && cp set.q set.0* "$1/"; }
make cutmid && head -c 9000 set.002 > cutmid/set.002
make gap && rm gap/set.002
make cutlast && head -c 100 "$last" > "cutlast/$last"
make tail && rm "tail/$last"
make lonely && rm lonely/set.0*
make onebyte && head -c 1 set.003 > onebyte/set.003
# Past the set's end: a volume after the last (here one that even carries its number) and
# bytes added to the last. The entries are whole: a warning, the extraction still usable.
next=$(printf 'set.%03d' $(($(echo "$last" | sed 's/^set\.0*//') + 1)))
make stray && printf '\005\000from another set' > "stray/$next"
make appended && printf 'junk' >> "appended/$last"
# case FOLDER EXIT TEXT (standard error) TEXT (not on standard error; - for none)
while read -r case want text not; do
  run "$case" "$want" t --keep-going "$case/set.q"
  has "$case" err "$(echo "$text" | tr _ ' ')"
  [ "$not" = - ] || lacks "$case" err "$(echo "$not" | tr _ ' ')"
done << EOF
cutmid  2 cutmid/set.002:_cut_short:_9000_bytes,_where_the_volumes_before_the_set's_last_hold_16384 does_not_exist
gap     2 gap/set.002:_volume_does_not_exist -
cutlast 2 cutlast/$last:_the_data_runs_past_its_end does_not_exist
tail    2 tail/$last:_volume_does_not_exist -
lonely  2 lonely/set.q:_the_data_runs_past_its_end_and_there_is_no_lonely/set.002 -
onebyte 2 onebyte/set.003 -
stray   1 stray/$next:_a_volume_past_the_end_of_the_archive's_data,_which_ends_in_stray/$last -
appended 1 appended/$last:_4_bytes_after_the_end_of_the_archive's_data -
EOF
# The damaged copy of big.txt holds the bytes decoded before the data ended, and only
# those: a true beginning of the file, no zeros decoded from the missing volume after it,
# and its count of bytes in the report.
for case in gap tail; do
  run "copy_$case" 2 x --json --keep-going --keep-damaged "$case/set.q" -d "copy_$case"
  copy="copy_$case/big.txt.damaged"
  bytes=$(sed -n 's/.*"copyBytes": \([0-9]*\).*/\1/p' "copy_$case.out")
  [ -s "$copy" ] && [ "$(wc -c < "$copy")" = "$bytes" ] && [ "$bytes" -lt "$(wc -c < big.txt)" ] &&
    head -c "$bytes" big.txt | cmp -s - "$copy" ||
    fail "copy_$case: $(wc -c < "$copy" 2> /dev/null) bytes in the copy, $bytes reported: $(cat "copy_$case.out")"
done
# A header whose count of entries was turned to 0 while its data stays: no command takes
# it for an empty archive (no "0 entries OK", no empty listing, exit 0); the header is
# named as damaged, and x and e make nothing.
cp tree.q zero.q && printf '\000\000' | dd of=zero.q bs=1 seek=4 conv=notrunc 2> /dev/null
for command in l "l --json" t "t --json" p "x -d zeroout" "e -d zeroout"; do
  name=zero_$(echo "$command" | tr -d ' -')
  run "$name" 2 $command zero.q
  has "$name" err "zero.q: damaged header: it counts no entries, but"
  lacks "$name" out "OK"
  lacks "$name" out "0 files"
  [ ! -e zeroout ] || fail "$name: made $(find zeroout)"
done
run stray_x 1 x stray/set.q -d strayout
cmp -s big.txt strayout/big.txt || fail "stray_x: the set beside a stray volume did not extract whole"
cp tree.q tail1.q && printf 'x' >> tail1.q
run tail1 1 p tail1.q
has tail1 err "tail1.q: 1 byte after the end of the archive's data"
has cutmid out "the data ended in cutmid/set.002, which is cut short"
has cutlast out "the data ended at the end of cutlast/$last, the last of"
# Without --keep-going the cut volume is named as soon as the damage behind it is met.
run cutmid_stop 2 x cutmid/set.q -d cutout
has cutmid_stop err "cutmid/set.002: cut short"

# ---- 4. the list qarc media writes, and verify ----------------------------------------------------
if [ -n "$MAKE_STUB" ]; then
  "$MAKE_STUB" stub.exe || fail "test stub"
  mkdir -p payload/bin extra
  printf 'installer\n' > payload/install.exe
  printf 'uninstaller\n' > payload/qxuninst.exe
  seq 1 20000 > payload/bin/product.dat
  printf 'caf\303\251\n' > "payload/bin/caf$(printf '\303\251').txt"
  run media 0 media -q mdisc payload --stub stub.exe --iso mdisc.iso
  [ -f mdisc/install.q.sha256 ] && [ "$(wc -l < mdisc/install.q.sha256)" -eq 4 ] || fail "media: no list of four"
  run media_x 0 x mdisc/install.q -d mediaout
  (cd mediaout && sha256sum --quiet -c ../mdisc/install.q.sha256) > /dev/null 2>&1 ||
    fail "media: sha256sum -c of the extraction failed"
  run media_verify 0 media --verify mdisc payload
  has media_verify out "digests      4 files, each as install.q.sha256 lists it"
  run media_verify_image 0 media --verify mdisc.iso
  has media_verify_image out "digests      4 files, each as install.q.sha256 lists it"
  # A list line altered: the entry is damaged, whatever its checksum says.
  rm -rf copy && cp -r mdisc copy
  awk 'NR == 3 { c = substr($0, 1, 1); $0 = (c == "0" ? "1" : "0") substr($0, 2) } 1' mdisc/install.q.sha256 > copy/install.q.sha256
  run media_verify_list 2 media --verify copy payload
  has media_verify_list err ": damaged: its SHA-256 differs from the one in copy/install.q.sha256"
  # Inside an image, the list is named as the reading commands name a file in it, never by
  # the temporary folder the image's files are checked in (which goes, also at Ctrl-C).
  if command -v xorriso > /dev/null 2>&1; then
    xorriso -as mkisofs -quiet -R -J -V COPY -o copy.iso copy > /dev/null 2>&1 || fail "xorriso"
    rm -rf badline && cp -r mdisc badline && echo 'not a digest line' >> badline/install.q.sha256
    xorriso -as mkisofs -quiet -R -J -V BADLINE -o badline.iso badline > /dev/null 2>&1 || fail "xorriso"
    mkdir -p tmp
    while read -r case image text; do
      TMPDIR=$WORK/tmp run "$case" 2 media --verify "$image" payload
      has "$case" err "$(echo "$text" | tr _ ' ')"
      lacks "$case" err "qarc-"
      [ -z "$(ls tmp)" ] || fail "$case: left $(ls tmp)"
    done << 'EOF'
image_list_digit   copy.iso    damaged:_its_SHA-256_differs_from_the_one_in_copy.iso:install.q.sha256
image_list_badline badline.iso badline.iso:install.q.sha256:_line_5:_not_a_SHA-256_line
EOF
    has image_list_digit err "qarc: copy.iso:install.q: bin/"
    TMPDIR=$WORK/tmp QARC_TEST_INTERRUPT_AT=1 run image_stop 255 media --verify mdisc.iso payload
    [ -z "$(ls tmp)" ] || fail "image_stop: left $(ls tmp)"
  fi
  # An extra file may not take the list's name.
  printf 'mine\n' > extra/INSTALL.Q.SHA256
  run media_extra_list 2 media -q mdisc2 payload --stub stub.exe --extra extra
  [ ! -e mdisc2 ] || fail "media_extra_list: a disc was written"
fi

if [ $failures -ne 0 ]; then
  echo "$failures failure(s)" >&2
  exit 1
fi
echo "all report tests passed"
