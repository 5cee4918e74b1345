#!/bin/sh
# Command-line tests of qarc media: the refusals (each with its exit code, its message and
# nothing left behind), a disc and its image made and read back, branding, and the verify
# catching damage. Usage: media_test.sh QARC MAKE_TEST_STUB (QARC is the test build, whose
# fault hooks are read from the environment).
set -u
QARC=$1
MAKE_STUB=$2
HERE=$(cd "$(dirname "$0")" && pwd)
. "$(dirname "$0")/test_lib.sh"
begin_work media

"$MAKE_STUB" stub.exe || { echo "cannot make the test stub" >&2; exit 1; }
"$MAKE_STUB" stub_notlast.exe notlast || exit 1
"$MAKE_STUB" stub_nologo.exe nologo || exit 1

# A payload with the NT libraries, the installer pair and a product behind them.
make_payload() {  # make_payload DIR
  mkdir -p "$1/bin"
  printf 'installer %s\n' "$1" > "$1/install.exe"
  printf 'uninstaller\n' > "$1/QXUNINST.EXE"
  printf 'mfc\n' > "$1/mfc30.dll"
  printf 'msvcrt\n' > "$1/msvcrt20.dll"
  seq 1 20000 > "$1/bin/product.dat"
  touch -d '2020-05-06 07:08:10 UTC' "$1/install.exe" "$1/bin/product.dat"
}
make_payload payload

# Pictures for the start screen, written here without any imaging tool: a 150 x 49 PNG
# (red and transparent halves) and a 73 x 85 24-bit BMP, and a wrong-sized PNG.
python3 - << 'PY'
import struct, zlib
def png(path, w, h, pixel):
    raw = b"".join(b"\0" + b"".join(bytes(pixel(x, y)) for x in range(w)) for y in range(h))
    chunk = lambda t, d: struct.pack(">I", len(d)) + t + d + struct.pack(">I", zlib.crc32(t + d))
    open(path, "wb").write(b"\x89PNG\r\n\x1a\n" + chunk(b"IHDR", struct.pack(">IIBBBBB", w, h, 8, 6, 0, 0, 0))
                           + chunk(b"IDAT", zlib.compress(raw)) + chunk(b"IEND", b""))
def bmp(path, w, h, pixel):
    stride = (w * 3 + 3) // 4 * 4
    rows = b"".join(b"".join(bytes(pixel(x, y)[2::-1]) for x in range(w)).ljust(stride, b"\0")
                    for y in reversed(range(h)))
    open(path, "wb").write(b"BM" + struct.pack("<IHHI", 54 + len(rows), 0, 0, 54)
                           + struct.pack("<IiiHHIIiiII", 40, w, h, 1, 24, 0, len(rows), 0, 0, 0, 0) + rows)
png("product.png", 150, 49, lambda x, y: (250, 10, 10, 255) if x < 75 else (0, 0, 0, 0))
png("wrong.png", 150, 50, lambda x, y: (0, 0, 0, 255))
bmp("maker.bmp", 73, 85, lambda x, y: (0, 0, 130) if y < 40 else (255, 255, 255))
# An icon file of two images (16 x 16 and 32 x 32, 16 colours, colour and mask rows).
def icon_image(size):
    stride, mask = size // 2, (size // 8 + 3) // 4 * 4
    return struct.pack("<IiiHHIIiiII", 40, size, 2 * size, 1, 4, 0, 0, 0, 0, 16, 0) + \
        bytes(64) + bytes([0x9C]) * (stride * size) + bytes(mask * size)
images = [icon_image(16), icon_image(32)]
directory = struct.pack("<HHH", 0, 1, 2)
offset = 6 + 16 * 2
for size, image in zip((16, 32), images):
    directory += struct.pack("<BBBBHHII", size, size, 16, 0, 1, 4, len(image), offset)
    offset += len(image)
