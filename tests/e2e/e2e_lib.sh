# shellcheck shell=bash disable=SC2154  # setup_exe, installer_exe, qarc: set by the caller
# Helpers for the end-to-end cases of setup.exe (sourced by setup_e2e.sh and by
# scripts/demo-run.sh): attaching to a booted Wine session (scripts/wine-session.sh), putting
# back what an earlier case wrote, the payload and its archive, running setup.exe, and
# the checks on what it left. The caller sets setup_exe, installer_exe and qarc.

fail() {
  echo "FAIL [${case_name:-e2e}]: $*" >&2
  for log in "${work:-}/setup.out" "${win_dir:-}/installer-record.txt"; do
    [ -f "$log" ] && { echo "--- $log" >&2; tr -d '\r' <"$log" >&2; }
  done
  exit 1
}

e2e_cleanup() {
  if [ -n "${setup_pid:-}" ]; then kill "$setup_pid" 2>/dev/null || true; fi
  if [ -n "${on_exit:-}" ]; then eval "$on_exit" || true; fi
  if [ -n "${work:-}" ]; then rm -rf "$work"; fi
}

# e2e_begin STATE_DIR: a work folder, the session's prefix and display, and the files
# setup.exe writes put back as the fresh prefix had them.
e2e_begin() {
  session=$1
  [ -f "$session/env" ] || fail "no Wine session in $session (scripts/wine-session.sh start)"
  # shellcheck source=/dev/null
  source "$session/env"
  work=$(mktemp -d /tmp/qsetup-e2e.XXXXXX)
  trap e2e_cleanup EXIT
  win_dir=$WINEPREFIX/drive_c/windows
  # The shipped setup.exe is a 32-bit program: in a 64-bit prefix its system folder is
  # SysWOW64. The x86_64 test build's is system32.
  if [ "$WINEARCH" = win64 ] && [ "$(pe_machine "$setup_exe")" = 014c ]; then
    sys_dir=$win_dir/syswow64
  else
    sys_dir=$win_dir/system32
  fi
  # What each case must put back: the system folder's copies of the two libraries as the
  # fresh prefix has them, saved by the session's first case, before any setup.exe ran.
  if mkdir "$session/system32" 2>/dev/null; then
    for name in mfc30.dll msvcrt20.dll; do
      if [ -e "$sys_dir/$name" ]; then cp -a "$sys_dir/$name" "$session/system32/"; fi
    done
  fi
  rm -rf "$win_dir/install.exe" "$win_dir/qxuninst.exe" "$win_dir/installer-record.txt" \
    "$win_dir/readme.txt" "$sys_dir/mfc30.dll" "$sys_dir/msvcrt20.dll"
  for name in mfc30.dll msvcrt20.dll; do
    if [ -e "$session/system32/$name" ]; then cp -a "$session/system32/$name" "$sys_dir/"; fi
  done
}

# pe_machine FILE: the machine field of a PE program in hex (014c: i386, 8664: x86_64).
pe_machine() {
  local header
  header=$(od -An -tu4 -j60 -N4 "$1" | tr -d ' ')
  od -An -tx2 -j$((header + 4)) -N2 "$1" | tr -d ' '
}

e2e_end() {
  echo "PASS [${case_name:-e2e}]"
}

# The files of the archive, with even-second times of their own (MS-DOS times count
# two seconds), so a stamp taken from the wrong entry shows.
make_payload() {
  payload=$work/payload
  mkdir -p "$payload"
  python3 - "$payload" <<'EOF'
import random, sys
out = sys.argv[1]
rng = random.Random(20240611)
# Incompressible, so that it fills the first part of the archive's data.
open(f"{out}/mfc30.dll", "wb").write(bytes(rng.randrange(256) for _ in range(24000)))
lines = "".join(f"ordinal {i:5d} = entry point {rng.randrange(1 << 20):06x}\r\n" for i in range(150))
open(f"{out}/msvcrt20.dll", "wb").write(lines.encode())
mixed = bytes(rng.choice(b"ABCD\0\0\0\xff") for _ in range(3000))
open(f"{out}/qxuninst.exe", "wb").write(mixed)
open(f"{out}/readme.txt", "wb").write(b"Quillon Writer 2.1\r\nBrightmoor Software\r\n")
EOF
  cp "$installer_exe" "$payload/install.exe"
  touch -d '1996-08-14 10:20:30' "$payload/mfc30.dll"
  touch -d '1995-03-01 08:00:00' "$payload/msvcrt20.dll"
  touch -d '1997-01-02 03:04:06' "$payload/install.exe"
  touch -d '1998-12-31 23:59:58' "$payload/qxuninst.exe"
  touch -d '1999-06-30 12:00:00' "$payload/readme.txt"
}

