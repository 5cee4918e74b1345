#!/usr/bin/env bash
# The one place where Wine is set up and started: every Win32 test (ctest of the win32
# preset) and the demo run in a session made here. A session is a fresh copy of the
# machine's template prefix, a private 640 x 480 x 24 virtual display and a persistent
# wineserver with its system processes, booted once and shared by everything that runs in
# it. Booting costs far more than a test (minutes where Wine runs under emulation), so it
# is done once per run, not once per program.
#
#   wine-session.sh start STATE_DIR [ARCH]  make the prefix, start the display, boot Wine
#   wine-session.sh run STATE_DIR CMD..     CMD with the session's environment (WINEPREFIX,
#                                           DISPLAY, WINE, ...); its exit code
#   wine-session.sh stop STATE_DIR          end the wineserver and the display
#
# ARCH is win64 (the default: a 64-bit prefix, in which i686 programs run through `wine`
# as on 64-bit Windows and x86_64 programs through $WINE) or win32 (a 32-bit prefix). $WINE
# in a session names the loader of the prefix's own programs (cmd, reg).
#
# The template prefixes are made once per machine under QSETUP_WINE_CACHE
# (/var/tmp/qsetup-wine by default) and copied for each session.
#
# Some kernels are built without 32-bit ELF support; 32-bit Wine then runs through
# qemu-i386 user emulation (scripts/enable-i386.sh). It is slow, but it is the real Wine. A win64
# session starts its programs and its system processes with the 64-bit loader directly:
# the `wine` wrapper would first start the 32-bit loader (under emulation, a minute) only
# to hand over to the 64-bit one. Nothing in it is emulated once its template is made.
set -euo pipefail

export WINEDEBUG=-all
# No Mono or Gecko: their install dialogs would wait for ever without a user. Desktop menu
# entries are of no use here and cost a process start.
export WINEDLLOVERRIDES="mscoree,mshtml=d;winemenubuilder.exe=d"

cache=${QSETUP_WINE_CACHE:-/var/tmp/qsetup-wine}

enable_i386() {
  bash "$(dirname "${BASH_SOURCE[0]}")/enable-i386.sh" /usr/lib/wine/wine
}

# The template prefix, made when missing. Two runs starting sessions side by side must not
# both make it: the lock is held while it is looked at.
ensure_template() {
  local template=$1
  mkdir -p "$cache"
  exec 9>"$cache.lock"
  flock 9
  if [ ! -f "$template/.ready" ]; then
    rm -rf "$template"
    echo "wine-session: creating the Wine prefix template $template (once per machine)" >&2
    WINEPREFIX="$template" "$WINE" wineboot -i >/dev/null 2>&1 || true
    WINEPREFIX="$template" wineserver -w
    [ -f "$template/system.reg" ] || { echo "wine-session: wineboot failed" >&2; return 1; }
    touch "$template/.ready"
  fi
  flock -u 9
  exec 9>&-
}

stop_session() {
  [ -f "$state/env" ] || return 0
  # shellcheck source=/dev/null
  source "$state/env"
  wineserver -k 2>/dev/null || true
  if [ -n "${xvfb_pid:-}" ]; then kill "$xvfb_pid" 2>/dev/null || true; fi
  rm -rf "$state"
}

start_session() {
  stop_session
  rm -rf "$state"
  mkdir -p "$state"
  # The 32-bit loader is needed by a win64 prefix too, once, when its template is made.
  enable_i386
  local template
  case $arch in
    win32) WINE=wine template=$cache/template ;;
    win64) WINE=/usr/lib/wine/wine64 template=$cache/template-win64 ;;
    *) echo "wine-session: unknown architecture $arch (win32, win64)" >&2; exit 2 ;;
  esac
  export WINEARCH=$arch WINE
  ensure_template "$template"
  export WINEPREFIX=$state/prefix
  cp -a "$template" "$WINEPREFIX"
  rm -f "$WINEPREFIX/.ready"

  # Detached and with its own output, so that ctest does not wait for it.
  setsid Xvfb -displayfd 3 -screen 0 640x480x24 -br -nolisten tcp 3>"$state/display" \
    </dev/null >"$state/xvfb.log" 2>&1 &
  local xvfb_pid=$!
  for _ in $(seq 100); do
    [ -s "$state/display" ] && break
    sleep 0.1
  done
  [ -s "$state/display" ] || { echo "wine-session: Xvfb did not start" >&2; exit 1; }
  DISPLAY=:$(head -n 1 "$state/display")
  export DISPLAY

  # The wineserver stays up between the programs, and with it the booted system processes.
  setsid wineserver -p </dev/null >"$state/wineserver.log" 2>&1
  setsid "$WINE" cmd /c exit </dev/null >"$state/boot.log" 2>&1 ||
    { echo "wine-session: Wine did not boot" >&2; cat "$state/boot.log" >&2; exit 1; }

  {
    printf 'export %s=%q\n' WINEPREFIX "$WINEPREFIX" WINEARCH "$WINEARCH" \
      WINEDEBUG "$WINEDEBUG" WINEDLLOVERRIDES "$WINEDLLOVERRIDES" DISPLAY "$DISPLAY" \
      WINE "$WINE"
    printf 'xvfb_pid=%q\n' "$xvfb_pid"
  } >"$state/env"
  echo "wine-session: prefix $WINEPREFIX booted, display $DISPLAY"
}

run_in_session() {
  [ -f "$state/env" ] || { echo "wine-session: no session in $state (start it first)" >&2; exit 1; }
  # shellcheck source=/dev/null
  source "$state/env"
  exec "$@"
}

usage() {
  echo "usage: wine-session.sh start STATE_DIR [win64|win32] | run STATE_DIR COMMAND... | stop STATE_DIR" >&2
  exit 2
}

[ $# -ge 2 ] || usage
command=$1 state=$(realpath -m "$2")
shift 2
case $command in
  start) arch=${1:-win64}; start_session ;;
  run) [ $# -gt 0 ] || usage; run_in_session "$@" ;;
  stop) stop_session ;;
  *) usage ;;
esac