open("app.ico", "wb").write(directory + b"".join(images))
# One-image icons whose image starts where no image can: at byte 0, inside the directory,
# past the file's end.
for name, offset in (("at_zero", 0), ("in_directory", 10), ("past_end", 4096)):
    image = icon_image(16)
    open(name + ".ico", "wb").write(struct.pack("<HHH", 0, 1, 1) +
                                    struct.pack("<BBBBHHII", 16, 16, 16, 0, 1, 4, len(image), offset) + image)
PY
printf 'not an icon' > bad.ico

# ---- refusals: code, a word of the message, and nothing left behind ----------------------
mkdir -p no_installer no_uninstaller dangling full_disc/x extra_clash/Docs extra_clash2/docs \
  extra_setup one_library
make_payload no_installer && rm no_installer/install.exe
make_payload no_uninstaller && rm no_uninstaller/QXUNINST.EXE
make_payload dangling && ln -s missing-target dangling/bin/gone.dll
make_payload one_library && rm one_library/msvcrt20.dll
echo a > extra_clash/Docs/a.txt
echo b > extra_clash2/docs/b.txt
echo s > extra_setup/Setup.EXE
echo taken > full_disc/x/file
printf 'MZ but nothing else' > notpe.exe

refuse() {  # refuse NAME CODE WORDS ARGS...: qarc media ARGS must fail so
  name=$1 want=$2 words=$3
  shift 3
  "$QARC" media "$@" > "$name.out" 2> "$name.err"
  got=$?
  [ "$got" -eq "$want" ] || fail "$name: exit $got, expected $want: $(cat "$name.err")"
  grep -q -- "$words" "$name.err" || fail "$name: no '$words' in: $(cat "$name.err")"
  [ ! -e out_disc ] || fail "$name: out_disc was made"
  [ ! -e out.iso ] || fail "$name: out.iso was made"
  leftovers=$(find . -name '*.qtmp')
  [ -z "$leftovers" ] || fail "$name: left $leftovers"
}
S="--stub stub.exe"
refuse no_installer     2 "no install.exe"          $S out_disc no_installer --iso out.iso
refuse no_uninstaller   2 "no qxuninst.exe"         $S out_disc no_uninstaller
refuse dangling         2 "gone.dll: cannot read: a link to missing-target, which does not exist" $S out_disc dangling
refuse no_payload       2 "no such folder"          $S out_disc nowhere
refuse no_stub          2 "cannot read the stub"    --stub nowhere.exe out_disc payload
refuse not_pe           2 "not a setup.exe stub"    --stub notpe.exe out_disc payload
refuse not_stub         2 "not a setup.exe stub"    --stub payload/install.exe out_disc payload
refuse stub_no_logo     2 "no maker's logo"         --stub stub_nologo.exe out_disc payload
# A stub with bytes after its last section takes no new resources: the stub is named.
python3 -c 'import struct; d = bytearray(open("stub.exe", "rb").read()) + b"appended"
struct.pack_into("<I", d, struct.unpack_from("<I", d, 0x3C)[0] + 88, 0); open("tail.exe", "wb").write(d)'
refuse stub_no_room     2 "^qarc: tail.exe: the stub cannot take the new resources: .*; nothing written$" --stub tail.exe out_disc payload --text Hello
# The image writer's temporary folder missing: that folder is named with the cause, not a payload file.
TMPDIR="$PWD/no_tmp" refuse tmpdir_missing 2 "no_tmp: the temporary folder (TMPDIR) cannot hold the image's working file: No such file or directory" $S out_disc payload --iso out.iso
refuse extra_case       2 "differs only in case"    $S out_disc payload --extra extra_clash --extra extra_clash2
refuse extra_setup      2 "differs only in case"    $S out_disc payload --extra extra_setup
refuse extra_missing    2 "no such folder"          $S out_disc payload --extra nowhere
refuse medium           2 "cannot ask for another disc" $S out_disc payload --medium 100k --iso out.iso
refuse medium_volumes   2 "cannot ask for another disc" $S out_disc payload --medium 200k --volume-size 20k
refuse logo_size        2 "must be 150 x 49"        $S out_disc payload --product-logo wrong.png
refuse logo_kind        2 "neither a BMP nor a PNG" $S out_disc payload --maker-logo bad.ico
refuse icon_kind        2 "not an icon file"        $S out_disc payload --icon bad.ico
refuse icon_at_zero     2 "starts inside its directory (at byte 0)" $S out_disc payload --icon at_zero.ico
refuse icon_in_directory 2 "starts inside its directory (at byte 10)" $S out_disc payload --icon in_directory.ico
refuse icon_past_end    2 "lies outside it"         $S out_disc payload --icon past_end.ico
refuse disc_exists      2 "not an empty folder"     $S full_disc payload
refuse label_alone      7 "give --iso"              $S out_disc payload --label DISC
refuse label_chars      7 "--label takes"           $S out_disc payload --iso out.iso --label 'my disc'
refuse bad_medium       7 "--medium takes"          $S out_disc payload --medium floppy
refuse long_text        7 "at most 255"             $S out_disc payload --text "$(printf '%0300d' 0)"
refuse verify_nothing   2 "no such disc"            --verify nowhere
refuse replace_alone    7 "give --iso as well"      $S out_disc payload -o
# A verify reads the disc as it is: the options that only shape a new disc are refused,
# not ignored (--stub, --extra, --label, --medium and --codepage do apply).
for option in "--iso out.iso" "-o" "--text Hello" "--icon bad.ico" "--volume-size 20k" "-m 9" "-w 15" \
  "--product-logo wrong.png" "--maker-logo bad.ico"; do
  # shellcheck disable=SC2086 # the option and its value are two words
  refuse "verify_with${option%% *}" 7 "option ${option%% *} does not apply to --verify" $S --verify full_disc payload $option
