#!/usr/bin/env bash
# Both packages from a clone, on a Debian machine (as root): installs what is missing,
# builds only the programs the packages hold (the host qarc; the win32 setup.exe and
# qarc.exe) in the usual preset trees, and runs CPack in each (cmake/packaging.cmake).
# The host tree takes the win32 tree's setup.exe, stripped (QSETUP_PACKAGE_SETUP_EXE).
# Writes
#   build/packages/qsetup_VERSION_amd64.deb
#   build/packages/qsetup-VERSION-win32.zip
# and prints their paths on standard output (the builds' output goes to standard error).
set -euo pipefail
cd "$(dirname "$0")/.."

bash scripts/install-deps.sh package >&2
# One time for everything the packages stamp (the changelog's date, the programs' header
# time that strip writes): the last commit's, so that the same sources give the same
# packages, and both hold the same setup.exe.
SOURCE_DATE_EPOCH=${SOURCE_DATE_EPOCH:-$(git log -1 --format=%ct 2>/dev/null || date +%s)}
export SOURCE_DATE_EPOCH

cmake --preset win32 >&2
cmake --build --preset win32 -j2 --target setup qarc >&2
# setup.exe as the zip has it (stripped, as CPack strips what it packs) for the host tree.
rm -rf build/win32/stage
cmake --install build/win32 --prefix build/win32/stage --strip >&2
cmake --preset host -DQSETUP_PACKAGE_SETUP_EXE="$PWD/build/win32/stage/setup.exe" >&2
cmake --build --preset host -j2 --target qarc qarc_manual qsetup_changelog >&2

version=$(sed -n 's/^CMAKE_PROJECT_VERSION:STATIC=//p' build/host/CMakeCache.txt)
deb=qsetup_${version}_$(dpkg --print-architecture).deb zip=qsetup-${version}-win32.zip
mkdir -p build/packages
rm -f "build/packages/$deb" "build/packages/$zip"
(cd build/host && cpack >&2)
(cd build/win32 && cpack >&2)
cp "build/host/packages/$deb" "build/win32/packages/$zip" build/packages/
echo "build/packages/$deb"
echo "build/packages/$zip"
