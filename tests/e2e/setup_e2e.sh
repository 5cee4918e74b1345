#!/usr/bin/env bash
# One end-to-end case of setup.exe under Wine, in the booted session of
# scripts/wine-session.sh with the prefix put back as it came: packs a payload with the fake
# installer as "install.exe", runs setup.exe from the source directory and checks the
# files, the installer's record and the exit code.
#
#   setup_e2e.sh CASE SETUP_EXE FAKE_INSTALLER_EXE HOST_QARC IMAGE_DIR SESSION_DIR [LOADER]
#
# LOADER starts SETUP_EXE (`wine` by default; the 64-bit loader for the x86_64 build).
# Cases: nt_family win95_family blanks_in_source multi_volume missing_archive
#        damaged_before_installer damaged_installer start_screen start_screen_144dpi
#        undated_entries installer_file_held installer_file_held_too_long branded_disc
# QSETUP_E2E_KEEP=DIR keeps the case's screenshot and record there.
set -euo pipefail

case_name=$1
# Absolute, since the cases run programs from other folders.
setup_exe=$(realpath "$2") installer_exe=$(realpath -m "$3") qarc=$(realpath -m "$4")
image_dir=$(realpath "$5") session_dir=$(realpath -m "$6") setup_loader=${7:-wine}
here=$(cd "$(dirname "$0")" && pwd)
# shellcheck source=tests/e2e/e2e_lib.sh
source "$here/e2e_lib.sh"

[ -x "$qarc" ] || fail "no host qarc at $qarc (cmake --preset host && cmake --build build/host --target qarc)"
[ -f "$installer_exe" ] || fail "no fake installer at $installer_exe (cmake --preset win64 && cmake --build --preset win64)"

# screenshot_drawn FILE CHECK-ARGUMENTS...: screenshots of the start screen into FILE until
# start_screen_check.py passes it, at most 20 every 3 s. The screen repaints after the box
# has moved off it, and under emulation on a loaded machine that can take many seconds; a
# screen drawn wrong never passes. Returns the last check's verdict, its reasons printed.
screenshot_drawn() {
  local shot=$1 try
  shift
  for try in $(seq 20); do
    sleep 3
    screenshot "$shot"
    if python3 "$here/start_screen_check.py" check "$shot" "$@" >/dev/null 2>&1; then
      return 0
    fi
  done
  python3 "$here/start_screen_check.py" check "$shot" "$@"
}

e2e_begin "$session_dir"
make_payload
source_dir=$work/source

# set_entry_stamp ARCHIVE NAME DATE TIME: the stored MS-DOS date and time (numbers, 0x...
# allowed) of the entry NAME in a one-volume archive.
set_entry_stamp() {
  python3 - "$@" <<'EOF'
import sys
path, name = sys.argv[1], sys.argv[2].encode()
date, time = int(sys.argv[3], 0), int(sys.argv[4], 0)
data = bytearray(open(path, "rb").read())
assert data[:2] == b"DS", "not an archive"
position = 8
def counted():
    global position
    length = data[position]
    position += 1
    if length >= 0x80:
        length = (length & 0x7F) * 256 + data[position]
        position += 1
    position += length
    return bytes(data[position - length:position])
for _ in range(int.from_bytes(data[4:6], "little")):
    entry = counted()
    counted()  # the comment
    stamp = position + 4  # after the size: time, then date
    position += 8
    if entry.lower() == name.lower():
        data[stamp:stamp + 4] = time.to_bytes(2, "little") + date.to_bytes(2, "little")
        open(path, "wb").write(bytes(data))
        sys.exit(0)
sys.exit(f"no entry {sys.argv[2]} in {path}")
EOF
}

# expect_stamped_between PATH NAME FROM TO: PATH holds the payload's NAME with a time of
# its own from FROM to TO (seconds since 1970).
expect_stamped_between() {
  [ -f "$1" ] || fail "$1 was not extracted"
  cmp -s "$1" "$payload/$2" || fail "$1 differs from the packed $2"
  local got
  got=$(stat -c %Y "$1")
  [ "$got" -ge "$3" ] && [ "$got" -le "$4" ] ||
    fail "$1 is stamped $(date -u -d "@$got"), not at its creation ($(date -u -d "@$3") to $(date -u -d "@$4"))"
}