done
# Standard output appended to a payload file or the stub: refused before anything is written.
for into in payload/bin/product.dat stub.exe; do
  before=$(cksum < "$into")
  "$QARC" media $S out_disc payload >> "$into" 2> into.err
  got=$?
  [ "$got" -eq 2 ] && [ "$(wc -l < into.err)" -eq 1 ] && grep -q '^qarc: standard output: ' into.err ||
    fail "output into $into: exit $got: $(cat into.err)"
  [ "$(cksum < "$into")" = "$before" ] && [ ! -e out_disc ] || fail "output into $into: written"
done
# Ctrl-C while install.q is coded (the test build presses it at the second progress report).
export QARC_TEST_INTERRUPT_AT=2
refuse interrupted    255 "stopped; nothing written" $S out_disc payload --iso out.iso
unset QARC_TEST_INTERRUPT_AT
# A stop in every phase (coding, the folder's checks and digests, the image, its read-back
# and digests): exit 255, one line naming the disc or the image as given (never a file
# inside them), nothing left. Every 8th progress report, until the build outlives them.
n=1
while :; do
  QARC_TEST_INTERRUPT_AT=$n "$QARC" media -q $S out_disc payload --iso out.iso --volume-size 20k \
    > stops.out 2> stops.err
  got=$?
  [ "$got" -eq 0 ] && break
  [ "$got" -eq 255 ] || fail "stop at report $n: exit $got: $(cat stops.err)"
  grep -qx 'qarc: \(out_disc\|out.iso\): stopped; nothing written' stops.err ||
    fail "stop at report $n: $(cat stops.err)"
  [ ! -e out_disc ] && [ ! -e out.iso ] && [ -z "$(find . -name '*.qtmp')" ] ||
    fail "stop at report $n left: $(ls -d out_disc out.iso 2> /dev/null) $(find . -name '*.qtmp')"
  n=$((n + 8))
done
[ "$n" -gt 100 ] || fail "stops: the build ended after $n progress reports"
# A second Ctrl-C ends the run at once in every phase, and still leaves nothing: no DISC,
# no image, no temporary beside them or in the folder for temporary files.
mkdir -p twice_tmp && mv out_disc kept_disc && mv out.iso kept.iso
n=1
while :; do
  TMPDIR=$PWD/twice_tmp QARC_TEST_INTERRUPT_TWICE=1 QARC_TEST_INTERRUPT_AT=$n \
    "$QARC" media -q $S out_disc payload --iso out.iso --volume-size 20k > stops.out 2> stops.err
  got=$?
  [ "$got" -eq 0 ] && break
  [ "$got" -eq 255 ] && [ "$(cat stops.err)" = "$(printf '\nqarc: stopped')" ] ||
    fail "two stops at report $n: exit $got: $(cat stops.err)"
  [ ! -e out_disc ] && [ ! -e out.iso ] && [ -z "$(find . -name '*.qtmp')" ] && [ -z "$(ls -A twice_tmp)" ] ||
    fail "two stops at report $n left: $(ls -d out_disc out.iso 2> /dev/null) $(find . -name '*.qtmp') $(ls -A twice_tmp)"
  n=$((n + 8))
