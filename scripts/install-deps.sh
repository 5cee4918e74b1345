#!/usr/bin/env bash
# The one place where packages are installed: what the build, the tests, the demo and the
# benchmarks need on a fresh Debian machine (as root). Safe to run again: it installs only
# what is missing, and asks apt nothing when nothing is.
#
#   install-deps.sh [GROUP...]     groups: demo (the default), test, package, bench, valgrind
#
# demo      compilers for the host and mingw-w64 (i686 for the shipped programs, x86_64 for
#           the test programs), GoogleTest's sources (configuring the build reads them),
#           Wine (64-bit with its 32-bit half), a virtual display and the tools that drive
#           and photograph it, and what qarc media builds on (libarchive for disc images,
#           libpng for logos, libcrypto for SHA-256, OpenSSL and osslsigncode for signing;
#           qarc is built by the demo too); all other groups include it
# test      the demo's, plus GoogleTest's packaged build, Google Benchmark (the benchmarks are
#           built with the host tests), clang with its sanitizer and libFuzzer runtimes,
#           two other readers of disc images for the tests of qarc media (bsdtar, xorriso)
#           and g++'s 32-bit half with the 32-bit libcrypto; the package's, and lintian to
#           check the Debian package
# package   the demo's, plus what scripts/package.sh needs: dpkg-shlibdeps for the Debian
#           package's dependencies, groff for the manual page as text in the Windows zip
# bench     the demo's, plus the programs bench/run.sh compares against and the packages
#           its corpus files come from
# valgrind  the demo's, plus Valgrind (scripts/valgrind.sh)
set -euo pipefail

demo=(cmake g++ make ninja-build ccache python3 googletest
      mingw-w64 g++-mingw-w64-i686 gcc-mingw-w64-i686 binutils-mingw-w64-i686
      # x86_64 Windows programs (the stand-in installer, the unit tests) run in 64-bit Wine
      # without emulation.
      g++-mingw-w64-x86-64 gcc-mingw-w64-x86-64 binutils-mingw-w64-x86-64
      wine wine32:i386 wine64 xvfb x11-apps imagemagick xdotool
      # qarc reads archives inside disc images and writes them through libarchive; the
      # logos of qarc media come in as PNG through libpng; its signing step runs
      # osslsigncode and reads the certificates a signature carries with OpenSSL.
      libarchive-dev libpng-dev osslsigncode
      # The kit's SHA-256 (the digest lists beside an archive) is libcrypto's.
      libssl-dev)
test=(libgtest-dev libbenchmark-dev clang libclang-rt-14-dev
      # The command-line tests make and list disc images with tools of their own.
      libarchive-tools xorriso
      # The 32-bit Linux build of the unit tests (g++ -m32 with its UBSan runtime), and the
      # 32-bit libcrypto it links.
      g++-multilib libssl-dev:i386
      # The packages are built and checked (tests/package/package_test.sh); signing is
      # tested with certificates made on the spot.
      lintian openssl)
package=(dpkg-dev groff-base)
bench=(libbenchmark-dev hyperfine xz-utils zstd gzip tar time util-linux procps
       python3-matplotlib
       # The packages whose files make the benchmark corpora (bench/corpus.txt,
       # bench/corpus-dll-text.txt).
       libwine:i386 base-files bash cmake curl findutils git-man grep make openssh-client
       valgrind)
# Only where the kernel cannot start 32-bit programs itself (scripts/enable-i386.sh): 32-bit
# Wine and the 32-bit unit tests run through it.
emulation=(qemu-user-static binfmt-support)

wanted=("${demo[@]}")
[ $# -gt 0 ] || set -- demo
for group in "$@"; do
  case $group in
    demo) ;;
    test) wanted+=("${test[@]}" "${package[@]}") ;;
    package) wanted+=("${package[@]}") ;;
    bench) wanted+=("${bench[@]}") ;;
    valgrind) wanted+=(valgrind) ;;
    *) echo "install-deps: unknown group $group (demo, test, package, bench, valgrind)" >&2; exit 2 ;;
  esac
done

have_pkg() { dpkg-query -W -f='${Status}' "$1" 2>/dev/null | grep -q 'install ok installed'; }

updated=
install_missing() {
  local need=() p
  for p in "$@"; do have_pkg "$p" || need+=("$p"); done
  [ "${#need[@]}" -gt 0 ] || return 0
  export DEBIAN_FRONTEND=noninteractive
  if [ -z "$updated" ]; then
    apt-get update -qq
    updated=1
  fi
  echo "install-deps: installing ${need[*]}"
  apt-get install -y -qq --no-install-recommends "${need[@]}" >/dev/null
}

# Wine's 32-bit half is an i386 package.
if ! dpkg --print-foreign-architectures | grep -qx i386; then
  dpkg --add-architecture i386
fi
install_missing "${wanted[@]}"

# The 32-bit Wine loader starts natively where the kernel has 32-bit support; only where it
# does not is the emulator needed.
if ! /usr/lib/wine/wine --version >/dev/null 2>&1; then
  install_missing "${emulation[@]}"
fi
