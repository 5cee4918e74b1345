# Sourced by the test and demo scripts: makes 32-bit Wine usable and gives each caller a
# throw-away Wine prefix copied from a template (creating a prefix takes minutes here).
#
#   source scripts/wine-env.sh   ->  WINEPREFIX is a fresh prefix; wine_fresh_prefix DIR
#                                    makes further ones.
#
# Some kernels are built without 32-bit ELF support; 32-bit Wine then cannot start
# ("Exec format error"). In that case i386 binaries are run through qemu-i386 user
# emulation, registered with binfmt_misc. It is slow, but it is the real Wine.

export WINEARCH=win32
export WINEDEBUG=-all
# No Mono or Gecko: their install dialogs would wait for ever without a user.
export WINEDLLOVERRIDES="mscoree,mshtml=d"

wine_enable_i386() {
  if /usr/lib/wine/wine --version >/dev/null 2>&1; then return 0; fi
  [ -e /proc/sys/fs/binfmt_misc/register ] ||
    mount -t binfmt_misc binfmt_misc /proc/sys/fs/binfmt_misc
  if [ ! -e /proc/sys/fs/binfmt_misc/qemu-i386 ]; then
    printf '%s' ':qemu-i386:M::\x7fELF\x01\x01\x01\x00\x00\x00\x00\x00\x00\x00\x00\x00\x02\x00\x03\x00:\xff\xff\xff\xff\xff\xfe\xfe\x00\xff\xff\xff\xff\xff\xff\xff\xff\xfe\xff\xff\xff:/usr/bin/qemu-i386-static:F' \
      > /proc/sys/fs/binfmt_misc/register
  fi
  /usr/lib/wine/wine --version >/dev/null 2>&1 || {
    echo "wine-env: cannot run 32-bit Wine on this machine" >&2
    return 1
  }
}

QSETUP_WINE_CACHE=${QSETUP_WINE_CACHE:-/var/tmp/qsetup-wine}

wine_template() {
  local template="$QSETUP_WINE_CACHE/template"
  if [ ! -f "$template/.ready" ]; then
    rm -rf "$template"
    mkdir -p "$QSETUP_WINE_CACHE"
    echo "wine-env: creating a Wine prefix (takes a few minutes on this machine)" >&2
    WINEPREFIX="$template" wineboot -i >/dev/null 2>&1 || true
    WINEPREFIX="$template" wineserver -w
    [ -f "$template/system.reg" ] || { echo "wine-env: wineboot failed" >&2; return 1; }
    touch "$template/.ready"
  fi
  echo "$template"
}

# wine_fresh_prefix DIR: DIR becomes a copy of the template prefix.
wine_fresh_prefix() {
  local template
  template=$(wine_template) || return 1
  rm -rf "$1"
  cp -a "$template" "$1"
  rm -f "$1/.ready"
}

wine_enable_i386 || return 1
WINEPREFIX=${WINEPREFIX_BASE:-$(mktemp -d /tmp/qsetup-wine.XXXXXX)}/prefix
wine_fresh_prefix "$WINEPREFIX" || return 1
export WINEPREFIX