done
[ "$n" -gt 100 ] || fail "two stops: the build ended after $n progress reports"
rm -rf out_disc out.iso twice_tmp && mv kept_disc out_disc && mv kept.iso out.iso
# The same for --verify of the image, also stopped in its digests.
n=1
while :; do
  QARC_TEST_INTERRUPT_AT=$n "$QARC" media -q --verify out.iso payload > stops.out 2> stops.err
  got=$?
  [ "$got" -eq 0 ] && break
  [ "$got" -eq 255 ] && grep -qx 'qarc: out.iso: stopped' stops.err ||
    fail "verify stopped at report $n: exit $got: $(cat stops.err)"
  n=$((n + 4))
done
[ "$n" -gt 40 ] || fail "verify stops: the check ended after $n progress reports"
# The room a disc takes, as the medium check counts it, is never less than its image, for
# discs of several shapes: many tiny files, long names, deep and many folders. The count
# is read from the refusal of a medium a little larger than the extra files alone.
mkdir -p shapes/flat shapes/long shapes/deep shapes/dirs
i=0
while [ $i -lt 300 ]; do
  printf a > "shapes/flat/f$i"
  printf a > "shapes/long/$(printf 'n%03d_%090d' $i 0).txt"
  [ $i -lt 120 ] && mkdir -p "shapes/dirs/d$i" && printf a > "shapes/dirs/d$i/f"
  i=$((i + 1))
done
deep=shapes/deep
for level in 1 2 3 4 5 6 7; do deep=$deep/level_$level && mkdir "$deep" && printf a > "$deep/f" && : > "$deep/empty"; done
for shape in flat long deep dirs; do
  "$QARC" media -q $S shape_disc payload --extra "shapes/$shape" --iso shape.iso > /dev/null 2> shape.err ||
    fail "shape $shape: $(cat shape.err)"
  image=$(wc -c < shape.iso)
  rm -rf shape_disc shape.iso
  "$QARC" media -q $S shape_disc payload --extra "shapes/$shape" --medium 1k > /dev/null 2> shape.err
  files=$(grep -o 'takes [0-9]*' shape.err | cut -d' ' -f2)
  "$QARC" media -q $S shape_disc payload --extra "shapes/$shape" --medium "$((files / 1024 + 2))k" > /dev/null 2> shape.err
  counted=$(grep -o 'takes [0-9]*' shape.err | cut -d' ' -f2)
  [ -n "$counted" ] && [ "$counted" -ge "$image" ] && [ ! -e shape_disc ] ||
    fail "shape $shape: the image takes $image bytes, the medium check counted '$counted': $(cat shape.err)"
done
rm -rf shapes shape.err
# A stop while the extra files are copied: the same words and nothing left, at every
# report (the copying reports once per file).
mkdir -p many_extras && i=0
while [ $i -lt 30 ]; do echo "extra $i" > "many_extras/e$i.txt"; i=$((i + 1)); done
n=1
while :; do
  QARC_TEST_INTERRUPT_AT=$n "$QARC" media -q $S extras_disc payload --extra many_extras > stops.out 2> stops.err
  got=$?
  [ "$got" -eq 0 ] && break
  [ "$got" -eq 255 ] && grep -qx 'qarc: extras_disc: stopped; nothing written' stops.err ||
    fail "stop among extras at report $n: exit $got: $(cat stops.err)"
  [ ! -e extras_disc ] || fail "stop among extras at report $n left extras_disc"
  n=$((n + 1))
