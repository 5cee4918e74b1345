#!/usr/bin/env bash
# The Wine session the end-to-end cases share: a fresh copy of the template prefix, a
# private 640 x 480 x 24 virtual display and a persistent wineserver, booted once.
# Booting a prefix (services, devices, desktop) takes minutes under emulation, far
# longer than a case itself, so ctest starts one session as a fixture and every case
# resets what setup.exe writes before it runs (setup_e2e.sh).
#
#   wine_session.sh start STATE_DIR REPO   make the prefix, start the display, boot Wine
#   wine_session.sh stop STATE_DIR         end the wineserver and the display
set -euo pipefail

command=$1 state=$2

stop_session() {
  [ -f "$state/env" ] || return 0
  # shellcheck source=/dev/null
  source "$state/env"
  wineserver -k 2>/dev/null || true
  if [ -n "${xvfb_pid:-}" ]; then kill "$xvfb_pid" 2>/dev/null || true; fi
  rm -rf "$state"
}

start_session() {
  local repo=$1
  stop_session
  mkdir -p "$state"
  # The template prefix is made once; two builds starting sessions side by side must
  # not both make it.
  exec 9>/tmp/qsetup-e2e-wine.lock
  flock 9
  # shellcheck source=scripts/wine-env.sh
  WINEPREFIX_BASE=$state source "$repo/scripts/wine-env.sh"
  flock -u 9
  # Desktop menu entries are of no use here and cost a process start.
  export WINEDLLOVERRIDES="$WINEDLLOVERRIDES;winemenubuilder.exe=d"

  # Detached and with its own output, so that ctest does not wait for it.
  setsid Xvfb -displayfd 3 -screen 0 640x480x24 -br -nolisten tcp 3>"$state/display" \
    </dev/null >"$state/xvfb.log" 2>&1 &
  local xvfb_pid=$!
  for _ in $(seq 100); do
    [ -s "$state/display" ] && break
    sleep 0.1
  done
  [ -s "$state/display" ] || { echo "wine_session: Xvfb did not start" >&2; exit 1; }
  DISPLAY=:$(head -n 1 "$state/display")
  export DISPLAY

  # The wineserver stays up between the cases, and with it the booted system processes.
  setsid wineserver -p </dev/null >"$state/wineserver.log" 2>&1
  setsid wine cmd /c exit </dev/null >"$state/boot.log" 2>&1 ||
    { echo "wine_session: Wine did not boot" >&2; cat "$state/boot.log" >&2; exit 1; }

  # What each case must put back: the system directory's copies of the two libraries.
  mkdir -p "$state/system32"
  for name in mfc30.dll msvcrt20.dll; do
    if [ -e "$WINEPREFIX/drive_c/windows/system32/$name" ]; then
      cp -a "$WINEPREFIX/drive_c/windows/system32/$name" "$state/system32/"
    fi
  done
  {
    printf 'export %s=%q\n' WINEPREFIX "$WINEPREFIX" WINEARCH "$WINEARCH" \
      WINEDEBUG "$WINEDEBUG" WINEDLLOVERRIDES "$WINEDLLOVERRIDES" DISPLAY "$DISPLAY"
    printf 'xvfb_pid=%q\n' "$xvfb_pid"
  } >"$state/env"
  echo "wine_session: prefix $WINEPREFIX booted, display $DISPLAY"
}

case $command in
  start) start_session "$3" ;;
  stop) stop_session ;;
  *) echo "usage: wine_session.sh start STATE_DIR REPO | stop STATE_DIR" >&2; exit 2 ;;
esac
