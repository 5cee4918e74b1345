#!/bin/sh
# Command-line tests of the places qarc reads and writes: no output lands on or inside an
# input (media's DISC and image, the files and .damaged copies of x and e, the archive of
# c where a file that is no archive stands), every file
# option given a folder, a device, a FIFO or an oversized file is one line and exit 2,
# a failure leaves nothing behind (parents made for it included), messages name the
# paths the user gave, and sizes read alike in every command. Each case compares the
# whole work folder (names, links and checksums) before and after, so an input changed
# or a file left behind fails it. Usage: paths_test.sh QARC MAKE_TEST_STUB (QARC is the
# test build, whose fault hooks are read from the environment).
set -u
QARC=$1
MAKE_STUB=$2
LOGS=$(mktemp -d "${TMPDIR:-/tmp}/qarc-paths-logs.XXXXXX")
. "$(dirname "$0")/test_lib.sh"
begin_work paths

# The fixtures every case starts from: a stub, a payload, an extra folder, pictures and
# an icon (their contents matter only where a case reads them), archives whose entries
# are named like their own volumes, links and another spelling of the stub.
fixtures() {
  cd "$WORK" && rm -rf ./* ./.[!.]* 2> /dev/null
  "$MAKE_STUB" stub.exe || { echo "cannot make the test stub" >&2; exit 1; }
  mkdir -p payload/bin extra/docs afolder/inside sub
  printf 'installer\n' > payload/install.exe
  printf 'uninstaller\n' > payload/qxuninst.exe
  seq 1 3000 > payload/bin/product.dat
  echo 'read me' > extra/docs/readme.txt
  echo 'a file in a folder' > afolder/inside/file
  printf '\211PNG not really' > product.png
  printf 'BM not really' > maker.bmp
  printf 'not an icon' > app.ico
  ln stub.exe stub_hard.exe
  ln payload/install.exe payload_hard.iso
  ln extra/docs/readme.txt extra_hard.iso
  ln -s product.png logo_link.png
  ln -s . here
  ln -s /dev/zero zero_link
  # a.q holds an entry a.q; v.q is cut into volumes and holds v.002; x.damaged holds x.
  mkdir -p src && echo 'inner' > src/a.q && echo 'other' > src/b.txt
  awk 'BEGIN { s = 3; for (i = 0; i < 6000; i++) { s = (s * 1103515245 + 12345) % 2147483648; printf "%d\n", s } }' > src/v.002
  echo 'x' > src/x
  (cd src && "$QARC" c -q ../a.q a.q b.txt && "$QARC" c -q -v 4k ../v.q v.002 b.txt &&
    "$QARC" c -q ../x.damaged x) || { echo "cannot make the archives" >&2; exit 1; }
  # f.q holds d/in.txt; dest/d is a link that leads out of dest, dest_link a link to dest.
  mkdir -p src/d outside dest && echo 'in' > src/d/in.txt && ln -s ../outside dest/d && ln -s dest dest_link
  (cd src && "$QARC" c -q ../f.q d/in.txt) || { echo "cannot make the archive with a folder" >&2; exit 1; }
  # l.q holds an entry named like its own digest list, which stands beside it.
  echo 'not the list' > src/l.q.sha256
  (cd src && "$QARC" c -q ../l.q l.q.sha256 b.txt && sha256sum l.q.sha256 b.txt > ../l.q.sha256) ||
    { echo "cannot make the archive with a digest list" >&2; exit 1; }
  ln a.q a_hard.q
  mkfifo pipe
  echo 'colon' > 'col:on'
  last=$(snapshot)
}
# One byte past the most a branding file may be; kept out of the work folder, whose
# snapshots would read it every time.
truncate -s 16777217 "$LOGS/big.ico"

# Names, kinds, link targets and checksums of everything in the work folder (GNU find).
snapshot() {
  { find . -type f -exec cksum {} + ; find . ! -type f -printf '%y %p %l\n'; } | LC_ALL=C sort
}

# run NAME CODE WORDS ARGS...: qarc ARGS (with the fault settings in HOOKS) must exit
# CODE with WORDS in its message (for code 2 the message is one line), leaving the work
# folder exactly as it found it.
HOOKS=""
run() {
  name=$1 want=$2 words=$3
  shift 3
  before=$last  # each case leaves the folder as it was: the state after the one before
  # shellcheck disable=SC2086 # HOOKS holds the test build's fault settings, or nothing
  env $HOOKS timeout 10 "$QARC" "$@" > "$LOGS/$name.out" 2> "$LOGS/$name.err" < /dev/null
  got=$?
  [ "$got" -eq "$want" ] || fail "$name: exit $got, expected $want: $(cat "$LOGS/$name.err")"
  grep -q -- "$words" "$LOGS/$name.err" || fail "$name: no '$words' in: $(cat "$LOGS/$name.err")"
  if [ "$want" -eq 2 ] && [ "$(wc -l < "$LOGS/$name.err")" -ne 1 ]; then
    fail "$name: not one line: $(cat "$LOGS/$name.err")"
  fi
  if grep -q 'qtmp\|\.qarc-' "$LOGS/$name.err"; then fail "$name: a temporary name in: $(cat "$LOGS/$name.err")"; fi
  after=$(snapshot)
  if [ "$before" != "$after" ]; then
    fail "$name: the work folder changed:
$(printf '%s\n' "$before" > "$LOGS/before"; printf '%s\n' "$after" > "$LOGS/after"; diff "$LOGS/before" "$LOGS/after")"
    fixtures  # the next case starts from whole inputs again
  fi
}

fixtures
S="--stub stub.exe"

# ---- 1. no output on or inside an input, and DISC and the image apart --------------------
run iso_is_stub            2 "would overwrite the stub (--stub stub.exe)"  media $S d payload --iso stub.exe
run iso_is_stub_hard_link  2 "would overwrite the stub"                    media $S d payload --iso stub_hard.exe
run iso_other_spelling     2 "would overwrite the stub"                    media $S d payload --iso sub/../here/stub.exe
run iso_is_logo_by_link    2 "would overwrite the product logo"            media $S d payload --product-logo product.png --iso logo_link.png
run iso_is_maker_logo      2 "would overwrite the maker's logo"            media $S d payload --maker-logo maker.bmp --iso here/maker.bmp
run iso_is_icon            2 "would overwrite the icon"                    media $S d payload --icon app.ico --iso ./app.ico
run iso_is_payload_file    2 "lies inside the payload (PAYLOAD payload)"   media $S d payload --iso payload/install.exe
run iso_new_in_payload     2 "lies inside the payload"                     media $S d payload --iso payload/new/x.iso
run iso_in_extra           2 "lies inside an extra folder (--extra extra)" media $S d payload --extra extra --iso here/extra/docs/x.iso
run iso_hard_link_payload  2 "is another name of a file inside the payload" media $S d payload --iso payload_hard.iso -o
run iso_hard_link_extra    2 "is another name of a file inside an extra folder" media $S d payload --extra extra --iso extra_hard.iso -o
run iso_is_disc            2 "is the disc folder (DISC d)"                 media $S d payload --iso d
run iso_in_disc            2 "lies inside the disc folder"                 media $S d payload --iso d/x.iso
run disc_in_iso            2 "lies inside the image's place"               media $S x.iso/d payload --iso x.iso
run disc_is_payload        2 "is the payload"                              media $S payload payload
run disc_in_payload        2 "lies inside the payload"                     media $S payload/d payload
run disc_in_extra          2 "lies inside an extra folder"                 media $S extra/new payload --extra extra
run disc_is_stub           2 "would overwrite the stub"                    media $S stub.exe payload
run iso_names_folder       2 "names a folder"                              media $S d payload --iso newdir/
run iso_exists             2 "exists: give -o to replace it"               media $S d payload --iso app.ico
run iso_empty              7 "--iso takes a path"                          media $S d payload --iso ""
run icon_empty             7 "--icon takes a path"                         media $S d payload --icon ""
run disc_empty             7 "take a path, not an empty text"              media $S "" payload
# An image holds plain ISO 9660 names up to install.999: a set of more volumes is refused
# before anything is written, rather than given names setup.exe never asks for.
mkdir many && cp payload/*.exe many/ && head -c 1100000 /dev/urandom > many/noise.bin
last=$(snapshot)
run iso_past_999_volumes   2 "at most install.999: give a larger --volume-size" media $S d many --volume-size 1k --iso x.iso
rm -r many
last=$(snapshot)
# A bind mount reaches a folder of the payload or an extra folder by a path that shares
# nothing with it: found by identity. Root only, where mounting is allowed; unmounted
# before the work folder is removed, which would otherwise reach through the mounts.
mkdir payload/empty bound_disc bound_docs
if mount --bind payload/empty bound_disc 2> /dev/null && mount --bind extra/docs bound_docs 2> /dev/null; then
  trap 'umount "$WORK/bound_disc" "$WORK/bound_docs" 2> /dev/null; chmod -R u+w "$WORK" 2> /dev/null; rm -rf "$WORK" ${LOGS:+"$LOGS"}' EXIT
  last=$(snapshot)
  run disc_by_bind_mount   2 "bound_disc: lies inside the payload"         media $S bound_disc payload
  run iso_by_bind_mount    2 "lies inside an extra folder (--extra extra)" media $S d payload --extra extra --iso bound_docs/x.iso
  umount bound_disc bound_docs || fail "cannot unmount the bind mounts"
else
  umount bound_disc 2> /dev/null
  echo "skipped: the bind mount cases (mounting is not allowed here)"
fi
rmdir payload/empty bound_disc bound_docs
last=$(snapshot)
# x and e: an entry's file, or its .damaged copy, on a volume or the digest list being read.
run x_over_archive         2 "would overwrite the volume a.q"              x -o a.q
run x_over_hard_link       2 "would overwrite the volume a_hard.q"         x -o a_hard.q
run e_over_archive_spelled 2 "would overwrite the volume"                  e -o ../$(basename "$WORK")/a.q -d here
run x_over_follower        2 "would overwrite the volume v.002"            x -o v.q
run x_damaged_copy         2 "would overwrite the volume x.damaged"        x -o --keep-going --keep-damaged x.damaged
run x_over_digest_list    2 "would overwrite the digest list l.q.sha256"  x -o l.q
# x and e: an entry never goes out of the destination through a link already in it; the
# destination itself may be a link.
run x_link_leads_out       2 "dest/d is a link that leads out of the destination" x f.q -d dest
run x_link_in_linked_dest  2 "dest_link/d is a link that leads out"        x -o f.q -d dest_link
"$QARC" x -q f.q -d dest/d 2> "$LOGS/x_dest_is_link.err" && [ -f outside/d/in.txt ] ||
  fail "x to a destination that is a link: $(cat "$LOGS/x_dest_is_link.err")"
rm -r outside/d
# c: an archive's place that holds an input which is no archive (an older archive there
# is replaced, and never taken in).
run c_over_named_input     2 "would overwrite the file src/b.txt"          c src/b.txt src/x src/b.txt
run c_over_input_in_folder 2 "lies inside the folder src"                  c here/src/b.txt src
# c -v: a first volume named as one of its own followers would be overwritten by it.
run c_first_is_follower    2 "volume 2 of the set would take this same name" c -v 4k w.002 src
run c_first_is_later       2 "volume 7 of the set would take this same name" c -v 4k sub/w.007 src

# ---- 2. files read as files: every file option with a folder, a device, a FIFO, a big file
# file_option NAME KINDS ARGS...: ARGS with F in place of the file, F each of KINDS in
# turn (a folder is an archive's place for the reading commands, so not tried there).
file_option() {
  option=$1 kinds=$2
  shift 2
  for kind in $kinds; do
    case $kind in
      folder) f=afolder words="is a folder, not a" ;;
      device) f=/dev/zero words="is a device, not a" ;;
      pipe) f=pipe words="is a pipe (FIFO), not a" ;;
    esac
    args=""
    for arg; do
      [ "$arg" = F ] && arg=$f
      args="$args $arg"
    done
    # shellcheck disable=SC2086 # the arguments hold no blanks
    run "${option}_$kind" 2 "$words" $args
  done
}
ALL="folder device pipe"
file_option stub         "$ALL"        media d payload --stub F
file_option product_logo "$ALL"        media $S d payload --product-logo F
file_option maker_logo   "$ALL"        media $S d payload --maker-logo F
file_option icon         "$ALL"        media $S d payload --icon F
file_option list         "device pipe" l F
file_option test         "device pipe" t F
file_option extract      "device pipe" x F -d out
file_option print        "device pipe" p F
run icon_too_big       2 "larger than 16777216 bytes" media $S d payload --icon "$LOGS/big.ico"
# Folder options given something else.
run payload_device     2 "is a device, not a folder"    media $S d /dev/zero
run payload_file       2 "is a file, not a folder"      media $S d stub.exe
run extra_device       2 "is a device, not a folder"    media $S d payload --extra /dev/zero
run verify_device      2 "is a device"                  media --verify /dev/zero
run verify_payload_dev 2 "is a device, not a folder"    media --verify afolder /dev/zero
run iso_device         2 "exists and is not a file"     media $S d payload --iso /dev/zero
run iso_folder         2 "exists and is not a file"     media $S d payload --iso afolder
run iso_pipe           2 "exists and is not a file"     media $S d payload --iso pipe
run payload_pipe       2 "is a pipe (FIFO), not a folder" media $S d pipe
run extra_pipe         2 "is a pipe (FIFO), not a folder" media $S d payload --extra pipe
run verify_pipe        2 "is a pipe (FIFO), not a file" media --verify pipe
run flat_device        2 "is a device, not a file"      e /dev/zero -d out
run create_pipe_out    2 "a pipe, not a regular file"   c pipe src
run disc_device        2 "not an empty folder"          media $S /dev/zero payload
run volume_dir_device  2 "is a device, not a folder"    t a.q --volume-dir /dev/zero
run volume_dir_file    2 "is a file, not a folder"      x a.q -d out --volume-dir stub.exe
run dest_device        2 "is a device, not a folder"    x a.q -d /dev/zero
run dest_file          2 "is a file, not a folder"      e a.q -d stub.exe
run create_device_in   2 "not a regular file; nothing written" c out.q zero_link
run create_pipe_in     2 "not a regular file; nothing written" c out.q src/b.txt pipe
# Windows reads a ':' inside a name as a drive or a stream: the reason is the colon.
run create_colon_name  2 "holds a ':', which Windows names cannot hold" c out.q ./col:on
# A volume of the older set of the archive's name, named as input, cannot be stored in
# the archive that replaces it.
run create_old_volume  2 "v.002: volume 2 of an older archive named v.q, not stored" c v.q v.002 src/b.txt
run create_device_out  2 "not a regular file"           c /dev/zero src

# ---- a failure leaves nothing behind, and names the places the user gave ----------------
# Parents made for DISC and the image go again when the build fails: too large for the
# medium, stopped by Ctrl-C at the second progress report, the disk full at install.q.
run fail_new_parents   2 "new/sub/d: the disc takes"      media $S new/sub/d payload --medium 100k
LONG=$(printf '%0300d' 0)  # longer than a file system takes for one name
run long_parent        2 "cannot make the folder new/$LONG" media $S "new/$LONG/d" payload
HOOKS=QARC_TEST_INTERRUPT_AT=2
run stop_new_parents 255 "stopped; nothing written" media $S new/sub/d payload --iso new2/x.iso
HOOKS=QARC_TEST_SHORT_WRITES_FROM=1
run full_new_parents 2 "new/sub/d/install.q: write error" media $S new/sub/d payload --iso new2/x.iso
HOOKS=""
# "verified" only once the disc and the image are both done: a write failing at each point
# in turn (the image's read-back among them) never follows a "verified" on standard output.
mkdir small_payload && printf 'i\n' > small_payload/install.exe && printf 'u\n' > small_payload/qxuninst.exe
for from in $(seq 1 40); do
  QARC_TEST_SHORT_WRITES_FROM=$from "$QARC" media $S vd small_payload --iso vd.iso > "$LOGS/fault.out" 2> "$LOGS/fault.err"
  status=$?
  if [ "$status" -ne 0 ] && grep -q verified "$LOGS/fault.out"; then
    fail "a write failing from the ${from}th: 'verified' on standard output, then exit $status: $(cat "$LOGS/fault.err")"
  fi
  rm -rf vd vd.iso
done
rm -r small_payload
# A report lost to a full disk after the work succeeded: the work stands, and the warning
# (exit 1) says what was done; where standard output is the product (p, l), its loss
# fails the run. Fields: name, exit, words, what must exist afterwards, arguments.
if [ -w /dev/full ]; then
  while IFS='|' read -r name want words made args; do
    # shellcheck disable=SC2086 # the arguments are words of the table
    "$QARC" $args > /dev/full 2> "$LOGS/$name.err"
    status=$?
    [ "$status" -eq "$want" ] && grep -q -- "$words" "$LOGS/$name.err" && [ "$(wc -l < "$LOGS/$name.err")" -eq 1 ] &&
      [ -e "$made" ] || fail "$name to a full disk: exit $status, expected $want, '$words' and $made: $(cat "$LOGS/$name.err")"
  done << EOF
full_media|1|write error (No space left on device); full_d was written|full_d/install.q|media $S full_d payload
full_media_iso|1|; full_d2 was written, and full.iso|full.iso|media $S full_d2 payload --iso full.iso
full_verify|1|; full_d was verified|full_d|media $S --verify full_d payload
full_create|1|; full.q was written|full.q|c full.q src
full_test|1|; the test found no damage|full.q|t full.q
full_print|2|src/b.txt: write error: No space left on device|full.q|p full.q src/b.txt
full_list|2|standard output: write error: No space left on device|full.q|l full.q
EOF
  rm -rf full_d full_d2 full.iso full.q
fi
# The problems of the payload end with DISC, the place not written, not PAYLOAD.
ln -s nowhere payload/bin/gone.dll
"$QARC" media $S d payload > /dev/null 2> "$LOGS/payload_fault.err"
[ "$(tail -n 1 "$LOGS/payload_fault.err")" = "qarc: d: nothing written" ] && [ ! -e d ] ||
  fail "payload fault: the last line names not DISC: $(cat "$LOGS/payload_fault.err")"
rm payload/bin/gone.dll
last=$(snapshot)
# An existing empty DISC (here through a link) is filled where it is, the link kept, and
# left empty by a failure.
mkdir target && ln -s target disc_link
last=$(snapshot)
run fill_fails 2 "more than 100k holds" media $S disc_link payload --medium 100k
"$QARC" media $S -q disc_link payload --iso linked.iso > "$LOGS/fill.out" 2> "$LOGS/fill.err" ||
  fail "filling a linked DISC: $(cat "$LOGS/fill.err")"
[ -L disc_link ] && [ -f target/install.q ] && [ -f target/setup.exe ] && [ -f linked.iso ] ||
  fail "a linked DISC was not filled in place: $(ls -la . target)"
[ -z "$(find . -name '*qtmp*')" ] || fail "filled in place: left $(find . -name '*qtmp*')"
fixtures

# DISC a mount point: filled where it is, and left empty when its file system fills up
# (2 MB of its own, mounted in a mount namespace of this test's, so that nothing outlives
# it; skipped where mounting is not allowed).
mkdir -p "$LOGS/big" && cp payload/*.exe "$LOGS/big/" && head -c 3000000 /dev/urandom > "$LOGS/big/noise.bin"
if unshare -m sh -c 'mount -t tmpfs -o size=2m tmpfs "$1"' sh "$LOGS" 2> /dev/null; then
  mkdir mnt
  unshare -m sh -c '
    mount -t tmpfs -o size=2m tmpfs mnt || exit 1
    "$1" media -q --stub stub.exe mnt payload > /dev/null 2>&1; echo "fill $? $(ls -A mnt | tr "
" " ")"
    mountpoint -q mnt && echo "still a mount point"
    rm -rf mnt/*
    "$1" media -q --stub stub.exe mnt "$2" 2>&1; echo "full $? $(ls -A mnt | tr "
" " ")"
    ln -s "$2" big
    "$1" c -q mnt/big.q big 2>&1; echo "c $? $(ls -A mnt | tr "
" " ")"
    "$1" c -q big.q big && "$1" x -q big.q -d mnt 2>&1 | head -n 1; rm big big.q' \
    sh "$QARC" "$LOGS/big" > "$LOGS/mount.out" 2>&1
  # The system's reason is named: a full disk, not just "write error".
  printf 'fill 0 install.q install.q.sha256 setup.exe \nstill a mount point\nqarc: mnt/install.q: write error: No space left on device; nothing written\nfull 2 \nqarc: mnt/big.q: write error: No space left on device; nothing written\nc 2 \nqarc: big/noise.bin: write error: No space left on device\n' |
    cmp -s - "$LOGS/mount.out" || fail "DISC a mount point: $(cat "$LOGS/mount.out")"
  rmdir mnt
else
  echo "DISC a mount point: skipped (no mount namespace here)"
fi

# ---- 9. sizes read alike in every command, and a sensible least volume size -------------
# Each size given to c -v and to media --volume-size: both take it, or both refuse it in
# the same words.
for size in 1k 1K 1024 4M 3G 2g 4G 4294967295 4294967296 1023 3 0 1x 17179869185G 99999999999999999999; do
  "$QARC" c -q s.q src -v "$size" > /dev/null 2> "$LOGS/c.err"
  c_code=$?
  "$QARC" media -q $S sd payload --volume-size "$size" > /dev/null 2> "$LOGS/media.err"
  media_code=$?
  case $size in
    1k | 1K | 1024 | 4M | 3G | 2g | 4294967295) want=0 ;;
    *) want=7 ;;
  esac
  [ "$c_code" -eq "$want" ] && [ "$media_code" -eq "$want" ] ||
    fail "size $size: c exit $c_code, media exit $media_code, expected $want: $(cat "$LOGS/c.err" "$LOGS/media.err")"
  c_line=$(head -n 1 "$LOGS/c.err" | sed 's/^qarc: -v /qarc: SIZE /')
  media_line=$(head -n 1 "$LOGS/media.err" | sed 's/^qarc: --volume-size /qarc: SIZE /')
  [ "$c_line" = "$media_line" ] || fail "size $size: c says '$c_line', media '$media_line'"
  rm -rf s.q s.0* sd
done
last=$(snapshot)
grep -q "from 1k to 4294967295 bytes" "$LOGS/c.err" || fail "the least volume size is not said: $(cat "$LOGS/c.err")"
# --medium takes the same units and never wraps past 2^64.
run medium_wraps 7 "--medium takes" media $S d payload --medium 17179869185G
run medium_huge  7 "--medium takes" media $S d payload --medium 99999999999999999999

finish "all qarc path tests passed"
