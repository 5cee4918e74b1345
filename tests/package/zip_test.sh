#!/usr/bin/env bash
# The Windows zip as CPack makes it from the win32 tree: exactly its files (the programs,
# README, CHANGELOG, the manual page and docs/ as text) under one folder named with the
# version; every text file with Windows line ends, every link in them to a file of the zip;
# the manual page as plain text, unhyphenated, saying that this qarc has no media command;
# and its qarc.exe listing and testing a fixture archive of three volumes under Wine (one
# Wine process start).
# Usage: zip_test.sh CPACK WIN32_TREE FIXTURES [LOADER] (run by ctest of the win32
# preset, in the Wine session of scripts/wine-session.sh).
set -euo pipefail
cpack=$1 tree=$2 fixtures=$3 loader=${4:-wine}
work=$(mktemp -d "${TMPDIR:-/tmp}/qsetup-zip.XXXXXX")
trap 'rm -rf "$work"' EXIT
fail() {
  echo "FAIL: $*" >&2
  exit 1
}

(cd "$tree" && "$cpack" -B "$work/packages" > "$work/cpack.log" 2>&1) || fail "cpack: $(cat "$work/cpack.log")"
version=$(sed -n 's/^CMAKE_PROJECT_VERSION:STATIC=//p' "$tree/CMakeCache.txt")
zip=$work/packages/qsetup-$version-win32.zip
[ -f "$zip" ] || fail "no $(basename "$zip"): $(ls "$work/packages")"
top=qsetup-$version-win32
python3 -c 'import sys, zipfile; print("\n".join(sorted(n for n in zipfile.ZipFile(sys.argv[1]).namelist() if not n.endswith("/"))))' \
  "$zip" > "$work/listing.txt"
sources=$(cd "$(dirname "$0")/../.." && pwd)
{ printf '%s\n' CHANGELOG.txt README.txt qarc.exe qarc.txt setup.exe
  (cd "$sources" && ls docs/*.md | sed 's/\.md$/.txt/'); } | sed "s|^|$top/|" | LC_ALL=C sort |
  cmp -s - "$work/listing.txt" || fail "the zip holds: $(cat "$work/listing.txt")"
python3 -m zipfile -e "$zip" "$work/unpacked"
dir=$work/unpacked/$top
tr -d '\r' < "$dir/qarc.txt" > "$work/qarc.lf"
grep -q '^SYNOPSIS' "$work/qarc.lf" && grep -q 'sign-pkcs12' "$work/qarc.lf" || fail "qarc.txt is not the manual page"
LC_ALL=C grep -q '[^[:print:][:space:]]' "$work/qarc.lf" && fail "qarc.txt is not plain text"
tr -s ' \n' '  ' < "$work/qarc.lf" | grep -q "has no media command" || fail "qarc.txt does not say that qarc.exe has no media"
grep -n -- '[a-z]-$' "$work/qarc.lf" && fail "qarc.txt breaks words at hyphens"
for text in "$dir"/*.txt "$dir"/docs/*.txt; do
  python3 -c 'import sys; d = open(sys.argv[1], "rb").read(); sys.exit(0 if d.count(b"\n") == d.count(b"\r\n") > 0 else 1)' "$text" ||
    fail "${text#$dir/} has other than Windows line ends"
done
tr -d '\r' < "$dir/README.txt" | grep -q '\[docs/qarc.txt\](docs/qarc.txt)' || fail "README.txt does not link the packaged docs"
python3 "$(dirname "$0")/check_links.py" "$dir" || fail "links in the zip lead nowhere"

cp "$fixtures"/good-number-only-volume.* "$work/"
cd "$work"
# One Wine process start (each costs about a minute where 32-bit Wine is emulated): t with
# --json lists every entry (name, size, volume) with the state its test ended in.
status=0
"$loader" "$dir/qarc.exe" t --json good-number-only-volume.q > t.out 2> t.err || status=$?
[ "$status" -eq 0 ] || fail "qarc.exe t exited $status: $(tr -d '\r' < t.err)"
[ "$(grep -c '"state": "ok"' t.out)" -eq 3 ] || fail "qarc.exe t: not three entries ok: $(tr -d '\r' < t.out)"
for entry in '"name": "readme.txt", "size": 1200' '"name": "data.bin", "size": 800' '"name": "setup.ini", "size": 200'; do
  grep -q "$entry" t.out || fail "qarc.exe t does not list $entry: $(tr -d '\r' < t.out)"
done
echo "the zip's qarc.exe lists and tests a three-volume archive: $(basename "$zip")"
