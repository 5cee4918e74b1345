#!/usr/bin/env bash
# Shows setup.exe at work from already built programs (scripts/demo.sh builds them): packs
# a demo payload with the host qarc, runs setup.exe under Wine on a virtual 640 x 480
# display from the source folder, saves a screenshot of the start screen to
# build/demo/start-screen.png, and prints what happened.
set -euo pipefail
cd "$(dirname "$0")/.."
repo=$PWD

setup_exe=$repo/build/win32/app/setup.exe
installer_exe=$repo/build/win64/tests/e2e/fake_installer.exe
qarc=$repo/build/host/tools/qarc/qarc
image_dir=$repo/build/win32/app/images
out_dir=$repo/build/demo
for needed in "$setup_exe" "$installer_exe" "$qarc" "$image_dir/product_logo.bmp"; do
  [ -e "$needed" ] || { echo "demo: $needed is missing; run scripts/demo.sh" >&2; exit 1; }
done

case_name=demo
# shellcheck source=tests/e2e/e2e_lib.sh
source "$repo/tests/e2e/e2e_lib.sh"
say() { printf '%s\n' "$*"; }

session=$(mktemp -d /tmp/qsetup-demo.XXXXXX)
on_exit="bash '$repo/scripts/wine-session.sh' stop '$session'"
trap e2e_cleanup EXIT
say "Booting a fresh Wine prefix (the first run on a machine makes its template: minutes) ..."
bash "$repo/scripts/wine-session.sh" start "$session" >/dev/null ||
  fail "Wine could not be started"
e2e_begin "$session"
make_payload
# A large help file first in the archive: every extraction decodes through it, which
# keeps the start screen up long enough to be photographed.
python3 -c "
import random, sys
rng = random.Random(7)
words = [bytes(rng.choice(b'abcdefghijklmnopqrstuvwxyz') for _ in range(rng.randrange(2, 9)))
         for _ in range(4000)]
text = b' '.join(rng.choice(words) for _ in range(400000))
open(sys.argv[1], 'wb').write(text)" "$payload/quillon.hlp"
source_dir="$work/Quillon Writer 2.1"
pack "$source_dir" quillon.hlp mfc30.dll msvcrt20.dll install.exe qxuninst.exe readme.txt
say "Packed the demo payload with qarc into \"$(wine_path "$source_dir")\\install.q\":"
"$qarc" l "$source_dir/install.q" | sed 's/^/    /'

mkdir -p "$out_dir"
rm -f "$out_dir/start-screen.png"
say ""
say "Running setup.exe from that folder under Wine (display $DISPLAY, 640 x 480) ..."
started=$(date +%s)
run_setup_in_background "$source_dir"
captured=no
while kill -0 "$setup_pid" 2>/dev/null; do
  if import -window root -depth 8 "ppm:$work/shot.ppm" 2>/dev/null &&
     python3 "$repo/tests/e2e/start_screen_check.py" probe "$work/shot.ppm" "$image_dir"; then
    convert "ppm:$work/shot.ppm" "$out_dir/start-screen.png"
    captured=yes
    python3 "$repo/tests/e2e/start_screen_check.py" check "$work/shot.ppm" "$image_dir" |
      sed 's/^/    /' || true
    break
  fi
  sleep 0.3
done
wait_setup
say "setup.exe ended after $(($(date +%s) - started)) s with exit code $setup_exit."
if [ "$captured" = yes ]; then
  say "Start screen saved to build/demo/start-screen.png."
else
  say "The start screen went by before a screenshot could be taken."
fi

say ""
say "Files it left (times as stamped from the archive, UTC):"
for file in "$sys_dir/mfc30.dll" "$sys_dir/msvcrt20.dll" "$win_dir/qxuninst.exe" \
            "$win_dir/install.exe"; do
  windows_name="C:\\windows${file#"$win_dir"}"
  windows_name=${windows_name//\//\\}
  if [ -e "$file" ]; then
    say "    $windows_name  $(stat -c %s "$file") bytes  $(date -u -r "$file" '+%Y-%m-%d %H:%M:%S')"
  else
    say "    $windows_name  (not there)"
  fi
done
say ""
if [ -f "$win_dir/installer-record.txt" ]; then
  say "What the installer (our stand-in) was given and saw:"
  tr -d '\r' <"$win_dir/installer-record.txt" | sed 's/^/    /'
else
  say "The installer was not started."
fi
