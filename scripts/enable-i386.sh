#!/usr/bin/env bash
# Makes 32-bit x86 Linux programs start on this machine: 32-bit Wine's loader and the
# unit tests of the 32-bit Linux build. Some kernels are built without 32-bit ELF support
# ("Exec format error"); there i386 programs are run through qemu-i386 user emulation,
# registered with binfmt_misc. It is slow, but it runs the real program. Where the kernel
# runs them itself, nothing is done.
#
#   enable-i386.sh PROBE     PROBE: a 32-bit program that must start (given --version)
set -euo pipefail

probe=${1:-/usr/lib/wine/wine}
if "$probe" --version >/dev/null 2>&1; then exit 0; fi
[ -e /proc/sys/fs/binfmt_misc/register ] ||
  mount -t binfmt_misc binfmt_misc /proc/sys/fs/binfmt_misc
if [ ! -e /proc/sys/fs/binfmt_misc/qemu-i386 ]; then
  printf '%s' ':qemu-i386:M::\x7fELF\x01\x01\x01\x00\x00\x00\x00\x00\x00\x00\x00\x00\x02\x00\x03\x00:\xff\xff\xff\xff\xff\xfe\xfe\x00\xff\xff\xff\xff\xff\xff\xff\xff\xfe\xff\xff\xff:/usr/bin/qemu-i386-static:F' \
    >/proc/sys/fs/binfmt_misc/register
fi
"$probe" --version >/dev/null 2>&1 || {
  echo "enable-i386: cannot run 32-bit programs on this machine ($probe)" >&2
  exit 1
}
