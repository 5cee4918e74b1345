#!/usr/bin/env bash
# qarc.exe under Wine: packs a tree (text, binary, an empty file, names with blanks, an
# empty folder) into volumes and extracts it again, then compares on the Linux side.
# Two Wine process starts, as each costs about a minute where Wine runs under emulation.
# Usage: wine_roundtrip.sh QARC_EXE (run by ctest of the win32 preset, in the Wine session
# of scripts/wine-session.sh).
set -euo pipefail
qarc=$1
work=$(mktemp -d "${TMPDIR:-/tmp}/qarc-wine.XXXXXX")
trap 'rm -rf "$work"' EXIT
cd "$work"

fail() {
  echo "FAIL: $*" >&2
  for f in c.err x.err; do [ -f "$f" ] && { echo "--- $f" >&2; tr -d '\r' < "$f" >&2; }; done
  exit 1
}

# Names stay ASCII here: how Wine maps a UTF-8 file name to the ANSI code page depends on
# the locale it runs in, which is not what this test is about.
mkdir -p src/docs "src/My Dir" "src/empty dir"
for i in $(seq 3000); do echo "line $((i % 17)) of the readme"; done > src/docs/readme.txt
printf 'hello\r\n' > "src/My Dir/hello world.txt"
: > src/empty.bin
head -c 60000 /dev/urandom > src/noise.bin
touch -d '2021-06-15 13:45:30 UTC' src/docs/readme.txt
touch -d '1999-12-31 23:59:58 UTC' "src/My Dir/hello world.txt"

status=0
wine "$qarc" c tree.q src -v 20k > c.out 2> c.err || status=$?
[ "$status" -eq 1 ] || fail "qarc.exe c exited $status, expected 1 (the empty folder)"
grep -q 'src.empty dir: empty folder left out' c.err || fail "no warning about the empty folder"
[ -f tree.003 ] || fail "expected at least three volumes"

status=0
wine "$qarc" x tree.q -d out > x.out 2> x.err || status=$?
[ "$status" -eq 0 ] || fail "qarc.exe x exited $status"
[ ! -s x.err ] || fail "qarc.exe x wrote to standard error"

rmdir "src/empty dir"
diff -r src out/src || fail "the extracted tree differs"
[ "$(date -u -r out/src/docs/readme.txt '+%F %T')" = "2021-06-15 13:45:30" ] || fail "readme time"
[ "$(date -u -r "out/src/My Dir/hello world.txt" '+%F %T')" = "1999-12-31 23:59:58" ] ||
  fail "hello time"
[ -z "$(find out -name '*.qtmp')" ] || fail "temporary files left"
echo "qarc.exe round trip under Wine passed"