done
[ "$n" -gt 30 ] || fail "extras stops: the build ended after $n progress reports"
rm -rf extras_disc many_extras
# The checklist appended to the image or a file of the disc being verified: refused, the
# disc unchanged (before, "verified" was written into it).
for into in out.iso out_disc/install.q; do
  before=$(cksum < "$into")
  "$QARC" media --verify "${into%%/*}" payload >> "$into" 2> into.err
  got=$?
  [ "$got" -eq 2 ] && [ "$(wc -l < into.err)" -eq 1 ] && grep -q '^qarc: standard output: ' into.err &&
    [ "$(cksum < "$into")" = "$before" ] || fail "verify into $into: exit $got: $(cat into.err)"
done
rm -rf out_disc out.iso

# One library of the two: written, with a warning (exit 1).
"$QARC" media $S -q one_disc one_library > one.out 2> one.err
[ $? -eq 1 ] && grep -q "mfc30.dll without msvcrt20.dll" one.err && [ -f one_disc/install.q ] ||
  fail "one library: $(cat one.err)"

# ---- a disc, its image, and the table in setup.exe's order -------------------------------
"$QARC" media $S disc payload --iso disc.iso --label PRODUCT_1 --volume-size 20k \
  --extra extra_clash > made.out 2> made.err || fail "media: $(cat made.err)"
grep -q "disc: verified" made.out && grep -q "disc.iso: .* label PRODUCT_1, read back from the image: verified" made.out || fail "media: no checklist: $(cat made.out)"
[ -f disc/setup.exe ] && [ -f disc/install.002 ] && [ -f disc/Docs/a.txt ] || fail "media: disc incomplete: $(ls -R disc)"
cmp -s disc/setup.exe stub.exe || fail "media: the unbranded stub was changed"
"$QARC" l disc/install.q | awk 'NR > 2 && NR <= 6 { print $NF }' > order.txt
printf 'mfc30.dll\nmsvcrt20.dll\ninstall.exe\nQXUNINST.EXE\n' | cmp -s - order.txt || fail "table order: $(cat order.txt)"
if command -v bsdtar > /dev/null; then
  bsdtar -tvf disc.iso | awk '$1 ~ /^-/ { print $NF }' | sort > listed.txt
  (cd disc && find . -type f | sed 's|^\./||' | sort) | cmp -s - listed.txt || fail "image listing: $(cat listed.txt)"
fi
if command -v xorriso > /dev/null; then
  xorriso -indev disc.iso -pvd_info 2> /dev/null | grep -q "Volume Id *: PRODUCT_1" || fail "image label"
fi
"$QARC" media --verify -q disc.iso payload || fail "verify of the image with its payload"
# An image cut short fails, said so, also where only its padding after the files is cut;
# the reading commands end on damaged input too.
for cut in 100000 $(($(wc -c < disc.iso) - 2048)); do
  head -c "$cut" disc.iso > cut.iso
  "$QARC" media --verify -q cut.iso > cut.out 2> cut.err
  [ $? -eq 2 ] && grep -q "^qarc: cut.iso: the image is cut short (truncated)" cut.err ||
    fail "image cut at $cut: $(cat cut.err)"
  for command in t l "x -d cut_out"; do
    rm -rf cut_out
    "$QARC" $command cut.iso > cut.out 2> cut.err
    [ $? -eq 2 ] && grep -q "cut.iso: the image is cut short" cut.err || fail "$command of an image cut at $cut: $(cat cut.err)"
  done
done
rm -rf cut_out
# The plain ISO 9660 names (8.3, what DOS and readers without Joliet or Rock Ridge see) are
# checked too: each row renames one directory record of the plain tree in place.
for edit in SETUP.EXE:SETUQ.EXE INSTALL.Q:INSTALL.R INSTALL.002:INSTALL.009 INSTALL_.SHA:INSTALL_.SHB; do
  python3 - disc.iso edited.iso "${edit%%:*};1" "${edit##*:};1" << 'PY'
