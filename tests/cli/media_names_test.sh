#!/bin/sh
# Command-line tests of what qarc media promises about names, labels, times, pictures and
# its verify: every case a row of a table, each with its exit code and a word of its
# message. Usage: media_names_test.sh QARC MAKE_TEST_STUB (absolute paths).
set -u
QARC=$1
MAKE_STUB=$2
HERE=$(cd "$(dirname "$0")" && pwd)
. "$(dirname "$0")/test_lib.sh"
begin_work media-names
"$MAKE_STUB" stub.exe || { echo "cannot make the test stub" >&2; exit 1; }
S="--stub stub.exe"

make_payload() {  # make_payload DIR
  mkdir -p "$1/bin"
  printf 'installer\n' > "$1/install.exe"
  printf 'uninstaller\n' > "$1/qxuninst.exe"
  seq 1 3000 > "$1/bin/product.dat"
  touch -d '2020-05-06 07:08:10 UTC' "$1/install.exe" "$1/bin/product.dat"
}
long_name() {  # long_name N: a name of N characters ending in .txt
  printf '%0*d.txt' $(($1 - 4)) 0
}

# ---- a run of media: code, a word of its message, nothing left behind on a refusal ------
expect() {  # expect NAME CODE WORDS ARGS...: qarc ARGS (or $RUN ARGS) must end with CODE, WORDS in its output
  name=$1 want=$2 words=$3
  shift 3
  "${RUN:-$QARC}" "$@" > "$name.out" 2> "$name.err"
  got=$?
  [ "$got" -eq "$want" ] || fail "$name: exit $got, expected $want: $(cat "$name.err")"
  cat "$name.out" "$name.err" | grep -q -- "$words" || fail "$name: no '$words' in: $(cat "$name.out" "$name.err")"
  if [ "$want" -ge 2 ]; then
    [ ! -e out_disc ] && [ ! -e out.iso ] || fail "$name: something was written"
    leftovers=$(find . -name '*.qtmp')
    [ -z "$leftovers" ] || fail "$name: left $leftovers"
  fi
  rm -rf out_disc out.iso
}

# ---- names, labels, times and text that Windows can hold ----------------------------------
make_payload payload
make_payload backslash && printf 'x' > 'backslash/bin/a\b.txt'
make_payload casefold && printf 'file' > casefold/Docs && mkdir casefold/docs && printf 'x' > casefold/docs/x.txt
make_payload casefold2 && mkdir casefold2/Docs && printf 'x' > casefold2/Docs/x.txt && printf 'file' > casefold2/docs
make_payload folders && mkdir folders/Docs folders/docs && printf 'a' > folders/Docs/a && printf 'b' > folders/docs/b
make_payload old && touch -d '1975-03-01 12:00:00 UTC' old/bin/product.dat
mkdir accents long103 long104 semicolon twin1 twin2 empty_extra fifo_extra linked_extra
printf 'lisez\n' > "accents/Lisez-moi é.txt"
printf 'x' > "long103/$(long_name 103)"
printf 'x' > "long104/$(long_name 104)"
printf 'x' > 'semicolon/read;me.txt'
# Paths of 239 and 240 bytes: two folders of 100 characters and a file name of 37 and 38.
for n in 37 38; do
  folder="path$n/$(printf '%0100d' 0)/$(printf '%0100d' 1)"
  mkdir -p "$folder" && printf 'x' > "$folder/$(long_name "$n")"
done
printf 'one' > twin1/readme.txt && printf 'two' > twin2/readme.txt
mkdir empty_extra/nothing && printf 'x' > empty_extra/a.txt
printf 'x' > fifo_extra/a.txt && mkfifo fifo_extra/pipe
printf 'x' > linked_extra/a.txt && ln -s "$WORK/accents" linked_extra/folder
# Extra files are copied, not archived: past the archive's 2 GB an image's 4 GB less one
# byte is their limit (sparse files, nothing of them is read before the refusal).
mkdir big2g big4g far_extra && truncate -s 2147483648 big2g/big.bin && truncate -s 4294967296 big4g/big.bin
printf 'far\n' > far_extra/far.txt && touch -d '2300-01-01 00:00:00 UTC' far_extra/far.txt
make_payload dangling && ln -s missing-target dangling/bin/gone.dll