# hold_moment KEY: the milliseconds noted under KEY in the fake installer's hold record,
# or nothing yet.
hold_moment() {
  sed -n "s/^$1=\([0-9]*\).*/\1/p" "$win_dir/installer-hold.txt" 2>/dev/null || true
}

case $case_name in
  nt_family)
    pack "$source_dir"
    run_setup "$source_dir"
    expect_exit 0
    expect_extracted "$sys_dir/mfc30.dll" mfc30.dll
    expect_extracted "$sys_dir/msvcrt20.dll" msvcrt20.dll
    expect_installer_ran "$source_dir"
    expect_extracted "$win_dir/qxuninst.exe" qxuninst.exe
    expect_absent "$win_dir/readme.txt"
    ;;
  win95_family)
    # Read by Wine at every process start; the later cases run in the NT family again.
    on_exit="\"$WINE\" reg delete 'HKCU\\Software\\Wine' /v Version /f >/dev/null 2>&1"
    "$WINE" reg add 'HKCU\Software\Wine' /v Version /d win95 /f >/dev/null 2>&1 ||
      fail "cannot set the Windows version"
    pack "$source_dir"
    run_setup "$source_dir"
    expect_exit 0
    expect_unchanged "$sys_dir/mfc30.dll"
    expect_unchanged "$sys_dir/msvcrt20.dll"
    expect_installer_ran "$source_dir"
    expect_extracted "$win_dir/qxuninst.exe" qxuninst.exe
    ;;
  blanks_in_source)
    source_dir="$work/source with  blanks"
    pack "$source_dir"
    run_setup "$source_dir"
    expect_exit 0
    expect_installer_ran "$source_dir"
    expect_extracted "$win_dir/qxuninst.exe" qxuninst.exe
    ;;
  multi_volume)
    pack "$source_dir" -v 9000
    [ -f "$source_dir/install.003" ] || fail "qarc made fewer than three volumes"
    run_setup "$source_dir"
    expect_exit 0
    expect_extracted "$sys_dir/mfc30.dll" mfc30.dll
    expect_extracted "$sys_dir/msvcrt20.dll" msvcrt20.dll
    expect_installer_ran "$source_dir"
    expect_extracted "$win_dir/qxuninst.exe" qxuninst.exe
    ;;
  missing_archive)
    mkdir -p "$source_dir"
    run_setup "$source_dir"
    expect_exit 1
    expect_unchanged "$sys_dir/mfc30.dll"
    expect_unchanged "$sys_dir/msvcrt20.dll"
    expect_installer_not_started
    expect_absent "$win_dir/qxuninst.exe"
    ;;
  damaged_before_installer)
    # Damage inside the first entry's data. An installer left by an earlier run is then
    # the one started, and is deleted afterwards like any other.
    pack "$source_dir"
    damage "$source_dir/install.q" 1500
    cp "$installer_exe" "$win_dir/install.exe"
    run_setup "$source_dir"
    expect_exit 0
    expect_absent "$sys_dir/mfc30.dll"
    expect_unchanged "$sys_dir/msvcrt20.dll"
    expect_installer_ran "$source_dir"
    expect_absent "$win_dir/qxuninst.exe"
    ;;
  damaged_installer)
    # Damage a third of the way into the installer's data: the libraries before it come
    # out whole, the installer's file is removed again, nothing is started.
    pack "$work/libraries-only" mfc30.dll msvcrt20.dll
    pack "$source_dir"
    before=$(stat -c %s "$work/libraries-only/install.q")
    whole=$(stat -c %s "$source_dir/install.q")
    damage "$source_dir/install.q" $((before + (whole - before) / 3))
    run_setup "$source_dir"
    expect_exit 1
    expect_extracted "$sys_dir/mfc30.dll" mfc30.dll
    expect_extracted "$sys_dir/msvcrt20.dll" msvcrt20.dll
    expect_installer_not_started
    expect_absent "$win_dir/qxuninst.exe"
    ;;
  start_screen)
    # A directory where the first library should go: its output file cannot be made, so
    # a message box opens while the start screen is up and keeps it there.
    pack "$source_dir"
    mkdir "$sys_dir/mfc30.dll"
    run_setup_in_background "$source_dir"
    box=$(wait_for_window "failed" 600) || fail "no message box for the blocked output file"
    # Move the box off the start screen; the screen repaints inside the box's loop.
    xdotool windowmove "$box" 0 330
    drawn=0
    screenshot_drawn "$work/shot.ppm" "$image_dir" || drawn=$?
    keep "$work/shot.ppm" start-screen.png
    close_window "$box"
    wait_setup
    expect_exit 0
    [ "$drawn" = 0 ] || fail "the start screen is not as drawn"
    [ -d "$sys_dir/mfc30.dll" ] || fail "the blocking directory is gone"
    expect_installer_ran "$source_dir"
    ;;
  branded_disc)
    # A disc made by qarc media as a publisher ships it: the publisher's logos and text,
    # then signed with a certificate made here, written as an image, taken back out of it
    # by another tool, and started from there: the signed program runs its install
    # sequence, and the start screen shows the new pictures pixel for pixel and the new,
    # shorter text.
    command -v bsdtar >/dev/null || fail "bsdtar is needed to take the disc out of the image"
    brand=$work/brand
    python3 "$here/brand_images.py" "$brand" || fail "cannot draw the brand's logos"
    printf 'e2e-password\n' >"$work/pass.txt"
    openssl req -x509 -newkey rsa:2048 -nodes -days 2 -subj '/CN=E2E Publisher' \
      -keyout "$work/key.pem" -out "$work/cert.pem" 2>/dev/null &&
      openssl pkcs12 -export -inkey "$work/key.pem" -in "$work/cert.pem" -out "$work/publisher.p12" \
        -passout "file:$work/pass.txt" || fail "openssl cannot make the certificate"
    "$qarc" media "$work/disc" "$payload" --stub "$setup_exe" \
      --product-logo "$brand/product_logo.bmp" --maker-logo "$brand/maker_logo.bmp" \
      --text "Install ..." --iso "$work/disc.iso" --label BRANDED \
      --sign-pkcs12 "$work/publisher.p12" --sign-password-file "$work/pass.txt" >"$work/media.out" 2>&1 ||
      fail "qarc media: $(cat "$work/media.out")"
    grep -q "signature    signed by /CN=E2E Publisher" "$work/media.out" ||
      fail "qarc media: the disc is not signed: $(cat "$work/media.out")"
    mkdir -p "$source_dir"
    bsdtar -xf "$work/disc.iso" -C "$source_dir" || fail "bsdtar cannot take the disc out of the image"
    chmod -R u+w "$source_dir"  # the image's files come out read-only
    [ -f "$source_dir/setup.exe" ] && [ -f "$source_dir/install.q" ] ||
      fail "the image lacks setup.exe or install.q"
    setup_exe=$source_dir/setup.exe
    mkdir "$sys_dir/mfc30.dll"
    run_setup_in_background "$source_dir"
    box=$(wait_for_window "failed" 600) || fail "no message box for the blocked output file"
    xdotool windowmove "$box" 0 330
    # "Install ..." (no descenders, as the check of the dots assumes) ends well before the
    # window's edge, where the built-in "Please wait ..." ends 2 pixels short of it.
    drawn=0
    screenshot_drawn "$work/shot.ppm" "$brand" 96 150 || drawn=$?
    keep "$work/shot.ppm" branded-start-screen.png
    echo "screenshot of the branded start screen: branded-start-screen.png"
    close_window "$box"
    wait_setup
    expect_exit 0
    [ "$drawn" = 0 ] || fail "the branded start screen is not as drawn"
    [ -d "$sys_dir/mfc30.dll" ] || fail "the blocking directory is gone"
    expect_extracted "$sys_dir/msvcrt20.dll" msvcrt20.dll
    expect_installer_ran "$source_dir"
    expect_extracted "$win_dir/qxuninst.exe" qxuninst.exe
    ;;
  start_screen_144dpi)
    # 150 % in the display settings: the system font grows, and the layout with it.
    # Read by Wine at every process start; put back to 96 for the later cases.
    on_exit="\"$WINE\" reg add 'HKCU\\Control Panel\\Desktop' /v LogPixels /t REG_DWORD /d 96 /f >/dev/null 2>&1"
    "$WINE" reg add 'HKCU\Control Panel\Desktop' /v LogPixels /t REG_DWORD /d 144 /f >/dev/null 2>&1 ||
      fail "cannot set the display to 144 DPI"
    pack "$source_dir"
    mkdir "$sys_dir/mfc30.dll"
    run_setup_in_background "$source_dir"
    box=$(wait_for_window "failed" 600) || fail "no message box for the blocked output file"
    # Below the start screen, which now reaches down to y = 353.
    xdotool windowmove "$box" 0 360
    drawn=0
    screenshot_drawn "$work/shot.ppm" "$image_dir" 144 || drawn=$?
    keep "$work/shot.ppm" start-screen-144dpi.png
    close_window "$box"
    wait_setup
    expect_exit 0
    [ "$drawn" = 0 ] || fail "the start screen at 144 DPI is not as drawn"
    expect_installer_ran "$source_dir"
    ;;
  undated_entries)
    # Stored fields the system's conversion refuses: those files keep the time they were
    # created with; the other entries get theirs as usual.
    pack "$source_dir"
    set_entry_stamp "$source_dir/install.q" mfc30.dll 0 0x6000  # date 0, 12:00
    set_entry_stamp "$source_dir/install.q" msvcrt20.dll $(((15 << 9) | (13 << 5) | 1)) 0  # month 13
    set_entry_stamp "$source_dir/install.q" qxuninst.exe $(((18 << 9) | (12 << 5) | 31)) $((24 << 11))  # hour 24
    from=$(($(date +%s) - 1))
    run_setup "$source_dir"
    to=$(($(date +%s) + 1))
    expect_exit 0
    expect_stamped_between "$sys_dir/mfc30.dll" mfc30.dll "$from" "$to"
    expect_stamped_between "$sys_dir/msvcrt20.dll" msvcrt20.dll "$from" "$to"
    expect_stamped_between "$win_dir/qxuninst.exe" qxuninst.exe "$from" "$to"
    expect_installer_ran "$source_dir"
    ;;
  installer_file_held)
    # Another process keeps install.exe open 2.5 s after the installer ended, as a virus
    # scanner may: the wait goes on through that and then deletes it.
    rm -f "$win_dir/installer-hold.txt"
    export QSETUP_E2E_HOLD_MS=2500
    pack "$source_dir"
    run_setup "$source_dir"
    finished=$(date +%s%3N)
    expect_exit 0
    expect_installer_ran "$source_dir"
    ended=$(hold_moment endedAt) released=$(hold_moment releasedAt)
    [ -n "$ended" ] && [ -n "$released" ] || fail "the file was not held after the installer ended"
    [ $((released - ended)) -ge 2500 ] || fail "held only $((released - ended)) ms after the end"
    [ "$finished" -ge "$released" ] || fail "setup.exe ended before the file was let go"
    echo "measured: held $((released - ended)) ms after the installer ended; setup.exe ended $((finished - released)) ms after the file was let go"
    ;;
  installer_file_held_too_long)
    # Held for longer than the wait's bound after the installer ended: setup.exe gives
    # up that long after the end, with exit code 0 and the file left behind.
    rm -f "$win_dir/installer-hold.txt"
    export QSETUP_E2E_HOLD_MS=20000
    pack "$source_dir"
    run_setup "$source_dir"
    finished=$(date +%s%3N)
    expect_exit 0
    grep -q '^ended=yes' "$win_dir/installer-record.txt" || fail "the installer did not run"
    ended=$(hold_moment endedAt)
    [ -n "$ended" ] || fail "the installer did not note its end"
    [ -z "$(hold_moment releasedAt)" ] || fail "setup.exe waited until the file was let go"
    [ -f "$win_dir/install.exe" ] || fail "install.exe was deleted while it was held"
    waited=$((finished - ended))
    echo "measured: setup.exe ended $waited ms after the installer"
    [ "$waited" -ge 5000 ] || fail "setup.exe gave up $waited ms after the installer ended, before 5 s"
    # Leave the session as it came: the holder ends on its own.
    for _ in $(seq 120); do
      [ -n "$(hold_moment releasedAt)" ] && break
      sleep 1
    done
    [ -n "$(hold_moment releasedAt)" ] || fail "the holder did not end"
    ;;
  *)
    fail "unknown case $case_name"
    ;;
esac

e2e_end
