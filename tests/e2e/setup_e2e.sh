#!/usr/bin/env bash
# One end-to-end case of setup.exe under Wine, in the booted session of
# scripts/wine-session.sh with the prefix put back as it came: packs a payload with the fake
# installer as "install.exe", runs setup.exe from the source directory and checks the
# files, the installer's record and the exit code.
#
#   setup_e2e.sh CASE SETUP_EXE FAKE_INSTALLER_EXE HOST_QARC IMAGE_DIR SESSION_DIR
#
# Cases: nt_family win95_family blanks_in_source multi_volume missing_archive
#        damaged_before_installer damaged_installer start_screen
# QSETUP_E2E_KEEP=DIR keeps the case's screenshot and record there.
set -euo pipefail

case_name=$1
# Absolute, since the cases run programs from other folders.
setup_exe=$(realpath "$2") installer_exe=$(realpath "$3") qarc=$(realpath -m "$4")
image_dir=$(realpath "$5") session_dir=$(realpath -m "$6")
here=$(cd "$(dirname "$0")" && pwd)
# shellcheck source=tests/e2e/e2e_lib.sh
source "$here/e2e_lib.sh"

[ -x "$qarc" ] || fail "no host qarc at $qarc (cmake --preset host && cmake --build build/host --target qarc)"

e2e_begin "$session_dir"
make_payload
source_dir=$work/source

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
    on_exit="wine reg delete 'HKCU\\Software\\Wine' /v Version /f >/dev/null 2>&1"
    wine reg add 'HKCU\Software\Wine' /v Version /d win95 /f >/dev/null 2>&1 ||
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
    sleep 3
    screenshot "$work/shot.ppm"
    keep "$work/shot.ppm" start-screen.png
    close_window "$box"
    wait_setup
    expect_exit 0
    python3 "$here/start_screen_check.py" check "$work/shot.ppm" "$image_dir" ||
      fail "the start screen is not as drawn"
    [ -d "$sys_dir/mfc30.dll" ] || fail "the blocking directory is gone"
    expect_installer_ran "$source_dir"
    ;;
  *)
    fail "unknown case $case_name"
    ;;
esac

e2e_end