expect accent_extra      0 "label OUT_DISC, read back"       media $S out_disc payload --iso out.iso --extra accents
expect long_extra_103    0 "verified"                   media $S out_disc payload --iso out.iso --extra long103
expect long_extra_104    2 "longer than the 103"        media $S out_disc payload --iso out.iso --extra long104
expect semicolon_extra   2 "Joliet"                     media $S out_disc payload --iso out.iso --extra semicolon
expect path_239          0 "verified"                   media $S out_disc payload --iso out.iso --extra path37
expect path_240          2 "a path longer than"         media $S out_disc payload --iso out.iso --extra path38
expect path_240_no_image 0 "verified"                   media $S out_disc payload --extra path38
expect label_32          1 "Windows shows"              media $S out_disc payload --iso out.iso --label ABCDEFGHIJKLMNOPQRSTUVWXYZ012345
expect label_16          0 "label ABCDEFGHIJKLMNOP,"    media $S out_disc payload --iso out.iso --label ABCDEFGHIJKLMNOP
expect backslash_name    2 "folder separator"           media $S out_disc backslash
expect backslash_in_c    2 "folder separator"           c out.q backslash
expect file_folder_case  2 "name of the file"           media $S out_disc casefold
expect folder_file_case  2 "name of the folder"         media $S out_disc casefold2
expect file_folder_in_c  2 "name of the file"           c out.q casefold
expect folder_spellings  2 "differs only in case"       media $S out_disc folders
expect old_time          1 "outside the MS-DOS times"   media $S out_disc old
expect text_newline      7 "control character"          media $S out_disc payload --text "$(printf 'two\nlines')"
expect text_tab          7 "control character"          media $S out_disc payload --text "$(printf 'a\tb')"
expect extra_twins       2 "the same name as"           media $S out_disc payload --extra twin1 --extra twin2
expect extra_empty       1 "empty folder left out"      media $S out_disc payload --extra empty_extra
expect extra_fifo        1 "not a regular file"         media $S out_disc payload --extra fifo_extra
expect extra_folder_link 1 "not a regular file"         media $S out_disc payload --extra linked_extra
expect extra_2g          2 "more than 1M holds"         media $S out_disc payload --iso out.iso --extra big2g --medium 1M
expect extra_4g          2 "larger than an ISO 9660 image holds (4 GB less one byte)" \
  media $S out_disc payload --iso out.iso --extra big4g --medium dvd
expect extra_far_time    1 "outside the times a disc's directory holds (1900 to 2155): copied as 1980-01-01" \
  media $S out_disc payload --iso out.iso --extra far_extra
expect label_lower       0 "label LOWER_1 (given as lower_1), read back" media $S out_disc payload --iso out.iso --label lower_1
expect dangling_in_c     1 "gone.dll: skipped: cannot read: a link to missing-target" c out.q dangling
"$QARC" l out.q | grep -q "product.dat" || fail "c with a link to nothing: the other files not stored"
rm -f out.q
# The far file's copy carries the stand-in time, on the disc and in the image, and both verify.
"$QARC" media $S -q far_disc payload --iso far.iso --extra far_extra 2> /dev/null
[ "$(stat -c %Y far_disc/far.txt)" = 315532800 ] || fail "far time: the copy is dated $(stat -c %y far_disc/far.txt)"
"$QARC" media --verify -q far.iso payload --extra far_extra && "$QARC" media --verify -q far_disc payload --extra far_extra ||
  fail "far time: the disc does not verify"
# The default label: accents folded, "." taken as the current folder's name.
"$QARC" media $S "$(printf '\303\211t\303\251Disc')" payload --iso accented.iso > accented.out 2>&1
grep -q "label ETEDISC, read back" accented.out || fail "default label of an accented name: $(cat accented.out)"
mkdir dot_disc && (cd dot_disc && "$QARC" media --stub ../stub.exe . ../payload --iso ../dot.iso) > dot.out 2>&1
grep -q "label DOT_DISC, read back" dot.out || fail "default label of '.': $(cat dot.out)"
# The default stub: PREFIX/share/qsetup/setup.exe for PREFIX/bin/qarc, then setup.exe beside qarc.
mkdir -p prefix/bin prefix/share/qsetup && cp "$QARC" prefix/bin/qarc
RUN=prefix/bin/qarc
expect stub_nowhere      2 "not found in $WORK/prefix/share/qsetup/setup.exe and $WORK/prefix/bin/setup.exe" \
  media out_disc payload
cp stub.exe prefix/bin/setup.exe
expect stub_beside       0 "out_disc: verified"         media out_disc payload
printf 'MZ not this one' > prefix/share/qsetup/setup.exe
expect stub_share_first  2 "share/qsetup/setup.exe: not a setup.exe stub" media out_disc payload
unset RUN
# The accented and the longest names are in the Joliet tree that Windows reads, whole.
"$QARC" media $S -q names_disc payload --iso names.iso --extra accents --extra long103 ||
  fail "names disc: exit $?"
bsdtar --options 'iso9660:!rockridge' -tf names.iso > joliet.txt
grep -qx 'Lisez-moi é.txt' joliet.txt && grep -qx "$(long_name 103)" joliet.txt ||
  fail "Joliet names: $(cat joliet.txt)"