import sys
image = bytearray(open(sys.argv[1], "rb").read())
old, new = sys.argv[3].encode(), sys.argv[4].encode()
at = image.index(old)
image[at:at + len(old)] = new
open(sys.argv[2], "wb").write(image)
PY
  "$QARC" media --verify -q edited.iso payload > edited.out 2> edited.err
  [ $? -eq 2 ] && grep -q "edited.iso: ${edit%%:*}: not under this name in the plain ISO 9660 names" edited.err ||
    fail "plain name $edit: $(cat edited.err)"
done
# What readers other than the library's take from the image: each row damages one field,
# found by reading the image's structures (iso_patch.py), and the verify names it.
while read -r field words; do
  python3 "$HERE/iso_patch.py" disc.iso edited.iso "$field" || { fail "iso_patch $field"; continue; }
  "$QARC" media --verify -q edited.iso payload > edited.out 2> edited.err
  [ $? -eq 2 ] && grep -q -- "^qarc: edited.iso: $words" edited.err || fail "image field $field: $(cat edited.err)"
done << 'ROWS'
space_be              the primary descriptor: the volume space size differs in its two byte orders
joliet_space_be       the Joliet descriptor: the volume space size differs in its two byte orders
table_size_be         the primary descriptor: the path table size differs in its two byte orders
block_size_be         the primary descriptor: the logical block size differs in its two byte orders
descriptor_date       the primary descriptor: the creation date's month is 13
l_table_extent        the plain ISO 9660 tree: the L path table: entry 2 (DOCS) gives the sector
m_table_parent        the plain ISO 9660 tree: the M path table: entry 2 (DOCS) names the parent 2
joliet_m_table_extent the Joliet tree: the M path table: entry 2 (Docs) gives the sector
size_be               the plain ISO 9660 tree: /SETUP.EXE;1: the size differs in its two byte orders
joliet_extent_be      the Joliet tree: /setup.exe: the extent differs in its two byte orders
month                 the plain ISO 9660 tree: /SETUP.EXE;1: the date's month is 13, outside 1-12
joliet_hour           the Joliet tree: /setup.exe: the date's hour is 24, outside 0-23
px_signature          the plain ISO 9660 tree: /SETUP.EXE;1: Rock Ridge: an unknown system-use entry "PY"
px_mode_be            the plain ISO 9660 tree: /SETUP.EXE;1: Rock Ridge: the PX file mode differs in its two byte orders
escape_tail           the Joliet descriptor: its escape sequences field holds more than the Joliet escape
root_unit_size        the primary descriptor: the root folder's record: its data is interleaved (file unit size 1, gap 0)
joliet_gap            the Joliet tree: /setup.exe: its data is interleaved (file unit size 0, gap 1)
list_attribute_length the plain ISO 9660 tree: /INSTALL_.SHA;1: an extended attribute record of 1 sector before
appended              2048 bytes after the image's end (its volume space,
ROWS
# Built in the zone farthest ahead of UTC (+14 hours), an image passes its own check.
rm -rf far_disc far.iso
TZ=Pacific/Kiritimati "$QARC" media -q $S far_disc payload --iso far.iso > far.out 2> far.err ||
  fail "an image built at UTC+14: $(cat far.err)"
rm -rf far_disc far.iso
# An existing file at the image's place is kept unless -o is given.
cp disc.iso disc.iso.orig
"$QARC" media $S -q disc_again payload --iso disc.iso > again.out 2> again.err
[ $? -eq 2 ] && grep -q "disc.iso: exists: give -o to replace it" again.err && [ ! -e disc_again ] &&
  cmp -s disc.iso disc.iso.orig || fail "an existing image replaced without -o: $(cat again.err)"
"$QARC" media $S -q disc_again payload --iso disc.iso -o > again.out 2> again.err &&
  ! cmp -s disc.iso disc.iso.orig && "$QARC" media --verify -q disc.iso --label DISC_AGAIN ||
  fail "-o did not replace the image: $(cat again.err)"
mv disc.iso.orig disc.iso
"$QARC" media --verify -q disc || fail "verify of the folder"
"$QARC" media -q notlast_disc payload --stub stub_notlast.exe --text 'Hello' || fail "stub with resources not last"
"$QARC" media $S -q slash_disc/ payload && [ -f slash_disc/install.q ] && [ -z "$(ls -A slash_disc | grep qtmp)" ] ||
  fail "a disc named with a trailing slash"