# pack DIR [-v VOLUME_SIZE] [NAME ...]: DIR/install.q from the payload; all five files
# (libraries, installer, uninstaller, readme, in this order) unless names are given.
pack() {
  local dir=$1
  shift
  local options=()
  if [ "${1:-}" = "-v" ]; then
    options=(-v "$2")
    shift 2
  fi
  local names=("$@")
  [ ${#names[@]} -gt 0 ] || names=(mfc30.dll msvcrt20.dll install.exe qxuninst.exe readme.txt)
  mkdir -p "$dir"
  (cd "$payload" && "$qarc" c "${options[@]}" "$dir/install.q" "${names[@]}") ||
    fail "qarc could not pack $dir/install.q"
}

# damage FILE OFFSET: 64 bytes of 0xA5 from OFFSET on.
damage() {
  python3 - "$1" "$2" <<'EOF'
import sys
path, offset = sys.argv[1], int(sys.argv[2])
data = bytearray(open(path, "rb").read())
assert offset + 64 <= len(data), "damage past the end of the archive"
data[offset:offset + 64] = b"\xa5" * 64
open(path, "wb").write(bytes(data))
EOF
}

# run_setup DIR: setup.exe started with DIR as its current directory; sets setup_exit.
run_setup() {
  setup_exit=0
  (cd "$1" && timeout 900 "${setup_loader:-wine}" "$setup_exe" </dev/null >"$work/setup.out" 2>&1) ||
    setup_exit=$?
}

run_setup_in_background() {
  (cd "$1" && exec timeout 900 "${setup_loader:-wine}" "$setup_exe" </dev/null >"$work/setup.out" 2>&1) &
  setup_pid=$!
}

wait_setup() {
  setup_exit=0
  wait "$setup_pid" || setup_exit=$?
  setup_pid=
}

# wait_for_window NAME SECONDS: prints the id of the first window whose title contains
# NAME, once there is one; fails when setup.exe ends first or time runs out.
wait_for_window() {
  local id
  for _ in $(seq "$2"); do
    id=$(xdotool search --name "$1" 2>/dev/null | head -n 1) || true
    if [ -n "$id" ]; then
      echo "$id"
      return 0
    fi
    if [ -n "${setup_pid:-}" ] && ! kill -0 "$setup_pid" 2>/dev/null; then return 1; fi
    sleep 1
  done
  return 1
}

# Presses the default button of a message box.
close_window() {
  xdotool windowfocus --sync "$1" 2>/dev/null || true
  xdotool key --clearmodifiers Return
}

screenshot() {
  import -window root -depth 8 "ppm:$1" || fail "no screenshot"
}

# keep FILE NAME: a PNG copy in $QSETUP_E2E_KEEP when that is set.
keep() {
  if [ -n "${QSETUP_E2E_KEEP:-}" ]; then
    mkdir -p "$QSETUP_E2E_KEEP"
    convert "ppm:$1" "$QSETUP_E2E_KEEP/$2"
  fi
}

expect_exit() {
  [ "$setup_exit" = "$1" ] || fail "setup.exe ended with $setup_exit, expected $1"
}

expect_absent() {
  [ ! -e "$1" ] || fail "$1 should not be there"
}

# expect_extracted PATH NAME: PATH holds the payload's NAME, stamped with its time.
expect_extracted() {
  [ -f "$1" ] || fail "$1 was not extracted"
  cmp -s "$1" "$payload/$2" || fail "$1 differs from the packed $2"
  local want got
  want=$(stat -c %Y "$payload/$2")
  got=$(stat -c %Y "$1")
  [ "$got" = "$want" ] || fail "$1 is stamped $(date -u -d "@$got"), expected $(date -u -d "@$want")"
}

# expect_unchanged PATH: a library in the system directory is as the fresh prefix had
# it (or still absent).
expect_unchanged() {
  local before
  before=$session/system32/$(basename "$1")
  if [ -e "$before" ]; then
    cmp -s "$1" "$before" || fail "$1 was changed"
  else
    expect_absent "$1"
  fi
}

# The Windows form of a Linux path as Wine shows it through drive Z:.
wine_path() {
  printf 'Z:%s' "${1//\//\\}"
}

# expect_installer_ran DIR: the fake installer was started as C:\windows\install.exe with
# DIR (unquoted) as its argument and current directory, in the SW_SHOW state; its file
# was still there when it ended, and is gone now.
expect_installer_ran() {
  local record=$win_dir/installer-record.txt source
  [ -f "$record" ] || fail "the installer was not started"
  source=$(wine_path "$1")
  local expected
  expected=$(printf '%s\n' \
    'program=C:\windows\install.exe' \
    "commandLine=C:\\windows\\install.exe $source" \
    "currentDirectory=$source" \
    'showState=5' \
    'presentAtEnd=yes' \
    'ended=yes')
  [ "$(tr -d '\r' <"$record")" = "$expected" ] ||
    fail "the installer's record differs; expected:"$'\n'"$expected"
  expect_absent "$win_dir/install.exe"
}

expect_installer_not_started() {
  expect_absent "$win_dir/installer-record.txt"
  expect_absent "$win_dir/install.exe"
}