xorriso -indev names.iso -pvd_info 2> /dev/null | grep -q "Volume Id *: NAMES_DISC" || fail "names disc: label"
if "$QARC" media $S -q label_disc payload --iso label.iso --label ABCDEFGHIJKLMNOPQRSTUVWXYZ012345 2> /dev/null ||
  [ $? -eq 1 ]; then
  "$QARC" media --verify -q label.iso payload --label ABCDEFGHIJKLMNOPQRSTUVWXYZ012345 ||
    fail "a long label's image does not verify"
fi

# ---- verify checks what it says: each row one fault, the verify must fail with 2 ---------
mkdir -p docs/guide && printf 'read me\n' > docs/readme.txt && printf 'guide\n' > docs/guide/start.txt
"$QARC" media $S -q disc payload --iso disc.iso --extra docs || fail "disc: exit $?"
flip_byte() {  # flip_byte FILE OFFSET: one byte changed, size and time kept
  stamp=$(stat -c %Y "$1")
  printf 'Z' | dd of="$1" bs=1 seek="$2" conv=notrunc 2> /dev/null
  touch -d "@$stamp" "$1"
}
verify_fault() {  # verify_fault NAME WORDS TARGET COMMAND...: the fault made in a copy of payload and docs
  name=$1 words=$2 target=$3
  shift 3
  rm -rf p e && cp -a payload p && cp -a docs e
  "$@"
  "$QARC" media --verify -q "$target" p --extra e > "$name.out" 2> "$name.err"
  got=$?
  [ "$got" -eq 2 ] || fail "verify $name: exit $got, expected 2: $(cat "$name.out" "$name.err")"
  grep -q -- "$words" "$name.err" || fail "verify $name: no '$words' in: $(cat "$name.err")"
}
for target in disc disc.iso; do
  verify_fault "byte_$target"  "bytes differ"              $target flip_byte p/bin/product.dat 100
  verify_fault "time_$target"  "time differs"              $target touch -d '2021-01-01 00:00:00 UTC' p/bin/product.dat
  verify_fault "added_$target" "not on the disc"           $target cp p/install.exe p/bin/new.dat
  verify_fault "gone_$target"  "not in the payload"        $target rm p/bin/product.dat
  verify_fault "extra_byte_$target" "bytes differ"         $target flip_byte e/guide/start.txt 2
  verify_fault "extra_gone_$target" "in none of the extra" $target rm e/guide/start.txt
done
cp -a payload p2 && cp -a docs e2 && printf 'x' > e2/more.txt
"$QARC" media --verify -q disc p2 --extra e2 > /dev/null 2> more.err
[ $? -eq 2 ] && grep -q "not on the disc" more.err || fail "verify: an extra file missing on the disc: $(cat more.err)"
"$QARC" media --verify -q disc.iso payload --extra docs || fail "verify of the unchanged image: exit $?"
expect label_of_folder 7 "label of an image" media --verify disc --label DISC
"$QARC" media --verify -q disc.iso payload --label WRONG > /dev/null 2> label.err
[ $? -eq 2 ] && grep -q "the label is DISC, not WRONG" label.err || fail "verify --label: $(cat label.err)"
# Without the payload the checklist says what was not compared.
"$QARC" media --verify disc.iso > bare.out 2>&1 || fail "verify without payload: $(cat bare.out)"
grep -q "names, times and bytes not compared" bare.out && grep -q "not compared (no extra folders given)" bare.out ||
  fail "verify without payload: checklist: $(cat bare.out)"
# An image whose Joliet tree cuts a long name (the standard's 64 characters), while its Rock
# Ridge names hold it: what Windows shows is not the disc, so it does not verify.
"$QARC" media $S -q long_disc payload --extra long103 || fail "long disc: exit $?"
bsdtar --format iso9660 -cf cut.iso -C long_disc .
"$QARC" media --verify -q cut.iso payload > cut.out 2> cut.err
[ $? -eq 2 ] && grep -q "Windows (Joliet)" cut.err || fail "verify of a cut Joliet name: $(cat cut.err)"

# ---- pictures: every kind of PNG, drawn as the start screen draws it -------------------------
mkdir png && python3 "$HERE/png_kinds.py" make png > kinds.txt || fail "cannot make the PNG kinds"
while read -r kind; do
  rm -rf png_disc
  "$QARC" media $S -q png_disc payload --product-logo "png/$kind.png" > /dev/null 2> png.err &&
    cp png_disc/setup.exe "png/$kind.exe" || fail "PNG $kind: $(cat png.err)"
done < kinds.txt
python3 "$HERE/png_kinds.py" check png > png.out || fail "PNG pictures not drawn as they are: $(cat png.out)"

finish "all qarc media name, verify and picture tests passed"