# ---- branding --------------------------------------------------------------------------
"$QARC" media $S branded payload --product-logo product.png --maker-logo maker.bmp \
  --text 'Installing Widget 2 ...' > branded.out 2> branded.err
[ $? -eq 1 ] || fail "branding: a long text should warn: $(cat branded.err)"
grep -q "pixels wide at 96 DPI" branded.err || fail "branding: no width warning: $(cat branded.err)"
grep -q 'text "Installing Widget 2 ..."' branded.out || fail "branding: text not in the checklist: $(cat branded.out)"
cmp -s branded/setup.exe stub.exe && fail "branding: setup.exe unchanged"
"$QARC" media $S iconed payload --icon app.ico > iconed.out 2> iconed.err || fail "icon: $(cat iconed.err)"
grep -q "icon of 2 images" iconed.out || fail "icon: not in the checklist: $(cat iconed.out)"
# Branding is asked for, not required: a disc holding the stub as it is verifies, and the
# verdict says so when the stub is at hand; else the checklist says the start screen was
# not compared.
"$QARC" media --verify disc $S > plain.out 2> plain.err &&
  grep -qx "disc: verified; setup.exe is the unbranded stub (stub.exe), with its own logos, text and icon" plain.out ||
  fail "verify of an unbranded disc: $(cat plain.out plain.err)"
"$QARC" media --verify branded $S > plain.out 2> plain.err && grep -qx "branded: verified" plain.out &&
  grep -q "setup.exe .*; logos, text and icon not compared with the publisher's" plain.out ||
  fail "verify of a branded disc: $(cat plain.out plain.err)"
# The program of setup.exe changed and its header checksum put right: with the stub at
# hand, the verify finds it whether the disc is branded or not.
patch_program() {  # patch_program FILE: one byte of the first section flipped, checksum mended
  python3 - "$1" << 'PY'
import struct, sys
data = bytearray(open(sys.argv[1], "rb").read())
pe = struct.unpack_from("<I", data, 0x3C)[0]
optional = pe + 24
sections = optional + struct.unpack_from("<H", data, pe + 20)[0]
data[struct.unpack_from("<I", data, sections + 20)[0] + 16] ^= 0x55
struct.pack_into("<I", data, optional + 64, 0)
total = 0
for (word,) in struct.iter_unpack("<H", bytes(data) + b"\0" * (len(data) % 2)):
    total = (total & 0xFFFF) + (total >> 16) + word
total = (total & 0xFFFF) + (total >> 16)
struct.pack_into("<I", data, optional + 64, (total & 0xFFFF) + len(data))
open(sys.argv[1], "wb").write(bytes(data))
PY
}
for made in disc branded iconed; do
  rm -rf patched && cp -r "$made" patched && patch_program patched/setup.exe
  "$QARC" media --verify -q patched $S > patched.out 2> patched.err
  [ $? -eq 2 ] && grep -q "^qarc: patched/setup.exe: its program differs from the stub's (byte " patched.err ||
    fail "verify of $made with its program changed: $(cat patched.out patched.err)"
done
# Without a stub (none beside the test build) the checklist says the program was not compared.
"$QARC" media --verify branded > plain.out 2> plain.err
grep -q "; its program not compared with the stub's" plain.out || fail "no stub, no word: $(cat plain.out plain.err)"

# ---- the verify catches damage: each case a copy of the disc with one fault ---------------
damage() {  # damage NAME COMMAND...: the fault made in copy/, then verify must fail with 2
  name=$1
  shift
  rm -rf copy && cp -r disc copy
  (cd copy && "$@")
  timeout 60 "$QARC" media --verify -q copy payload > "$name.out" 2> "$name.err" < /dev/null
  got=$?
  [ "$got" -eq 2 ] || fail "verify $name: exit $got, expected 2: $(cat "$name.err")"
  [ -s "$name.err" ] || fail "verify $name: no message"
}
flip() {  # flip FILE OFFSET: inverts one byte
  byte=$(od -An -tu1 -j "$2" -N1 "$1" | tr -d ' ')
  printf "$(printf '\\%03o' $((255 - byte)))" | dd of="$1" bs=1 seek="$2" conv=notrunc 2> /dev/null
}
size=$(wc -c < disc/install.q)
for offset in 2 7 12 100 $((size / 2)) $((size - 1)); do
  damage "flip_q_$offset" flip install.q "$offset"
