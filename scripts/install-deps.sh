#!/usr/bin/env bash
# Installs what the build, the tests and the demo need on a fresh Debian machine (as root).
# Safe to run again: it only installs what is missing.
set -euo pipefail

need=()
have_pkg() { dpkg-query -W -f='${Status}' "$1" 2>/dev/null | grep -q 'install ok installed'; }

if ! dpkg --print-foreign-architectures | grep -qx i386; then
  dpkg --add-architecture i386
  fresh_arch=1
fi

for p in cmake g++ make ninja-build googletest libgtest-dev libbenchmark-dev \
         mingw-w64 g++-mingw-w64-i686 gcc-mingw-w64-i686 binutils-mingw-w64-i686 \
         wine wine32:i386 xvfb x11-apps imagemagick xdotool clang libclang-rt-14-dev python3 \
         xz-utils zstd gzip hyperfine valgrind qemu-user-static binfmt-support; do
  have_pkg "$p" || need+=("$p")
done

if [ "${#need[@]}" -gt 0 ] || [ -n "${fresh_arch:-}" ]; then
  export DEBIAN_FRONTEND=noninteractive
  apt-get update -qq
  if [ "${#need[@]}" -gt 0 ]; then
    apt-get install -y -qq --no-install-recommends "${need[@]}" >/dev/null
  fi
fi