done
damage flip_follower flip install.002 1000
damage missing_follower rm install.002
grep -q "the volume install.002 is missing" missing_follower.err || fail "verify missing_follower: $(cat missing_follower.err)"
damage stub_checksum flip setup.exe 300
damage stub_without_logo cp ../stub_nologo.exe setup.exe
damage stub_gone rm setup.exe
# Every disc made has the SHA-256 list beside install.q: one without it was changed.
damage digest_list_gone rm install.q.sha256
grep -q "^qarc: copy: no install.q.sha256 beside install.q" digest_list_gone.err ||
  fail "verify digest_list_gone: $(cat digest_list_gone.err)"
# Past the set's end: bytes added to the last volume, a volume after it (past a gap too).
damage appended_last sh -c 'printf junk >> "$(ls install.0* | tail -n 1)"'
damage stray_volume sh -c 'printf "another set" > install.009'
grep -q "install.009: a volume past the end of the archive's data" stray_volume.err ||
  fail "verify stray_volume: $(cat stray_volume.err)"
# A disc is copied as files and read on Windows: a link, a pipe (which must not block the
# check), or two names that differ only in case fail it, named; a volume past the end is
# found whatever the case of its name.
damage fifo_archive sh -c 'rm install.q && mkfifo install.q'
grep -qx "qarc: copy/install.q: is a pipe (FIFO), not a file" fifo_archive.err || fail "verify fifo: $(cat fifo_archive.err)"
damage fifo_inner sh -c 'mkdir docs && mkfifo docs/p'
damage linked_stub sh -c 'mv setup.exe ../linked.exe && ln -s "$PWD/../linked.exe" setup.exe'
grep -q "^qarc: copy/setup.exe: is a symbolic link" linked_stub.err || fail "verify linked_stub: $(cat linked_stub.err)"
damage linked_list sh -c 'mv install.q.sha256 ../linked.sha256 && ln -s ../linked.sha256 install.q.sha256'
damage case_archive cp install.002 INSTALL.Q
grep -q "^qarc: copy/INSTALL.Q: its name differs only in case from install.q" case_archive.err ||
  fail "verify case_archive: $(cat case_archive.err)"
damage case_stub cp setup.exe SETUP.EXE
damage stray_volume_upper sh -c 'printf "another set" > INSTALL.009'
grep -q "INSTALL.009: a volume past the end of the archive's data" stray_volume_upper.err ||
  fail "verify stray_volume_upper: $(cat stray_volume_upper.err)"
# A disc copied under upper-case names reads as the one it was copied from, its digest
# list included (by t as well).
rm -rf upper && mkdir upper
for f in disc/*; do cp -p "$f" "upper/$(basename "$f" | tr a-z A-Z)"; done
"$QARC" media --verify -q upper payload > upper.out 2> upper.err || fail "verify of an upper-case copy: $(cat upper.err)"
printf '%s  %s\n' 0000000000000000000000000000000000000000000000000000000000000000 install.exe > upper/INSTALL.Q.SHA256
"$QARC" t upper/INSTALL.Q > upper.out 2> upper.err && fail "t ignored INSTALL.Q.SHA256"
grep -q "upper/INSTALL.Q.SHA256" upper.err || fail "t upper: $(cat upper.err)"

# Without the payload, a flipped byte in the coded data is still caught by its checksum.
rm -rf copy && cp -r disc copy && flip copy/install.q $((size / 2))
"$QARC" media --verify -q copy > /dev/null 2>&1; [ $? -eq 2 ] || fail "verify without payload missed a flipped byte"

finish "all qarc media tests passed"
